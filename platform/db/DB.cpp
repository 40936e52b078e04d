// Data-access unit: fields and their value pipeline, definitions, the row store, data sets, data
// sources and links. Text values are UTF-8; sizes and index order use the data set's code page.
#include "platform/db/DB.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Keeps records in memory as tables of rows and lets fields, data sets, data sources and links
// work on them. A field write is converted into an edit copy of the row; posting stores that copy
// in the shared table with a change status, and merging or reverting later settles the statuses.
// Two version counters on each table tell a data set when its cached row order is stale. Notices
// run from data set to data source to link, so a cursor move sets its position and moves the
// nested sets before it tells anyone.
const char* const SNotEditing = "Dataset not in edit or insert mode";
const char* const SDataSetClosed = "Cannot perform this operation on a closed dataset";
const char* const SDataSetOpen = "Cannot perform this operation on an open dataset";
const char* const SDataSetEmpty = "Cannot perform this operation on an empty dataset";
const char* const SDataSetReadOnly = "Cannot modify a read-only dataset";
const char* const SRecordNotFound = "Record not found";

// Null and Empty both count as no value. Fresh cells hold Null while the cell of a nested data set
// holds Empty, so a test for only one of them would miss the other.
bool IsNullish(const OleVariant& v) { return v.IsNull() || v.IsEmpty(); }

// Memo counts as text, bytes and blobs do not. Sorting and row matching use this to choose between
// comparing texts and comparing numbers.
bool IsTextType(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftWideString ||
           t == TFieldType::ftMemo;
}

// Row identities only need to be unique within the process: bookmarks and reconcile errors use them.
std::atomic<int64_t> gNextRowId{1};

// Cuts a UTF-8 text to at most maxBytes bytes of the code page without splitting a character.
std::string CutToBytes(const std::string& text, int maxBytes, int codePage) {
    // A limit of zero or less means no limit, so a text field without a size is never cut.
    if (maxBytes <= 0) return text;
    // In pure ASCII one character is one byte, so the length test and the cut need no code page
    // conversion.
    bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
    if (ascii) return static_cast<int>(text.size()) <= maxBytes ? text : text.substr(0, maxBytes);
    if (ByteLengthInCodePage(text, codePage) <= maxBytes) return text;
    std::string out;
    int used = 0;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        // The lead byte gives the length of the UTF-8 sequence: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte falls through to 1, which keeps the loop moving forward.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        std::string ch = text.substr(i, len);
        int bytes = len == 1 ? 1 : ByteLengthInCodePage(ch, codePage);
        // Stops at the first character that does not fit and does not try a narrower one later, so
        // the result is a prefix of the text. With maxBytes 3 and characters of two bytes each,
        // used is 2 after the first and 2 + 2 > 3 ends the loop.
        if (used + bytes > maxBytes) break;
        out += ch;
        used += bytes;
        i += len;
    }
    return out;
}

// Day count from "yyyy-mm-dd", "yyyy/mm/dd" or "yyyymmdd", optionally followed by "hh:nn[:ss]".
bool TryParseDateTime(const std::string& raw, TDateTime& result, bool needDate) {
    std::string s = Trim(raw);
    if (s.empty()) return false;
    int y = 0, m = 0, d = 0, hh = 0, nn = 0, ss = 0;
    size_t i = 0;
    // Reads at most maxDigits digits from i and moves i past them; false when there is no digit at
    // all. The digit limit is what splits "20240131" into 4, 2 and 2 digits without separators,
    // and it keeps the sum far from overflow.
    auto readInt = [&](int maxDigits, int& out) {
        size_t start = i;
        out = 0;
        while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])) && static_cast<int>(i - start) < maxDigits)
            out = out * 10 + (s[i++] - '0');
        return i > start;
    };
    bool hasDate = false;
    // Decides whether a date comes first. Without a colon the text can only be a date; with one, a
    // dash, a slash, or a space in a text of eight or more characters shows it. "12:30" has none
    // of these and is read as a time alone, while "20240131 12:30" has the space and 14
    // characters.
    if (s.find(':') == std::string::npos || s.find_first_of("-/") != std::string::npos ||
        (s.size() >= 8 && s.find(' ') != std::string::npos)) {
        if (s.size() >= 8 && std::all_of(s.begin(), s.begin() + 8, [](unsigned char c) { return isdigit(c); })) {
            readInt(4, y); readInt(2, m); readInt(2, d);
        } else {
            if (!readInt(4, y) || i >= s.size() || (s[i] != '-' && s[i] != '/')) return false;
            ++i;
            if (!readInt(2, m) || i >= s.size() || (s[i] != '-' && s[i] != '/')) return false;
            ++i;
            if (!readInt(2, d)) return false;
        }
        hasDate = true;
        while (i < s.size() && s[i] == ' ') ++i;
    }
    // TDateTimeField::TextIn asks for a date except in time fields, where a text such as "08:15"
    // is complete.
    if (needDate && !hasDate) return false;
    TDateTime date = 0, time = 0;
    if (hasDate && !TryEncodeDate(y, m, d, date)) return false;
    // Whatever follows the date must be a time and must be used up to the last character, so
    // trailing text makes the whole parse fail. result is written only on success.
    if (i < s.size()) {
        if (!readInt(2, hh) || i >= s.size() || s[i] != ':') return false;
        ++i;
        if (!readInt(2, nn)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!readInt(2, ss)) return false;
        }
        if (i != s.size()) return false;
        if (!TryEncodeTime(hh, nn, ss, 0, time)) return false;
    }
    // Before day zero the fraction still counts as a positive time of day, so it is subtracted
    // from the day: day -2 at 06:00 is -2.25. Adding it would give -1.75, which belongs to day -1.
    result = date + (date < 0 ? -time : time);
    return true;
}

}  // namespace

// Throws on both paths, so callers use it as a guard and go on as if the checked condition held.
// The message gets the component's name in front only when there is a component and it has a name.
void DatabaseError(const std::string& message, const TComponent* component) {
    if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
    throw EDatabaseError(message);
}

// ---------------------------------------------------------------------------------------------------
// Row store

TDbRow::~TDbRow() {
    // Nested tables are shared and can outlive the row, for instance in the holder of an open
    // nested data set. The back pointer is cleared only when it still names this row, because a
    // copy such as the edit row shares the same tables while they belong to the stored row.
    for (auto& n : nested)
        if (n && n->ownerRow == this) n->ownerRow = nullptr;
}

std::shared_ptr<TDbTable> TDbTable::Create(std::shared_ptr<TPacketMeta> meta) {
    auto t = std::make_shared<TDbTable>();
    t->meta = std::move(meta);
    return t;
}

// Builds a row that is not yet part of the table: it has a new id and its own empty nested tables,
// but neither rows nor liveCount changes. nested gets one table for each ftDataSet column in
// column order, the same order in which BindFields counts nestedIndex_.
std::shared_ptr<TDbRow> TDbTable::NewRow() const {
    auto row = std::make_shared<TDbRow>();
    row->id = gNextRowId++;
    row->values.assign(meta->fields.size(), OleVariant::Null());
    for (size_t i = 0; i < meta->fields.size(); ++i) {
        const TPacketField& f = meta->fields[i];
        if (f.type != TFieldType::ftDataSet) continue;
        // Empty instead of Null marks the cell of a nested data set. ClearFields skips Empty
        // cells, so the mark survives clearing the record.
        row->values[i] = OleVariant();
        // A column without a nested description gets empty metadata, so that a nested table made
        // here has a meta pointer that can be followed.
        auto nested = Create(f.nested ? f.nested : std::make_shared<TPacketMeta>());
        nested->ownerRow = row.get();
        row->nested.push_back(std::move(nested));
    }
    return row;
}

// Wraps values that were read elsewhere. The caller still has to put the row into rows, count it
// in liveCount and supply any nested tables.
std::shared_ptr<TDbRow> TDbTable::AdoptRow(std::vector<OleVariant>&& values) {
    auto row = std::make_shared<TDbRow>();
    row->id = gNextRowId++;
    row->values = std::move(values);
    row->table = this;
    return row;
}

// structureVersion moves when rows come or go, valueVersion on any change. TDataSet::Order reads
// both: an unsorted set needs a rebuild only after the first kind, a sorted one after either.
void TDbTable::Touch(bool structure) {
    if (structure) ++structureVersion;
    ++valueVersion;
}

// Climbs from a nested table through its owning rows, so that a change at any depth marks the
// heads above it. The climb ends at a table without an owner, which is also the case for the body
// of a record still being inserted.
void TDbTable::MarkOwnersChanged() {
    for (TDbTable* t = this; t && t->ownerRow; t = t->ownerRow->table) t->ownerRow->nestedChanged = true;
}

// Looks at the statuses themselves and not at nestedChanged, so it stays right while that flag is
// being recomputed. An unmodified head with a changed body row counts as changed.
bool TDbTable::HasChanges() const {
    for (const auto& r : rows) {
        if (r->status != usUnmodified) return true;
        for (const auto& n : r->nested)
            if (n->HasChanges()) return true;
    }
    return false;
}

// Counts rows, not cells: a modified head with two inserted body rows gives 3. Deleted rows are
// included, since they stay in rows until the change is merged.
int TDbTable::ChangeCount() const {
    int n = 0;
    for (const auto& r : rows) {
        if (r->status != usUnmodified) ++n;
        for (const auto& t : r->nested) n += t->ChangeCount();
    }
    return n;
}

namespace {

// A deep copy whose rows point at their new tables; ownerRow is left to the caller.
std::shared_ptr<TDbTable> CopyTable(const TDbTable& src) {
    auto t = std::make_shared<TDbTable>();
    // Metadata is shared with the source, and the version counters are left at their initial
    // values. RestoreNestedSnapshot therefore continues the counters of the live table instead of
    // using those of the copy.
    t->meta = src.meta;
    t->liveCount = src.liveCount;
    t->rows.reserve(src.rows.size());
    for (const auto& r : src.rows) {
        // The copied row still points at the source's nested tables, because only the shared
        // pointers were copied. The loop below replaces each with a deep copy; without it, later
        // body changes would show up in the copy as well.
        auto copy = std::make_shared<TDbRow>(*r);
        copy->table = t.get();
        for (auto& n : copy->nested) {
            n = CopyTable(*n);
            n->ownerRow = copy.get();
        }
        t->rows.push_back(std::move(copy));
    }
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Definitions

TFieldDef::TFieldDef(std::string name, TFieldType type, int size, bool required)
    : Name(std::move(name)), DataType(type), Size(size), Required(required) {}
TFieldDef::~TFieldDef() = default;

// The mere call creates the list. Code that only wants to know whether there are child definitions
// asks HasChildDefs first, as ToMeta does.
TFieldDefs& TFieldDef::ChildDefs() {
    if (!childDefs_) childDefs_ = std::make_unique<TFieldDefs>();
    return *childDefs_;
}

// Names are compared without regard to case, so "ID" and "id" clash. Each definition has its own
// allocation, so the returned reference stays good through later calls of Add.
TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
    if (name.empty()) throw EDatabaseError("Field name missing");
    if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate field name '" + name + "'");
    if (size < 0) throw EDatabaseError("Invalid field size");
    items_.push_back(std::make_unique<TFieldDef>(name, type, size, required));
    return *items_.back();
}

TFieldDef& TFieldDefs::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return *items_[index];
}

int TFieldDefs::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
    int i = IndexOf(name);
    return i < 0 ? nullptr : items_[i].get();
}

std::shared_ptr<TPacketMeta> TFieldDefs::ToMeta() const {
    auto meta = std::make_shared<TPacketMeta>();
    for (const auto& d : items_) {
        TPacketField f;
        f.name = d->Name;
        f.type = d->DataType;
        f.size = d->Size;
        f.required = d->Required;
        // Nested metadata is present for each ftDataSet field, empty when no child definitions
        // were given, and it is built by the same method one level down.
        if (d->DataType == TFieldType::ftDataSet)
            f.nested = d->HasChildDefs() ? d->ChildDefs().ToMeta() : std::make_shared<TPacketMeta>();
        meta->fields.push_back(std::move(f));
    }
    return meta;
}

// Replaces the whole list, so references obtained earlier from Add, Items or Find no longer point
// at anything. Nested descriptions are taken over level by level.
void TFieldDefs::Assign(const TPacketMeta& meta) {
    items_.clear();
    for (const TPacketField& f : meta.fields) {
        TFieldDef& d = Add(f.name, f.type, f.size, f.required);
        if (f.nested) d.ChildDefs().Assign(*f.nested);
    }
}

// Only the index name is checked for duplicates; the list of field names is stored as given.
TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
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

TIndexDef* TIndexDefs::GetIndexForName(const std::string& name) {
    int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[i];
}

TIndexDef& TIndexDefs::Find(const std::string& name) {
    TIndexDef* d = GetIndexForName(name);
    if (!d) throw EDatabaseError("Index '" + name + "' not found");
    return *d;
}

// ---------------------------------------------------------------------------------------------------
// Fields

TField::TField(TComponent* owner) : TField(owner, TFieldType::ftUnknown, 0) {}

TField::TField(TComponent* owner, TFieldType type, int size) : TComponent(owner), dataType_(type), size_(size) {}

// Takes the field out of its data set so that no freed pointer stays in the list. The data set's
// own destructor and TDataSet::UnbindFields both end up here for default fields; the former clears
// dataSet_ first, which makes this a no-op.
TField::~TField() {
    if (dataSet_) dataSet_->RemoveField(this);
}

// Both the old and the new data set must be closed, because slots are given out by BindFields
// while a set opens. A field added later would have no slot. dataSet_ itself is changed only by
// AddField and RemoveField, which keep it in step with the list.
void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) {
        dataSet_->CheckInactive();
        dataSet_->RemoveField(this);
    }
    if (dataSet) {
        dataSet->CheckInactive();
        if (!fieldName_.empty() && dataSet->FindField(fieldName_))
            DatabaseError("Duplicate field name '" + fieldName_ + "'", dataSet);
        dataSet->AddField(this);
    }
}

// BindFields finds the column by this name, hence the closed data set and the ban on duplicates.
// Changing only the case of a field's own name passes, because the match found is the field
// itself.
void TField::SetFieldName(const std::string& name) {
    if (dataSet_) {
        dataSet_->CheckInactive();
        TField* other = dataSet_->FindField(name);
        if (other && other != this) DatabaseError("Duplicate field name '" + name + "'", dataSet_);
    }
    fieldName_ = name;
}

void TField::SetSize(int size) {
    if (dataSet_) dataSet_->CheckInactive();
    if (size < 0) throw EDatabaseError("Invalid field size");
    size_ = size;
    // Records that the size was chosen on purpose. BindFields then keeps it and does not take over
    // the column's size.
    sizeSet_ = true;
}

int TField::DataSize() const { return size_; }

void TField::SetFieldKind(TFieldKind kind) {
    if (dataSet_) dataSet_->CheckInactive();
    fieldKind_ = kind;
}

int TField::Index() const { return dataSet_ ? dataSet_->fields_.IndexOf(this) : -1; }

void TField::SetIndex(int index) {
    if (dataSet_) dataSet_->MoveField(this, index);
}

void TField::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

void TField::SetDisplayWidth(int w) {
    displayWidth_ = w;
    if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

void TField::SetDisplayFormat(const std::string& f) {
    displayFormat_ = f;
    if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

// Calculated and lookup fields can be written only while OnCalcFields runs, which is when the
// state is dsCalcFields. For other fields this does not ask whether an edit is in progress;
// SetValue tests that separately.
bool TField::CanModify() const {
    if (readOnly_ || !dataSet_) return false;
    if (fieldKind_ == fkCalculated || fieldKind_ == fkLookup) return dataSet_->State() == dsCalcFields;
    return dataSet_->CanModify();
}

bool TField::IsNull() const {
    const OleVariant* v = dataSet_ ? dataSet_->ValueSlot(this, false) : nullptr;
    return !v || IsNullish(*v);
}

// Reading may run OnCalcFields, since ValueSlot fills calculated values on demand. A closed set, a
// missing row and an Empty cell all come out as Null, so callers have one case to test.
OleVariant TField::Value() const {
    const OleVariant* v = dataSet_ ? dataSet_->ValueSlot(this, false) : nullptr;
    if (!v || v->IsEmpty()) return OleVariant::Null();
    return *v;
}

// The typed setters and Clear all end here. State checks come first and conversion second, and the
// cell is touched last, so a value that ConvertIn refuses leaves the record as it was.
void TField::SetValue(const OleVariant& value) {
    if (!dataSet_) throw EDatabaseError("Field '" + DisplayName() + "' has no dataset");
    TDataSet* ds = dataSet_;
    if (fieldKind_ == fkCalculated || fieldKind_ == fkLookup) {
        // The state is dsCalcFields only while EnsureCalcFields is running the handler. The value
        // goes into calcValues_, with no validation and without making the record count as
        // modified.
        if (ds->state_ != dsCalcFields) DatabaseError("Field '" + DisplayName() + "' cannot be modified");
        *ds->ValueSlot(this, true) = ConvertIn(value);
        return;
    }
    if (fieldKind_ == fkAggregate || dataType_ == TFieldType::ftDataSet)
        DatabaseError("Field '" + DisplayName() + "' cannot be modified");
    if (readOnly_) DatabaseError("Field '" + DisplayName() + "' cannot be modified");
    // An internally calculated field is kept with the row, so it may be written during an edit and
    // also from OnCalcFields.
    bool internalCalcWrite = fieldKind_ == fkInternalCalc && ds->state_ == dsCalcFields;
    if (ds->state_ != dsEdit && ds->state_ != dsInsert && !internalCalcWrite) DatabaseError(SNotEditing, ds);
    if (!ds->CanModify()) DatabaseError(SDataSetReadOnly, ds);
    OleVariant converted = ConvertIn(value);
    OleVariant* slot = ds->ValueSlot(this, true);
    if (!slot) DatabaseError(SNotEditing, ds);
    // Stops before FieldValueChanged, which would mark the record as modified and its calculated
    // values as stale each time they are computed.
    if (internalCalcWrite) {
        *slot = std::move(converted);
        return;
    }
    OleVariant old = *slot;
    *slot = std::move(converted);
    // The new value is visible to the handler; a refusal (the silent abort too) puts the old one back.
    if (OnValidate) {
        try {
            OnValidate(this);
        } catch (...) {
            // The handler may have posted or cancelled before it threw. So the state is tested
            // again and the slot is looked up again, as the earlier pointer may no longer belong
            // to the record being edited.
            if (ds->state_ == dsEdit || ds->state_ == dsInsert) {
                if (OleVariant* back = ds->ValueSlot(this, true)) *back = old;
            }
            throw;
        }
    }
    // Comes after validation, so OnChange and the controls hear only of values that were accepted.
    ds->FieldValueChanged(this);
}

// The base conversion keeps the value's own type and only turns Empty into Null. The typed fields
// override it to enforce type, size and range.
OleVariant TField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (v.IsEmpty()) return OleVariant::Null();
    return v;
}

OleVariant TField::TextIn(const std::string& text) const { return ConvertIn(OleVariant::AnsiText(text)); }

std::string TField::TextOf(const OleVariant& value, TTextMode) const { return value.AsString(); }

// Plain text ignores display and edit formats and does not call OnGetText, so it depends on the
// stored value alone. Use Text or DisplayText for what a control shows.
std::string TField::AsString() const {
    OleVariant v = Value();
    return v.IsNull() ? std::string() : TextOf(v, tmPlain);
}

void TField::SetAsString(const std::string& text) { SetValue(TextIn(text)); }

// Null reads as 0. Text must be a whole number from end to end, while a float is rounded with
// halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
int TField::AsInteger() const {
    OleVariant v = Value();
    if (v.IsNull()) return 0;
    if (v.IsText()) {
        int r;
        if (!TryStrToInt(Trim(v.AsString()), r)) throw EDatabaseError("'" + v.AsString() + "' is not a valid integer value");
        return r;
    }
    if (v.IsFloat()) return static_cast<int>(std::llround(v.AsDouble()));
    return v.AsInteger();
}

void TField::SetAsInteger(int value) { SetValue(OleVariant(value)); }

int64_t TField::AsLargeInt() const {
    OleVariant v = Value();
    if (v.IsNull()) return 0;
    if (v.IsText()) {
        int64_t r;
        if (!TryStrToInt64(Trim(v.AsString()), r)) throw EDatabaseError("'" + v.AsString() + "' is not a valid integer value");
        return r;
    }
    if (v.IsFloat()) return std::llround(v.AsDouble());
    return v.AsInt64();
}

void TField::SetAsLargeInt(int64_t value) { SetValue(OleVariant(static_cast<long long>(value))); }

double TField::AsFloat() const {
    OleVariant v = Value();
    if (v.IsNull()) return 0;
    if (v.IsText()) {
        double r;
        if (!TryStrToFloat(Trim(v.AsString()), r))
            throw EDatabaseError("'" + v.AsString() + "' is not a valid floating point value");
        return r;
    }
    return v.AsDouble();
}

void TField::SetAsFloat(double value) { SetValue(OleVariant(value)); }

bool TField::AsBoolean() const {
    OleVariant v = Value();
    if (v.IsNull()) return false;
    return v.AsBoolean();
}

void TField::SetAsBoolean(bool value) { SetValue(OleVariant(value)); }

TDateTime TField::AsDateTime() const {
    OleVariant v = Value();
    if (v.IsNull()) return 0;
    return v.AsDateTime();
}

void TField::SetAsDateTime(TDateTime value) { SetValue(OleVariant::FromDate(value)); }

// The value from before the changes that are still pending. Modified and deleted rows keep it in
// original; an unmodified row's current values are its old ones.
OleVariant TField::OldValue() const {
    if (!dataSet_ || fieldKind_ != fkData || slot_ < 0) return OleVariant::Null();
    TDbRow* row = dataSet_->scopeRow_ ? dataSet_->scopeRow_ : dataSet_->CurrentStoredRow();
    // A record still being typed in has no earlier values. With a scope row set, the question is
    // about that row instead, so the insert does not matter.
    if (!row || (dataSet_->state_ == dsInsert && !dataSet_->scopeRow_)) return OleVariant::Null();
    if (row->status == usInserted) return OleVariant::Null();   // never fetched
    const OleVariant& v = (row->status == usModified || row->status == usDeleted) && !row->original.empty()
                              ? row->original[slot_] : row->values[slot_];
    return v.IsEmpty() ? OleVariant::Null() : v;
}

// OnGetText takes over completely, even for a null value, and its flag tells display text from
// edit text. If the handler writes nothing, the result is empty.
std::string TField::TextFor(TTextMode mode) const {
    std::string text;
    if (OnGetText) {
        OnGetText(const_cast<TField*>(this), text, mode == tmDisplay);
        return text;
    }
    OleVariant v = Value();
    return v.IsNull() ? std::string() : TextOf(v, mode);
}

std::string TField::Text() const { return TextFor(tmEdit); }

std::string TField::DisplayText() const { return TextFor(tmDisplay); }

// With OnSetText assigned, nothing is stored unless the handler does it itself.
void TField::SetText(const std::string& text) {
    if (OnSetText) {
        OnSetText(this, text);
        return;
    }
    SetValue(TextIn(text));
}

void TField::Clear() { SetValue(OleVariant::Null()); }

void TField::SetParentComponent(TComponent* value) {
    auto* ds = dynamic_cast<TDataSet*>(value);
    if (value && !ds) throw EDatabaseError("Field '" + DisplayName() + "' can only be placed in a data set");
    SetDataSet(ds);
}

TComponent* TField::GetParentComponent() const { return dataSet_; }

void TField::FocusControl() {
    if (dataSet_ && dataSet_->Active()) dataSet_->DataEvent(deFocusControl, this);
}

const std::vector<TField::TEventProp>& TField::NotifyEventProps() {
    static const std::vector<TEventProp> props = {{"OnChange", &TField::OnChange}, {"OnValidate", &TField::OnValidate}};
    return props;
}

// ---- text fields

OleVariant TStringField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    // The size counts bytes of the data set's code page, not of UTF-8. A text that is too long is
    // shortened without an error.
    int cp = DataSet() ? DataSet()->CodePage() : SystemCodePage();
    return OleVariant::AnsiText(CutToBytes(v.AsString(), Size(), cp));
}

OleVariant TWideStringField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    // A wide field's size counts characters.
    std::string text = v.AsString();
    // Walks whole UTF-8 characters by their lead bytes. With size 2 and characters of 1, 2 and 3
    // bytes, i stops at 3, so the first two characters are kept complete.
    if (Size() > 0) {
        size_t i = 0;
        int chars = 0;
        while (i < text.size() && chars < Size()) {
            unsigned char c = text[i];
            i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            ++chars;
        }
        // An incomplete sequence at the end can push i past the text, and resize would then pad
        // the text instead of cutting it.
        text.resize(std::min(i, text.size()));
    }
    return OleVariant::WideText(text);
}

// ---- number fields

std::optional<int64_t> TNumericField::IntegerOfText(const std::string& text) const {
    // Blank text means no value, which the callers turn into Null. Anything else that is not a
    // number throws.
    std::string t = Trim(text);
    if (t.empty()) return std::nullopt;
    int64_t n;
    if (!TryStrToInt64(t, n)) throw EDatabaseError("'" + text + "' is not a valid integer value for field " + Quoted());
    return n;
}

std::optional<double> TNumericField::FloatOfText(const std::string& text) const {
    std::string t = Trim(text);
    if (t.empty()) return std::nullopt;
    double d;
    if (!TryStrToFloat(t, d)) throw EDatabaseError("'" + text + "' is not a valid floating point value for field " + Quoted());
    return d;
}

double TNumericField::FiniteFloat(const OleVariant& value, const char* kind) const {
    // A true variant counts as -1, the OLE convention, and the integer field does the same.
    double d = value.BaseType() == varBoolean ? (value.AsBoolean() ? -1.0 : 0.0) : value.AsDouble();
    // Infinity and NaN are stopped here, before they can reach a cell; rounding and sorting both
    // rely on ordinary numbers.
    if (!std::isfinite(d))
        throw EDatabaseError("'" + value.AsString() + "' is not a valid " + kind + " value for field " + Quoted());
    return d;
}

// Without a format the digits come straight from the 64-bit integer, so no floating-point step is
// involved.
std::string TNumericField::IntegerText(const OleVariant& value, TTextMode mode) const {
    int64_t n = value.AsInt64();
    return FormattedOr(static_cast<long double>(n), mode, IntToStr(n));
}

// Each mode looks only at its own format. Edit text does not fall back to the display format, and
// plain text uses neither.
std::string TNumericField::FormattedOr(long double value, TTextMode mode, std::string plain) const {
    if (mode == tmDisplay && !DisplayFormat().empty()) return FormatFloat(DisplayFormat(), value);
    if (mode == tmEdit && !EditFormat().empty()) return FormatFloat(EditFormat(), value);
    return plain;
}

namespace {
// A float rounded to a 64-bit integer; false beyond its range, where llround has no answer.
bool RoundToInt64(double d, int64_t& n) {
    // The bounds are -2^63 and 2^63, both excluded. 2^63 is one more than the largest int64_t. The
    // test is written as a negation so that NaN, for which both comparisons are false, is turned
    // away too.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    n = std::llround(d);
    return true;
}
}  // namespace

OleVariant TIntegerField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    // Text takes a detour: TextIn parses it and calls this method again with a number, so that
    // typed text meets the same range check.
    if (v.IsText()) return TextIn(v.AsString());
    int64_t lo = typeMin_, hi = typeMax_;
    // Both limits at 0 mean that no limits are set. Otherwise both apply, narrowed to what the
    // type can hold: MinValue -5 with MaxValue 0 allows -5 to 0.
    if (minValue_ != 0 || maxValue_ != 0) {
        lo = std::max(lo, minValue_);
        hi = std::min(hi, maxValue_);
    }
    auto outOfRange = [&](const std::string& shown) {
        return EDatabaseError(shown + " is not a valid value for field " + Quoted() + ". The allowed range is " +
                              IntToStr(lo) + " to " + IntToStr(hi));
    };
    int64_t n;
    if (v.IsFloat()) {
        // The float is rounded before the range check, so 10.4 passes a maximum of 10 while 10.5
        // becomes 11 and is refused.
        double d = FiniteFloat(v, "integer");
        if (!RoundToInt64(d, n)) throw outOfRange(FloatToStr(d));
    } else if (v.BaseType() == varBoolean) {
        n = v.AsBoolean() ? -1 : 0;
    } else {
        n = v.AsInt64();
    }
    if (n < lo || n > hi) throw outOfRange(IntToStr(n));
    // The range check above comes first, so the narrowing cast works on a value already known to
    // lie between lo and hi. Only Smallint keeps a variant type of its own; the other kinds are
    // stored as int.
    if (DataType() == TFieldType::ftSmallint) return OleVariant::OfType(varSmallint, OleVariant(static_cast<int>(n)));
    return OleVariant(static_cast<int>(n));
}

OleVariant TIntegerField::TextIn(const std::string& text) const {
    std::optional<int64_t> n = IntegerOfText(text);
    return n ? ConvertIn(OleVariant(static_cast<long long>(*n))) : OleVariant::Null();
}

std::string TIntegerField::TextOf(const OleVariant& value, TTextMode mode) const { return IntegerText(value, mode); }

OleVariant TLargeintField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    if (v.IsText()) return TextIn(v.AsString());
    // Floats are rounded, not cut off, and one outside the 64-bit range is an error instead of an
    // undefined result from llround.
    if (v.IsFloat()) {
        int64_t n;
        if (!RoundToInt64(FiniteFloat(v, "integer"), n))
            throw EDatabaseError("'" + v.AsString() + "' is not a valid integer value for field " + Quoted());
        return OleVariant(static_cast<long long>(n));
    }
    return OleVariant(static_cast<long long>(v.AsInt64()));
}

OleVariant TLargeintField::TextIn(const std::string& text) const {
    std::optional<int64_t> n = IntegerOfText(text);
    return n ? OleVariant(static_cast<long long>(*n)) : OleVariant::Null();
}

std::string TLargeintField::TextOf(const OleVariant& value, TTextMode mode) const { return IntegerText(value, mode); }

// ---- floating-point fields

OleVariant TFloatField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    if (v.IsText()) return TextIn(v.AsString());
    return OleVariant(FiniteFloat(v, "floating point"));
}

OleVariant TFloatField::TextIn(const std::string& text) const {
    std::optional<double> d = FloatOfText(text);
    return d ? ConvertIn(OleVariant(*d)) : OleVariant::Null();
}

std::string TFloatField::TextOf(const OleVariant& value, TTextMode mode) const {
    double d = value.AsDouble();
    // The currency pattern applies to display text only, and only while no display format is set:
    // 1234.5 shows as 1,234.50. Edit text stays free of separators unless an edit format asks for
    // them.
    if (mode == tmDisplay && DisplayFormat().empty() && Currency()) return FormatFloat("#,##0.00", d);
    return FormattedOr(d, mode, FloatToStr(d));
}

OleVariant TCurrencyField::ConvertIn(const OleVariant& value) const {
    // Text passes through here twice: the base class calls TextIn, which calls the overridden
    // ConvertIn with the parsed number. Rounding again changes nothing: 1.23456 becomes 12345.6,
    // then 12346, then 1.2346, which rounds to itself.
    OleVariant v = TFloatField::ConvertIn(value);
    if (v.IsNull()) return v;
    // Currency keeps four decimals.
    return OleVariant::FromCurrency(std::round(v.AsDouble() * 10000.0) / 10000.0);
}

OleVariant TBCDField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    if (v.IsText()) return TextIn(v.AsString());
    // Held in the same four-decimal currency form as TCurrencyField, so digits beyond the fourth
    // decimal are rounded away.
    return OleVariant::FromCurrency(std::round(FiniteFloat(v, "floating point") * 10000.0) / 10000.0);
}

OleVariant TBCDField::TextIn(const std::string& text) const {
    std::optional<double> d = FloatOfText(text);
    return d ? ConvertIn(OleVariant(*d)) : OleVariant::Null();
}

std::string TBCDField::TextOf(const OleVariant& value, TTextMode mode) const {
    double d = value.AsDouble();
    return FormattedOr(d, mode, FloatToStr(d));
}

// ---- Boolean fields

namespace {
// "Yes;No" gives the texts Yes and No. Without a semicolon the whole text stands for true and the
// false text is empty, which TextIn then never matches.
void SplitBoolTexts(const std::string& displayValues, std::string& t, std::string& f) {
    if (displayValues.empty()) {
        t = "True";
        f = "False";
        return;
    }
    size_t p = displayValues.find(';');
    t = displayValues.substr(0, p);
    f = p == std::string::npos ? std::string() : displayValues.substr(p + 1);
}
}  // namespace

OleVariant TBooleanField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    if (v.IsText()) return TextIn(v.AsString());
    return OleVariant(v.AsBoolean());
}

OleVariant TBooleanField::TextIn(const std::string& text) const {
    if (text.empty()) return OleVariant::Null();
    std::string t, f;
    SplitBoolTexts(displayValues_, t, f);
    // A leading part of either text is enough, as the class library allows.
    auto matches = [&](const std::string& full) {
        return !full.empty() && text.size() <= full.size() && SameText(full.substr(0, text.size()), text);
    };
    // The true text is tried first, so a beginning shared by both counts as true: with "On;Off",
    // typing "o" gives true and "of" gives false. Case does not matter.
    if (matches(t)) return OleVariant(true);
    if (matches(f)) return OleVariant(false);
    throw EDatabaseError("'" + text + "' is not a valid boolean value for field " + Quoted());
}

std::string TBooleanField::TextOf(const OleVariant& value, TTextMode) const {
    std::string t, f;
    SplitBoolTexts(displayValues_, t, f);
    return value.AsBoolean() ? t : f;
}

// ---- date and time fields

OleVariant TDateTimeField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    if (v.IsText()) return TextIn(v.AsString());
    double d = v.AsDateTime();
    // A date field keeps only the day and a time field only the time of day. fabs is needed for
    // days before zero: -2.25 minus -2 is -0.25, and the time is 0.25, or 06:00.
    if (DataType() == TFieldType::ftDate) d = std::trunc(d);
    if (DataType() == TFieldType::ftTime) d = std::fabs(d - std::trunc(d));
    return OleVariant::FromDate(d);
}

OleVariant TDateTimeField::TextIn(const std::string& text) const {
    if (Trim(text).empty()) return OleVariant::Null();
    TDateTime d;
    // A time field also accepts a date followed by a time; ConvertIn then drops the day. The other
    // two kinds insist on a date.
    if (!TryParseDateTime(text, d, DataType() != TFieldType::ftTime)) {
        const char* what = DataType() == TFieldType::ftTime ? "time" : DataType() == TFieldType::ftDate ? "date" : "date and time";
        throw EConvertError("'" + text + "' is not a valid " + std::string(what));
    }
    return ConvertIn(OleVariant::FromDate(d));
}

std::string TDateTimeField::TextOf(const OleVariant& value, TTextMode mode) const {
    TDateTime d = value.AsDateTime();
    if (mode == tmDisplay && !DisplayFormat().empty()) return FormatDateTime(DisplayFormat(), d);
    // The date and time patterns are ones that TryParseDateTime reads back, so a text put into an
    // edit control can be stored again unchanged.
    switch (DataType()) {
        case TFieldType::ftDate: return FormatDateTime("yyyy-mm-dd", d);
        case TFieldType::ftTime: return FormatDateTime("hh:nn:ss", d);
        default: return DateTimeToStr(d);
    }
}

// ---- binary, blob and object fields

OleVariant TBinaryField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    std::string bytes = v.AsString();
    // The size counts bytes. Longer data is cut and shorter data is not padded.
    if (Size() > 0 && static_cast<int>(bytes.size()) > Size()) bytes.resize(Size());
    return OleVariant::AnsiText(bytes);
}

OleVariant TBlobField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    return OleVariant::AnsiText(v.AsString());
}

// Only plain mode returns the contents. Display and edit text are a placeholder, so a grid does
// not show the whole blob.
std::string TBlobField::TextOf(const OleVariant& value, TTextMode mode) const {
    return mode == tmPlain ? value.AsString() : "(" + std::string(DataType() == TFieldType::ftMemo ? "Memo" : "Blob") + ")";
}

std::string TMemoField::TextOf(const OleVariant& value, TTextMode mode) const {
    return mode == tmPlain ? value.AsString() : "(Memo)";
}

std::string TObjectField::TextOf(const OleVariant&, TTextMode) const { return "(DataSet)"; }

TDataSetField::~TDataSetField() {
    // The nested set is closed while the link between the two is still whole. Then both pointers
    // are cleared, so that neither object is left pointing at one that is gone.
    if (nested_) {
        TDataSet* nested = nested_;
        try {
            nested->Close();
        } catch (...) {
            // A body being taken away from its head has nowhere to report a close failure.
        }
        nested->dataSetField_ = nullptr;
        nested_ = nullptr;
    }
}

void TDataSetField::Notification(TComponent* component, TOperation operation) {
    TObjectField::Notification(component, operation);
}

// A type without a class of its own, such as ftUnknown, leaves the switch and throws, so callers
// need not test for null.
TField* CreateFieldOfType(TFieldType type, TComponent* owner) {
    switch (type) {
        case TFieldType::ftString: return new TStringField(owner);
        case TFieldType::ftFixedChar: { auto* f = new TStringField(owner); f->SetFixedChar(true); return f; }
        case TFieldType::ftWideString: return new TWideStringField(owner);
        case TFieldType::ftMemo: return new TMemoField(owner);
        case TFieldType::ftSmallint: return new TSmallintField(owner);
        case TFieldType::ftInteger: return new TIntegerField(owner);
        case TFieldType::ftWord: return new TWordField(owner);
        case TFieldType::ftLargeint: return new TLargeintField(owner);
        case TFieldType::ftAutoInc: return new TAutoIncField(owner);
        case TFieldType::ftFloat: return new TFloatField(owner);
        case TFieldType::ftCurrency: return new TCurrencyField(owner);
        case TFieldType::ftBCD: return new TBCDField(owner);
        case TFieldType::ftBoolean: return new TBooleanField(owner);
        case TFieldType::ftDate: return new TDateField(owner);
        case TFieldType::ftTime: return new TTimeField(owner);
        case TFieldType::ftDateTime: return new TDateTimeField(owner);
        case TFieldType::ftBytes: return new TBytesField(owner);
        case TFieldType::ftVarBytes: return new TVarBytesField(owner);
        case TFieldType::ftBlob: return new TBlobField(owner);
        case TFieldType::ftDataSet: return new TDataSetField(owner);
        case TFieldType::ftVariant: return new TVariantField(owner);
        case TFieldType::ftUnknown: break;
    }
    throw EDatabaseError("Cannot create a field of type " + std::string(FieldTypeName(type)));
}

const char* FieldTypeName(TFieldType type) {
    switch (type) {
        case TFieldType::ftUnknown: return "Unknown";
        case TFieldType::ftString: return "String";
        case TFieldType::ftFixedChar: return "FixedChar";
        case TFieldType::ftWideString: return "WideString";
        case TFieldType::ftMemo: return "Memo";
        case TFieldType::ftSmallint: return "Smallint";
        case TFieldType::ftInteger: return "Integer";
        case TFieldType::ftWord: return "Word";
        case TFieldType::ftLargeint: return "Largeint";
        case TFieldType::ftAutoInc: return "AutoInc";
        case TFieldType::ftFloat: return "Float";
        case TFieldType::ftCurrency: return "Currency";
        case TFieldType::ftBCD: return "BCD";
        case TFieldType::ftBoolean: return "Boolean";
        case TFieldType::ftDate: return "Date";
        case TFieldType::ftTime: return "Time";
        case TFieldType::ftDateTime: return "DateTime";
        case TFieldType::ftBytes: return "Bytes";
        case TFieldType::ftVarBytes: return "VarBytes";
        case TFieldType::ftBlob: return "Blob";
        case TFieldType::ftDataSet: return "DataSet";
        case TFieldType::ftVariant: return "Variant";
    }
    return "Unknown";
}

TField* TFields::Fields(int index) const {
    if (index < 0 || index >= Count()) throw EDatabaseError("Field index out of range");
    return list_[index];
}

TField* TFields::FindField(const std::string& name) const {
    for (TField* f : list_)
        if (SameText(f->FieldName(), name)) return f;
    return nullptr;
}

int TFields::IndexOf(const TField* field) const {
    auto it = std::find(list_.begin(), list_.end(), field);
    return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// ---------------------------------------------------------------------------------------------------
// Data sets

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), codePage_(SystemCodePage()) {}

TDataSet::~TDataSet() {
    // Marks the component as going away before it is closed; SetActive then skips the BeforeClose
    // and AfterClose handlers.
    Destroying();
    try {
        SetActive(false);
    } catch (...) {
        // Destruction cannot report a close failure; the rows go with the data set.
    }
    std::vector<TDataSource*> sources = std::move(dataSources_);
    dataSources_.clear();
    for (TDataSource* ds : sources) {
        // The pointer is cleared before the refresh, so the links find themselves inactive and
        // drop their fields while those still exist.
        ds->dataSet_ = nullptr;
        ds->RefreshLinks();
    }
    if (dataSetField_) {
        dataSetField_->nested_ = nullptr;
        dataSetField_ = nullptr;
    }
    // Works on a copy, with the list already emptied. Clearing dataSet_ keeps the field's
    // destructor from calling back into this object. Only default fields are deleted here; the
    // others belong to whoever created them.
    std::vector<TField*> fields = fields_.list_;
    fields_.list_.clear();
    for (TField* f : fields) {
        f->dataSet_ = nullptr;
        if (f->defaultField_) delete f;
    }
}

// Reached when there is neither a nested data set field nor a shared holder to supply the table.
// This base version has no source of its own and always throws.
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

std::vector<TDataSet*> TDataSet::NestedDataSets() const {
    std::vector<TDataSet*> out;
    for (TField* f : fields_.list_)
        if (auto* df = dynamic_cast<TDataSetField*>(f); df && df->nested_) out.push_back(df->nested_);
    return out;
}

void TDataSet::SetDataSetField(TDataSetField* field) {
    if (field == dataSetField_) return;
    CheckInactive();
    if (field) {
        if (field->DataSet() == this) DatabaseError("Circular datalinks are not allowed", this);
        // The link is one to one and recorded on both sides. A set that was using the field before
        // is detached here, or two sets would claim the same nested tables.
        if (field->nested_ && field->nested_ != this) field->nested_->dataSetField_ = nullptr;
    }
    if (dataSetField_) dataSetField_->nested_ = nullptr;
    dataSetField_ = field;
    if (field) field->nested_ = this;
}

// Hands over a table before the set opens. presetHolder_ makes SetActive use it in place of
// InternalOpenTable. This lasts for one opening: closing, or a failed open, clears both.
void TDataSet::ShareHolder(const std::shared_ptr<TTableHolder>& holder) {
    CheckInactive();
    holder_ = holder;
    presetHolder_ = static_cast<bool>(holder);
}

TDbTable* TDataSet::Table() const { return holder_ ? holder_->table.get() : nullptr; }

// Use this for ordinary changes of state: it also resets modified_, makes calculated values stale
// and tells the links. Code that assigns state_ directly does so to avoid one of these effects and
// sends the notice itself when it is ready.
void TDataSet::SetState(TDataSetState state) {
    if (state == state_) return;
    state_ = state;
    modified_ = false;
    calcValid_ = false;
    DataEvent(deUpdateState);
}

// Opening finds a table, binds the fields to it and puts the cursor on the first row; closing lets
// go of all of this again. Assigning the present value does nothing. If anything fails before the
// fields are bound, the set ends up closed and without a holder.
void TDataSet::SetActive(bool active) {
    if (active == Active()) return;
    if (active) {
        TDataSet* parent = ParentDataSet();
        // A nested set has no rows of its own, so it can open only while the set that holds its
        // field is open.
        if (dataSetField_ && (!parent || !parent->Active())) DatabaseError(SDataSetClosed, parent ? parent : this);
        CheckCanOpen();
        DoEvent(BeforeOpen);
        try {
            if (dataSetField_) {
                if (dataSetField_->slot_ < 0) DatabaseError("Field '" + dataSetField_->FieldName() + "' not found", parent);
                holder_ = std::make_shared<TTableHolder>();
                // Takes the nested table of the head's active row. When there is no such row, an
                // empty table with the same columns stands in, so that the fields can still be
                // bound.
                TDbRow* head = parent->ActiveRow();
                if (head && dataSetField_->nestedIndex_ >= 0 && dataSetField_->nestedIndex_ < static_cast<int>(head->nested.size()))
                    holder_->table = head->nested[dataSetField_->nestedIndex_];
                else
                    holder_->table = TDbTable::Create(parent->meta_->fields[dataSetField_->slot_].nested);
            } else if (!presetHolder_) {
                holder_ = std::make_shared<TTableHolder>();
                holder_->table = InternalOpenTable();
            }
            if (!holder_ || !holder_->table || !holder_->table->meta) DatabaseError("Missing data provider or data packet", this);
            meta_ = holder_->table->meta;
            BindFields();
            AfterBind();
        } catch (...) {
            UnbindFields();
            holder_.reset();
            meta_.reset();
            presetHolder_ = false;
            throw;
        }
        // Clearing this makes Order take the table as a new one and start at its first row,
        // instead of looking for a row id from before.
        orderTable_ = nullptr;
        currentId_ = 0;
        pos_ = -1;
        // Assigned directly, so that deUpdateState goes out only after the cursor has been placed.
        // Links that read the record on this notice then find it.
        state_ = dsBrowse;
        ResetCursor(true);
        calcValid_ = false;
        DataEvent(deUpdateState);
        DoEvent(AfterOpen);
        // Opening counts as arriving at the first record, so AfterScroll fires here as well,
        // except when there is no record to arrive at.
        if (!IsEmpty()) DoAfterScroll();
    } else {
        if (!IsDestroying()) DoEvent(BeforeClose);
        // Nested sets go first, while the rows that hold their tables still exist.
        CloseNested();
        // Must be set before the links are refreshed, because they work out from the state whether
        // they are active.
        state_ = dsInactive;
        modified_ = false;
        // Links drop their fields now, whether or not controls are disabled: default fields go next.
        for (TDataSource* ds : std::vector<TDataSource*>(dataSources_)) ds->RefreshLinks();
        editRow_ = TDbRow();
        snapshot_.clear();
        try {
            InternalCloseTable();
        } catch (...) {
            // A failing close still has to leave the set closed. The fields, holder and row order
            // are dropped here as on the normal path, and then the error goes on to the caller.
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
// Groups column types for the check in BindFields. Integers and floats have separate numbers but
// are accepted for each other there, and a field of group 8 goes with any column.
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

void TDataSet::CreateDefaultFields() {
    for (const TPacketField& pf : meta_->fields) {
        TField* f = CreateFieldOfType(pf.type, this);
        // This mark makes UnbindFields delete the field when the set closes. Fields placed by a
        // program or a form lack it and survive.
        f->defaultField_ = true;
        f->fieldName_ = pf.name;
        f->size_ = pf.size;
        f->required_ = pf.required;
        f->readOnly_ = pf.readOnly;
        AddField(f);
    }
}

void TDataSet::BindFields() {
    // Default fields are made only when no data field was defined. A set that has nothing but
    // calculated fields therefore still gets one for each column.
    bool anyData = std::any_of(fields_.list_.begin(), fields_.list_.end(), [](TField* f) { return f->fieldKind_ == fkData; });
    if (!anyData) CreateDefaultFields();
    // slot_ means something different for each kind of field: the column for data fields, a place
    // in the row's extra values for internally calculated ones, and a place in calcValues_ for
    // calculated and lookup fields. extra and calc number the latter two separately; aggregates
    // have no slot.
    int extra = 0, calc = 0;
    for (TField* f : fields_.list_) {
        f->nestedIndex_ = -1;
        switch (f->fieldKind_) {
            case fkData: {
                int idx = meta_->IndexOf(f->fieldName_);
                if (idx < 0) DatabaseError("Field '" + f->fieldName_ + "' not found", this);
                const TPacketField& pf = meta_->fields[idx];
                // The groups must agree, with two exceptions: a variant field takes any column,
                // and integers and floats take each other. A string field over an integer column
                // is refused.
                int want = TypeFamily(f->dataType_), have = TypeFamily(pf.type);
                bool variantOk = want == 8;
                bool numberOk = (want == 2 || want == 3) && (have == 2 || have == 3);
                if (want != have && !variantOk && !numberOk)
                    DatabaseError("Type mismatch for field '" + f->fieldName_ + "', expecting: " + FieldTypeName(f->dataType_) +
                                      " actual: " + FieldTypeName(pf.type), this);
                f->slot_ = idx;
                // A size given through SetSize wins. Otherwise a field that did not state one
                // takes the column's size.
                if (!f->sizeSet_ && !f->defaultField_) f->size_ = pf.size;
                if (pf.type == TFieldType::ftDataSet) {
                    // nested holds tables for ftDataSet columns only, so the index is the number
                    // of such columns before this one. With the types integer, data set, string,
                    // data set, the last has idx 3 and gets k = 1.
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
    // Collected first and deleted afterwards, because a field's destructor erases it from the very
    // list that is being walked here.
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

void TDataSet::RemoveField(TField* field) {
    auto& l = fields_.list_;
    l.erase(std::remove(l.begin(), l.end(), field), l.end());
    field->dataSet_ = nullptr;
    // Comes after the removal, so that a link looking its field up by name no longer finds it and
    // lets go of the pointer.
    for (TDataSource* ds : std::vector<TDataSource*>(dataSources_)) ds->RefreshLinks();
}

void TDataSet::MoveField(TField* field, int index) {
    auto& l = fields_.list_;
    int cur = fields_.IndexOf(field);
    if (cur < 0) return;
    index = std::clamp(index, 0, static_cast<int>(l.size()) - 1);
    if (index == cur) return;
    // Because the field is taken out first, index is its final position: moving A to 2 in A, B, C
    // leaves B, C, and then gives B, C, A.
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

// "A; B;" gives the fields A and B: names are trimmed, blank parts are skipped and an unknown name
// throws. An empty text gives an empty list, which callers have to handle themselves.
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

// One name gives the bare value, several give an array in the order of the names. Locate takes its
// key values in the same shape.
OleVariant TDataSet::FieldValues(const std::string& names) const {
    auto fields = FieldList(names);
    if (fields.size() == 1) return fields[0]->Value();
    std::vector<OleVariant> values;
    for (TField* f : fields) values.push_back(f->Value());
    return OleVariant::ArrayOf(values);
}

// ---- cursor and order

const std::vector<TDbRow*>& TDataSet::Order() const {
    // Brings the cached order up to date before handing it out. A rebuild can also move pos_ and
    // currentId_, so call this before using pos_, and do not hold on to the reference across a
    // change to the table.
    const TDbTable* t = Table();
    if (t != orderTable_ || !t || t->structureVersion != orderStructure_ || (!sortKeys_.empty() && t->valueVersion != orderValues_))
        RebuildOrder();
    return order_;
}

namespace {
// One sort key of one row, in a form that is cheap to compare. A NaN in number means that the key
// is in text.
struct TSortValue {
    bool null = true;
    double number = 0;
    std::string text;
};
}  // namespace

// order_ holds plain pointers to the rows that are not deleted. It also decides where the cursor
// ends up, so that a changed table or a new sort order does not leave pos_ on another record by
// accident.
void TDataSet::RebuildOrder() const {
    const TDbTable* t = Table();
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
        // A flat matrix with the keys of one row side by side: with two keys, the second key of
        // row 3 is at 3 * 2 + 1 = 7.
        std::vector<TSortValue> keys(n * k);
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < k; ++j) {
                const TSortKey& key = sortKeys_[j];
                const TDbRow* row = order_[i];
                const OleVariant* v = nullptr;
                if (key.extra) {
                    if (key.fieldSlot < static_cast<int>(row->extra.size())) v = &row->extra[key.fieldSlot];
                } else if (key.fieldSlot < static_cast<int>(row->values.size())) {
                    v = &row->values[key.fieldSlot];
                }
                TSortValue& sv = keys[i * k + j];
                // A row that is too short to have the cell counts as null here, just like a null
                // value.
                if (!v || IsNullish(*v)) continue;
                sv.null = false;
                if (IsTextType(key.type) || v->IsText()) {
                    std::string s = v->AsString();
                    // Changed to upper case before the conversion, since UpperCase works on the
                    // field's own text and not on code page bytes.
                    if (key.caseInsensitive) s = UpperCase(s);
                    bool ascii = std::all_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x80; });
                    sv.text = ascii || codePage_ == 65001 ? s : ToCodePage(s, codePage_);
                    // The mark that the comparison looks for. Without it, two texts would both
                    // have the number 0 and count as equal.
                    sv.number = std::numeric_limits<double>::quiet_NaN();
                } else if (v->BaseType() == varBoolean) {
                    sv.number = v->AsBoolean() ? 1 : 0;
                } else {
                    sv.number = v->AsDouble();
                }
            }
        }
        std::vector<size_t> idx(n);
        for (size_t i = 0; i < n; ++i) idx[i] = i;
        // Sorts positions instead of rows, so that the key matrix can stay where it is. The sort
        // is stable: rows with equal keys keep the order they have in the table.
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
            for (size_t j = 0; j < k; ++j) {
                const TSortValue& x = keys[a * k + j];
                const TSortValue& y = keys[b * k + j];
                int c = 0;
                // Null comes before any value. As the result is turned round for descending keys,
                // nulls come last there.
                if (x.null != y.null) c = x.null ? -1 : 1;
                else if (!x.null) {
                    if (std::isnan(x.number) || std::isnan(y.number)) c = x.text.compare(y.text);
                    else c = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
                }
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
    // Keeps the ordered table alive. order_ points at its rows, and a new table at the address of
    // a freed one would look unchanged to the pointer test in Order.
    orderTableRef_ = holder_ ? holder_->table : nullptr;
    orderStructure_ = t->structureVersion;
    orderValues_ = t->valueVersion;
    int size = static_cast<int>(order_.size());
    // A new table starts at its first row. In the same table the cursor follows its record by id,
    // and if the record is gone it stays at the same position as far as the rows reach: pos_ 4
    // with four rows left becomes 3.
    if (tableChanged) {
        pos_ = size ? 0 : -1;
    } else {
        int found = -1;
        if (currentId_) {
            for (int i = 0; i < size; ++i)
                if (order_[i]->id == currentId_) { found = i; break; }
        }
        pos_ = found >= 0 ? found : (size ? std::clamp(pos_, 0, size - 1) : -1);
    }
    currentId_ = pos_ >= 0 ? order_[pos_]->id : 0;
}

int TDataSet::PositionOf(const TDbRow* row) const {
    const auto& o = Order();
    for (size_t i = 0; i < o.size(); ++i)
        if (o[i] == row) return static_cast<int>(i);
    return -1;
}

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
    // Fetched before pos_ is tested, because a rebuild may move pos_.
    const auto& o = Order();
    if (pos_ < 0 || pos_ >= static_cast<int>(o.size())) return nullptr;
    return o[pos_];
}

// The row whose values the fields show: first a scope row, then the edit copy during an edit or
// insert, otherwise the stored row. While OnCalcFields runs, the state from before it decides, so
// the handler sees values that are not yet posted.
TDbRow* TDataSet::ActiveRow() const {
    if (scopeRow_) return scopeRow_;
    TDataSetState s = state_ == dsCalcFields ? savedState_ : state_;
    if (s == dsEdit || s == dsInsert) return const_cast<TDbRow*>(&editRow_);
    return CurrentStoredRow();
}

// Finds the cell behind a field, or null when the set is closed, there is no row or the row is too
// short. The pointer is good only until the record, the cursor or the edit changes.
OleVariant* TDataSet::ValueSlot(const TField* field, bool forWrite) const {
    if (state_ == dsInactive || field->slot_ < 0) return nullptr;
    if (field->fieldKind_ == fkCalculated || field->fieldKind_ == fkLookup) {
        // Calculated values are computed at the first read. Inside the handler nothing is
        // triggered, and a field it has not set yet reads as Null.
        if (!forWrite && !inCalc_) EnsureCalcFields();
        if (field->slot_ >= static_cast<int>(calcValues_.size())) return nullptr;
        return &calcValues_[field->slot_];
    }
    TDbRow* row;
    if (forWrite) {
        // During an edit a write goes to the edit copy even when a scope row is set; only reads
        // follow the scope.
        TDataSetState s = state_ == dsCalcFields ? savedState_ : state_;
        row = (s == dsEdit || s == dsInsert) ? const_cast<TDbRow*>(&editRow_) : ActiveRow();
    } else {
        row = ActiveRow();
    }
    if (!row) return nullptr;
    if (field->fieldKind_ == fkInternalCalc) {
        // Extra values grow on demand: writing slot 2 of a row without any makes room for three. A
        // read beyond the end means no value and does not change the row.
        if (field->slot_ >= static_cast<int>(row->extra.size())) {
            if (!forWrite) return nullptr;
            row->extra.resize(field->slot_ + 1, OleVariant::Null());
        }
        return &row->extra[field->slot_];
    }
    if (field->slot_ >= static_cast<int>(row->values.size())) return nullptr;
    return &row->values[field->slot_];
}

void TDataSet::EnsureCalcFields() const {
    if (calcValid_ || inCalc_ || calcValues_.empty()) return;
    auto* self = const_cast<TDataSet*>(this);
    for (auto& v : calcValues_) v = OleVariant::Null();
    // Set before the handler is looked for, so a set without one does not come back here on each
    // read. If the handler throws, the values written so far stay until the record moves or
    // changes.
    calcValid_ = true;
    if (!OnCalcFields || !ActiveRow()) return;
    inCalc_ = true;
    // The state is switched directly, since SetState would mark the values as stale again and
    // notify the links. It must be put back on both ways out, or the set would stay in
    // dsCalcFields.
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

// A record being inserted counts, so a set with no stored rows is not empty while the first one is
// typed in.
bool TDataSet::IsEmpty() const { return state_ == dsInactive || (state_ != dsInsert && Order().empty()); }

int TDataSet::RecordCount() const { return state_ == dsInactive ? 0 : static_cast<int>(Order().size()); }

// Counts from 1. The result is 0 for an empty set and -1 for a closed set, during an insert, or
// for a scope row that is not in the order.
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

// The number the new record would have, counted from 1, or 0 when none is being inserted.
// Appending to five rows gives 6; inserting at pos_ 2 gives 3.
int TDataSet::InsertPosition() const {
    if (state_ != dsInsert) return 0;
    if (insertAppend_) return static_cast<int>(Order().size()) + 1;
    return pos_ >= 0 ? pos_ + 1 : 1;
}

// Brings the cursor in line after an edit ends. bof_ and eof_ are changed only when no row is
// left; otherwise the caller has set them.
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
    // Nested sets move before the notice goes out, or a control on one of them would draw the rows
    // of the previous head.
    NestedFollow();
    DataEvent(deDataSetChange);
}

// Points each open nested set at the table of the head's active row, then does the same one level
// down. An edit pending in a nested set is dropped here, not posted, which is why the moves call
// CheckBrowseMode first.
void TDataSet::NestedFollow() {
    TDbRow* head = ActiveRow();
    for (TDataSet* n : NestedDataSets()) {
        if (!n->Active() || !n->holder_) continue;
        std::shared_ptr<TDbTable> table;
        int k = n->dataSetField_ ? n->dataSetField_->nestedIndex_ : -1;
        if (head && k >= 0 && k < static_cast<int>(head->nested.size())) table = head->nested[k];
        else table = TDbTable::Create(n->meta_);
        bool same = table == n->holder_->table;
        // The table is exchanged inside the holder, so other sets that share the holder move
        // along.
        if (!same) n->holder_->table = table;
        if (n->state_ == dsEdit || n->state_ == dsInsert) {
            n->state_ = dsBrowse;
            n->editRow_ = TDbRow();
            n->DataEvent(deUpdateState);
        }
        // Cleared even when the table is the same one, so that the nested set starts again at its
        // first row.
        n->orderTable_ = nullptr;
        n->currentId_ = 0;
        n->ResetCursor(true);
        n->NestedFollow();
        n->DataEvent(deDataSetChange);
        n->DoAfterScroll();
    }
}

// The moves below share this pattern: settle a pending edit, fire BeforeScroll, set the position
// and flags, let nested sets follow, then notify. currentId_ must be set together with pos_,
// because the next rebuild goes by the id and would otherwise return to the old record.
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
    // Loads the rows that have not been fetched yet; without this the cursor would stop at the
    // last row loaded so far.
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

// Returns the number of steps made, which is not negative even when moving back. From pos_ 1,
// MoveBy(-3) makes one step, sets bof_ and returns 1.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        // The flags are set only by an attempt to go beyond the rows. With three rows, MoveBy(2)
        // from the first lands on the last with eof_ still false; the next MoveBy(1) returns 0 and
        // sets it. Loops that run until eof_ depend on this to see the last record.
        bof_ = eof_ = false;
        while (distance > 0) {
            int size = static_cast<int>(Order().size());
            if (pos_ + 1 < size) {
                ++pos_;
            } else if (FetchMoreRows()) {
                // Tries the same step again with the newly loaded rows, without counting it as
                // made.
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
        if (moved) NestedFollow();
        DataEvent(deDataSetScroll);
        DoAfterScroll();
    }
    return moved;
}

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    const auto& o = Order();
    // A number outside the rows is ignored without an error, but a pending edit has been settled
    // by then.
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
    for (size_t i = 0; i < fields.size(); ++i) {
        // Only data and internally calculated fields have a cell in every row. Calculated and
        // lookup values exist for the active record alone, so such a field counts as null here.
        const TField* f = fields[i];
        const OleVariant* cell = nullptr;
        if (f->fieldKind_ == fkData && f->slot_ >= 0 && f->slot_ < static_cast<int>(row->values.size()))
            cell = &row->values[f->slot_];
        else if (f->fieldKind_ == fkInternalCalc && f->slot_ >= 0 && f->slot_ < static_cast<int>(row->extra.size()))
            cell = &row->extra[f->slot_];
        const OleVariant& want = values[i].Deref();
        bool cellNull = !cell || IsNullish(*cell);
        if (IsNullish(want) || cellNull) {
            if (IsNullish(want) && cellNull) continue;
            // An empty text finds an empty or null text.
            if (cellNull && want.IsText() && want.AsString().empty() && IsTextType(f->dataType_)) continue;
            return false;
        }
        if (IsTextType(f->dataType_) || cell->IsText()) {
            std::string a = cell->AsString(), b = want.AsString();
            if (options & loCaseInsensitive) {
                a = UpperCase(a);
                b = UpperCase(b);
            }
            if (options & loPartialKey) {
                // Tests whether the cell begins with the wanted text: "Smi" finds "Smith", while a
                // cell "Sm" does not match.
                if (a.compare(0, b.size(), b) != 0) return false;
            } else if (a != b) {
                return false;
            }
            continue;
        }
        try {
            // When either side is a Boolean both are compared as such. As numbers they might
            // differ, since true can be 1 or -1.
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
// A single key takes a bare value and several take an array; a different number of fields and
// values is an error.
std::vector<OleVariant> LocateValues(const OleVariant& keyValues, size_t count, const TComponent* ds) {
    const OleVariant& v = keyValues.Deref();
    std::vector<OleVariant> out;
    if (v.IsArray()) {
        for (int i = v.LowBound(1); i <= v.HighBound(1); ++i) out.push_back(v.GetElement({i}));
    } else {
        out.push_back(v);
    }
    if (out.size() != count) DatabaseError("Field count and value count do not match", ds);
    return out;
}
}  // namespace

// Searches from the first row wherever the cursor is. When nothing matches the cursor stays,
// although a pending edit has been settled and BeforeScroll has fired.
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

// Unlike Locate this neither moves the cursor nor ends an edit. Key values are compared exactly,
// and no match gives Null.
OleVariant TDataSet::Lookup(const std::string& keyFields, const OleVariant& keyValues, const std::string& resultFields) {
    CheckActive();
    auto fields = FieldList(keyFields);
    auto values = LocateValues(keyValues, fields.size(), this);
    auto results = FieldList(resultFields);
    const auto& o = Order();
    for (size_t i = 0; i < o.size(); ++i) {
        if (!MatchRow(o[i], fields, values, 0)) continue;
        // Makes the found row the one that fields read, so calculated fields can be results too.
        // The values are copied out before the scope ends and the former row returns.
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
    // Ends a pending edit before the cursor may move. Nested sets go first, so that their rows are
    // part of the head when it is posted.
    CheckActive();
    for (TDataSet* n : NestedDataSets())
        if (n->Active()) n->CheckBrowseMode();
    if (state_ == dsEdit || state_ == dsInsert) {
        // Controls write their text back first, because that is what may set modified_. Testing
        // the flag earlier would cancel a record whose only change is still in a control.
        UpdateRecord();
        if (modified_) Post();
        else Cancel();
    }
}

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert) DatabaseError(SNotEditing, this);
    DataEvent(deUpdateRecord);
}

// A nested set posts straight into the tables of the stored row, which the edit copy merely
// shares. Cancelling the head can undo that only from a deep copy made when the edit began.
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

// Puts the saved rows back into the same table objects, so that nested sets and holders pointing
// at them remain valid. The versions go up and not back: had a table been at 7 it is now at 8, and
// cached orders pointing at the discarded rows get rebuilt.
void TDataSet::RestoreNestedSnapshot() {
    for (auto& s : snapshot_) {
        TDbTable& t = *s.table;
        TDbRow* owner = t.ownerRow;
        uint64_t sv = t.structureVersion, vv = t.valueVersion;
        t.rows = std::move(s.copy.rows);
        t.liveCount = s.copy.liveCount;
        for (auto& r : t.rows) r->table = &t;
        t.ownerRow = owner;
        t.structureVersion = sv + 1;
        t.valueVersion = vv + 1;
    }
    snapshot_.clear();
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    CheckActive();
    // With no record to edit, a new one is started instead.
    if (Order().empty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
    DoEvent(BeforeEdit);
    TDbRow* row = CurrentStoredRow();
    if (!row) DatabaseError(SDataSetEmpty, this);
    // Field writes go to this copy, and the stored row stays as it was until Post. Nested tables
    // are shared with it, hence the snapshot on the next line.
    editRow_ = *row;
    SnapshotNested();
    // Posting a nested row sets this flag on the head, so its earlier value is kept for Cancel and
    // Delete to put back.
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
    // The row from NewRow is a temporary; only its copy lives on, with the same id and the same
    // nested tables.
    editRow_ = *t->NewRow();
    for (auto& n : editRow_.nested) n->ownerRow = nullptr;   // attached when the record is posted
    // The state comes before NestedFollow, because the active row is the new record only in
    // dsInsert. In the other order nested sets would still show the previous head's rows.
    SetState(dsInsert);
    NestedFollow();
    try {
        DoEvent(OnNewRecord);
    } catch (...) {
        // A failing OnNewRecord takes the insert back and returns to the record the cursor was on,
        // unless the handler has already left the insert state.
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
    // Defaults filled in by OnNewRecord do not count as a change, so leaving an untouched new
    // record cancels it instead of posting it.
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
    // The new row goes in front of the current one in the table, or to the end when there is none.
    // This place is looked up in rows because it can differ from pos_, which skips deleted rows
    // and follows the sort order.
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
    // A negative place means the end of the table at the time of posting.
    insertStorePos_ = -1;
    bof_ = false;
    eof_ = true;
    EndInsertAppend();
}

void TDataSet::CheckRequiredFields() {
    for (TField* f : fields_.list_) {
        // Read-only fields are exempt, as nobody could fill them in. The first missing value gets
        // the focus and stops the post.
        if (f->required_ && !f->readOnly_ && f->fieldKind_ == fkData && f->IsNull()) {
            f->FocusControl();
            throw EDatabaseError("Field '" + f->DisplayName() + "' must have a value");
        }
    }
}

namespace {
// Null and Empty are the same here. When only one side is text both are compared as text, so 5 and
// "5" do not count as a change.
bool SameStored(const OleVariant& a, const OleVariant& b) {
    bool an = IsNullish(a), bn = IsNullish(b);
    if (an || bn) return an == bn;
    if (a.IsText() != b.IsText()) return a.AsString() == b.AsString();
    return a == b;
}
}  // namespace

bool SameRowValues(const std::vector<OleVariant>& a, const std::vector<OleVariant>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameStored(a[i], b[i])) return false;
    return true;
}

bool SameRowValue(const OleVariant& a, const OleVariant& b) { return SameStored(a, b); }

// Moves the edit copy into the table. An edit updates the stored row in place, so its id and
// pointer stay; an insert adds a row with the status usInserted.
void TDataSet::InternalPostRecord() {
    TDbTable* t = Table();
    if (state_ == dsEdit) {
        TDbRow* stored = CurrentStoredRow();
        if (!stored) DatabaseError(SRecordNotFound, this);
        bool changed = !SameRowValues(stored->values, editRow_.values);
        // The original values are saved only at the first change, so that they remain the fetched
        // ones through later edits. Posting without a difference leaves the row unmodified.
        if (changed && stored->status == usUnmodified) {
            stored->original = stored->values;
            stored->status = usModified;
        }
        stored->values = std::move(editRow_.values);
        stored->extra = std::move(editRow_.extra);
        stored->nestedChanged = stored->nestedChanged || editRow_.nestedChanged;
        // Only values changed, so unsorted orders stay as they are while sorted ones are rebuilt.
        // The owners above are marked only for a real change.
        t->Touch(false);
        if (changed) t->MarkOwnersChanged();
        currentId_ = stored->id;
    } else {
        auto row = std::make_shared<TDbRow>(std::move(editRow_));
        row->status = usInserted;
        row->table = t;
        // The nested tables had no owner during the insert. They get the address of the row as it
        // is now stored, so that later changes in them can mark it.
        for (auto& n : row->nested) n->ownerRow = row.get();
        // Rows may have gone since the insert began, so the remembered place is limited to the
        // present end.
        int at = insertAppend_ || insertStorePos_ < 0 ? static_cast<int>(t->rows.size())
                                                     : std::min(insertStorePos_, static_cast<int>(t->rows.size()));
        // Read before the row is moved into the table on the next line; afterwards the pointer is
        // empty.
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
    for (TDataSet* p = ParentDataSet(); p && (p->state_ == dsEdit || p->state_ == dsInsert); p = p->ParentDataSet())
        p->modified_ = true;
}

// Controls write back, nested sets settle and BeforePost may still change values, and only then
// are required fields checked and the record stored. An exception before the storing leaves the
// edit open, so the input is not lost.
void TDataSet::Post() {
    UpdateRecord();
    for (TDataSet* n : NestedDataSets())
        if (n->Active()) n->CheckBrowseMode();
    DoEvent(BeforePost);
    if (state_ != dsEdit && state_ != dsInsert) return;   // BeforePost cancelled the edit itself
    CheckRequiredFields();
    InternalPostRecord();
    NoteChangeToHeads();
    snapshot_.clear();
    SetState(dsBrowse);
    // Rebuilds the order, which follows currentId_. The cursor stays on the posted record even if
    // its new key moves it elsewhere.
    Order();
    bof_ = eof_ = false;
    Resync();
    DoEvent(AfterPost);
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    // Nested edits are cancelled first, before the tables they write to are put back.
    for (TDataSet* n : NestedDataSets())
        if (n->Active() && (n->state_ == dsEdit || n->state_ == dsInsert)) n->Cancel();
    DoEvent(BeforeCancel);
    bool wasEdit = state_ == dsEdit;
    // Only an edit has something to restore. The nested tables of a new record belong to the edit
    // copy alone and go away with it.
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
    // A new record has no stored row yet, so deleting it is the same as cancelling it.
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
    // An inserted row was never stored elsewhere and simply disappears. Any other row stays in the
    // table as usDeleted with its fetched values, so that the deletion can still be counted,
    // merged or reverted.
    if (row->status == usInserted) {
        for (size_t i = 0; i < t->rows.size(); ++i)
            if (t->rows[i].get() == row) { t->rows.erase(t->rows.begin() + i); break; }
    } else {
        if (row->status == usUnmodified) row->original = row->values;
        row->status = usDeleted;
    }
    --t->liveCount;
    t->Touch(true);
    t->MarkOwnersChanged();
    NoteChangeToHeads();
    editRow_ = TDbRow();
    snapshot_.clear();
    // With the id cleared, the rebuild does not look for the deleted row and keeps the position.
    currentId_ = 0;
    pos_ = oldPos;
    if (state_ != dsBrowse) SetState(dsBrowse);
    const auto& o = Order();
    int size = static_cast<int>(o.size());
    // The next record moves up into the freed position. Deleting at pos_ 2 of five rows stays at
    // 2; deleting the last one, at 4, goes to 3.
    pos_ = size ? std::min(oldPos, size - 1) : -1;
    currentId_ = pos_ >= 0 ? o[pos_]->id : 0;
    bof_ = eof_ = size == 0;
    calcValid_ = false;
    NestedFollow();
    DataEvent(deDataSetChange);
    DoEvent(AfterDelete);
    DoAfterScroll();
}

// Empties the edit copy in one go, without OnValidate or OnChange for the single fields. Empty
// cells stand for nested tables and are left alone.
void TDataSet::ClearFields() {
    if (state_ != dsEdit && state_ != dsInsert) DatabaseError(SNotEditing, this);
    for (auto& v : editRow_.values)
        if (!v.IsEmpty()) v = OleVariant::Null();
    for (auto& v : editRow_.extra) v = OleVariant::Null();
    modified_ = true;
    calcValid_ = false;
    DataEvent(deRecordChange);
}

void TDataSet::FieldValueChanged(TField* field) {
    // Calculated and lookup values are not part of the stored record, so they do not make it count
    // as modified.
    if (field->fieldKind_ == fkData || field->fieldKind_ == fkInternalCalc) modified_ = true;
    calcValid_ = false;
    if (field->OnChange) field->OnChange(field);
    DataEvent(deFieldChange, field);
}

// During an edit this is still the status of the stored row; changes typed so far show only after
// Post.
TUpdateStatus TDataSet::UpdateStatus() const {
    if (state_ == dsInsert) return usInserted;
    TDbRow* row = scopeRow_ ? scopeRow_ : CurrentStoredRow();
    return row ? row->status : usUnmodified;
}

// ---- bookmarks

TBookmark TDataSet::GetBookmark() const {
    // A bookmark is the row's id, not a position, so it survives sorting and rows coming and
    // going. A record being inserted has no bookmark until it is posted.
    if (state_ == dsInactive || state_ == dsInsert) return {};
    TDbRow* row = CurrentStoredRow();
    return row ? TBookmark{row->id} : TBookmark{};
}

TBookmark TDataSet::ActiveBookmark() const {
    if (scopeRow_) return TBookmark{scopeRow_->id};
    return GetBookmark();
}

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
        // An invalid bookmark matches no row, so it ends in the same error as a row that has gone.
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
    DatabaseError(SRecordNotFound, this);
}

// Orders by position in the current sort order. An invalid bookmark comes before a valid one, and
// a row that is no longer there has position -1 and comes before those that are.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    if (a.rowId == b.rowId) return 0;
    if (!a.Valid()) return -1;
    if (!b.Valid()) return 1;
    int pa = -1, pb = -1;
    const auto& o = Order();
    for (size_t i = 0; i < o.size(); ++i) {
        if (o[i]->id == a.rowId) pa = static_cast<int>(i);
        if (o[i]->id == b.rowId) pb = static_cast<int>(i);
    }
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// ---- indexes

void TDataSet::SetSortKeys(const std::string& fieldNames, const std::string& descFields, const std::string& caseInsFields,
                           bool allDescending, bool allCaseInsensitive) {
    // Names are looked up and checked before anything is changed, so a wrong name leaves the
    // present order in force.
    auto fields = FieldList(fieldNames);
    auto desc = FieldList(descFields);
    auto ci = FieldList(caseInsFields);
    std::vector<TSortKey> keys;
    for (TField* f : fields) {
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
    if (!meta_) DatabaseError(SDataSetClosed, this);
    if (state_ == dsEdit || state_ == dsInsert) CheckBrowseMode();
    // Brings currentId_ up to date under the old keys, so that the rebuild under the new ones
    // finds the same record again.
    Order();
    sortKeys_ = std::move(keys);
    // A value the counter does not reach in practice, which forces a rebuild although no row has
    // changed.
    orderStructure_ = ~0ull;
    Order();
    calcValid_ = false;
    if (Active()) DataEvent(deDataSetChange);
}

void TDataSet::ClearSortKeys() {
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

// ---- controls and events

void TDataSet::DisableControls() {
    // Calls nest, and only the outermost remembers the state. Each needs its own EnableControls.
    if (disableCount_++ == 0) {
        disabledState_ = state_;
        disabledChange_ = false;
    }
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    // Notices skipped in between are not replayed. The links get a change of state if there was
    // one and a single full refresh if the set was open before and still is.
    if (--disableCount_ == 0) {
        if (disabledState_ != state_) DataEvent(deUpdateState);
        if (disabledState_ != dsInactive && state_ != dsInactive) DataEvent(deDataSetChange);
    }
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
    if (disableCount_ > 0) {
        disabledChange_ = true;
        return;
    }
    // Walks a copy, because a handler may add or remove data sources on the way.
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

// Returns a pointer to the event member itself, so the caller can assign a handler through it;
// null for an unknown name.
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
    // Lets the fields read record recNo without moving the cursor. The former scope and calculated
    // values are saved, so scopes can be nested. The scope keeps a plain pointer to the row, which
    // must stay in the table as long as the scope lives.
    if (!dataSet.Active()) return;
    const auto& o = dataSet.Order();
    if (recNo < 1 || recNo > static_cast<int>(o.size())) return;
    TDbRow* row = o[recNo - 1];
    bookmark_ = TBookmark{row->id};
    // The record being edited is read from its edit copy, so values that are not yet posted are
    // seen. recNo counts from 1 and pos_ from 0, so record 3 is pos_ 2.
    if (dataSet.state_ == dsEdit && recNo - 1 == dataSet.pos_) row = &dataSet.editRow_;
    dataSet.scopeRow_ = row;
    dataSet.scopeRecNo_ = recNo;
    dataSet.calcValid_ = false;
    valid_ = true;
}

TActiveRecordScope::~TActiveRecordScope() {
    // A scope that found no row has changed nothing and must restore nothing.
    if (!valid_) return;
    dataSet_.scopeRow_ = savedRow_;
    dataSet_.scopeRecNo_ = savedRecNo_;
    dataSet_.calcValues_ = std::move(savedCalc_);
    dataSet_.calcValid_ = savedCalcValid_;
}

namespace {
bool SubtreeHasIds(const TDbTable& t, const std::set<int64_t>& ids) {
    for (const auto& r : t.rows) {
        if (ids.count(r->id)) return true;
        for (const auto& n : r->nested)
            if (SubtreeHasIds(*n, ids)) return true;
    }
    return false;
}

}  // namespace

namespace {
// Rows below a refused row were not stored either (the server applies a body with its head).
void MergeRows(TDbTable& t, const std::set<int64_t>& keep, bool underRefused) {
    // Accepts the changes of all rows except those named in keep and those below them, which
    // retain their status for another attempt.
    for (size_t i = 0; i < t.rows.size();) {
        TDbRow& r = *t.rows[i];
        bool refused = underRefused || keep.count(r.id) > 0;
        // Nested tables are done before their row, so that the flag recomputed below reflects what
        // is left in them.
        for (auto& n : r.nested) MergeRows(*n, keep, refused);
        if (!refused) {
            if (r.status == usDeleted) {
                bool pinned = false;
                // A deleted row has to stay while a refused row hangs below it, because that row
                // would otherwise be freed along with its nested table.
                for (auto& n : r.nested) pinned = pinned || SubtreeHasIds(*n, keep);
                if (!pinned) {
                    t.rows.erase(t.rows.begin() + i);
                    // The next row has moved to index i, so i must not advance.
                    continue;
                }
            } else if (r.status != usUnmodified) {
                r.status = usUnmodified;
                r.original.clear();
            }
        }
        r.nestedChanged = false;
        for (auto& n : r.nested) r.nestedChanged = r.nestedChanged || n->HasChanges();
        ++i;
    }
    t.Touch(true);
}
}  // namespace

void TDbTable::Merge(const std::set<int64_t>& keep) { MergeRows(*this, keep, false); }

// Undoes the change of one row and leaves its nested tables alone; RevertTable takes care of
// those. After reverting an inserted row the reference is dead, since erasing it frees the row.
void TDataSet::RevertRow(TDbRow& row) {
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
            if (!row.original.empty()) row.values = row.original;
            row.original.clear();
            row.status = usUnmodified;
            if (t) {
                // Deleting took the row out of the count while it stayed in rows, so only the
                // count goes up.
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
    // Runs from the end because reverting an inserted row erases it: only rows already visited
    // move up, and none is skipped.
    for (size_t i = table.rows.size(); i-- > 0;) {
        TDbRow& r = *table.rows[i];
        // An inserted row disappears with its nested tables, so there is no need to revert those
        // first.
        if (r.status == usInserted) {
            RevertRow(r);
            continue;
        }
        for (auto& n : r.nested) RevertTable(*n);
        r.nestedChanged = false;
        RevertRow(r);
    }
    table.Touch(true);
}

// Nothing is held back, so each pending change in the table counts as accepted.
void TDataSet::MergeTable(TDbTable& table) { table.Merge({}); }


// ---------------------------------------------------------------------------------------------------
// Data sources and links

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    Destroying();
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = nullptr;
    std::vector<TDataLink*> links = std::move(links_);
    links_.clear();
    for (TDataLink* l : links) {
        // Cleared before SyncState, so that the link sees itself as inactive and can tell its
        // control while the data source goes away.
        l->dataSource_ = nullptr;
        l->SyncState();
    }
}

void TDataSource::RefreshLinks() {
    for (TDataLink* l : std::vector<TDataLink*>(links_)) {
        // A handler called for an earlier link may have removed or freed this one, so it is used
        // only while still in the list.
        if (std::find(links_.begin(), links_.end(), l) == links_.end()) continue;
        l->SyncState();
        // Called even when the link's active state did not change, because the field it points at
        // may have been removed or replaced.
        l->LayoutChanged();
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddDataSource(this);
    std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links) l->SyncState();
    if (OnStateChange) OnStateChange(this);
}

void TDataSource::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links) l->SyncState();
    if (OnStateChange) OnStateChange(this);
}

// Starts an edit only from browse state and only with AutoEdit on, so typing in a control does not
// disturb an edit or insert in progress.
void TDataSource::Edit() {
    if (autoEdit_ && dataSet_ && dataSet_->State() == dsBrowse) dataSet_->Edit();
}

// Climbs from the connected set through its heads, so a source on a nested set also counts as
// linked to the sets above it.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    for (const TDataSet* ds = dataSet_; ds; ds = ds->ParentDataSet())
        if (ds == dataSet) return true;
    return false;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
    if (!enabled_) return;
    std::vector<TDataLink*> links = links_;
    // Changes of state pass even when the set is inactive, because closing is one of them. The
    // other notices are dropped for a closed set.
    if (event == deUpdateState) {
        // Links come before the source's own event, so a handler there finds the controls already
        // up to date.
        for (TDataLink* l : links) l->DataEvent(event, field);
        if (OnStateChange) OnStateChange(this);
        return;
    }
    if (!dataSet_ || dataSet_->State() == dsInactive) return;
    for (TDataLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->DataEvent(event, field);
    switch (event) {
        case deFieldChange:
            if (OnDataChange) OnDataChange(this, field);
            break;
        case deRecordChange: case deDataSetChange: case deDataSetScroll: case deLayoutChange:
            if (OnDataChange) OnDataChange(this, nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default: break;
    }
}

void TDataSource::AddLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) { links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end()); }

TDataLink::~TDataLink() {
    if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* ds) {
    if (ds == dataSource_) return;
    if (dataSource_) dataSource_->RemoveLink(this);
    dataSource_ = ds;
    if (dataSource_) dataSource_->AddLink(this);
    SyncState();
}

bool TDataLink::Active() const {
    return dataSource_ && dataSource_->Enabled() && dataSource_->DataSet() && dataSource_->DataSet()->Active();
}

bool TDataLink::Editing() const {
    if (!Active()) return false;
    TDataSetState s = dataSource_->DataSet()->State();
    return s == dsEdit || s == dsInsert;
}

// Returns whether the record can be typed into now, not whether this call began the edit. With
// AutoEdit off the result stays false until someone else starts one.
bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_) dataSource_->Edit();
    return Editing();
}

void TDataLink::UpdateRecord() {
    // While this is set, DataEvent does not pass on field changes. Otherwise the value the control
    // is writing would come straight back and overwrite what it shows. It is cleared on both ways
    // out.
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

// Compares with the remembered flags and calls the hooks only on a real change. Each flag is
// stored before its hook runs, so a nested call from the hook does not report the same change
// twice.
void TDataLink::SyncState() {
    bool active = Active();
    if (active != active_) {
        active_ = active;
        ActiveChanged();
    }
    bool editing = Editing();
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
    switch (event) {
        case deUpdateState: SyncState(); break;
        case deFieldChange: case deRecordChange:
            if (!updating_) RecordChanged(field);
            break;
        case deDataSetChange: DataSetChanged(); break;
        case deDataSetScroll: DataSetScrolled(); break;
        case deLayoutChange: LayoutChanged(); break;
        case deUpdateRecord: UpdateRecord(); break;
        case deFocusControl: FocusControl(field); break;
        case deCheckBrowseMode: break;
    }
}

void TFieldDataLink::SetFieldName(const std::string& name) {
    if (name == fieldName_) return;
    fieldName_ = name;
    UpdateField();
}

// Looks the field up again by name and gives null while the link is inactive, so no pointer to a
// deleted default field is kept. A different field also clears modified_, since the pending input
// was meant for the old one.
void TFieldDataLink::UpdateField() {
    TField* f = Active() && !fieldName_.empty() ? DataSet()->FindField(fieldName_) : nullptr;
    if (f != field_) {
        field_ = f;
        modified_ = false;
        if (OnDataChange) OnDataChange(nullptr);
    }
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

void TFieldDataLink::Reset() {
    modified_ = false;
    if (OnDataChange) OnDataChange(nullptr);
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange) OnActiveChange(nullptr);
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
    // A null field means that the whole record changed. Changes to other fields leave this control
    // and its pending input alone.
    if (field && field != field_) return;
    modified_ = false;
    if (OnDataChange) OnDataChange(nullptr);
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange(nullptr);
}

void TFieldDataLink::UpdateData() {
    // Only a control that changed its value writes it back.
    if (!modified_) return;
    // The flag is cleared only after the handler returns, so if it throws, the input still counts
    // as unsaved and is offered again next time.
    if (field_ && OnUpdateData) OnUpdateData(nullptr);
    modified_ = false;
}

void TFieldDataLink::FocusControl(TField* field) {
    if (field && field == field_ && OnFocusControl) OnFocusControl(control_);
}

// ---------------------------------------------------------------------------------------------------
// Published properties and events, for form definitions and the by-name routines. The field classes
// are registered here, with the library, so that data modules can name their persistent fields.

QW_REGISTER_CLASS(TField, TComponent) {
    c.Property("DataSet", &TField::DataSet, &TField::SetDataSet);
    c.Property("FieldName", &TField::FieldName, &TField::SetFieldName);
    c.Property("DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel);
    c.Property("DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth);
    c.Property("DisplayFormat", &TField::DisplayFormat, &TField::SetDisplayFormat);
    c.Property("EditFormat", &TField::EditFormat, &TField::SetEditFormat);
    c.Property("EditMask", &TField::EditMask, &TField::SetEditMask);
    c.Property("FieldKind", &TField::FieldKind, &TField::SetFieldKind);
    c.Property("Index", &TField::Index, &TField::SetIndex);
    c.Property("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly);
    c.Property("Required", &TField::Required, &TField::SetRequired);
    c.Property("Size", &TField::Size, &TField::SetSize);
    c.Property("Visible", &TField::Visible, &TField::SetVisible);
    c.Event("OnChange", &TField::OnChange);
    c.Event("OnGetText", &TField::OnGetText);
    c.Event("OnSetText", &TField::OnSetText);
    c.Event("OnValidate", &TField::OnValidate);
}
QW_REGISTER_CLASS(TStringField, TField) { c.Property("FixedChar", &TStringField::FixedChar, &TStringField::SetFixedChar); }
QW_REGISTER_CLASS(TWideStringField, TStringField) {}
QW_REGISTER_CLASS(TNumericField, TField) {}
QW_REGISTER_CLASS(TIntegerField, TNumericField) {
    c.Property("MinValue", &TIntegerField::MinValue, &TIntegerField::SetMinValue);
    c.Property("MaxValue", &TIntegerField::MaxValue, &TIntegerField::SetMaxValue);
}
QW_REGISTER_CLASS(TSmallintField, TIntegerField) {}
QW_REGISTER_CLASS(TWordField, TIntegerField) {}
QW_REGISTER_CLASS(TAutoIncField, TIntegerField) {}
QW_REGISTER_CLASS(TLargeintField, TNumericField) {}
QW_REGISTER_CLASS(TFloatField, TNumericField) {
    c.Property("Currency", &TFloatField::Currency, &TFloatField::SetCurrency);
    c.Property("Precision", &TFloatField::Precision, &TFloatField::SetPrecision);
}
QW_REGISTER_CLASS(TCurrencyField, TFloatField) {}
QW_REGISTER_CLASS(TBCDField, TNumericField) {}
QW_REGISTER_CLASS(TBooleanField, TField) {
    c.Property("DisplayValues", &TBooleanField::DisplayValues, &TBooleanField::SetDisplayValues);
}
QW_REGISTER_CLASS(TDateTimeField, TField) {}
QW_REGISTER_CLASS(TDateField, TDateTimeField) {}
QW_REGISTER_CLASS(TTimeField, TDateTimeField) {}
QW_REGISTER_CLASS(TBinaryField, TField) {}
QW_REGISTER_CLASS(TBytesField, TBinaryField) {}
QW_REGISTER_CLASS(TVarBytesField, TBytesField) {}
QW_REGISTER_CLASS(TBlobField, TField) {}
QW_REGISTER_CLASS(TMemoField, TBlobField) {}
QW_REGISTER_CLASS(TGraphicField, TBlobField) {}
QW_REGISTER_CLASS(TVariantField, TField) {}
QW_REGISTER_CLASS(TObjectField, TField) {}
QW_REGISTER_CLASS(TADTField, TObjectField) {}
QW_REGISTER_CLASS(TArrayField, TObjectField) {}
QW_REGISTER_CLASS(TDataSetField, TObjectField) {
    c.Property("IncludeObjectField", &TDataSetField::IncludeObjectField, &TDataSetField::SetIncludeObjectField);
}
QW_REGISTER_CLASS(TReferenceField, TDataSetField) {}
QW_REGISTER_CLASS(TAggregateField, TField) {}

QW_REGISTER_CLASS(TDataSet, TComponent) {
    c.Property("Active", &TDataSet::Active, &TDataSet::SetActive);
    c.Property("AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields);
    c.Property("DataSetField", &TDataSet::DataSetField, &TDataSet::SetDataSetField);
    // Published from the same table that EventByName searches, so the two know the same events
    // under the same names.
    for (const TDataSet::TEventProp& p : TDataSet::EventProps()) c.Event(p.name, p.member);
}

QW_REGISTER_CLASS(TDataSource, TComponent) {
    c.Property("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
    c.Property("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit);
    c.Property("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled);
    c.Event("OnDataChange", &TDataSource::OnDataChange);
    c.Event("OnStateChange", &TDataSource::OnStateChange);
    c.Event("OnUpdateData", &TDataSource::OnUpdateData);
}

// A list of its own, not built from the registrations above: registering a class does not add its
// name here.
const std::vector<std::string>& FieldClassNames() {
    static const std::vector<std::string> names = {
        "TADTField", "TAggregateField", "TArrayField", "TAutoIncField", "TBCDField", "TBinaryField", "TBlobField",
        "TBooleanField", "TBytesField", "TCurrencyField", "TDateField", "TDataSetField", "TDateTimeField",
        "TFloatField", "TGraphicField", "TIntegerField", "TLargeintField", "TMemoField", "TNumericField",
        "TObjectField", "TReferenceField", "TSmallintField", "TStringField", "TTimeField", "TVarBytesField",
        "TWordField"};
    return names;
}
