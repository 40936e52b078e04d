// The data set: opening and closing, binding fields to the table's metadata, the cursor and navigation,
// editing and posting into the change log, bookmarks, reverting changes, controls and events.
#include "platform/db/DBDataSet.h"

#include <algorithm>

#include "platform/db/DBDataSource.h"
#include "platform/db/DBDetail.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

using namespace db_detail;

// Keeps a cursor over the rows of an in-memory table and records edits as per-row change states.
// Opening obtains a table holder, binds the fields to slots in its metadata and resets the cursor.
// Order() lists the row pointers that pos_ indexes, and ActiveRow() picks the scoped row, the edit
// buffer or the stored row for reads. Edit and Insert fill editRow_, Post moves it into the table
// and Cancel discards it. A nested data set shows a table held by its parent's active row, so
// NestedFollow repoints it after the parent moves. DataEvent tells the data sources, unless
// controls are disabled.
TDataSet::TDataSet(TComponent* owner) : TComponent(owner), codePage_(SystemCodePage()) {}

TDataSet::~TDataSet() {
    // Must come before SetActive(false): closing checks IsDestroying() and then skips BeforeClose
    // and AfterClose, so no handler runs on a half-destroyed data set.
    Destroying();
    try {
        SetActive(false);
    } catch (...) {
        // Destruction cannot report a close failure; the rows go with the data set.
    }
    // The list is moved out first, and each source loses its pointer before its links refresh, so
    // nothing reached from RefreshLinks finds this data set again.
    std::vector<TDataSource*> sources = std::move(dataSources_);
    dataSources_.clear();
    for (TDataSource* ds : sources) {
        ds->dataSet_ = nullptr;
        ds->RefreshLinks();
    }
    if (dataSetField_) {
        dataSetField_->nested_ = nullptr;
        dataSetField_ = nullptr;
    }
    // Works on a copy with the real list already emptied. Every field is detached, but only
    // default fields, which BindFields created, are deleted here.
    std::vector<TField*> fields = fields_.list_;
    fields_.list_.clear();
    for (TField* f : fields) {
        f->dataSet_ = nullptr;
        if (f->defaultField_) delete f;
    }
}

// Reached when the table comes neither from a data-set field nor from a preset holder. The base
// class has no source of its own, so a derived class overrides this to supply one.
std::shared_ptr<TDbTable> TDataSet::InternalOpenTable() {
    DatabaseError("Missing data provider or data packet", this);
}

void TDataSet::CheckActive() const {
    if (state_ == dsInactive) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (state_ != dsInactive) DatabaseError(SDataSetOpen, this);
}

TDataSet* TDataSet::ParentDataSet() const { return dataSetField_ ? dataSetField_->DataSet() : nullptr; }

// Follows the order of the field list and leaves out data-set fields that no nested data set is
// attached to.
std::vector<TDataSet*> TDataSet::NestedDataSets() const {
    std::vector<TDataSet*> out;
    for (TField* f : fields_.list_)
        if (auto* df = dynamic_cast<TDataSetField*>(f); df && df->nested_) out.push_back(df->nested_);
    return out;
}

// Keeps the link consistent on both sides: this data set points at the field and the field points
// back through nested_. A field serves one nested data set, so taking an occupied field detaches
// the previous one. Null just unlinks.
void TDataSet::SetDataSetField(TDataSetField* field) {
    if (field == dataSetField_) return;
    CheckInactive();
    if (field) {
        if (field->DataSet() == this) DatabaseError("Circular datalinks are not allowed", this);
        if (field->nested_ && field->nested_ != this) field->nested_->dataSetField_ = nullptr;
    }
    if (dataSetField_) dataSetField_->nested_ = nullptr;
    dataSetField_ = field;
    if (field) field->nested_ = this;
}

// Makes the next open use this holder instead of calling InternalOpenTable. Data sets with the
// same holder see the same table, including a later replacement of the pointer inside it. The
// preset lasts for one opening: a close or a failed open clears it, and a null holder withdraws
// it.
void TDataSet::ShareHolder(const std::shared_ptr<TTableHolder>& holder) {
    CheckInactive();
    holder_ = holder;
    presetHolder_ = static_cast<bool>(holder);
}

TDbTable* TDataSet::Table() const { return holder_ ? holder_->table.get() : nullptr; }

// Each real state change starts with modified_ false, so an edit counts as modified only by what
// happens after entering it. Setting the current state again does nothing and sends no event.
void TDataSet::SetState(TDataSetState state) {
    if (state == state_) return;
    state_ = state;
    modified_ = false;
    calcValid_ = false;
    DataEvent(deUpdateState);
}

void TDataSet::SetActive(bool active) {
    if (active == Active()) return;
    if (active) {
        TDataSet* parent = ParentDataSet();
        // A nested data set takes its rows and its metadata from the parent, so the parent has to
        // be open first.
        if (dataSetField_ && (!parent || !parent->Active())) DatabaseError(SDataSetClosed, parent ? parent : this);
        CheckCanOpen();
        DoEvent(BeforeOpen);
        try {
            if (dataSetField_) {
                // A negative slot means the field is not bound to a column of the parent's table,
                // so there is no nested metadata to open with.
                if (dataSetField_->slot_ < 0) DatabaseError("Field '" + dataSetField_->FieldName() + "' not found", parent);
                holder_ = std::make_shared<TTableHolder>();
                // With an active parent row the nested data set shares that row's own table.
                // Without one, for example when the parent is empty, it gets an empty table built
                // from the column's nested metadata, so its fields can still bind.
                TDbRow* head = parent->ActiveRow();
                if (head && dataSetField_->nestedIndex_ >= 0 && dataSetField_->nestedIndex_ < static_cast<int>(head->nested.size()))
                    holder_->table = head->nested[dataSetField_->nestedIndex_];
                else
                    holder_->table = TDbTable::Create(parent->meta_->fields[dataSetField_->slot_].nested);
            } else if (!presetHolder_) {
                holder_ = std::make_shared<TTableHolder>();
                holder_->table = InternalOpenTable();
            }
            // Also covers a preset holder whose table is null or has no metadata; BindFields reads
            // meta_ without checking it.
            if (!holder_ || !holder_->table || !holder_->table->meta) DatabaseError("Missing data provider or data packet", this);
            meta_ = holder_->table->meta;
            BindFields();
            AfterBind();
        } catch (...) {
            // state_ is still dsInactive at this point, so undoing the binding and dropping the
            // holder is enough to return to closed. Default fields created by a partly finished
            // BindFields are deleted here too.
            UnbindFields();
            holder_.reset();
            meta_.reset();
            presetHolder_ = false;
            throw;
        }
        // Forgetting the table the cached order was built for makes the next Order() call rebuild
        // it.
        orderTable_ = nullptr;
        currentId_ = 0;
        pos_ = -1;
        // Assigned directly instead of through SetState, so that data sources hear of the open
        // only after the cursor stands on its row.
        state_ = dsBrowse;
        ResetCursor(true);
        calcValid_ = false;
        DataEvent(deUpdateState);
        DoEvent(AfterOpen);
        if (!IsEmpty()) DoAfterScroll();
    } else {
        if (!IsDestroying()) DoEvent(BeforeClose);
        // Nested data sets close while the parent is still active and its fields are bound,
        // because their tables hang on the parent's rows.
        CloseNested();
        state_ = dsInactive;
        modified_ = false;
        // Links drop their fields now, whether or not controls are disabled: default fields go next.
        for (TDataSource* ds : std::vector<TDataSource*>(dataSources_)) ds->RefreshLinks();
        editRow_ = TDbRow();
        snapshot_.clear();
        try {
            // An error here does not stop the close: the handler finishes the cleanup, announces
            // the state and passes the error on. AfterClose does not run in that case.
            InternalCloseTable();
        } catch (...) {
            UnbindFields();
            holder_.reset();
            meta_.reset();
            presetHolder_ = false;
            order_.clear();
            DataEvent(deUpdateState);
            throw;
        }
        UnbindFields();
        holder_.reset();
        meta_.reset();
        presetHolder_ = false;
        order_.clear();
        orderTable_ = nullptr;
        orderTableRef_.reset();
        pos_ = -1;
        currentId_ = 0;
        bof_ = eof_ = true;
        DataEvent(deUpdateState);
        if (!IsDestroying()) DoEvent(AfterClose);
    }
}

void TDataSet::CloseNested() {
    for (TDataSet* n : NestedDataSets())
        if (n->Active()) n->Close();
}

namespace {
// Sorts field types into groups for the check in BindFields. Types in one group are
// interchangeable there, 2 and 3 are the whole and fractional numbers, and 8 is the variant, which
// accepts a column of any type.
int TypeFamily(TFieldType t) {
    switch (t) {
        case TFieldType::ftString: case TFieldType::ftFixedChar: case TFieldType::ftWideString: case TFieldType::ftMemo:
            return 1;
        case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftLargeint:
        case TFieldType::ftAutoInc:
            return 2;
        case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftBCD:
            return 3;
        case TFieldType::ftBoolean: return 4;
        case TFieldType::ftDate: case TFieldType::ftTime: case TFieldType::ftDateTime: return 5;
        case TFieldType::ftBytes: case TFieldType::ftVarBytes: case TFieldType::ftBlob: return 6;
        case TFieldType::ftDataSet: return 7;
        case TFieldType::ftVariant: return 8;
        case TFieldType::ftUnknown: return 0;
    }
    return 0;
}
}  // namespace

// Adds one field per metadata column, in column order. The defaultField_ mark is what makes
// UnbindFields and the destructor delete these fields while persistent ones are kept.
void TDataSet::CreateDefaultFields() {
    for (const TPacketField& pf : meta_->fields) {
        TField* f = CreateFieldOfType(pf.type, this);
        f->defaultField_ = true;
        f->fieldName_ = pf.name;
        f->size_ = pf.size;
        f->required_ = pf.required;
        f->readOnly_ = pf.readOnly;
        AddField(f);
    }
}

// Gives each field the index its values are read by. Default fields are created only when there is
// no data field at all, so a data set that defines nothing but calculated fields still gets every
// column.
void TDataSet::BindFields() {
    bool anyData = std::any_of(fields_.list_.begin(), fields_.list_.end(), [](TField* f) { return f->fieldKind_ == fkData; });
    if (!anyData) CreateDefaultFields();
    // The two counters number separate stores: internal calculated fields index a row's extra
    // values, while calculated and lookup fields share calcValues_. For calculated A, internal B
    // and lookup C, the slots are 0, 0 and 1, and calcValues_ gets two entries.
    int extra = 0, calc = 0;
    for (TField* f : fields_.list_) {
        f->nestedIndex_ = -1;
        switch (f->fieldKind_) {
            case fkData: {
                int idx = meta_->IndexOf(f->fieldName_);
                if (idx < 0) DatabaseError("Field '" + f->fieldName_ + "' not found", this);
                const TPacketField& pf = meta_->fields[idx];
                int want = TypeFamily(f->dataType_), have = TypeFamily(pf.type);
                bool variantOk = want == 8;
                // Whole and fractional numbers may stand in for each other: an ftInteger field
                // over an ftBCD column compares 2 with 3 and passes. An ftString field over an
                // ftInteger column compares 1 with 2 and raises the mismatch error.
                bool numberOk = (want == 2 || want == 3) && (have == 2 || have == 3);
                if (want != have && !variantOk && !numberOk)
                    DatabaseError("Type mismatch for field '" + f->fieldName_ + "', expecting: " + FieldTypeName(f->dataType_) +
                                      " actual: " + FieldTypeName(pf.type), this);
                f->slot_ = idx;
                // A persistent field whose size was not set explicitly takes the column's size; an
                // explicit size is left alone.
                if (!f->sizeSet_ && !f->defaultField_) f->size_ = pf.size;
                if (pf.type == TFieldType::ftDataSet) {
                    // A row's nested tables are numbered by data-set columns only, so the index is
                    // the count of such columns before this one. With columns integer, data set,
                    // string, data set, the last has slot 3 but nested index 1.
                    int k = 0;
                    for (int i = 0; i < idx; ++i) k += meta_->fields[i].type == TFieldType::ftDataSet;
                    f->nestedIndex_ = k;
                }
                break;
            }
            case fkInternalCalc: f->slot_ = extra++; break;
            case fkCalculated: case fkLookup: f->slot_ = calc++; break;
            case fkAggregate: f->slot_ = -1; break;
        }
    }
    calcValues_.assign(calc, OleVariant::Null());
    calcValid_ = false;
}

void TDataSet::UnbindFields() {
    // Default fields are collected first and deleted afterwards, so list_ is not being walked
    // while fields are destroyed.
    std::vector<TField*> defaults;
    for (TField* f : fields_.list_) {
        f->slot_ = -1;
        f->nestedIndex_ = -1;
        if (f->defaultField_) defaults.push_back(f);
    }
    for (TField* f : defaults) delete f;
    calcValues_.clear();
}

void TDataSet::AddField(TField* field) {
    fields_.list_.push_back(field);
    field->dataSet_ = this;
}

// Detaches the field without deleting it, then lets the links refresh so they do not keep using a
// field that has left the data set.
void TDataSet::RemoveField(TField* field) {
    auto& l = fields_.list_;
    l.erase(std::remove(l.begin(), l.end(), field), l.end());
    field->dataSet_ = nullptr;
    for (TDataSource* ds : std::vector<TDataSource*>(dataSources_)) ds->RefreshLinks();
}

void TDataSet::MoveField(TField* field, int index) {
    auto& l = fields_.list_;
    int cur = fields_.IndexOf(field);
    if (cur < 0) return;
    // An index outside the list is pulled to the nearest end: with four fields, 9 becomes 3.
    index = std::clamp(index, 0, static_cast<int>(l.size()) - 1);
    if (index == cur) return;
    // The field is taken out before it is put back, so index is its final position. Moving A to 2
    // in A, B, C, D gives B, C, A, D.
    l.erase(l.begin() + cur);
    l.insert(l.begin() + index, field);
    DataEvent(deLayoutChange);
}

TField* TDataSet::FindField(const std::string& name) const { return fields_.FindField(name); }

TField* TDataSet::FieldByName(const std::string& name) const {
    TField* f = fields_.FindField(name);
    if (!f) DatabaseError("Field '" + name + "' not found", this);
    return f;
}

// Splits a semicolon list and resolves each name through FieldByName, which raises for an unknown
// one. Blanks around names are trimmed and empty pieces skipped, so "Id; Name;" gives two fields
// and an empty string gives an empty list.
std::vector<TField*> TDataSet::FieldList(const std::string& names) const {
    std::vector<TField*> out;
    size_t start = 0;
    while (start <= names.size()) {
        size_t p = names.find(';', start);
        std::string name = Trim(names.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (!name.empty()) out.push_back(FieldByName(name));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

// One name returns the plain value. Several names return an array in the order they were given,
// and so does a list without names, whose array is empty.
OleVariant TDataSet::FieldValues(const std::string& names) const {
    auto fields = FieldList(names);
    if (fields.size() == 1) return fields[0]->Value();
    std::vector<OleVariant> values;
    for (TField* f : fields) values.push_back(f->Value());
    return OleVariant::ArrayOf(values);
}

// ---- cursor and order (the order itself is rebuilt by the index code, DBIndexes.cpp)

const std::vector<TDbRow*>& TDataSet::Order() const {
    const TDbTable* t = Table();
    // The cached order is kept until the table is another one or its structure version moves. A
    // changed value matters only with sort keys, since without them it cannot change the sequence.
    // Callers hold a reference into the cache, so they should fetch it again after changing the
    // table.
    if (t != orderTable_ || !t || t->structureVersion != orderStructure_ || (!sortKeys_.empty() && t->valueVersion != orderValues_))
        RebuildOrder();
    return order_;
}

int TDataSet::PositionOf(const TDbRow* row) const {
    const auto& o = Order();
    for (size_t i = 0; i < o.size(); ++i)
        if (o[i] == row) return static_cast<int>(i);
    return -1;
}

// Puts the flags in the state of a freshly opened cursor: bof_ is set even when there are rows,
// eof_ only when there are none. It sends no events; the caller does that once everything is
// consistent.
void TDataSet::ResetCursor(bool toFirst) {
    const auto& o = Order();
    if (toFirst) pos_ = o.empty() ? -1 : 0;
    currentId_ = pos_ >= 0 ? o[pos_]->id : 0;
    bof_ = true;
    eof_ = o.empty();
    calcValid_ = false;
}

TDbRow* TDataSet::CurrentStoredRow() const {
    if (state_ == dsInactive) return nullptr;
    const auto& o = Order();
    if (pos_ < 0 || pos_ >= static_cast<int>(o.size())) return nullptr;
    return o[pos_];
}

// Decides which row field reads see. A record scope wins over everything, then the edit buffer
// during an edit or insert, then the stored row at the cursor.
TDbRow* TDataSet::ActiveRow() const {
    if (scopeRow_) return scopeRow_;
    // While OnCalcFields runs, state_ is dsCalcFields, so the state from before it decides.
    // Without this, a handler running during an edit would calculate from the stored values
    // instead of the edited ones.
    TDataSetState s = state_ == dsCalcFields ? savedState_ : state_;
    if (s == dsEdit || s == dsInsert) return const_cast<TDbRow*>(&editRow_);
    return CurrentStoredRow();
}

// Finds the variant behind a field, or null when the data set is closed, the field is unbound or
// there is no row. Callers must treat null as having no value to read or no place to write.
OleVariant* TDataSet::ValueSlot(const TField* field, bool forWrite) const {
    if (state_ == dsInactive || field->slot_ < 0) return nullptr;
    if (field->fieldKind_ == fkCalculated || field->fieldKind_ == fkLookup) {
        // Reading a calculated field brings the values up to date on demand. The handler's own
        // reads skip this, so it does not start itself again.
        if (!forWrite && !inCalc_) EnsureCalcFields();
        if (field->slot_ >= static_cast<int>(calcValues_.size())) return nullptr;
        return &calcValues_[field->slot_];
    }
    TDbRow* row;
    if (forWrite) {
        TDataSetState s = state_ == dsCalcFields ? savedState_ : state_;
        // During an edit or insert a write goes to the edit buffer even while a record scope is
        // showing another row; a read follows the scope.
        row = (s == dsEdit || s == dsInsert) ? const_cast<TDbRow*>(&editRow_) : ActiveRow();
    } else {
        row = ActiveRow();
    }
    if (!row) return nullptr;
    if (field->fieldKind_ == fkInternalCalc) {
        if (field->slot_ >= static_cast<int>(row->extra.size())) {
            if (!forWrite) return nullptr;
            // Rows may carry fewer extra values than there are internal calculated fields. The
            // first write grows the list, so slot 2 on an empty list makes three entries, while a
            // read of a missing entry returns null.
            row->extra.resize(field->slot_ + 1, OleVariant::Null());
        }
        return &row->extra[field->slot_];
    }
    if (field->slot_ >= static_cast<int>(row->values.size())) return nullptr;
    return &row->values[field->slot_];
}

void TDataSet::EnsureCalcFields() const {
    // Without a calculated or lookup field calcValues_ is empty, and OnCalcFields is then not
    // called from here.
    if (calcValid_ || inCalc_ || calcValues_.empty()) return;
    auto* self = const_cast<TDataSet*>(this);
    // Values are cleared before the handler runs, so a field it does not assign reads as null
    // instead of keeping the previous record's value.
    for (auto& v : calcValues_) v = OleVariant::Null();
    calcValid_ = true;
    if (!OnCalcFields || !ActiveRow()) return;
    inCalc_ = true;
    self->savedState_ = state_;
    self->state_ = dsCalcFields;
    try {
        OnCalcFields(self);
    } catch (...) {
        self->state_ = savedState_;
        inCalc_ = false;
        throw;
    }
    self->state_ = savedState_;
    inCalc_ = false;
}

bool TDataSet::IsEmpty() const { return state_ == dsInactive || (state_ != dsInsert && Order().empty()); }

int TDataSet::RecordCount() const { return state_ == dsInactive ? 0 : static_cast<int>(Order().size()); }

// Returns a position counted from 1, 0 when there is no current row, and -1 when closed or
// inserting, because a new record has no place in the order yet. In a record scope the scope's own
// number is returned.
int TDataSet::RecNo() const {
    if (state_ == dsInactive) return -1;
    const auto& o = Order();
    if (scopeRow_) {
        if (scopeRecNo_ > 0) return scopeRecNo_;
        for (size_t i = 0; i < o.size(); ++i)
            if (o[i] == scopeRow_) return static_cast<int>(i) + 1;
        return -1;
    }
    if (state_ == dsInsert) return -1;
    if (o.empty() || pos_ < 0) return 0;
    return pos_ + 1;
}

bool TDataSet::CanModify() const { return !readOnly_; }

// Tells where the pending new record would appear, counted from 1. With five rows an append gives
// 6, and an insert with pos_ at 2 gives 3. 0 means that no insert is in progress.
int TDataSet::InsertPosition() const {
    if (state_ != dsInsert) return 0;
    if (insertAppend_) return static_cast<int>(Order().size()) + 1;
    return pos_ >= 0 ? pos_ + 1 : 1;
}

// Brings the cursor, the nested data sets and the controls in line after the rows changed. It does
// not run this data set's own scroll events, and touches bof_ and eof_ only when no row is left.
void TDataSet::Resync() {
    const auto& o = Order();
    if (o.empty()) {
        pos_ = -1;
        bof_ = eof_ = true;
    } else if (pos_ < 0) {
        pos_ = 0;
    }
    currentId_ = pos_ >= 0 ? o[pos_]->id : 0;
    calcValid_ = false;
    NestedFollow();
    DataEvent(deDataSetChange);
}

// Points every open nested data set at the table of the parent's active row and repeats this for
// the levels below. During an insert the active row is the edit buffer, so the bodies show the new
// record's tables.
void TDataSet::NestedFollow() {
    TDbRow* head = ActiveRow();
    for (TDataSet* n : NestedDataSets()) {
        if (!n->Active() || !n->holder_) continue;
        std::shared_ptr<TDbTable> table;
        int k = n->dataSetField_ ? n->dataSetField_->nestedIndex_ : -1;
        if (head && k >= 0 && k < static_cast<int>(head->nested.size())) table = head->nested[k];
        else table = TDbTable::Create(n->meta_);
        bool same = table == n->holder_->table;
        // The table is replaced inside the holder, so other data sets sharing this holder are
        // switched along with it.
        if (!same) n->holder_->table = table;
        // A pending nested edit is dropped here without cancel events. To keep it, the caller must
        // have posted it first, which CheckBrowseMode does before a move.
        if (n->state_ == dsEdit || n->state_ == dsInsert) {
            n->state_ = dsBrowse;
            n->editRow_ = TDbRow();
            n->DataEvent(deUpdateState);
        }
        n->orderTable_ = nullptr;
        n->currentId_ = 0;
        n->ResetCursor(true);
        n->NestedFollow();
        n->DataEvent(deDataSetChange);
        n->DoAfterScroll();
    }
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    const auto& o = Order();
    pos_ = o.empty() ? -1 : 0;
    currentId_ = pos_ >= 0 ? o[0]->id : 0;
    bof_ = true;
    eof_ = o.empty();
    calcValid_ = false;
    NestedFollow();
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    // Fetches everything that is still outstanding before going to the end, so on a large result
    // this call can load all the remaining rows.
    while (FetchMoreRows()) {
    }
    const auto& o = Order();
    pos_ = static_cast<int>(o.size()) - 1;
    currentId_ = pos_ >= 0 ? o[pos_]->id : 0;
    eof_ = true;
    bof_ = o.empty();
    calcValid_ = false;
    NestedFollow();
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        // The flags are set again only when a step fails, not on reaching the outermost row. With
        // ten rows and pos_ at 8, MoveBy(3) steps to 9, finds nothing more to fetch, sets eof_ and
        // returns 1.
        bof_ = eof_ = false;
        while (distance > 0) {
            int size = static_cast<int>(Order().size());
            if (pos_ + 1 < size) {
                ++pos_;
            } else if (FetchMoreRows()) {
                // The fetched rows have only made room for the step, so it is tried again without
                // counting towards distance.
                continue;
            } else {
                eof_ = true;
                break;
            }
            --distance;
            ++moved;
        }
        while (distance < 0) {
            Order();
            if (pos_ > 0) {
                --pos_;
            } else {
                bof_ = true;
                break;
            }
            ++distance;
            ++moved;
        }
        const auto& o = Order();
        if (o.empty()) bof_ = eof_ = true;
        currentId_ = pos_ >= 0 && pos_ < static_cast<int>(o.size()) ? o[pos_]->id : 0;
        calcValid_ = false;
        // Nested data sets need repointing only if the row changed. The scroll event below is sent
        // even when nothing moved, because bof_ or eof_ may have changed.
        if (moved) NestedFollow();
        DataEvent(deDataSetScroll);
        DoAfterScroll();
    }
    return moved;
}

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    const auto& o = Order();
    // A number outside the rows held so far is ignored without an error or a scroll event, and no
    // further rows are fetched to reach it. A pending edit has already been posted or cancelled by
    // then.
    if (recNo < 1 || recNo > static_cast<int>(o.size())) return;
    DoBeforeScroll();
    pos_ = recNo - 1;
    currentId_ = o[pos_]->id;
    bof_ = eof_ = false;
    calcValid_ = false;
    NestedFollow();
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

bool TDataSet::MatchRow(const TDbRow* row, const std::vector<TField*>& fields, const std::vector<OleVariant>& values,
                        TLocateOptions options) const {
    // All fields must match; the first that does not ends the comparison.
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField* f = fields[i];
        const OleVariant* cell = nullptr;
        if (f->fieldKind_ == fkData && f->slot_ >= 0 && f->slot_ < static_cast<int>(row->values.size()))
            cell = &row->values[f->slot_];
        else if (f->fieldKind_ == fkInternalCalc && f->slot_ >= 0 && f->slot_ < static_cast<int>(row->extra.size()))
            cell = &row->extra[f->slot_];
        const OleVariant& want = values[i].Deref();
        bool cellNull = !cell || IsNullish(*cell);
        // Null matches only null here, apart from the empty-text case below. A field without a
        // cell in this row counts as null.
        if (IsNullish(want) || cellNull) {
            if (IsNullish(want) && cellNull) continue;
            // An empty text finds an empty or null text.
            if (cellNull && want.IsText() && want.AsString().empty() && IsTextType(f->dataType_)) continue;
            return false;
        }
        // If either the field or the stored value is text, both sides are compared as text.
        if (IsTextType(f->dataType_) || cell->IsText()) {
            std::string a = cell->AsString(), b = want.AsString();
            if (options & loCaseInsensitive) {
                a = UpperCase(a);
                b = UpperCase(b);
            }
            if (options & loPartialKey) {
                // Compares only as many characters as were asked for, so "Smi" finds "Smith", and
                // an empty search text matches any text that is not null.
                if (a.compare(0, b.size(), b) != 0) return false;
            } else if (a != b) {
                return false;
            }
            continue;
        }
        try {
            // Values that are not text compare as booleans if either side is one, otherwise as
            // floating-point numbers, so an integer 5 finds 5.0.
            if (cell->BaseType() == varBoolean || want.BaseType() == varBoolean) {
                if (cell->AsBoolean() != want.AsBoolean()) return false;
            } else if (cell->AsDouble() != want.AsDouble()) {
                return false;
            }
        } catch (const EVariantError&) {
            return false;   // a value of another kind cannot match
        }
    }
    return true;
}

namespace {
std::vector<OleVariant> LocateValues(const OleVariant& keyValues, size_t count, const TComponent* ds) {
    const OleVariant& v = keyValues.Deref();
    std::vector<OleVariant> out;
    if (v.IsArray()) {
        out = VarArrayElements(v);
    } else {
        out.push_back(v);
    }
    if (out.size() != count) DatabaseError("Field count and value count do not match", ds);
    return out;
}
}  // namespace

// Goes to the first match in the current order, looking only at rows already fetched. Without a
// match the cursor stays where it was, though BeforeScroll has run and a pending edit has been
// posted or cancelled.
bool TDataSet::Locate(const std::string& keyFields, const OleVariant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    auto fields = FieldList(keyFields);
    if (fields.empty()) DatabaseError("Field '" + keyFields + "' not found", this);
    auto values = LocateValues(keyValues, fields.size(), this);
    DoBeforeScroll();
    const auto& o = Order();
    for (size_t i = 0; i < o.size(); ++i) {
        if (!MatchRow(o[i], fields, values, options)) continue;
        pos_ = static_cast<int>(i);
        currentId_ = o[i]->id;
        bof_ = eof_ = false;
        calcValid_ = false;
        NestedFollow();
        DataEvent(deDataSetChange);
        DoAfterScroll();
        return true;
    }
    return false;
}

OleVariant TDataSet::Lookup(const std::string& keyFields, const OleVariant& keyValues, const std::string& resultFields) {
    CheckActive();
    auto fields = FieldList(keyFields);
    auto values = LocateValues(keyValues, fields.size(), this);
    auto results = FieldList(resultFields);
    const auto& o = Order();
    for (size_t i = 0; i < o.size(); ++i) {
        if (!MatchRow(o[i], fields, values, 0)) continue;
        // The scope makes the found row the active one while the results are read, so calculated
        // fields are worked out for it too. The cursor does not move, no scroll events run and a
        // pending edit stays open.
        TActiveRecordScope scope(*this, static_cast<int>(i) + 1);
        if (results.size() == 1) return results[0]->Value();
        std::vector<OleVariant> out;
        for (TField* f : results) out.push_back(f->Value());
        return OleVariant::ArrayOf(out);
    }
    return OleVariant::Null();
}

// ---- editing

void TDataSet::CheckBrowseMode() {
    CheckActive();
    // Nested data sets go first because posting a body marks its edited head as modified. In the
    // other order the head could look unchanged below and be cancelled together with the body
    // change.
    for (TDataSet* n : NestedDataSets())
        if (n->Active()) n->CheckBrowseMode();
    if (state_ == dsEdit || state_ == dsInsert) {
        // Asks the controls to hand over text still being typed. That can set modified_, which
        // then decides between posting and cancelling.
        UpdateRecord();
        if (modified_) Post();
        else Cancel();
    }
}

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert) DatabaseError(SNotEditing, this);
    DataEvent(deUpdateRecord);
}

// Keeps a copy of the current row's nested tables for Cancel. The edit buffer shares those tables
// with the stored row, so body changes made during a head edit land in the live tables at once and
// need a copy to go back to.
void TDataSet::SnapshotNested() {
    snapshot_.clear();
    TDbRow* row = CurrentStoredRow();
    if (!row) return;
    for (const auto& t : row->nested) {
        auto copy = CopyTable(*t);
        snapshot_.push_back({t, std::move(*copy)});
        // Rows copied into the snapshot pointed at the temporary table object.
        for (auto& r : snapshot_.back().copy.rows) r->table = nullptr;
    }
}

void TDataSet::RestoreNestedSnapshot() {
    for (auto& s : snapshot_) {
        // Rows are put back into the same table object, because nested data sets and the stored
        // row still refer to it. Each restored row has to point at that table again.
        TDbTable& t = *s.table;
        TDbRow* owner = t.ownerRow;
        uint64_t sv = t.structureVersion, vv = t.valueVersion;
        t.rows = std::move(s.copy.rows);
        t.liveCount = s.copy.liveCount;
        for (auto& r : t.rows) r->table = &t;
        t.ownerRow = owner;
        // Versions go on from the current number instead of returning to an older one: 7 becomes
        // 8. Cached orders compare versions, and they hold pointers to the rows just replaced.
        t.structureVersion = sv + 1;
        t.valueVersion = vv + 1;
    }
    snapshot_.clear();
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    CheckActive();
    // Editing an empty data set turns into an insert, so a caller may end up in dsInsert instead
    // of dsEdit.
    if (Order().empty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
    DoEvent(BeforeEdit);
    TDbRow* row = CurrentStoredRow();
    if (!row) DatabaseError(SDataSetEmpty, this);
    // Changes are made to a copy; the stored row keeps its values until Post. The nested tables
    // are shared rather than copied, which is why the snapshot follows.
    editRow_ = *row;
    SnapshotNested();
    nestedChangedBefore_ = row->nestedChanged;
    SetState(dsEdit);
    DataEvent(deRecordChange);
    DoEvent(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
    // A body row needs a head to belong to; without one it would be lost.
    if (TDataSet* parent = ParentDataSet(); parent && !parent->ActiveRow()) DatabaseError(SDataSetEmpty, parent);
    DoEvent(BeforeInsert);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    TDbTable* t = Table();
    if (!t) DatabaseError(SDataSetClosed, this);
    // The new record lives only in the edit buffer and is not in the table's rows until it is
    // posted.
    editRow_ = *t->NewRow();
    for (auto& n : editRow_.nested) n->ownerRow = nullptr;   // attached when the record is posted
    SetState(dsInsert);
    NestedFollow();
    try {
        DoEvent(OnNewRecord);
    } catch (...) {
        // An error in the handler takes the insert back and passes the error on, without running
        // the cancel events. If the handler has already left the insert state itself, there is
        // nothing to undo.
        if (state_ == dsInsert) {
            editRow_ = TDbRow();
            state_ = dsBrowse;
            modified_ = false;
            DataEvent(deUpdateState);
            Resync();
        }
        throw;
    }
    // OnNewRecord may have cancelled the insert; then nothing more happens.
    if (state_ != dsInsert) return;
    // Values assigned in OnNewRecord do not count as changes, so leaving a new record that was not
    // touched afterwards cancels it instead of posting a row of defaults.
    modified_ = false;
    calcValid_ = false;
    DataEvent(deDataSetChange);
    DoEvent(AfterInsert);
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    TDbTable* t = Table();
    TDbRow* cur = CurrentStoredRow();
    insertAppend_ = false;
    // This is an index into the table's storage, not into the displayed order; the two differ when
    // sorted or when deleted rows are still stored. With A deleted and the cursor on B, pos_ is 0
    // but the storage index is 1. Without a current row the new one goes to the end.
    insertStorePos_ = static_cast<int>(t->rows.size());
    if (cur) {
        for (size_t i = 0; i < t->rows.size(); ++i)
            if (t->rows[i].get() == cur) { insertStorePos_ = static_cast<int>(i); break; }
    }
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    insertAppend_ = true;
    insertStorePos_ = -1;
    bof_ = false;
    eof_ = true;
    EndInsertAppend();
}

void TDataSet::CheckRequiredFields() {
    for (TField* f : fields_.list_) {
        // Read-only fields are exempt because the user could not fill them. The first missing
        // value moves the focus to its field and stops the post.
        if (f->required_ && !f->readOnly_ && f->fieldKind_ == fkData && f->IsNull()) {
            f->FocusControl();
            throw EDatabaseError("Field '" + f->DisplayName() + "' must have a value");
        }
    }
}

void TDataSet::InternalPostRecord() {
    TDbTable* t = Table();
    if (state_ == dsEdit) {
        TDbRow* stored = CurrentStoredRow();
        if (!stored) DatabaseError(SRecordNotFound, this);
        // Posting without a real difference leaves the change status alone, so an edit that
        // changed nothing adds nothing to the change log.
        bool changed = !SameRowValues(stored->values, editRow_.values);
        if (changed && stored->status == usUnmodified) {
            // The original is saved only on the first change since the row was unmodified. A value
            // going from 5 to 6 and then to 7 keeps 5 as its original, and reverting returns to 5.
            // An inserted row stays inserted when it is edited again.
            stored->original = stored->values;
            stored->status = usModified;
        }
        stored->values = std::move(editRow_.values);
        stored->extra = std::move(editRow_.extra);
        stored->nestedChanged = stored->nestedChanged || editRow_.nestedChanged;
        t->Touch(false);
        if (changed) t->MarkOwnersChanged();
        currentId_ = stored->id;
    } else {
        auto row = std::make_shared<TDbRow>(std::move(editRow_));
        row->status = usInserted;
        row->table = t;
        // The nested tables were detached while the record was in the buffer. They are attached to
        // the heap row, whose address stays the same when the rows vector grows.
        for (auto& n : row->nested) n->ownerRow = row.get();
        // The table may have shrunk since the insert began, so the remembered place is limited to
        // the end: place 4 with three rows left becomes 3.
        int at = insertAppend_ || insertStorePos_ < 0 ? static_cast<int>(t->rows.size())
                                                     : std::min(insertStorePos_, static_cast<int>(t->rows.size()));
        currentId_ = row->id;
        t->rows.insert(t->rows.begin() + at, std::move(row));
        ++t->liveCount;
        t->Touch(true);
        t->MarkOwnersChanged();
    }
    editRow_ = TDbRow();
}

// A body change made while its head is being edited is part of that edit: the head counts as modified,
// so that moving off it posts the body with it instead of dropping both.
void TDataSet::NoteChangeToHeads() {
    // The walk stops at the first head that is not being edited; heads above that one are not
    // marked.
    for (TDataSet* p = ParentDataSet(); p && (p->state_ == dsEdit || p->state_ == dsInsert); p = p->ParentDataSet())
        p->modified_ = true;
}

void TDataSet::Post() {
    UpdateRecord();
    // Bodies are posted before the head, so BeforePost already sees their final rows.
    for (TDataSet* n : NestedDataSets())
        if (n->Active()) n->CheckBrowseMode();
    DoEvent(BeforePost);
    if (state_ != dsEdit && state_ != dsInsert) return;   // BeforePost cancelled the edit itself
    // An error here or in BeforePost leaves the edit buffer and the state as they are, so the user
    // can correct the record and post again.
    CheckRequiredFields();
    InternalPostRecord();
    NoteChangeToHeads();
    // Body changes are now accepted along with the head, so nothing may go back to the snapshot.
    snapshot_.clear();
    SetState(dsBrowse);
    Order();
    bof_ = eof_ = false;
    Resync();
    DoEvent(AfterPost);
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    for (TDataSet* n : NestedDataSets())
        if (n->Active() && (n->state_ == dsEdit || n->state_ == dsInsert)) n->Cancel();
    DoEvent(BeforeCancel);
    bool wasEdit = state_ == dsEdit;
    // Only an edit has live nested tables to put back. In an insert they belong to the edit buffer
    // and disappear with it.
    if (wasEdit) {
        RestoreNestedSnapshot();
        if (TDbRow* row = CurrentStoredRow()) row->nestedChanged = nestedChangedBefore_;
    }
    editRow_ = TDbRow();
    snapshot_.clear();
    SetState(dsBrowse);
    const auto& o = Order();
    if (o.empty()) bof_ = eof_ = true;
    Resync();
    DoEvent(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    // A record being inserted is not in the table yet, so deleting it just cancels the insert, and
    // the delete events do not run.
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (Order().empty()) DatabaseError(SDataSetEmpty, this);
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
    for (TDataSet* n : NestedDataSets())
        if (n->Active()) n->CheckBrowseMode();
    DoEvent(BeforeDelete);
    DoBeforeScroll();
    TDbTable* t = Table();
    TDbRow* row = CurrentStoredRow();
    if (!row) DatabaseError(SDataSetEmpty, this);
    if (state_ == dsEdit) {
        // The pending edit goes with the record; body changes made during it are dropped with the edit.
        RestoreNestedSnapshot();
        row->nestedChanged = nestedChangedBefore_;
    }
    int oldPos = pos_;
    // An inserted row has no earlier version to report, so it is removed outright. Any other row
    // stays stored as usDeleted, which lets the change be reported or reverted.
    if (row->status == usInserted) {
        for (size_t i = 0; i < t->rows.size(); ++i)
            if (t->rows[i].get() == row) { t->rows.erase(t->rows.begin() + i); break; }
    } else {
        // A row that was already modified keeps the original saved at its first change, so that
        // original still describes the row from before all changes.
        if (row->status == usUnmodified) row->original = row->values;
        row->status = usDeleted;
    }
    --t->liveCount;
    t->Touch(true);
    t->MarkOwnersChanged();
    NoteChangeToHeads();
    editRow_ = TDbRow();
    snapshot_.clear();
    currentId_ = 0;
    pos_ = oldPos;
    if (state_ != dsBrowse) SetState(dsBrowse);
    const auto& o = Order();
    int size = static_cast<int>(o.size());
    // The cursor keeps its position number and so shows the row that followed the deleted one.
    // After deleting the last of five rows, position 4 becomes 3; with no rows left it is -1.
    pos_ = size ? std::min(oldPos, size - 1) : -1;
    currentId_ = pos_ >= 0 ? o[pos_]->id : 0;
    bof_ = eof_ = size == 0;
    calcValid_ = false;
    NestedFollow();
    DataEvent(deDataSetChange);
    DoEvent(AfterDelete);
    DoAfterScroll();
}

void TDataSet::ClearFields() {
    if (state_ != dsEdit && state_ != dsInsert) DatabaseError(SNotEditing, this);
    // Values that are Empty stay Empty and are not turned into Null; only values holding something
    // are cleared.
    for (auto& v : editRow_.values)
        if (!v.IsEmpty()) v = OleVariant::Null();
    for (auto& v : editRow_.extra) v = OleVariant::Null();
    modified_ = true;
    calcValid_ = false;
    DataEvent(deRecordChange);
}

void TDataSet::FieldValueChanged(TField* field) {
    // Assigning a calculated or lookup field does not make the record modified, because those
    // values are not stored with the row.
    if (field->fieldKind_ == fkData || field->fieldKind_ == fkInternalCalc) modified_ = true;
    calcValid_ = false;
    // The field's own handler runs before the controls are told, so they show whatever it has
    // adjusted.
    if (field->OnChange) field->OnChange(field);
    DataEvent(deFieldChange, field);
}

TUpdateStatus TDataSet::UpdateStatus() const {
    if (state_ == dsInsert) return usInserted;
    TDbRow* row = scopeRow_ ? scopeRow_ : CurrentStoredRow();
    return row ? row->status : usUnmodified;
}

// ---- bookmarks

TBookmark TDataSet::GetBookmark() const {
    // A bookmark holds the row's id, not its position, so sorting again does not break it. A
    // record being inserted is not stored yet and gives an empty bookmark.
    if (state_ == dsInactive || state_ == dsInsert) return {};
    TDbRow* row = CurrentStoredRow();
    return row ? TBookmark{row->id} : TBookmark{};
}

TBookmark TDataSet::ActiveBookmark() const {
    if (scopeRow_) return TBookmark{scopeRow_->id};
    return GetBookmark();
}

// Valid means the row is in the current order, so the bookmark of a row that is no longer shown
// there fails.
bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
    if (!bookmark.Valid() || state_ == dsInactive) return false;
    for (TDbRow* r : Order())
        if (r->id == bookmark.rowId) return true;
    return false;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    CheckBrowseMode();
    DoBeforeScroll();
    const auto& o = Order();
    for (size_t i = 0; i < o.size(); ++i) {
        if (o[i]->id != bookmark.rowId || !bookmark.Valid()) continue;
        pos_ = static_cast<int>(i);
        currentId_ = o[i]->id;
        bof_ = eof_ = false;
        calcValid_ = false;
        NestedFollow();
        DataEvent(deDataSetChange);
        DoAfterScroll();
        return;
    }
    // Unlike Locate, a missing row raises an error. The cursor has not moved, but BeforeScroll has
    // run.
    DatabaseError(SRecordNotFound, this);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    if (a.rowId == b.rowId) return 0;
    if (!a.Valid()) return -1;
    if (!b.Valid()) return 1;
    // Bookmarks are ranked by position in the current order, not by id. A row not in the order
    // keeps -1 and so comes before the rows that are.
    int pa = -1, pb = -1;
    const auto& o = Order();
    for (size_t i = 0; i < o.size(); ++i) {
        if (o[i]->id == a.rowId) pa = static_cast<int>(i);
        if (o[i]->id == b.rowId) pb = static_cast<int>(i);
    }
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// ---- change log

void TDataSet::RevertRow(TDbRow& row) {
    // Read up front because reverting an inserted row frees the row, while its table is still
    // needed afterwards.
    TDbTable* t = row.table;
    switch (row.status) {
        case usUnmodified: return;
        case usModified:
            row.values = row.original;
            row.original.clear();
            row.status = usUnmodified;
            if (t) t->Touch(false);
            return;
        case usDeleted:
            // A row modified and then deleted goes back to the values from before the
            // modification, so both changes are undone at once.
            if (!row.original.empty()) row.values = row.original;
            row.original.clear();
            row.status = usUnmodified;
            if (t) {
                ++t->liveCount;
                t->Touch(true);
            }
            return;
        case usInserted:
            if (!t) return;
            for (size_t i = 0; i < t->rows.size(); ++i) {
                if (t->rows[i].get() != &row) continue;
                --t->liveCount;
                t->rows.erase(t->rows.begin() + i);   // frees the row
                break;
            }
            t->Touch(true);
            return;
    }
}

void TDataSet::RevertTable(TDbTable& table) {
    // Runs backwards because reverting an inserted row erases it from the list. The rows still to
    // be visited come before it and keep their indexes.
    for (size_t i = table.rows.size(); i-- > 0;) {
        TDbRow& r = *table.rows[i];
        if (r.status == usInserted) {
            RevertRow(r);
            continue;
        }
        // Nested tables are reverted along with their head. For an inserted row this is skipped,
        // since its tables go with it.
        for (auto& n : r.nested) RevertTable(*n);
        r.nestedChanged = false;
        RevertRow(r);
    }
    table.Touch(true);
}

void TDataSet::MergeTable(TDbTable& table) { table.Merge({}); }

// ---- controls and events

void TDataSet::DisableControls() {
    // Calls nest: only the outermost one records the state that EnableControls later compares
    // with.
    if (disableCount_++ == 0) {
        disabledState_ = state_;
        disabledChange_ = false;
    }
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0) {
        // Events muted in between are not replayed. The controls get a state event only if the
        // state differs from before, and then one general change event if the data set was open at
        // both ends.
        if (disabledState_ != state_) DataEvent(deUpdateState);
        if (disabledState_ != dsInactive && state_ != dsInactive) DataEvent(deDataSetChange);
    }
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
    if (disableCount_ > 0) {
        disabledChange_ = true;
        return;
    }
    // Walks a copy, since a handler may add or remove data sources and so change the real list.
    std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* ds : sources) {
        // A handler may free a data source while we walk the list.
        if (std::find(dataSources_.begin(), dataSources_.end(), ds) != dataSources_.end()) ds->DataEvent(event, field);
    }
}

void TDataSet::AddDataSource(TDataSource* ds) {
    if (std::find(dataSources_.begin(), dataSources_.end(), ds) == dataSources_.end()) dataSources_.push_back(ds);
}

void TDataSet::RemoveDataSource(TDataSource* ds) {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), ds), dataSources_.end());
}

const std::vector<TDataSet::TEventProp>& TDataSet::EventProps() {
    // One table serves both the lookup by name and the class registration, so an event added here
    // becomes available to both.
    static const std::vector<TEventProp> props = {
        {"BeforeOpen", &TDataSet::BeforeOpen},     {"AfterOpen", &TDataSet::AfterOpen},
        {"BeforeClose", &TDataSet::BeforeClose},   {"AfterClose", &TDataSet::AfterClose},
        {"BeforeInsert", &TDataSet::BeforeInsert}, {"AfterInsert", &TDataSet::AfterInsert},
        {"BeforeEdit", &TDataSet::BeforeEdit},     {"AfterEdit", &TDataSet::AfterEdit},
        {"BeforePost", &TDataSet::BeforePost},     {"AfterPost", &TDataSet::AfterPost},
        {"BeforeCancel", &TDataSet::BeforeCancel}, {"AfterCancel", &TDataSet::AfterCancel},
        {"BeforeDelete", &TDataSet::BeforeDelete}, {"AfterDelete", &TDataSet::AfterDelete},
        {"BeforeScroll", &TDataSet::BeforeScroll}, {"AfterScroll", &TDataSet::AfterScroll},
        {"OnCalcFields", &TDataSet::OnCalcFields}, {"OnNewRecord", &TDataSet::OnNewRecord},
    };
    return props;
}

// Ignores upper and lower case and returns null for a name that is not in the table, which callers
// have to check.
TDataSetNotifyEvent* TDataSet::EventByName(const std::string& name) {
    for (const TEventProp& p : EventProps())
        if (SameText(p.name, name)) return &(this->*p.member);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Active-record scope

TActiveRecordScope::TActiveRecordScope(TDataSet& dataSet, int recNo)
    : dataSet_(dataSet), savedRow_(dataSet.scopeRow_), savedRecNo_(dataSet.scopeRecNo_), savedCalc_(dataSet.calcValues_),
      savedCalcValid_(dataSet.calcValid_) {
    if (!dataSet.Active()) return;
    const auto& o = dataSet.Order();
    // A number out of range leaves valid_ false. The scope then changes nothing and its destructor
    // restores nothing.
    if (recNo < 1 || recNo > static_cast<int>(o.size())) return;
    TDbRow* row = o[recNo - 1];
    bookmark_ = TBookmark{row->id};
    // For the record being edited the scope shows the edit buffer, so reading through it gives the
    // unsaved values instead of the stored ones.
    if (dataSet.state_ == dsEdit && recNo - 1 == dataSet.pos_) row = &dataSet.editRow_;
    dataSet.scopeRow_ = row;
    dataSet.scopeRecNo_ = recNo;
    dataSet.calcValid_ = false;
    valid_ = true;
}

// Puts back the scope that was active before, which is why scopes can be nested as long as the
// inner one ends first. The calculated values come back from the saved copy, so OnCalcFields need
// not run again for the previous record.
TActiveRecordScope::~TActiveRecordScope() {
    if (!valid_) return;
    dataSet_.scopeRow_ = savedRow_;
    dataSet_.scopeRecNo_ = savedRecNo_;
    dataSet_.calcValues_ = std::move(savedCalc_);
    dataSet_.calcValid_ = savedCalcValid_;
}

// Published properties and events, for form definitions and the by-name routines.
QW_REGISTER_CLASS(TDataSet, TComponent) {
    c.Property("Active", &TDataSet::Active, &TDataSet::SetActive);
    c.Property("AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields);
    c.Property("DataSetField", &TDataSet::DataSetField, &TDataSet::SetDataSetField);
    for (const TDataSet::TEventProp& p : TDataSet::EventProps()) c.Event(p.name, p.member);
}
