// Fields and their value pipeline, field definitions and the field list. Text values are UTF-8; text
// sizes count bytes of the data set's code page.
#include "platform/db/DBFields.h"

#include <algorithm>
#include <cmath>

#include "platform/db/DBDataSet.h"
#include "platform/db/DBDetail.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

using namespace db_detail;

namespace {

// Cuts a UTF-8 text to at most maxBytes bytes of the code page without splitting a character.
std::string CutToBytes(const std::string& text, int maxBytes, int codePage) {
    // A size of zero or less means no limit, so a field defined without a size keeps its whole
    // text.
    if (maxBytes <= 0) return text;
    bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
    // ASCII characters are taken as one byte each whatever the code page, so the cut needs no
    // conversion and cannot split a character.
    if (ascii) return static_cast<int>(text.size()) <= maxBytes ? text : text.substr(0, maxBytes);
    // The limit applies to the code page, not to UTF-8: "Größe" is 7 bytes in UTF-8 but 5 in a
    // single-byte Western code page, so it fits a size of 5 there.
    if (ByteLengthInCodePage(text, codePage) <= maxBytes) return text;
    std::string out;
    int used = 0;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        // The high bits of the lead byte give the length of the UTF-8 sequence: 0xC3 >> 5 is 6, so
        // two bytes; 0xE2 >> 4 is 14, so three; 0xF0 >> 3 is 30, so four. A stray continuation
        // byte counts as one, so the loop still moves forward on malformed text.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        std::string ch = text.substr(i, len);
        int bytes = len == 1 ? 1 : ByteLengthInCodePage(ch, codePage);
        // Stops before the character that would cross the limit instead of cutting it. With UTF-8
        // as the code page and a limit of 3, "Größe" gives "Gr": the two bytes of "ö" would make
        // 4.
        if (used + bytes > maxBytes) break;
        out += ch;
        used += bytes;
        i += len;
    }
    return out;
}

// Day count from "yyyy-mm-dd", "yyyy/mm/dd" or "yyyymmdd", optionally followed by "hh:nn[:ss]".
bool TryParseDateTime(const std::string& raw, TDateTime& result, bool needDate) {
    // Works through the text with one cursor, i, first over the date and then over the time. The
    // result is written only on success; a false return leaves the caller's variable as it was.
    std::string s = Trim(raw);
    if (s.empty()) return false;
    int y = 0, m = 0, d = 0, hh = 0, nn = 0, ss = 0;
    size_t i = 0;
    // Reads at most maxDigits digits from the cursor and reports whether there was at least one.
    // The digit limit is what splits "20240131" into 2024, 01 and 31.
    auto readInt = [&](int maxDigits, int& out) {
        size_t start = i;
        out = 0;
        while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])) && static_cast<int>(i - start) < maxDigits)
            out = out * 10 + (s[i++] - '0');
        return i > start;
    };
    bool hasDate = false;
    // Decides whether the text starts with a date. No colon, or a "-" or "/", means it does; so
    // does a text of 8 or more characters with a space, as in "20240131 12:30". "12:30:45" meets
    // none of these and is read as a time alone.
    if (s.find(':') == std::string::npos || s.find_first_of("-/") != std::string::npos ||
        (s.size() >= 8 && s.find(' ') != std::string::npos)) {
        // Eight leading digits are the compact form. Otherwise the year, month and day need a
        // separator between them, and the month and day may have one digit, as in "2024/1/5".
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
    // A time alone is accepted only when the caller does not need a date; its day part then stays
    // 0.
    if (needDate && !hasDate) return false;
    TDateTime date = 0, time = 0;
    if (hasDate && !TryEncodeDate(y, m, d, date)) return false;
    // Whatever follows the date must be a complete time. "2024-01-31 12" fails for lack of a
    // colon, and the check for the end of the text below refuses trailing characters.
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
    // In a TDateTime the fraction counts away from zero on both sides, so for a negative day the
    // time is subtracted: day -1 at 18:00 is -1.75, not -0.25.
    result = date + (date < 0 ? -time : time);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Definitions

TFieldDef::TFieldDef(std::string name, TFieldType type, int size, bool required)
    : Name(std::move(name)), DataType(type), Size(size), Required(required) {}
// Defined here, where TFieldDefs is a complete type, because a definition owns its child list and
// the list owns definitions in turn.
TFieldDef::~TFieldDef() = default;

// The child list is created on first use, so even a read through this method makes the definition
// have one. Ask HasChildDefs first where that matters, as ToMeta does.
TFieldDefs& TFieldDef::ChildDefs() {
    if (!childDefs_) childDefs_ = std::make_unique<TFieldDefs>();
    return *childDefs_;
}

// Checks everything before it adds, so a refused definition leaves the list unchanged. The
// definitions are allocated one by one, so the returned reference survives later additions; it
// ends when Assign clears the list.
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

// Names compare without regard to case, so "Id" and "ID" are the same field, and Add refuses the
// second.
int TFieldDefs::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
    int i = IndexOf(name);
    return i < 0 ? nullptr : items_[i].get();
}

// Builds a separate description from the definitions, going down through child definitions by
// recursion. Later changes to the definitions do not reach it.
std::shared_ptr<TPacketMeta> TFieldDefs::ToMeta() const {
    auto meta = std::make_shared<TPacketMeta>();
    for (const auto& d : items_) {
        TPacketField f;
        f.name = d->Name;
        f.type = d->DataType;
        f.size = d->Size;
        f.required = d->Required;
        // A data set field gets a nested description even when it has no child definitions; an
        // empty one stands in, so readers of the result find a non-null pointer for this type.
        if (d->DataType == TFieldType::ftDataSet)
            f.nested = d->HasChildDefs() ? d->ChildDefs().ToMeta() : std::make_shared<TPacketMeta>();
        meta->fields.push_back(std::move(f));
    }
    return meta;
}

// Replaces the whole list, so references and pointers to earlier definitions become invalid. The
// fields pass through Add and its checks: a duplicate name raises after the old list is already
// gone.
void TFieldDefs::Assign(const TPacketMeta& meta) {
    items_.clear();
    for (const TPacketField& f : meta.fields) {
        TFieldDef& d = Add(f.name, f.type, f.size, f.required);
        // Follows the presence of a nested description, not the field type, and fills the child
        // list by the same recursion.
        if (f.nested) d.ChildDefs().Assign(*f.nested);
    }
}

// ---------------------------------------------------------------------------------------------------
// Fields

TField::TField(TComponent* owner) : TField(owner, TFieldType::ftUnknown, 0) {}

// A new field belongs to its owner component but to no data set yet; until it is attached it reads
// as null, and SetValue raises.
TField::TField(TComponent* owner, TFieldType type, int size) : TComponent(owner), dataType_(type), size_(size) {}

// Takes the field out of its data set first, so that the set keeps no pointer to a destroyed
// field.
TField::~TField() {
    if (dataSet_) dataSet_->RemoveField(this);
}

// Moves the field from one data set to another; null just detaches it. CheckInactive is called on
// both sets because their field lists may change only while they are closed.
void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) {
        dataSet_->CheckInactive();
        dataSet_->RemoveField(this);
    }
    if (dataSet) {
        dataSet->CheckInactive();
        // The name is looked up before AddField, so the field cannot find itself. A field without
        // a name skips the check and is tested later by SetFieldName.
        if (!fieldName_.empty() && dataSet->FindField(fieldName_))
            DatabaseError("Duplicate field name '" + fieldName_ + "'", dataSet);
        dataSet->AddField(this);
    }
}

// A field outside a data set takes any name unchecked; SetDataSet tests for a duplicate when the
// field is attached. Inside a set, finding the field itself is allowed, so giving it its own name
// again does not raise.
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
    // Records that the size was set by a call, which the value alone cannot tell, since 0 is a
    // valid size.
    sizeSet_ = true;
}

int TField::DataSize() const { return size_; }

void TField::SetFieldKind(TFieldKind kind) {
    if (dataSet_) dataSet_->CheckInactive();
    fieldKind_ = kind;
}

// The position is looked up in the data set's list at each call, not stored, so it cannot go stale
// when fields move. It is -1 without a data set.
int TField::Index() const { return dataSet_ ? dataSet_->fields_.IndexOf(this) : -1; }

void TField::SetIndex(int index) {
    if (dataSet_) dataSet_->MoveField(this, index);
}

void TField::SetVisible(bool v) {
    // Setting the same value sends no event, which spares linked controls a new layout. The width
    // and format setters below announce every call.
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

// Calculated and lookup fields can be written only while the data set is computing them; for the
// other kinds the data set decides, once the field itself is not read-only.
bool TField::CanModify() const {
    if (readOnly_ || !dataSet_) return false;
    if (fieldKind_ == fkCalculated || fieldKind_ == fkLookup) return dataSet_->State() == dsCalcFields;
    return dataSet_->CanModify();
}

bool TField::IsNull() const {
    // The false argument asks for the slot for reading only. A missing slot, for example with no
    // data set, counts as null.
    const OleVariant* v = dataSet_ ? dataSet_->ValueSlot(this, false) : nullptr;
    return !v || IsNullish(*v);
}

OleVariant TField::Value() const {
    const OleVariant* v = dataSet_ ? dataSet_->ValueSlot(this, false) : nullptr;
    // An empty variant is reported as Null, so callers such as AsString and AsInteger need to test
    // for one kind of missing value only.
    if (!v || v->IsEmpty()) return OleVariant::Null();
    return *v;
}

// The path by which the setters here store a value: check field and data set, convert, store,
// validate, announce. The typed setters, Clear and the default SetText come through here, so they
// share its checks and events.
void TField::SetValue(const OleVariant& value) {
    if (!dataSet_) throw EDatabaseError("Field '" + DisplayName() + "' has no dataset");
    TDataSet* ds = dataSet_;
    // Calculated and lookup values are stored without validation or a change notice. This branch
    // comes before the read-only test, so a read-only calculated field can still be filled while
    // the set is in dsCalcFields.
    if (fieldKind_ == fkCalculated || fieldKind_ == fkLookup) {
        if (ds->state_ != dsCalcFields) DatabaseError("Field '" + DisplayName() + "' cannot be modified");
        *ds->ValueSlot(this, true) = ConvertIn(value);
        return;
    }
    if (fieldKind_ == fkAggregate || dataType_ == TFieldType::ftDataSet)
        DatabaseError("Field '" + DisplayName() + "' cannot be modified");
    if (readOnly_) DatabaseError("Field '" + DisplayName() + "' cannot be modified");
    // An internally calculated field can be written in edit or insert like a data field, and also
    // during calculation. In the latter case it skips OnValidate and the change notice below.
    bool internalCalcWrite = fieldKind_ == fkInternalCalc && ds->state_ == dsCalcFields;
    if (ds->state_ != dsEdit && ds->state_ != dsInsert && !internalCalcWrite) DatabaseError(SNotEditing, ds);
    if (!ds->CanModify()) DatabaseError(SDataSetReadOnly, ds);
    // Converts before the slot is fetched, so a value the field refuses raises with the stored
    // value untouched.
    OleVariant converted = ConvertIn(value);
    OleVariant* slot = ds->ValueSlot(this, true);
    if (!slot) DatabaseError(SNotEditing, ds);
    if (internalCalcWrite) {
        *slot = std::move(converted);
        return;
    }
    // A copy, not a reference: the slot is overwritten next, and the old value must outlive that
    // for the restore below.
    OleVariant old = *slot;
    *slot = std::move(converted);
    // The new value is visible to the handler; a refusal (the silent abort too) puts the old one back.
    if (OnValidate) {
        try {
            OnValidate(this);
        } catch (...) {
            // The handler may have cancelled or posted before it raised, so the state is tested
            // again and the slot is fetched anew; the pointer from before the call may no longer
            // be valid.
            if (ds->state_ == dsEdit || ds->state_ == dsInsert) {
                if (OleVariant* back = ds->ValueSlot(this, true)) *back = old;
            }
            throw;
        }
    }
    // Reached only after validation has passed, so a refused value is never announced as a change.
    ds->FieldValueChanged(this);
}

// The basic conversion keeps the value's own type and only follows a reference and turns empty
// into Null. Field classes with a fixed storage type override it.
OleVariant TField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (v.IsEmpty()) return OleVariant::Null();
    return v;
}

OleVariant TField::TextIn(const std::string& text) const { return ConvertIn(OleVariant::AnsiText(text)); }

std::string TField::TextOf(const OleVariant& value, TTextMode) const { return value.AsString(); }

// Uses the plain mode, which ignores display and edit formats, so code gets the value itself and
// not what a control shows. Null gives an empty text.
std::string TField::AsString() const {
    OleVariant v = Value();
    return v.IsNull() ? std::string() : TextOf(v, tmPlain);
}

void TField::SetAsString(const std::string& text) { SetValue(TextIn(text)); }

int TField::AsInteger() const {
    OleVariant v = Value();
    if (v.IsNull()) return 0;
    if (v.IsText()) {
        int r;
        if (!TryStrToInt(Trim(v.AsString()), r)) throw EDatabaseError("'" + v.AsString() + "' is not a valid integer value");
        return r;
    }
    // Rounds to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives -3. A
    // plain cast would cut the fraction off.
    if (v.IsFloat()) return static_cast<int>(std::llround(v.AsDouble()));
    return v.AsInteger();
}

void TField::SetAsInteger(int value) { SetValue(OleVariant(value)); }

int64_t TField::AsLargeInt() const {
    OleVariant v = Value();
    // Null reads as 0, just like a stored 0; use IsNull where the difference matters. The other
    // numeric readers do the same.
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
    // Text is trimmed and parsed here instead of by the variant, so a bad text raises
    // EDatabaseError with the text in the message.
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
    // Null becomes 0, which as a TDateTime is itself a date, 30 December 1899, so test IsNull
    // before using the result as a date.
    if (v.IsNull()) return 0;
    return v.AsDateTime();
}

void TField::SetAsDateTime(TDateTime value) { SetValue(OleVariant::FromDate(value)); }

// The value before pending changes. Only data fields with a slot in the row have one; other kinds,
// and fields without a data set, give Null.
OleVariant TField::OldValue() const {
    if (!dataSet_ || fieldKind_ != fkData || slot_ < 0) return OleVariant::Null();
    // A scoped row takes precedence over the current one, so while a scope is set the answer
    // belongs to that row, and the insert state of the data set does not count.
    TDbRow* row = dataSet_->scopeRow_ ? dataSet_->scopeRow_ : dataSet_->CurrentStoredRow();
    if (!row || (dataSet_->state_ == dsInsert && !dataSet_->scopeRow_)) return OleVariant::Null();
    if (row->status == usInserted) return OleVariant::Null();   // never fetched
    // Changed and deleted rows keep their earlier values in original, when they have any. For
    // other rows the present values are the old ones: a row changed from 5 to 7 gives 5, an
    // unchanged row with 7 gives 7.
    const OleVariant& v = (row->status == usModified || row->status == usDeleted) && !row->original.empty()
                              ? row->original[slot_] : row->values[slot_];
    return v.IsEmpty() ? OleVariant::Null() : v;
}

std::string TField::TextFor(TTextMode mode) const {
    std::string text;
    // The handler replaces the whole conversion, also for null values, and starts from an empty
    // text. Its last argument tells display from edit text. The cast is needed because the event
    // takes a non-const sender.
    if (OnGetText) {
        OnGetText(const_cast<TField*>(this), text, mode == tmDisplay);
        return text;
    }
    OleVariant v = Value();
    return v.IsNull() ? std::string() : TextOf(v, mode);
}

std::string TField::Text() const { return TextFor(tmEdit); }

std::string TField::DisplayText() const { return TextFor(tmDisplay); }

void TField::SetText(const std::string& text) {
    // With a handler nothing is stored here; the field changes only if the handler assigns a value
    // itself.
    if (OnSetText) {
        OnSetText(this, text);
        return;
    }
    SetValue(TextIn(text));
}

// Goes through SetValue, so clearing needs the same state as any other write and also runs
// OnValidate.
void TField::Clear() { SetValue(OleVariant::Null()); }

// Null detaches the field. Any other parent that is not a data set is refused before the field is
// touched.
void TField::SetParentComponent(TComponent* value) {
    auto* ds = dynamic_cast<TDataSet*>(value);
    if (value && !ds) throw EDatabaseError("Field '" + DisplayName() + "' can only be placed in a data set");
    SetDataSet(ds);
}

TComponent* TField::GetParentComponent() const { return dataSet_; }

void TField::FocusControl() {
    // Sent as a data event, so the field needs no knowledge of the controls linked to it. A closed
    // data set sends nothing.
    if (dataSet_ && dataSet_->Active()) dataSet_->DataEvent(deFocusControl, this);
}

// Pairs event names with member pointers, so that code can reach a field's handler by name. The
// table is built once, on the first call.
const std::vector<TField::TEventProp>& TField::NotifyEventProps() {
    static const std::vector<TEventProp> props = {{"OnChange", &TField::OnChange}, {"OnValidate", &TField::OnValidate}};
    return props;
}

// ---- text fields

OleVariant TStringField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    int cp = DataSet() ? DataSet()->CodePage() : SystemCodePage();
    // Text that is too long is shortened without an error. Outside a data set the system code page
    // decides the byte count.
    return OleVariant::AnsiText(CutToBytes(v.AsString(), Size(), cp));
}

OleVariant TWideStringField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    // A wide field's size counts characters.
    std::string text = v.AsString();
    if (Size() > 0) {
        size_t i = 0;
        int chars = 0;
        // Counts one character for each UTF-8 sequence, whatever its byte length: with size 3,
        // "Größe" becomes "Grö", which is 4 bytes.
        while (i < text.size() && chars < Size()) {
            unsigned char c = text[i];
            i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            ++chars;
        }
        // A sequence broken off at the end can push i past the text; the minimum keeps resize from
        // padding it with zero bytes.
        text.resize(std::min(i, text.size()));
    }
    return OleVariant::WideText(text);
}

// ---- number fields

std::optional<int64_t> TNumericField::IntegerOfText(const std::string& text) const {
    std::string t = Trim(text);
    // Blank text is no error: the missing result tells TextIn to store Null, so emptying an edit
    // control clears the field.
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
    // True counts as -1, the OLE convention for Booleans, and TIntegerField uses the same value.
    // NaN and the infinities are refused below, before they can reach rounding or storage.
    double d = value.BaseType() == varBoolean ? (value.AsBoolean() ? -1.0 : 0.0) : value.AsDouble();
    if (!std::isfinite(d))
        throw EDatabaseError("'" + value.AsString() + "' is not a valid " + kind + " value for field " + Quoted());
    return d;
}

std::string TNumericField::IntegerText(const OleVariant& value, TTextMode mode) const {
    int64_t n = value.AsInt64();
    // The plain text is made from the integer itself; only a format string sends the value through
    // floating point.
    return FormattedOr(static_cast<long double>(n), mode, IntToStr(n));
}

std::string TNumericField::FormattedOr(long double value, TTextMode mode, std::string plain) const {
    // Each format serves its own mode only: a field with just a display format still gives plain
    // text for editing, and the plain mode skips both.
    if (mode == tmDisplay && !DisplayFormat().empty()) return FormatFloat(DisplayFormat(), value);
    if (mode == tmEdit && !EditFormat().empty()) return FormatFloat(EditFormat(), value);
    return plain;
}

namespace {
// A float rounded to a 64-bit integer; false beyond its range, where llround has no answer.
bool RoundToInt64(double d, int64_t& n) {
    // Both bounds are exclusive. The upper one is 2^63, because the largest 64-bit integer has no
    // exact double. NaN fails the comparisons too, so it also returns false.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    n = std::llround(d);
    return true;
}
}  // namespace

OleVariant TIntegerField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    // Text goes to TextIn, which parses it and calls back with an integer. The second pass no
    // longer sees text, so the two methods cannot loop.
    if (v.IsText()) return TextIn(v.AsString());
    int64_t lo = typeMin_, hi = typeMax_;
    // Both limits at 0 means none are set. As soon as one differs, both apply within the type's
    // range: MinValue -5 with MaxValue 0 allows -5 to 0 in a signed field.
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
        double d = FiniteFloat(v, "integer");
        if (!RoundToInt64(d, n)) throw outOfRange(FloatToStr(d));
    } else if (v.BaseType() == varBoolean) {
        n = v.AsBoolean() ? -1 : 0;
    } else {
        n = v.AsInt64();
    }
    // Tested after rounding: with a maximum of 100, 100.4 becomes 100 and passes, while 100.5
    // becomes 101 and is refused.
    if (n < lo || n > hi) throw outOfRange(IntToStr(n));
    // The range test above must come first, because the casts to int here would change a larger
    // value without notice.
    if (DataType() == TFieldType::ftSmallint) return OleVariant::OfType(varSmallint, OleVariant(static_cast<int>(n)));
    return OleVariant(static_cast<int>(n));
}

OleVariant TIntegerField::TextIn(const std::string& text) const {
    std::optional<int64_t> n = IntegerOfText(text);
    // Parsed as 64 bits and then range-checked by ConvertIn, so "3000000000" is reported as out of
    // range with the limits, not as invalid text.
    return n ? ConvertIn(OleVariant(static_cast<long long>(*n))) : OleVariant::Null();
}

std::string TIntegerField::TextOf(const OleVariant& value, TTextMode mode) const { return IntegerText(value, mode); }

OleVariant TLargeintField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    if (v.IsText()) return TextIn(v.AsString());
    if (v.IsFloat()) {
        int64_t n;
        // Only the 64-bit range limits the value here; unlike TIntegerField, there are no minimum
        // and maximum settings to apply.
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
    // Returns through ConvertIn, so a parsed number passes the same finiteness test as one
    // assigned directly.
    return d ? ConvertIn(OleVariant(*d)) : OleVariant::Null();
}

std::string TFloatField::TextOf(const OleVariant& value, TTextMode mode) const {
    double d = value.AsDouble();
    // The currency format applies only to display and only when no display format is set, so an
    // explicit format wins and edit text stays free of grouping.
    if (mode == tmDisplay && DisplayFormat().empty() && Currency()) return FormatFloat("#,##0.00", d);
    return FormattedOr(d, mode, FloatToStr(d));
}

OleVariant TCurrencyField::ConvertIn(const OleVariant& value) const {
    // The inherited conversion deals with null, text and values that are not finite. Text comes
    // back through the virtual calls already rounded; rounding it again below changes nothing.
    OleVariant v = TFloatField::ConvertIn(value);
    if (v.IsNull()) return v;
    // Currency keeps four decimals.
    return OleVariant::FromCurrency(std::round(v.AsDouble() * 10000.0) / 10000.0);
}

OleVariant TBCDField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    if (v.IsText()) return TextIn(v.AsString());
    // Rounds to four decimals as currency does: 1.23456 times 10000 is 12345.6, rounded to 12346,
    // which gives 1.2346.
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
void SplitBoolTexts(const std::string& displayValues, std::string& t, std::string& f) {
    if (displayValues.empty()) {
        t = "True";
        f = "False";
        return;
    }
    // "Yes;No" gives "Yes" and "No". Without a semicolon the whole text stands for true and false
    // has an empty text; only the first semicolon separates.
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
    // Only a truly empty text means Null. The text is not trimmed, so a blank is compared like any
    // other text and normally raises.
    if (text.empty()) return OleVariant::Null();
    std::string t, f;
    SplitBoolTexts(displayValues_, t, f);
    // A leading part of either text is enough, as the class library allows.
    auto matches = [&](const std::string& full) {
        return !full.empty() && text.size() <= full.size() && SameText(full.substr(0, text.size()), text);
    };
    // True is tried first, so a beginning shared by both texts means true. With "Yes;No", "y"
    // gives true and "n" gives false; an empty false text matches nothing.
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
    // Date and time fields keep only their part of the value: 45000.75 is stored as 45000 in a
    // date field and as 0.75 in a time field. The absolute value handles days before zero, where
    // -1.75 also means 0.75 of a day.
    if (DataType() == TFieldType::ftDate) d = std::trunc(d);
    if (DataType() == TFieldType::ftTime) d = std::fabs(d - std::trunc(d));
    return OleVariant::FromDate(d);
}

OleVariant TDateTimeField::TextIn(const std::string& text) const {
    if (Trim(text).empty()) return OleVariant::Null();
    TDateTime d;
    // Only a time field accepts a text without a date. If it is given a date as well, ConvertIn
    // drops the day.
    if (!TryParseDateTime(text, d, DataType() != TFieldType::ftTime)) {
        const char* what = DataType() == TFieldType::ftTime ? "time" : DataType() == TFieldType::ftDate ? "date" : "date and time";
        throw EConvertError("'" + text + "' is not a valid " + std::string(what));
    }
    return ConvertIn(OleVariant::FromDate(d));
}

std::string TDateTimeField::TextOf(const OleVariant& value, TTextMode mode) const {
    TDateTime d = value.AsDateTime();
    if (mode == tmDisplay && !DisplayFormat().empty()) return FormatDateTime(DisplayFormat(), d);
    // These fixed layouts are ones TryParseDateTime reads, so the edit text of a date or time
    // field can be passed back to SetText.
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
    // The string serves as a byte container here, so the size is a byte count, and a cut needs no
    // care for characters. Size 0 keeps everything.
    if (Size() > 0 && static_cast<int>(bytes.size()) > Size()) bytes.resize(Size());
    return OleVariant::AnsiText(bytes);
}

OleVariant TBlobField::ConvertIn(const OleVariant& value) const {
    const OleVariant& v = value.Deref();
    if (IsNullish(v)) return OleVariant::Null();
    return OleVariant::AnsiText(v.AsString());
}

std::string TBlobField::TextOf(const OleVariant& value, TTextMode mode) const {
    // Display and edit text are a placeholder; only the plain mode, as used by AsString, returns
    // the contents.
    return mode == tmPlain ? value.AsString() : "(" + std::string(DataType() == TFieldType::ftMemo ? "Memo" : "Blob") + ")";
}

std::string TMemoField::TextOf(const OleVariant& value, TTextMode mode) const {
    return mode == tmPlain ? value.AsString() : "(Memo)";
}

std::string TObjectField::TextOf(const OleVariant&, TTextMode) const { return "(DataSet)"; }

// Closes the nested data set while it is still linked, then clears its pointer back to this field
// so that it does not refer to a destroyed object. Exceptions are swallowed because one leaving a
// destructor would end the program.
TDataSetField::~TDataSetField() {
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

// Maps a column type to a new field object, handed over to the given owner. Name, size and data
// set are not set here; that is the caller's part.
TField* CreateFieldOfType(TFieldType type, TComponent* owner) {
    switch (type) {
        case TFieldType::ftString: return new TStringField(owner);
        // Fixed-length text has no class of its own; a string field with the FixedChar flag
        // represents it.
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
        // An unknown type leaves the switch for the exception below. With no default branch,
        // compilers can warn when a new type is added without a case.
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
    // Reached only by a value outside the enumeration; error messages then still get a text.
    return "Unknown";
}

TField* TFields::Fields(int index) const {
    // The index is checked here, so a wrong one raises instead of reading past the list. Lookup by
    // name reports a miss with a null pointer instead.
    if (index < 0 || index >= Count()) throw EDatabaseError("Field index out of range");
    return list_[index];
}

TField* TFields::FindField(const std::string& name) const {
    for (TField* f : list_)
        if (SameText(f->FieldName(), name)) return f;
    return nullptr;
}

// Compares addresses, not names, so it finds this very object; -1 means it is not in the list.
int TFields::IndexOf(const TField* field) const {
    auto it = std::find(list_.begin(), list_.end(), field);
    return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// ---------------------------------------------------------------------------------------------------
// Published properties and events, for form definitions and the by-name routines. The field classes
// are registered here, with the library, so that data modules can name their persistent fields.

QW_REGISTER_CLASS(TField, TComponent) {
    // The properties use the ordinary setters, so a value from a form definition passes the same
    // checks for a closed data set, duplicate names and valid sizes as one set from code.
    c.Property("DataSet", &TField::DataSet, &TField::SetDataSet);
    c.Property("FieldName", &TField::FieldName, &TField::SetFieldName);
    c.Property("DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel);
    c.Property("DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth);
    c.Property("DisplayFormat", &TField::DisplayFormat, &TField::SetDisplayFormat);
    c.Property("EditFormat", &TField::EditFormat, &TField::SetEditFormat);
    c.Property("EditMask", &TField::EditMask, &TField::SetEditMask);
    c.Property("FieldKind", &TField::FieldKind, &TField::SetFieldKind);
    // Has an effect only once the field belongs to a data set; before that SetIndex does nothing.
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
    // Leaving both limits at 0 means that only the range of the field's type applies.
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
    // Holds the true and false texts in one string, separated by a semicolon, used both for
    // showing and for reading values.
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

// A separate list kept by hand: registering a class above does not add its name here. It is built
// on the first call and shared by reference afterwards.
const std::vector<std::string>& FieldClassNames() {
    static const std::vector<std::string> names = {
        "TADTField", "TAggregateField", "TArrayField", "TAutoIncField", "TBCDField", "TBinaryField", "TBlobField",
        "TBooleanField", "TBytesField", "TCurrencyField", "TDateField", "TDataSetField", "TDateTimeField",
        "TFloatField", "TGraphicField", "TIntegerField", "TLargeintField", "TMemoField", "TNumericField",
        "TObjectField", "TReferenceField", "TSmallintField", "TStringField", "TTimeField", "TVarBytesField",
        "TWordField"};
    return names;
}
