// The user-defined formula fields of a screen: which target field, which formula the application
// server evaluates, and which source fields feed it, with the change handler a source field had before
// the screen hooked it. Collections of the component model; fields are the screen's data-set fields.
#pragma once
#include <memory>
#include <string>

#include "platform/classes/Collection.h"
#include "platform/db/DB.h"

class TUDFRelatedField : public TCollectionItem {
public:
    explicit TUDFRelatedField(TCollection* collection) : TCollectionItem(collection) {}
    std::string ClassName() const override { return "TUDFRelatedField"; }
    void Assign(const TPersistent* source) override;

    // The source field's change handler from before the screen hooked it, called on after recomputing.
    TFieldNotifyEvent OldOnChange;
    // The source field of the screen's data set; nil when FieldName names no field of it. Not owned.
    TField* Field = nullptr;
    std::string FieldName;  // as the definition writes it
};

class TUDFRelatedFields : public TTypedCollection<TUDFRelatedField> {
public:
    TUDFRelatedFields();  // in the .cpp, so that the item class's registration is linked with it
    std::string ClassName() const override { return "TUDFRelatedFields"; }
    TUDFRelatedField* GetItem(int index) const { return Items(index); }
    // The first item whose Field is that field object; nullptr when none (or for a nil field).
    TUDFRelatedField* FindByField(const TField* field) const;
};

class TUDFField : public TCollectionItem {
public:
    explicit TUDFField(TCollection* collection) : TCollectionItem(collection) {}
    std::string ClassName() const override { return "TUDFField"; }
    void Assign(const TPersistent* source) override;

    std::string FieldName;  // the target field
    std::string Formula;    // handed to the server as it stands
    TUDFRelatedFields& RelatedFields() { return *related_; }
    const TUDFRelatedFields& RelatedFields() const { return *related_; }

private:
    std::unique_ptr<TUDFRelatedFields> related_ = std::make_unique<TUDFRelatedFields>();
};

class TUDFFields : public TTypedCollection<TUDFField> {
public:
    TUDFFields();
    std::string ClassName() const override { return "TUDFFields"; }
    TUDFField* GetItem(int index) const { return Items(index); }
};
