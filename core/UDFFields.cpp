// Registration and copying of the formula-field collections.
#include "core/UDFFields.h"

#include "platform/classes/TypInfo.h"

// Copies formula-field definitions, finds a source field's item and registers the classes with the
// properties each adds. Assigning a formula field copies its two texts and passes the source
// fields on to their own collection's Assign. A related field copies its Field pointer as it
// stands, so both items then refer to the same field object.
void TUDFRelatedField::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TUDFRelatedField*>(source)) {
        OldOnChange = s->OldOnChange;
        Field = s->Field;
        FieldName = s->FieldName;
        return;
    }
    TCollectionItem::Assign(source);
}

TUDFRelatedFields::TUDFRelatedFields() : TTypedCollection<TUDFRelatedField>("TUDFRelatedField") {}

TUDFFields::TUDFFields() : TTypedCollection<TUDFField>("TUDFField") {}

TUDFRelatedField* TUDFRelatedFields::FindByField(const TField* field) const {
    // Without this test a nil field would match the first item whose Field is nil.
    if (!field) return nullptr;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Field == field) return Items(i);
    return nullptr;
}

void TUDFField::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TUDFField*>(source)) {
        FieldName = s->FieldName;
        Formula = s->Formula;
        related_->Assign(s->related_.get());
        return;
    }
    TCollectionItem::Assign(source);
}

QW_REGISTER_CLASS(TUDFRelatedField, TCollectionItem) {
    c.Property("FieldName", &TUDFRelatedField::FieldName);
}
QW_REGISTER_CLASS(TUDFField, TCollectionItem) {
    c.Property("FieldName", &TUDFField::FieldName);
    c.Property("Formula", &TUDFField::Formula);
}
QW_REGISTER_CLASS(TUDFRelatedFields, TCollection) {}
QW_REGISTER_CLASS(TUDFFields, TCollection) {}
