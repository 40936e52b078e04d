// Index definitions, and the data set's index order: sort keys taken from field names and the
// cursor's order rebuilt by them (text in the code page's byte order, Null first, ties in store order).
#include "platform/db/DBIndexes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/db/DBDataSet.h"
#include "platform/db/DBDetail.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

using namespace db_detail;

// ---- index definitions

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    // The name is checked through IndexOf, which ignores case, so "ByDate" and "BYDATE" collide.
    // The check precedes the push, so a duplicate leaves the list as it was.
    if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate index name '" + name + "'");
    TIndexDef d;
    d.Name = name;
    d.Fields = fields;
    d.Options = options;
    items_.push_back(d);
    return items_.back();
}

TIndexDef& TIndexDefs::Items(int index) {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[index];
}

const TIndexDef& TIndexDefs::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[index];
}

int TIndexDefs::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// The lookup for callers that can do without the index: an unknown name gives nullptr, where Find
// raises.
TIndexDef* TIndexDefs::GetIndexForName(const std::string& name) {
    int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[i];
}

TIndexDef& TIndexDefs::Find(const std::string& name) {
    TIndexDef* d = GetIndexForName(name);
    if (!d) throw EDatabaseError("Index '" + name + "' not found");
    return *d;
}

// ---- sort keys

void TDataSet::SetSortKeys(const std::string& fieldNames, const std::string& descFields, const std::string& caseInsFields,
                           bool allDescending, bool allCaseInsensitive) {
    // All three lists become field objects, so the later matching is by pointer. A field named in
    // descFields or caseInsFields but not in fieldNames has no effect.
    auto fields = FieldList(fieldNames);
    auto desc = FieldList(descFields);
    auto ci = FieldList(caseInsFields);
    std::vector<TSortKey> keys;
    for (TField* f : fields) {
        // Only these two kinds have a slot that RebuildOrder can read from a stored row: data
        // fields in values, internal-calc fields in extra.
        if (f->fieldKind_ != fkData && f->fieldKind_ != fkInternalCalc)
            DatabaseError("Field '" + f->FieldName() + "' cannot be used in an index", this);
        if (f->dataType_ == TFieldType::ftDataSet || f->IsBlob())
            DatabaseError("Field '" + f->FieldName() + "' cannot be used in an index", this);
        TSortKey k;
        k.fieldSlot = f->slot_;
        k.extra = f->fieldKind_ == fkInternalCalc;
        k.descending = allDescending || std::find(desc.begin(), desc.end(), f) != desc.end();
        k.caseInsensitive = allCaseInsensitive || std::find(ci.begin(), ci.end(), f) != ci.end();
        k.type = f->dataType_;
        keys.push_back(k);
    }
    // Up to here only locals have changed, so a rejected field or a closed data set leaves the
    // previous sort keys in force.
    if (!meta_) DatabaseError(SDataSetClosed, this);
    if (state_ == dsEdit || state_ == dsInsert) CheckBrowseMode();
    Order();
    sortKeys_ = std::move(keys);
    // Changing the keys does not touch the table's version, so the recorded one is overwritten
    // with a value that marks the order as stale.
    orderStructure_ = ~0ull;
    Order();
    calcValid_ = false;
    if (Active()) DataEvent(deDataSetChange);
}

void TDataSet::ClearSortKeys() {
    // Without keys the rows are already in store order, so there is no rebuild and no change
    // event.
    if (sortKeys_.empty()) return;
    if (meta_) {
        if (state_ == dsEdit || state_ == dsInsert) CheckBrowseMode();
        Order();
    }
    sortKeys_.clear();
    orderStructure_ = ~0ull;
    if (Active()) {
        Order();
        DataEvent(deDataSetChange);
    }
}

// ---- index order

namespace {
// One key of one row, ready to compare. A NaN in number marks a text key, whose bytes are in text.
struct TSortValue {
    bool null = true;
    double number = 0;
    std::string text;
};
}  // namespace

void TDataSet::RebuildOrder() const {
    const TDbTable* t = Table();
    // Compared before orderTable_ is overwritten below; the answer decides whether the cursor
    // restarts or follows its row.
    bool tableChanged = t != orderTable_;
    order_.clear();
    calcValid_ = false;
    if (!t) {
        orderTable_ = nullptr;
        orderTableRef_.reset();
        pos_ = -1;
        currentId_ = 0;
        return;
    }
    order_.reserve(t->liveCount > 0 ? t->liveCount : t->rows.size());
    for (const auto& r : t->rows)
        if (r->status != usDeleted) order_.push_back(r.get());
    if (!sortKeys_.empty() && order_.size() > 1) {
        // Keys are taken once per rebuild: text in the code page's byte order, numbers and dates by value.
        size_t n = order_.size(), k = sortKeys_.size();
        // A flat matrix with key j of row i at i * k + j: with 2 keys, key 1 of row 2 is at index
        // 5.
        std::vector<TSortValue> keys(n * k);
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < k; ++j) {
                const TSortKey& key = sortKeys_[j];
                const TDbRow* row = order_[i];
                const OleVariant* v = nullptr;
                if (key.extra) {
                    // A row whose array is too short for the slot leaves v null, and the key then
                    // sorts as Null.
                    if (key.fieldSlot < static_cast<int>(row->extra.size())) v = &row->extra[key.fieldSlot];
                } else if (key.fieldSlot < static_cast<int>(row->values.size())) {
                    v = &row->values[key.fieldSlot];
                }
                TSortValue& sv = keys[i * k + j];
                if (!v || IsNullish(*v)) continue;
                sv.null = false;
                if (IsTextType(key.type) || v->IsText()) {
                    std::string s = v->AsString();
                    if (key.caseInsensitive) s = UpperCase(s);
                    // ASCII text skips the conversion, as does all text when the code page is
                    // 65001 (UTF-8).
                    bool ascii = std::all_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x80; });
                    sv.text = ascii || codePage_ == 65001 ? s : ToCodePage(s, codePage_);
                    sv.number = std::numeric_limits<double>::quiet_NaN();
                } else if (v->BaseType() == varBoolean) {
                    sv.number = v->AsBoolean() ? 1 : 0;
                } else {
                    sv.number = v->AsDouble();
                }
            }
        }
        // Positions are sorted rather than rows, because the keys are found by a row's original
        // place in order_.
        std::vector<size_t> idx(n);
        for (size_t i = 0; i < n; ++i) idx[i] = i;
        // Stability keeps rows with equal keys in store order, under descending keys too, since
        // negating a zero result changes nothing.
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
            for (size_t j = 0; j < k; ++j) {
                const TSortValue& x = keys[a * k + j];
                const TSortValue& y = keys[b * k + j];
                int c = 0;
                if (x.null != y.null) c = x.null ? -1 : 1;
                else if (!x.null) {
                    // If just one side is text, the number's text is empty, so it comes before any
                    // non-empty text.
                    if (std::isnan(x.number) || std::isnan(y.number)) c = x.text.compare(y.text);
                    else c = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
                }
                // The Null result is reversed as well, so a descending key puts Null last.
                if (sortKeys_[j].descending) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        });
        std::vector<TDbRow*> sorted(n);
        for (size_t i = 0; i < n; ++i) sorted[i] = order_[idx[i]];
        order_.swap(sorted);
    }
    orderTable_ = t;
    orderTableRef_ = holder_ ? holder_->table : nullptr;
    // The versions this order was built from, kept so that later changes to the table can be told
    // from them.
    orderStructure_ = t->structureVersion;
    orderValues_ = t->valueVersion;
    int size = static_cast<int>(order_.size());
    if (tableChanged) {
        pos_ = size ? 0 : -1;
    } else {
        int found = -1;
        // In the same table the cursor follows its row by id, wherever the sort has moved it. An
        // id of 0 means there was no current row.
        if (currentId_) {
            for (int i = 0; i < size; ++i)
                if (order_[i]->id == currentId_) { found = i; break; }
        }
        // When the row is gone, the cursor keeps its position within the new bounds: at 4 of five
        // rows, losing that last row gives 3. An empty order gives -1.
        pos_ = found >= 0 ? found : (size ? std::clamp(pos_, 0, size - 1) : -1);
    }
    currentId_ = pos_ >= 0 ? order_[pos_]->id : 0;
}
