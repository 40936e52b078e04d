// Collections and their items: ownership, order, IDs and the update count.
#include "platform/classes/Collection.h"

#include <algorithm>

#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

// Leaving the collection here is what shortens its list, and the loops that delete the last item
// until none is left depend on it.
TCollectionItem::~TCollectionItem() {
    if (collection_) collection_->RemoveItem(this);
}

// The item joins the end of the new collection and gets a new ID from that collection's counter.
void TCollectionItem::SetCollection(TCollection* collection) {
    if (collection == collection_) return;
    if (collection_) collection_->RemoveItem(this);
    if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (!collection_) return -1;
    auto& v = collection_->items_;
    return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

// The index is the final position, counted after the item has been taken out: moving A to 2 in A,
// B, C gives B, C, A. An item without a collection is left alone, and a bad index throws before
// the list is touched.
void TCollectionItem::SetIndex(int index) {
    int current = Index();
    if (current < 0 || index == current) return;
    auto& v = collection_->items_;
    if (index < 0 || index >= static_cast<int>(v.size()))
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    v.erase(v.begin() + current);
    v.insert(v.begin() + index, this);
    Changed(true);
}

// Silent during an update; the outermost EndUpdate then reports once for everything.
void TCollectionItem::Changed(bool allItems) {
    if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

// ---- TCollection ----

TCollection::TCollection(std::string itemClass, TPersistent* owner) : itemClass_(std::move(itemClass)), owner_(owner) {}

TCollection::~TCollection() {
    updateCount_ = 1;  // no update calls into a collection being destroyed
    while (!items_.empty()) delete items_.back();
}

const TClassInfo* TCollection::ItemClass() const { return FindClass(itemClass_); }

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[static_cast<size_t>(index)];
}

// The class is looked up by name at each call, so it must be registered by the time the first item
// is added.
TCollectionItem* TCollection::Add() {
    const TClassInfo* c = ItemClass();
    if (!c) throw EClassNotFound("Class " + itemClass_ + " not found");
    return c->CreateItem(this);  // the item's constructor inserts it
}

// An index equal to Count appends. With three items, Insert(1) first adds the new one at 3 and
// then moves it to 1, and the update count folds both steps into one Update call.
TCollectionItem* TCollection::Insert(int index) {
    if (index < 0 || index > Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    BeginUpdate();
    TCollectionItem* item = nullptr;
    try {
        item = Add();
        item->SetIndex(index);
    } catch (...) {
        // Without this the count would stay above zero after an exception and later changes would
        // no longer be reported.
        EndUpdate();
        throw;
    }
    EndUpdate();
    return item;
}

void TCollection::Delete(int index) { delete Items(index); }

// An empty collection returns at once and reports no change.
void TCollection::Clear() {
    if (items_.empty()) return;
    BeginUpdate();
    while (!items_.empty()) delete items_.back();
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
    for (TCollectionItem* item : items_)
        if (item->id_ == id) return item;
    return nullptr;
}

void TCollection::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TCollection*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Assigning a collection to itself must stop here, because Clear would delete the very items
    // to be copied.
    if (other == this) return;
    BeginUpdate();
    try {
        Clear();
        // Each item's own Assign does the copying; an item class that does not override it ends in
        // the TPersistent exception.
        for (TCollectionItem* item : other->items_) Add()->Assign(item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::BeginUpdate() { ++updateCount_; }

// A call without a matching BeginUpdate is ignored. Nested pairs report only when the count
// returns to zero, whether or not anything changed.
void TCollection::EndUpdate() {
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0) Changed();
}

void TCollection::Changed() {
    if (updateCount_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
    items_.push_back(item);
    item->collection_ = this;
    // The counter only grows, so IDs are not reused: after 0, 1 and 2, deleting 1 makes the next
    // item 3. Moving an item within the collection keeps its ID.
    item->id_ = nextId_++;
    Notify(item, true);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    // Notify runs while the item is still in the list and knows its collection, so an override can
    // still ask for its Index. When the item is being destroyed, its derived part is already gone.
    Notify(item, false);
    items_.erase(it);
    item->collection_ = nullptr;
    Changed();
}

QW_REGISTER_CLASS(TCollectionItem, TPersistent) {}
QW_REGISTER_CLASS(TCollection, TPersistent) {}
