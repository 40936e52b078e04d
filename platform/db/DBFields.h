// Fields with their value pipeline (conversion, validation, text in and out) for every field class a
// data module may name, the field definitions a data set is created from, and a data set's field list.
// A field reads and writes the active record of its data set.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DBCommon.h"
#include "platform/db/DataPacket.h"
#include "platform/rtl/DateUtils.h"
#include "platform/variant/OleVariant.h"

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
QW_ENUM_TYPE(TFieldKind, fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate)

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
