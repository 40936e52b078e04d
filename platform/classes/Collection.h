// The class library's collections: a TCollection owns its items, creates them of one item class,
// keeps them in order and renumbers Index; an item knows its collection and leaves it when freed.
// A collection property of a form definition (Columns = <item ... end>) is read into one of these.
#pragma once
#include <string>
#include <vector>

#include "platform/classes/Classes.h"

class TCollection;
class TClassInfo;

class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;
    std::string ClassName() const override { return "TCollectionItem"; }

    TCollection* Collection() const { return collection_; }
    // Moves the item into another collection (nullptr takes it out; the caller then owns it).
    void SetCollection(TCollection* collection);
    int Index() const;
    void SetIndex(int index);  // moves the item within its collection
    int ID() const { return id_; }
    virtual std::string DisplayName() const { return ClassName(); }

protected:
    // Tells the collection this item changed (TCollection::Update).
    void Changed(bool allItems = false);

private:
    friend class TCollection;
    TCollection* collection_ = nullptr;
    int id_ = 0;
};

class TCollection : public TPersistent {
public:
    // itemClass: the class-library name of the items, as registered ("TUDFField"); Add creates them.
    explicit TCollection(std::string itemClass, TPersistent* owner = nullptr);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;
    std::string ClassName() const override { return "TCollection"; }
    // Clears, then adds one item per source item and assigns it from that item.
    void Assign(const TPersistent* source) override;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EListError "List index out of bounds (%d)".
    TCollectionItem* Items(int index) const;
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    void Delete(int index);
    void Clear();
    TCollectionItem* FindItemID(int id) const;
    const std::string& ItemClassName() const { return itemClass_; }
    const TClassInfo* ItemClass() const;
    TPersistent* Owner() const { return owner_; }

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

protected:
    // Called after a change of one item (or of all when item is nullptr), outside an update.
    virtual void Update(TCollectionItem*) {}
    virtual void Notify(TCollectionItem*, bool /*added*/) {}

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);
    void Changed();

    std::string itemClass_;
    TPersistent* owner_;
    std::vector<TCollectionItem*> items_;
    int nextId_ = 0;
    int updateCount_ = 0;
};

// Typed access for a collection of one item class: TOwnedCollection<TUDFField>.
template <class Item>
class TTypedCollection : public TCollection {
public:
    using TCollection::TCollection;
    Item* Add() { return static_cast<Item*>(TCollection::Add()); }
    Item* Items(int index) const { return static_cast<Item*>(TCollection::Items(index)); }
};
