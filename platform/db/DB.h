// Stand-in for the class library's data-access unit: fields with their value pipeline, field and index
// definitions, the data set's state machine and cursor over an in-memory row store (rows, nested body
// tables, the change log), data sources and data links. Leans on the component model (fields, data sets
// and data sources are components; events are method values) and on the variant for values.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DataPacket.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/OleVariant.h"

class TField;
class TDataSet;
class TDataSource;
class TDataLink;
class TDataSetField;

enum TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
    dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
QW_ENUM_TYPE(TFieldKind, fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate)

enum TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
    deUpdateState, deCheckBrowseMode, deFocusControl
};

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

enum TIndexOption : unsigned {
    ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16, ixNonMaintained = 32
};
using TIndexOptions = unsigned;

using TDataSetNotifyEvent = TEvent<void(TDataSet* DataSet)>;
using TFieldNotifyEvent = TEvent<void(TField* Sender)>;
using TFieldGetTextEvent = TEvent<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = TEvent<void(TField* Sender, const std::string& Text)>;
using TDataChangeEvent = TEvent<void(TObject* Sender, TField* Field)>;

// Raises EDatabaseError with the component's name in front ("cdsMain: Field 'X' not found"), as the
// class library does.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

// ---------------------------------------------------------------------------------------------------
// The row store. A table holds rows in arrival order; rows deleted since they were fetched stay in it,
// marked, so that the delta can carry them and CancelUpdates can bring them back in place.

struct TDbTable;

struct TDbRow {
    std::vector<OleVariant> values;                 // one per packet field; data-set fields hold Unassigned
    std::vector<std::shared_ptr<TDbTable>> nested;  // one per data-set field, in field order
    std::vector<OleVariant> extra;                  // internal-calculated values, by field slot
    std::vector<OleVariant> original;               // as fetched, while modified or deleted
    TUpdateStatus status = usUnmodified;
    bool nestedChanged = false;                     // a row below it carries a change
    int64_t id = 0;                                 // identity for bookmarks and reconcile errors
    TDbTable* table = nullptr;                      // the table holding it (not owned)

    TDbRow() = default;
    TDbRow(const TDbRow&) = default;
    TDbRow(TDbRow&&) = default;
    TDbRow& operator=(const TDbRow&) = default;
    TDbRow& operator=(TDbRow&&) = default;
    ~TDbRow();   // bodies that outlive their head stop pointing at it
};

struct TDbTable {
    std::shared_ptr<TPacketMeta> meta;
    std::vector<std::shared_ptr<TDbRow>> rows;
    TDbRow* ownerRow = nullptr;       // the head row this body belongs to (not owned); none at the top
    uint64_t structureVersion = 0;    // rows added, removed or restored
    uint64_t valueVersion = 0;        // values changed
    int liveCount = 0;                // rows not deleted

    static std::shared_ptr<TDbTable> Create(std::shared_ptr<TPacketMeta> meta);
    std::shared_ptr<TDbRow> NewRow() const;     // empty values, empty nested tables, fresh id
    // A row taking over fetched values (fresh id, no nested tables yet: the caller adds one per data-set field).
    std::shared_ptr<TDbRow> AdoptRow(std::vector<OleVariant>&& values);
    void Touch(bool structure);
    // Marks every head above as carrying a change below it.
    void MarkOwnersChanged();
    bool HasChanges() const;
    int ChangeCount() const;
    // Accepts every change except those of the rows named in keep (and of deleted heads above them).
    void Merge(const std::set<int64_t>& keep);
};

// A shared slot naming the table a cursor walks: a nested body's slot is switched when its head
// moves, and clones of that body share the slot, so they follow too.
struct TTableHolder {
    std::shared_ptr<TDbTable> table;
};

// ---------------------------------------------------------------------------------------------------
// Definitions

class TFieldDefs;

class TFieldDef {
public:
    TFieldDef(std::string name, TFieldType type, int size, bool required);
    ~TFieldDef();
    std::string Name;
    TFieldType DataType;
    int Size;
    bool Required;
    TFieldDefs& ChildDefs();   // the fields of a nested data-set field
    bool HasChildDefs() const { return static_cast<bool>(childDefs_); }

private:
    std::unique_ptr<TFieldDefs> childDefs_;
};

class TFieldDefs {
public:
    TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
    int Count() const { return static_cast<int>(items_.size()); }
    TFieldDef& Items(int index) const;
    int IndexOf(const std::string& name) const;      // ignoring case; -1 when absent
    TFieldDef* Find(const std::string& name) const;  // nullptr when absent
    void Clear() { items_.clear(); }
    std::shared_ptr<TPacketMeta> ToMeta() const;
    void Assign(const TPacketMeta& meta);

private:
    std::vector<std::unique_ptr<TFieldDef>> items_;
};

struct TIndexDef {
    std::string Name;
    std::string Fields;          // "A;B"
    std::string DescFields;      // fields sorted descending ("" with ixDescending: all of them)
    std::string CaseInsFields;   // text fields compared ignoring case ("" with ixCaseInsensitive: all)
    TIndexOptions Options = 0;
};

class TIndexDefs {
public:
    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    int Count() const { return static_cast<int>(items_.size()); }
    TIndexDef& Items(int index);
    const TIndexDef& Items(int index) const;
    int IndexOf(const std::string& name) const;      // ignoring case
    TIndexDef* GetIndexForName(const std::string& name);
    // Raises EDatabaseError "Index 'X' not found".
    TIndexDef& Find(const std::string& name);
    void Clear() { items_.clear(); }

private:
    std::vector<TIndexDef> items_;
};

// ---------------------------------------------------------------------------------------------------
// Fields

class TField : public TComponent {
public:
    explicit TField(TComponent* owner);
    ~TField() override;
    std::string ClassName() const override { return "TField"; }

    TDataSet* DataSet() const { return dataSet_; }
    // Adds the field to the data set's fields (which must be closed); nullptr takes it out.
    void SetDataSet(TDataSet* dataSet);
    // A field nested in a data set's block of a form definition belongs to that data set.
    void SetParentComponent(TComponent* value) override;
    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    // The label, or the field name when no label is set.
    std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
    std::string DisplayName() const { return DisplayLabel(); }
    TFieldType DataType() const { return dataType_; }
    // Bytes in the database code page for text fields.
    int Size() const { return size_; }
    void SetSize(int size);
    virtual int DataSize() const;
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return fieldKind_ == fkCalculated; }
    bool Lookup() const { return fieldKind_ == fkLookup; }
    int FieldNo() const { return slot_ >= 0 && fieldKind_ == fkData ? slot_ + 1 : 0; }
    // Position in the data set's fields; setting it moves the field there.
    int Index() const;
    void SetIndex(int index);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultDisplayWidth(); }
    void SetDisplayWidth(int w);
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const std::string& f);
    const std::string& EditFormat() const { return editFormat_; }
    void SetEditFormat(const std::string& f) { editFormat_ = f; }
    const std::string& EditMask() const { return editMask_; }
    void SetEditMask(const std::string& m) { editMask_ = m; }
    virtual bool IsBlob() const { return false; }
    virtual bool IsNumeric() const { return false; }
    bool CanModify() const;

    // Values of the active record (the edit buffer while editing, the row being drawn inside an
    // active-record scope). No active record reads as Null.
    bool IsNull() const;
    OleVariant Value() const;
    void SetValue(const OleVariant& value);
    OleVariant AsVariant() const { return Value(); }
    void SetAsVariant(const OleVariant& value) { SetValue(value); }
    virtual std::string AsString() const;
    virtual void SetAsString(const std::string& text);
    virtual int AsInteger() const;
    virtual void SetAsInteger(int value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual TDateTime AsDateTime() const;
    virtual void SetAsDateTime(TDateTime value);
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double v) { SetAsFloat(v); }
    // The value as fetched (the change log's original), not the edit buffer.
    OleVariant OldValue() const;

    // Edit text through OnGetText (DisplayText false) or the type's edit format.
    std::string Text() const;
    // Input text through OnSetText or the type's conversion.
    void SetText(const std::string& text);
    std::string DisplayText() const;
    void Clear();
    // Asks the controls bound to this field to take the focus.
    void FocusControl();

    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;
    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

    // Event properties by name for the type information and the by-name routines.
    struct TEventProp { const char* name; TFieldNotifyEvent TField::*member; };
    static const std::vector<TEventProp>& NotifyEventProps();

protected:
    TField(TComponent* owner, TFieldType type, int size);
    // The value converted to the field's type; raises on a value the type cannot hold.
    virtual OleVariant ConvertIn(const OleVariant& value) const;
    // Text input without OnSetText.
    virtual OleVariant TextIn(const std::string& text) const;
    // The text of a non-null value (display or edit form).
    enum TTextMode { tmPlain, tmEdit, tmDisplay };
    virtual std::string TextOf(const OleVariant& value, TTextMode mode) const;
    // Through OnGetText when assigned, else the value as text of the mode.
    std::string TextFor(TTextMode mode) const;
    virtual int DefaultDisplayWidth() const { return 10; }
    std::string Quoted() const { return "'" + DisplayName() + "'"; }
    void SetDataTypeInternal(TFieldType t) { dataType_ = t; }

private:
    friend class TDataSet;
    friend class TCustomClientDataSet;
    std::string fieldName_, displayLabel_, displayFormat_, editFormat_, editMask_;
    TDataSet* dataSet_ = nullptr;
    TFieldType dataType_;
    int size_ = 0;
    TFieldKind fieldKind_ = fkData;
    bool visible_ = true, readOnly_ = false, required_ = false;
    int displayWidth_ = 0;
    int slot_ = -1;          // data: packet field index; internal-calc: extra slot; calculated: calc slot
    int nestedIndex_ = -1;   // data-set fields: index among the nested tables
    bool defaultField_ = false;
    bool sizeSet_ = false;
};

class TStringField : public TField {
public:
    explicit TStringField(TComponent* owner) : TField(owner, TFieldType::ftString, 20) {}
    std::string ClassName() const override { return "TStringField"; }
    bool FixedChar() const { return DataType() == TFieldType::ftFixedChar; }
    void SetFixedChar(bool v) { SetDataTypeInternal(v ? TFieldType::ftFixedChar : TFieldType::ftString); }
    int DataSize() const override { return Size() + 1; }

protected:
    TStringField(TComponent* owner, TFieldType type, int size) : TField(owner, type, size) {}
    OleVariant ConvertIn(const OleVariant& value) const override;
    int DefaultDisplayWidth() const override { return Size(); }
};

class TWideStringField : public TStringField {
public:
    explicit TWideStringField(TComponent* owner) : TStringField(owner, TFieldType::ftWideString, 20) {}
    std::string ClassName() const override { return "TWideStringField"; }
    int DataSize() const override { return (Size() + 1) * 2; }

protected:
    OleVariant ConvertIn(const OleVariant& value) const override;
};

class TNumericField : public TField {
public:
    std::string ClassName() const override { return "TNumericField"; }
    bool IsNumeric() const override { return true; }

protected:
    TNumericField(TComponent* owner, TFieldType type, int size) : TField(owner, type, size) {}
    // Shared by the number classes: a blank text reads as null (nullopt), a bad one raises naming the field.
    std::optional<int64_t> IntegerOfText(const std::string& text) const;
    std::optional<double> FloatOfText(const std::string& text) const;
    // Raises for infinities and NaN, which no number field stores.
    double FiniteFloat(const OleVariant& value, const char* kind) const;
    // The display or edit format of the mode applied when there is one, else plain.
    std::string FormattedOr(long double value, TTextMode mode, std::string plain) const;
    std::string IntegerText(const OleVariant& value, TTextMode mode) const;
};

class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* owner) : TIntegerField(owner, TFieldType::ftInteger, -2147483647 - 1, 2147483647) {}
    std::string ClassName() const override { return "TIntegerField"; }
    int64_t MinValue() const { return minValue_; }
    int64_t MaxValue() const { return maxValue_; }
    // 0 for both means the type's own range.
    void SetMinValue(int64_t v) { minValue_ = v; }
    void SetMaxValue(int64_t v) { maxValue_ = v; }
    int DataSize() const override { return 4; }

protected:
    TIntegerField(TComponent* owner, TFieldType type, int64_t lo, int64_t hi)
        : TNumericField(owner, type, 0), typeMin_(lo), typeMax_(hi) {}
    OleVariant ConvertIn(const OleVariant& value) const override;
    OleVariant TextIn(const std::string& text) const override;
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;
    int DefaultDisplayWidth() const override { return 11; }

private:
    int64_t typeMin_, typeMax_;
    int64_t minValue_ = 0, maxValue_ = 0;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* owner) : TIntegerField(owner, TFieldType::ftSmallint, -32768, 32767) {}
    std::string ClassName() const override { return "TSmallintField"; }
    int DataSize() const override { return 2; }

protected:
    int DefaultDisplayWidth() const override { return 6; }
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* owner) : TIntegerField(owner, TFieldType::ftWord, 0, 65535) {}
    std::string ClassName() const override { return "TWordField"; }
    int DataSize() const override { return 2; }

protected:
    int DefaultDisplayWidth() const override { return 5; }
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, TFieldType::ftAutoInc, -2147483647 - 1, 2147483647) {}
    std::string ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TNumericField {
public:
    explicit TLargeintField(TComponent* owner) : TNumericField(owner, TFieldType::ftLargeint, 0) {}
    std::string ClassName() const override { return "TLargeintField"; }
    int DataSize() const override { return 8; }

protected:
    OleVariant ConvertIn(const OleVariant& value) const override;
    OleVariant TextIn(const std::string& text) const override;
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;
    int DefaultDisplayWidth() const override { return 15; }
};

class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* owner) : TNumericField(owner, TFieldType::ftFloat, 0) {}
    std::string ClassName() const override { return "TFloatField"; }
    bool Currency() const { return currency_; }
    void SetCurrency(bool v) { currency_ = v; }
    int Precision() const { return precision_; }
    void SetPrecision(int p) { precision_ = p; }
    int DataSize() const override { return 8; }

protected:
    TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type, 0) {}
    OleVariant ConvertIn(const OleVariant& value) const override;
    OleVariant TextIn(const std::string& text) const override;
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;

private:
    bool currency_ = false;
    int precision_ = 15;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* owner) : TFloatField(owner, TFieldType::ftCurrency) { SetCurrency(true); }
    std::string ClassName() const override { return "TCurrencyField"; }

protected:
    OleVariant ConvertIn(const OleVariant& value) const override;
};

class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* owner) : TNumericField(owner, TFieldType::ftBCD, 4) {}
    std::string ClassName() const override { return "TBCDField"; }
    int DataSize() const override { return 8; }

protected:
    OleVariant ConvertIn(const OleVariant& value) const override;
    OleVariant TextIn(const std::string& text) const override;
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;
};

class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* owner) : TField(owner, TFieldType::ftBoolean, 0) {}
    std::string ClassName() const override { return "TBooleanField"; }
    // "True;False" style pair of texts for true and false.
    const std::string& DisplayValues() const { return displayValues_; }
    void SetDisplayValues(const std::string& v) { displayValues_ = v; }
    int DataSize() const override { return 2; }

protected:
    OleVariant ConvertIn(const OleVariant& value) const override;
    OleVariant TextIn(const std::string& text) const override;
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;
    int DefaultDisplayWidth() const override { return 5; }

private:
    std::string displayValues_;
};

class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* owner) : TField(owner, TFieldType::ftDateTime, 0) {}
    std::string ClassName() const override { return "TDateTimeField"; }
    int DataSize() const override { return 8; }

protected:
    TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type, 0) {}
    OleVariant ConvertIn(const OleVariant& value) const override;
    OleVariant TextIn(const std::string& text) const override;
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;
    int DefaultDisplayWidth() const override { return 18; }
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* owner) : TDateTimeField(owner, TFieldType::ftDate) {}
    std::string ClassName() const override { return "TDateField"; }
    int DataSize() const override { return 4; }

protected:
    int DefaultDisplayWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* owner) : TDateTimeField(owner, TFieldType::ftTime) {}
    std::string ClassName() const override { return "TTimeField"; }
    int DataSize() const override { return 4; }

protected:
    int DefaultDisplayWidth() const override { return 10; }
};

// Byte strings are held as 8-bit text values.
class TBinaryField : public TField {
public:
    std::string ClassName() const override { return "TBinaryField"; }

protected:
    TBinaryField(TComponent* owner, TFieldType type, int size) : TField(owner, type, size) {}
    OleVariant ConvertIn(const OleVariant& value) const override;
};

class TBytesField : public TBinaryField {
public:
    explicit TBytesField(TComponent* owner) : TBinaryField(owner, TFieldType::ftBytes, 16) {}
    std::string ClassName() const override { return "TBytesField"; }

protected:
    TBytesField(TComponent* owner, TFieldType type) : TBinaryField(owner, type, 16) {}
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* owner) : TBytesField(owner, TFieldType::ftVarBytes) {}
    std::string ClassName() const override { return "TVarBytesField"; }
};

class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* owner) : TField(owner, TFieldType::ftBlob, 0) {}
    std::string ClassName() const override { return "TBlobField"; }
    bool IsBlob() const override { return true; }

protected:
    TBlobField(TComponent* owner, TFieldType type) : TField(owner, type, 0) {}
    OleVariant ConvertIn(const OleVariant& value) const override;
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* owner) : TBlobField(owner, TFieldType::ftMemo) {}
    std::string ClassName() const override { return "TMemoField"; }

protected:
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* owner) : TBlobField(owner) {}
    std::string ClassName() const override { return "TGraphicField"; }
};

class TVariantField : public TField {
public:
    explicit TVariantField(TComponent* owner) : TField(owner, TFieldType::ftVariant, 0) {}
    std::string ClassName() const override { return "TVariantField"; }
};

class TObjectField : public TField {
public:
    std::string ClassName() const override { return "TObjectField"; }

protected:
    TObjectField(TComponent* owner, TFieldType type) : TField(owner, type, 0) {}
    std::string TextOf(const OleVariant& value, TTextMode mode) const override;
};

class TADTField : public TObjectField {
public:
    explicit TADTField(TComponent* owner) : TObjectField(owner, TFieldType::ftUnknown) {}
    std::string ClassName() const override { return "TADTField"; }
};

class TArrayField : public TObjectField {
public:
    explicit TArrayField(TComponent* owner) : TObjectField(owner, TFieldType::ftUnknown) {}
    std::string ClassName() const override { return "TArrayField"; }
};

// The field of a head row that holds its nested body rows.
class TDataSetField : public TObjectField {
public:
    explicit TDataSetField(TComponent* owner) : TObjectField(owner, TFieldType::ftDataSet) {}
    ~TDataSetField() override;
    std::string ClassName() const override { return "TDataSetField"; }
    TDataSet* NestedDataSet() const { return nested_; }
    // Includes the nested rows' fields in the head's field list (not supported; kept for streaming).
    bool IncludeObjectField() const { return includeObjectField_; }
    void SetIncludeObjectField(bool v) { includeObjectField_ = v; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    TDataSet* nested_ = nullptr;
    bool includeObjectField_ = false;
};

class TReferenceField : public TDataSetField {
public:
    explicit TReferenceField(TComponent* owner) : TDataSetField(owner) {}
    std::string ClassName() const override { return "TReferenceField"; }
};

class TAggregateField : public TField {
public:
    explicit TAggregateField(TComponent* owner) : TField(owner, TFieldType::ftUnknown, 0) { SetFieldKind(fkAggregate); }
    std::string ClassName() const override { return "TAggregateField"; }
};

// Stored values compared as the change log compares them: Null and Unassigned alike, numbers by value.
bool SameRowValue(const OleVariant& a, const OleVariant& b);
bool SameRowValues(const std::vector<OleVariant>& a, const std::vector<OleVariant>& b);

// The 26 field classes the data modules' definitions may name; registered when the library loads.
const std::vector<std::string>& FieldClassNames();

// A field object of the class that holds values of the type; the owner frees it.
TField* CreateFieldOfType(TFieldType type, TComponent* owner);
const char* FieldTypeName(TFieldType type);

class TFields {
public:
    int Count() const { return static_cast<int>(list_.size()); }
    TField* Fields(int index) const;     // raises EListError out of range
    TField* operator[](int index) const { return Fields(index); }
    TField* FindField(const std::string& name) const;  // ignoring case; nullptr when absent
    int IndexOf(const TField* field) const;
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }

private:
    friend class TDataSet;
    friend class TField;
    std::vector<TField*> list_;
};

// ---------------------------------------------------------------------------------------------------
// Data sets

struct TBookmark {
    int64_t rowId = 0;
    bool Valid() const { return rowId != 0; }
    bool operator==(const TBookmark&) const = default;
};

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;
    std::string ClassName() const override { return "TDataSet"; }

    // State
    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const;
    int RecordCount() const;
    // From 1 in index order; 0 for an empty data set, -1 for a record being inserted.
    int RecNo() const;
    void SetRecNo(int recNo);
    // While inserting: the place (from 1, in index order) at which the new record stands among the
    // others, one past the last for Append; 0 otherwise. Grids show the record being inserted there.
    int InsertPosition() const;
    bool CanModify() const;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }

    // Navigation; each one first posts a modified edit or drops an untouched one.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    // "A;B" with one value or an array of values; exact match unless the options say otherwise.
    bool Locate(const std::string& keyFields, const OleVariant& keyValues, TLocateOptions options = 0);
    OleVariant Lookup(const std::string& keyFields, const OleVariant& keyValues, const std::string& resultFields);

    // Editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();
    // Asks the data links to write their controls' pending values into the fields.
    void UpdateRecord();
    void ClearFields();

    // Fields
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FindField(const std::string& name) const;
    TField* FieldByName(const std::string& name) const;  // raises EDatabaseError
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    // Field values of the current record, or of several ("A;B") as an array.
    OleVariant FieldValues(const std::string& names) const;

    // Bookmarks
    TBookmark GetBookmark() const;
    // The row the fields answer for: an active-record scope's row, else the current one (empty while
    // inserting), so a field's text handler can tell which row a grid is drawing.
    TBookmark ActiveBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    bool BookmarkValid(const TBookmark& bookmark) const;
    void FreeBookmark(TBookmark&) {}
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;
    TBookmark Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmark& b) { GotoBookmark(b); }

    // Controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // Nesting: a body data set lives in its head's data-set field.
    TDataSetField* DataSetField() const { return dataSetField_; }
    void SetDataSetField(TDataSetField* field);
    TDataSet* ParentDataSet() const;
    std::vector<TDataSet*> NestedDataSets() const;

    // The change state of the current record.
    TUpdateStatus UpdateStatus() const;

    // Events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, OnCalcFields;

    // Event properties by name (ignoring case) for the type information and the by-name routines.
    struct TEventProp { const char* name; TDataSetNotifyEvent TDataSet::*member; };
    static const std::vector<TEventProp>& EventProps();
    TDataSetNotifyEvent* EventByName(const std::string& name);

    // Byte order of this code page decides text order in indexes; sizes count its bytes.
    int CodePage() const { return codePage_; }
    void SetCodePage(int codePage) { codePage_ = codePage; }

protected:
    friend class TField;
    friend class TDataSource;
    friend class TActiveRecordScope;
    friend class TDataSetField;

    // What a concrete data set supplies: the table at open, and the next packet on demand.
    virtual std::shared_ptr<TDbTable> InternalOpenTable();
    bool HasPresetHolder() const { return presetHolder_; }
    virtual void InternalCloseTable() {}
    virtual bool FetchMoreRows() { return false; }    // true when rows were added
    virtual void CheckCanOpen() {}
    // The fields are bound to the table's metadata; the cursor is not placed yet.
    virtual void AfterBind() {}

    void DataEvent(TDataEvent event, TField* field = nullptr);
    void SetState(TDataSetState state);
    void CheckActive() const;
    void CheckInactive() const;
    // Table the cursor walks, and its order by the current index.
    TDbTable* Table() const;
    const std::shared_ptr<TTableHolder>& Holder() const { return holder_; }
    void ShareHolder(const std::shared_ptr<TTableHolder>& holder);
    const std::shared_ptr<TPacketMeta>& Meta() const { return meta_; }

    struct TSortKey { int fieldSlot; bool extra; bool descending; bool caseInsensitive; TFieldType type; };
    // Orders the cursor; the current record stays current. Fields must exist (raises otherwise).
    void SetSortKeys(const std::string& fieldNames, const std::string& descFields, const std::string& caseInsFields,
                     bool allDescending, bool allCaseInsensitive);
    void ClearSortKeys();
    bool Sorted() const { return !sortKeys_.empty(); }

    // Binding of fields to the table's metadata; default fields are created when none exist.
    void BindFields();
    void UnbindFields();
    void CreateDefaultFields();
    void ResetCursor(bool toFirst);
    void Resync();
    void NestedFollow();          // the head's current record changed: nested bodies follow
    void CloseNested();
    void RevertRow(TDbRow& row);  // drops the change of one row (not of its nested rows)
    void RevertTable(TDbTable& table);
    void MergeTable(TDbTable& table);

    TDbRow* ActiveRow() const;
    TDbRow* CurrentStoredRow() const;   // the row under the cursor in the table
    const std::vector<TDbRow*>& Order() const;
    int PositionOf(const TDbRow* row) const;  // in Order(); -1 when absent

private:
    friend class TCustomClientDataSet;
    void DoEvent(const TDataSetNotifyEvent& ev) { if (ev) ev(this); }
    void DoBeforeScroll() { DoEvent(BeforeScroll); }
    void DoAfterScroll() { DoEvent(AfterScroll); }
    void BeginInsertAppend();
    void EndInsertAppend();
    void CheckRequiredFields();
    void InternalPostRecord();
    void NoteChangeToHeads();
    void AddField(TField* field);
    void RemoveField(TField* field);
    void MoveField(TField* field, int index);
    void AddDataSource(TDataSource* ds);
    void RemoveDataSource(TDataSource* ds);
    void FieldValueChanged(TField* field);
    void EnsureCalcFields() const;
    void InvalidateCalc() { calcValid_ = false; }
    OleVariant* ValueSlot(const TField* field, bool forWrite) const;
    void RebuildOrder() const;
    int Compare(const TDbRow* a, const TDbRow* b) const;
    bool MatchRow(const TDbRow* row, const std::vector<TField*>& fields, const std::vector<OleVariant>& values,
                  TLocateOptions options) const;
    std::vector<TField*> FieldList(const std::string& names) const;
    void SnapshotNested();
    void RestoreNestedSnapshot();
    void DropSnapshot() { snapshot_.clear(); }

    TDataSetState state_ = dsInactive;
    TDataSetState savedState_ = dsInactive;   // while OnCalcFields runs
    bool modified_ = false;
    bool bof_ = true, eof_ = true;
    bool readOnly_ = false;
    bool autoCalcFields_ = true;
    int codePage_;
    int disableCount_ = 0;
    bool disabledChange_ = false;
    TDataSetState disabledState_ = dsInactive;
    bool insertAppend_ = false;      // the record being inserted goes to the end
    int insertStorePos_ = -1;        // store position for an Insert

    TFields fields_;
    TFieldDefs fieldDefs_;
    std::vector<TDataSource*> dataSources_;
    TDataSetField* dataSetField_ = nullptr;

    std::shared_ptr<TTableHolder> holder_;
    std::shared_ptr<TPacketMeta> meta_;
    std::vector<TSortKey> sortKeys_;
    mutable std::vector<TDbRow*> order_;
    mutable const TDbTable* orderTable_ = nullptr;
    mutable std::shared_ptr<const TDbTable> orderTableRef_;   // keeps the address from being reused
    mutable uint64_t orderStructure_ = ~0ull, orderValues_ = ~0ull;
    mutable int64_t currentId_ = 0;   // the current row, kept across rebuilds of the order
    mutable int pos_ = -1;
    TDbRow editRow_;                  // buffer while editing or inserting
    bool nestedChangedBefore_ = false;
    struct TNestedSnapshot { std::shared_ptr<TDbTable> table; TDbTable copy; };
    std::vector<TNestedSnapshot> snapshot_;
    mutable std::vector<OleVariant> calcValues_;
    mutable bool calcValid_ = false;
    mutable bool inCalc_ = false;
    TDbRow* scopeRow_ = nullptr;      // the row an active-record scope reads
    int scopeRecNo_ = 0;              // its record number, so RecNo needs no search
    bool presetHolder_ = false;       // a clone: the table comes from the source
};

// Reads record n (from 1, in index order) without moving the cursor: fields answer for that row
// while the scope lives, so a grid can draw rows and OnGetText sees the row being drawn.
// DisableControls for the life of the guard; EnableControls also when the work in between raises.
class TControlsOffScope {
public:
    explicit TControlsOffScope(TDataSet* dataSet) : dataSet_(dataSet) { dataSet_->DisableControls(); }
    ~TControlsOffScope() { dataSet_->EnableControls(); }
    TControlsOffScope(const TControlsOffScope&) = delete;
    TControlsOffScope& operator=(const TControlsOffScope&) = delete;

private:
    TDataSet* dataSet_;
};

class TActiveRecordScope {
public:
    TActiveRecordScope(TDataSet& dataSet, int recNo);
    ~TActiveRecordScope();
    TActiveRecordScope(const TActiveRecordScope&) = delete;
    TActiveRecordScope& operator=(const TActiveRecordScope&) = delete;
    bool Valid() const { return valid_; }
    // The bookmark of the record read; invalid when the scope is not valid.
    TBookmark Bookmark() const { return bookmark_; }

private:
    TDataSet& dataSet_;
    TDbRow* savedRow_;
    int savedRecNo_;
    TBookmark bookmark_;
    std::vector<OleVariant> savedCalc_;
    bool savedCalcValid_;
    bool valid_ = false;
};

// ---------------------------------------------------------------------------------------------------
// Data sources and links

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;
    std::string ClassName() const override { return "TDataSource"; }

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool v) { autoEdit_ = v; }
    TDataSetState State() const { return dataSet_ && enabled_ ? dataSet_->State() : dsInactive; }
    // Puts the data set into edit when AutoEdit allows and it is browsing.
    void Edit();
    bool IsLinkedTo(const TDataSet* dataSet) const;

    TDataChangeEvent OnDataChange;
    TNotifyEvent OnStateChange;
    TNotifyEvent OnUpdateData;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, TField* field);
    // The data set's fields or activity changed outside the event flow (closing, a field going).
    void RefreshLinks();
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true, autoEdit_ = true;
    std::vector<TDataLink*> links_;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* ds);
    TDataSet* DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }
    bool Active() const;
    bool Editing() const;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    // Puts the data set into edit through the data source; true when it is editing afterwards.
    bool Edit();
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled() { DataSetChanged(); }
    virtual void RecordChanged(TField*) {}
    virtual void EditingChanged() {}
    virtual void UpdateData() {}
    virtual void FocusControl(TField*) {}
    virtual void LayoutChanged() { DataSetChanged(); }

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, TField* field);
    void SyncState();
    TDataSource* dataSource_ = nullptr;
    bool readOnly_ = false;
    bool active_ = false, editing_ = false, updating_ = false;
};

// Binds one control to one field by name.
class TFieldDataLink : public TDataLink {
public:
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    TField* Field() const { return field_; }
    bool CanModify() const;
    bool Modified() const { return modified_; }
    // The control changed its value; it is written back at the next UpdateRecord.
    void Modify() { modified_ = true; }
    void Reset();
    TComponent* Control() const { return control_; }
    void SetControl(TComponent* c) { control_ = c; }

    TNotifyEvent OnDataChange;     // the field's value changed (or the record)
    TNotifyEvent OnEditingChange;
    TNotifyEvent OnUpdateData;     // write the control's value into the field
    TNotifyEvent OnActiveChange;
    TNotifyEvent OnFocusControl;   // the field asked for the focus

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;
    void FocusControl(TField* field) override;
    void LayoutChanged() override;

private:
    void UpdateField();
    std::string fieldName_;
    TField* field_ = nullptr;
    TComponent* control_ = nullptr;
    bool modified_ = false;
};
