// Colour rules of a program: the components of the colour-management document with their conditions,
// the rule texts ("bkcolor=255;colorx=16777215;bold=Y;italic=Y;") that colour header controls and grid
// cells, and the look of the controls saved and put back. Controls are reached through their published
// Color and Font, so the unit needs no window. Leans on LibXml, the type information and platform/db.
//
// The application server of this build sends the colour data set as the head's own rows, not as rule
// texts; an item whose column the colour data set lacks has its rule worked out here, from its
// conditions matched against the colour record (MatchColorCondition).
#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/classes/Collection.h"
#include "platform/classes/ComponentRef.h"
#include "platform/classes/Graphics.h"
#include "platform/db/DB.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/OleVariant.h"

QW_DECLARE_EXCEPTION(EColorRuleError, Exception)

// ---- rule texts ------------------------------------------------------------------------------------

// The text after the first key + "=" up to the next ";" (or the end); "'" and a missing key give "".
void ColorRuleValue(const std::string& Rule, const std::string& Key, std::string& Value);
// RGB(255 - red, 255 - green, 255 - blue).
TColor InvertColor(TColor Color);
// A colour written as a decimal whole number: 0..4294967295 (the 32-bit pattern) or down to -2147483648.
// Anything else, a longer number included, is no colour: it is never cut to its low 32 bits.
bool TryRuleColor(const std::string& Text, TColor& Color);

// One rule text taken apart; a key that is missing (or "'") leaves its aspect alone.
struct TColorRule {
    bool HasBkColor = false, HasColorX = false;
    TColor BkColor = clWhite, ColorX = clBlack;
    bool Bold = false, Italic = false;
};
// Raises EColorRuleError for a bkcolor or colorx that is not a colour.
TColorRule ParseColorRule(const std::string& Rule);

// ---- conditions matched against a record -------------------------------------------------------------

// A value of the record as a condition sees it: numbers keep all their digits, dates are day counts.
struct TColorValue {
    enum TKind { vkNull, vkNumber, vkText, vkDate } Kind = vkNull;
    std::string Text;      // vkNumber: a decimal number text; vkText: the text
    TDateTime Date = 0;    // vkDate
};
// The value of a column by name (the last part of a qualified name); false for an unknown column.
using TColorValueLookup = std::function<bool(const std::string& Name, TColorValue& Value)>;

// Whether a condition of the server's restricted grammar holds for the record: comparisons (=, <>, !=,
// <, >, <=, >=), [NOT] LIKE, [NOT] IN over literals, IS [NOT] NULL, [NOT] BETWEEN, AND/OR/NOT and
// parentheses over columns, quoted texts and numbers. Numbers compare by their decimal digits at any
// length; a date column compares with a date text ("yyyymmdd", "yyyy-mm-dd", "yyyy/mm/dd"); a comparison
// with null is unknown, which is not a match. Raises EColorRuleError for a text outside the grammar,
// an unknown column or values that do not compare (a text that is no number against a number).
bool MatchColorCondition(const std::string& Condition, const TColorValueLookup& Lookup);
// -1, 0 or 1 for two decimal number texts (sign, digits, optional fraction); raises EColorRuleError for
// a text that is no number.
int CompareDecimalTexts(const std::string& A, const std::string& B);
// The current value of a field in the terms of MatchColorCondition.
TColorValue FieldColorValue(const TField* Field);
// A lookup over the current record of a data set.
TColorValueLookup DataSetColorLookup(const TDataSet* DataSet);

// ---- the collections ----------------------------------------------------------------------------------

class TColorCondition : public TCollectionItem {
public:
    explicit TColorCondition(TCollection* collection) : TCollectionItem(collection) {}
    std::string ClassName() const override { return "TColorCondition"; }
    void Assign(const TPersistent* source) override;

    std::string Value;     // the condition, in the server's grammar (also the colour filter)
    std::string ColorX;    // font colour, a decimal number text
    std::string BkColor;   // background colour
    std::string Msg;       // the caption of the condition (menus, the colour filter, grid hints)
    bool Selected = false; // ticked in the colour filter
    // "bkcolor=..;colorx=..;msg=..;" as the server would have composed it.
    std::string RuleText() const;
};

class TColorConditions : public TTypedCollection<TColorCondition> {
public:
    TColorConditions();
    std::string ClassName() const override { return "TColorConditions"; }
    TColorCondition* GetItem(int index) const { return Items(index); }
};

class TColorComponent : public TCollectionItem {
public:
    explicit TColorComponent(TCollection* collection);
    std::string ClassName() const override { return "TColorComponent"; }

    // The control coloured (the body grid for a body field); empty when the screen has none of the name
    // or it was freed.
    TComponent* Control() const { return control_.Get(); }
    void SetControl(TComponent* Control) { control_.Reset(Control); }
    TColorConditions& Conditions() { return *conditions_; }
    const TColorConditions& Conditions() const { return *conditions_; }
    std::string Name;        // the document's name
    std::string FieldName;   // the field component of a body field; "" for a control or a whole row
    TFont SavedFont;         // colour and style of the control's own font
    TColor SavedColor = clWhite;

private:
    TComponentRef<TComponent> control_;
    std::unique_ptr<TColorConditions> conditions_ = std::make_unique<TColorConditions>();
};

class TColorComponents : public TTypedCollection<TColorComponent> {
public:
    explicit TColorComponents(TComponent* Owner = nullptr);
    std::string ClassName() const override { return "TColorComponents"; }
    // The components of //colormanager/<Section>/component[@enable="Y"] in document order. Raises
    // EColorRuleError "颜色管理xml格式错误" for a malformed text and for a condition without value,
    // colorx or bkcolor.
    static std::unique_ptr<TColorComponents> CreateFromXml(TComponent* Owner, const std::string& Section,
                                                           const std::string& Xml);

    TComponent* OwnerScreen() const { return owner_.Get(); }
    // The two texts the screen sets and reads: the head's key fields and its required fields.
    std::string KeyFields;
    std::string RequiredFields;

    TColorComponent* GetItem(int index) const { return Items(index); }
    // Control name and field name both equal (case-sensitive), or nullptr.
    TColorComponent* FindByComponent(const std::string& ControlName, const std::string& FieldName) const;
    // The first item of that field name, or nullptr.
    TColorComponent* FindByField(const std::string& FieldName) const;

    // Keep or put back the own look of every control that is not a grid.
    void SaveColors();
    void RestoreColors();
    // Colours every control by the colour record the data set stands on. Raises EColorRuleError when the
    // data set has neither a column named like a control nor conditions to work its rule out from.
    void ApplyRecordColors(TDataSet* ColorData);
    // Colours one cell of Grid; false when some item failed (a rule or condition that does not parse:
    // logged, that item skipped, the others applied). Never raises.
    bool GetCellColors(TComponent* Grid, TField* Field, TBrush* Brush, TFont* Font, TDataSet* ColorData,
                       const OleVariant& KeyValues, const std::string& KeyFieldList);
    // The rule text of an item in the colour record: its column when the data set has one, else the
    // rule of the first of its conditions that holds for the record ("" for none).
    std::string RuleTextOf(const TColorComponent& Item, TDataSet* ColorData, const std::string& Column) const;

private:
    // Painting meets the same broken rule on every cell: each reason is logged once.
    void LogOnce(const std::string& Text) const;
    TComponentRef<TComponent> owner_;
    mutable std::set<std::string> logged_;
};

// Colours one control by a rule text. A rule that does not parse is logged and leaves the control in
// its own look.
void ApplyColorRule(TColorComponent* Item, const std::string& Rule);

// ---- per control, through the published Color and Font ---------------------------------------------------
TColor GetControlColor(const TComponent* Control);   // clWhite when it cannot be read
TFont* GetControlFont(const TComponent* Control);    // nullptr when there is none
void SetControlColor(TComponent* Control, TColor Color);
// Copies the font's colour and style into the control's font.
void SetControlFontLook(TComponent* Control, const TFont& Font);
void SaveControlColors(TColorComponent* Item);
void RestoreControlColors(TColorComponent* Item);
