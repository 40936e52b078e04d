// TSelectPanel: a framed input block for one query condition: a range (begin and end edit, each with a
// lookup button), a list of chosen values (list view with lookup, delete and clear buttons), or the
// user's choice between the two by a check box. Leaving the block puts a reversed range in order by the
// kind of value. Lookups go to the owner form as the guarded UM_F2KEY message (SendLookupMessage), so a
// control freed while the form handles it is seen as gone.
// TSelectCondition builds the condition texts from the panel's values: literals with quotes doubled,
// numbers checked digit by digit, so nothing typed can leave its literal.
// Leans on controls/QwkEdit (TF2Button), controls/GSpdBtn, controls/BitCheckBox, core/CodeConverter
// and platform/ui.
#pragma once
#include <string>
#include <vector>

#include "controls/BitCheckBox.h"
#include "controls/GSpdBtn.h"
#include "controls/QWForm.h"
#include "controls/QwkEdit.h"
#include "core/CodeConverter.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"

enum TSelectStyle { sp_Range, sp_Discrete, sp_UserChoice };
QW_ENUM_TYPE(TSelectStyle, sp_Range, sp_Discrete, sp_UserChoice)
enum TValueType { vt_String, vt_Number, vt_Date, vt_Time, vt_Float, vt_OtherMask };
QW_ENUM_TYPE(TValueType, vt_String, vt_Number, vt_Date, vt_Time, vt_Float, vt_OtherMask)
enum TDateType { dt_NoneCare, dt_YYYYMMDD, dt_MMDDYYYY, dt_DDMMYYYY, dt_YYMMDD, dt_YYYMMDD };
QW_ENUM_TYPE(TDateType, dt_NoneCare, dt_YYYYMMDD, dt_MMDDYYYY, dt_DDMMYYYY, dt_YYMMDD, dt_YYYMMDD)
enum TCheckDuplicate { cd_None, cd_CheckCase, cd_CaseInsensitive };
QW_ENUM_TYPE(TCheckDuplicate, cd_None, cd_CheckCase, cd_CaseInsensitive)

using TOpenWinClickEvent = TEvent<void(TObject* Sender, TWinControl* Control)>;
using TAcceptEvent = TEvent<void(TObject* Sender, bool& Accept)>;
using TStyleChangingEvent = TEvent<void(TObject* Sender, TSelectStyle NowStyle, TSelectStyle& NewStyle, bool& Accept)>;
using TStyleChangeEvent = TEvent<void(TObject* Sender, TSelectStyle OldStyle, TSelectStyle NewStyle)>;
using TItemSelectEvent = TEvent<void(TObject* Sender, TListItem* Item, int Index, bool Selected)>;

QW_DECLARE_EXCEPTION(ESelectConditionError, Exception)

// ---- ordering rules (no window needed) ---------------------------------------------------------------

// A whole-number text compared as a whole number of any length: -1, 0 or 1. A text that is no integer
// reads as 0.
int CompareRangeIntegers(const std::string& a, const std::string& b);
// A decimal text compared as a decimal of any length; no decimal number reads as 0.
int CompareRangeDecimals(const std::string& a, const std::string& b);
// The date a text names as yyyymmdd (0 when it cannot be read), by the date layout and separator;
// blankMask is the text an untouched edit shows.
int ReadRangeDate(const std::string& text, TDateType type, const std::string& sign, const std::string& blankMask);

// ---- condition texts ---------------------------------------------------------------------------------

// Values are typed: a text becomes a quoted literal, a number must be one.
class TSelectCondition {
public:
    // At most this many values in one IN list; more raise ESelectConditionError.
    static constexpr int MaxValues = 1000;

    // 'text' with every quote doubled; a NUL character raises.
    static std::string Literal(const std::string& value);
    // The number itself when it is a decimal number (sign, digits, one point), else raises.
    static std::string Number(const std::string& value);
    // A column name: letters, digits, "_" and "." only, else raises.
    static std::string Column(const std::string& name);
    // One value of the type: numbers as Number, every other type as Literal.
    static std::string Value(const std::string& value, TValueType type);

    // FIELD >= begin AND FIELD <= end; an empty end gives only the lower bound, an empty begin only
    // the upper one, both empty nothing.
    static std::string Range(const std::string& field, const std::string& begin, const std::string& end, TValueType type);
    // FIELD IN (v1,v2,...); nothing for no values.
    static std::string Discrete(const std::string& field, const std::vector<std::string>& values, TValueType type);
};

// ---- inner controls ----------------------------------------------------------------------------------

class TTavCheckBox : public TBitCheckBox {
public:
    using TBitCheckBox::TBitCheckBox;
    std::string ClassName() const override { return "TTavCheckBox"; }
};

// Its change event stays quiet while the panel exchanges the mask.
class TTavMaskEdit : public TMaskEdit {
public:
    using TMaskEdit::TMaskEdit;
    std::string ClassName() const override { return "TTavMaskEdit"; }
    bool SuppressChange = false;

protected:
    void TextChanged() override;
};

class TTavListView : public TListView {
public:
    using TListView::TListView;
    std::string ClassName() const override { return "TTavListView"; }
    bool ColumnsAutoSize = true;

protected:
    // A left press first takes the focus and goes on only when it got it.
    bool QtEvent(QObject* watched, QEvent* event) override;
};

// ---- the panel -------------------------------------------------------------------------------------

class TSelectPanel : public TGroupBox, public ICodeConvertible, public IGlyphButtons {
public:
    explicit TSelectPanel(TComponent* owner);
    ~TSelectPanel() override;
    std::string ClassName() const override { return "TSelectPanel"; }

    TSelectStyle Style() const { return style_; }
    void SetStyle(TSelectStyle Value);
    bool UserChoice() const { return userChoice_; }
    void SetUserChoice(bool Value);
    bool UseVertical() const { return useVertical_; }
    void SetUseVertical(bool Value);
    TValueType ValueType() const { return valueType_; }
    void SetValueType(TValueType Value) { valueType_ = Value; }
    TDateType DateType() const { return dateType_; }
    void SetDateType(TDateType Value) { dateType_ = Value; }
    const std::string& DateSign() const { return dateSign_; }
    void SetDateSign(const std::string& Value) { dateSign_ = Value; }
    bool AutoChangeDateSite() const { return autoChangeDateSite_; }
    void SetAutoChangeDateSite(bool Value) { autoChangeDateSite_ = Value; }
    const std::string& Discard() const { return discard_; }
    void SetDiscard(const std::string& Value) { discard_ = Value; }
    bool UseDiscard() const { return useDiscard_; }
    void SetUseDiscard(bool Value) { useDiscard_ = Value; }
    const std::string& EditMask() const { return editMask_; }
    void SetEditMask(const std::string& Value);
    bool CanOpenWin() const { return canOpenWin_; }
    void SetCanOpenWin(bool Value);
    int GlyphIndex() const { return glyphIndex_; }
    void SetGlyphIndex(int Value);
    const std::string& HintWord() const { return hintWord_; }
    void SetHintWord(const std::string& Value);
    TStrings* BeginWords() { return &beginWords_; }
    void SetBeginWords(const TStrings* Value);
    TStrings* FinalWords() { return &finalWords_; }
    void SetFinalWords(const TStrings* Value);
    TStrings* ChildHints() { return &childHints_; }
    void SetChildHints(const TStrings* Value) { childHints_.Assign(Value); }
    int OtherWidth() const { return otherWidth_; }
    void SetOtherWidth(int Value) { otherWidth_ = Value; }
    int OtherHeight() const { return otherHeight_; }
    void SetOtherHeight(int Value) { otherHeight_ = Value; }
    TCheckDuplicate CheckDuplicate() const { return checkDuplicate_; }
    void SetCheckDuplicate(TCheckDuplicate Value);
    bool SortListBox() const { return sortListBox_; }
    void SetSortListBox(bool Value);
    bool ShowColumnHeader() const;
    void SetShowColumnHeader(bool Value);
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool Value);
    bool ColumnsAutoSize() const { return listView_->ColumnsAutoSize; }
    void SetColumnsAutoSize(bool Value) { listView_->ColumnsAutoSize = Value; }
    // The column captions, one a line; a new column sizes itself to its caption.
    std::string ColumnCaptions() const;
    void SetColumnCaptions(const std::string& Value);
    // The blank mask text: what the begin edit shows when empty under the current mask.
    const std::string& BlankMaskText() const { return blankMaskText_; }
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    // A header click: by that column ascending, or the other way when it already is the sort column.
    void ColumnClick(int column);
    // Adds a value to the list (kept sorted and free of duplicates as the settings say).
    TListItem* AddValue(const std::string& caption);
    // The list's captions in order.
    std::vector<std::string> Values() const;

    TTavCheckBox* ChoiceBox() const { return checkBox_; }
    TPanel* RangePanel() const { return rangePanel_; }
    TPanel* ListPanel() const { return listPanel_; }
    TLabel* BeginLabel() const { return beginLabel_; }
    TLabel* EndLabel() const { return endLabel_; }
    TTavMaskEdit* BeginEdit() const { return beginEdit_; }
    TTavMaskEdit* EndEdit() const { return endEdit_; }
    TF2Button* BeginButton() const { return beginButton_; }
    TF2Button* EndButton() const { return endButton_; }
    TF2Button* ListButton() const { return listButton_; }
    TGSpeedButton* DeleteButton() const { return deleteButton_; }
    TGSpeedButton* ClearButton() const { return clearButton_; }
    TTavListView* ListView() const { return listView_; }

    // The condition the panel's current input stands for, on the given column (empty: no input).
    std::string ConditionText(const std::string& field) const;

    // Puts a reversed range in order (the exit's work, without the exit event).
    void OrderRange();
    void SetFocus() override;
    void SetEnabled(bool enabled) override;
    void SetBounds(int left, int top, int width, int height) override;
    void Loaded() override;
    void ConvertTexts(const TCodeConverter& converter, TCodePageMode mode, bool withGrids) override;
    std::vector<TControl*> GlyphButtons() const override;
    void ReLayout();

    TOpenWinClickEvent OnOpenWinClick;
    TNotifyEvent OnClearClick;
    TAcceptEvent OnDeleteClick;
    TNotifyEvent OnTypeClick;
    TStyleChangingEvent OnStyleChanging;
    TStyleChangeEvent OnStyleChange;
    TItemSelectEvent OnItemSelect;
    TNotifyEvent OnItemChange, OnItemChanging;

protected:
    void DoExit() override;
    void Resize() override;
    void FontChanged() override;
    void TextChanged() override;

private:
    void CheckBoxClick(TObject*);
    void LookupClick(TObject* Sender);
    void DeleteClick(TObject*);
    void ClearClick(TObject*);
    void HintsChanged(TObject*);
    void WordsChanged(TObject*);
    void ApplyVisibility();
    void LayoutRange(bool vertical);
    void LayoutList();
    void RemoveDuplicates();
    void Resort();
    void InnerClick(TObject* Sender);
    void InnerDblClick(TObject* Sender);
    void InnerKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void InnerKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
    void InnerKeyPress(TObject* Sender, TKeyChar& Key);
    bool Running() const;
    static int TextHeight(const TFont* font, const std::string& text);
    static int TextWidth(const TFont* font, const std::string& text);

    TTavCheckBox* checkBox_ = nullptr;
    TPanel* rangePanel_ = nullptr;
    TLabel* beginLabel_ = nullptr;
    TTavMaskEdit* beginEdit_ = nullptr;
    TF2Button* beginButton_ = nullptr;
    TLabel* endLabel_ = nullptr;
    TTavMaskEdit* endEdit_ = nullptr;
    TF2Button* endButton_ = nullptr;
    TPanel* listPanel_ = nullptr;
    TF2Button* listButton_ = nullptr;
    TGSpeedButton* deleteButton_ = nullptr;
    TGSpeedButton* clearButton_ = nullptr;
    TTavListView* listView_ = nullptr;

    TSelectStyle style_ = sp_Range;
    bool userChoice_ = true;
    bool useVertical_ = false;
    TValueType valueType_ = vt_String;
    TDateType dateType_ = dt_NoneCare;
    std::string dateSign_ = "/";
    bool autoChangeDateSite_ = true;
    std::string discard_;
    bool useDiscard_ = false;
    std::string editMask_;
    bool canOpenWin_ = true;
    int glyphIndex_ = 8;
    std::string hintWord_;
    TStringList beginWords_, finalWords_, childHints_;
    int otherWidth_ = 200, otherHeight_ = 105;
    TCheckDuplicate checkDuplicate_ = cd_None;
    bool sortListBox_ = false;
    bool hideSelection_ = false;
    std::string blankMaskText_;
    int sortColumn_ = 0;
    bool sortAscending_ = true;
    bool laying_ = false;
};

// Keeps this unit's class registrations in every program with the screen framework's forms.
void RegisterSelectPanelClasses();
