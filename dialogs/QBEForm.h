// TQBEForm "设置查询条件": the query-by-example dialog of the browse screens. Three pages state the
// condition: the condition grid (field, operator, value, connector per row), the advanced page (a text
// built line by line from field, operator and value pickers, plus the sort list and the box that adds
// body conditions) and the body page (the same pickers on the body table). A panel on top holds the row
// limit; the scheme panel on the left is left to the saved-scheme unit, which attaches through
// IQBESchemePanel. Every text the dialog writes is assembled from typed parts: fields from the data
// set's field list, operators from a fixed set, values as literals (quotes doubled, numbers checked);
// the server compiles every condition with its own grammar before anything runs.
// Leans on TQWForm, TStringAlignGrid, TFCheckListBox, TExtPageControl, TBitCheckBox and the screens'
// ISingleQueryDialog.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/QWForm.h"
#include "core/LibStrs.h"
#include "platform/classes/StringList.h"
#include "platform/db/DataPacket.h"
#include "platform/ui/StdCtrls.h"
#include "screens/SingleCF.h"

class QLabel;
class TBitBtn;
class TBitCheckBox;
class TClientDataSet;
class TComboBox;
class TDataSet;
class TDataSource;
class TFDbCheckBox;
class TExtPageControl;
class TFCheckListBox;
class TField;
class TGridStrings;
class TGroupBox;
class TLabel;
class TMemo;
class TPanel;
class TQwComboBox;
class TRadioGroup;
class TSpeedButton;
class TwwDBComboBox;
class TStringAlignGrid;
class TTabSheet;
class TdmRadical;
class TfrmSingle;

// ---- the texts of the condition grid, reachable without a window ---------------------------------------

// The grid's operators; their SQL forms are fixed here, a language package only names them.
enum class TQBEOperator : uint8_t { Equal, GreaterEqual, LessEqual, Greater, Less, NotEqual, StartsWith, EndsWith, Contains, In };
struct TQBEOperatorLine {
    const char* Label;
    TQBEOperator Operator;
    const char* SqlForm;
};
extern const std::array<TQBEOperatorLine, 10> kQBEOperators;
// The default "C_Operators" text: label, a tab and SQL form per line.
std::string DefaultOperatorLines();
// The labels of a "C_Operators" text by position (the part before a tab); lines missing or blank keep
// the default label. What follows a tab is never used: the SQL forms are kQBEOperators'.
std::vector<std::string> OperatorLabelsFromText(const std::string& Text);

// 1 text (string, fixed char, wide string), 0 number (small integer ... large integer), -1 other.
int FieldTypeKind(TFieldType Type);
// The number types the advanced and body pages write unquoted.
bool IsAdvancedNumberType(TFieldType Type);
// COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG (any case).
bool IsSystemField(const std::string& FieldName);
// The name ends in two digits forming a number of at least 1 (Three: or three digits).
bool EndsInPositiveNumber(const std::string& FieldName, bool Three = false);

enum class TQBEMaskKind : uint8_t { None, Date, YearMonth };

// One field offered in the condition grid.
class TRecordInfo : public TObject {
public:
    TRecordInfo();
    ~TRecordInfo() override;
    std::string ClassName() const override { return "TRecordInfo"; }
    std::string DisplayLabel;
    std::string EditMask;
    TQBEMaskKind MaskKind = TQBEMaskKind::None;   // what EditMask is
    std::unique_ptr<TGridStrings> PickList;       // display text, a tab, stored value per line
    std::string SqlExpression;
    std::string FieldName;
    TFieldType FieldType = TFieldType::ftString;
    bool IsCheckBox = false;
};

// Items "field name=display label" with their TRecordInfo, which the list owns.
class TRecordInfoList : public TStringList {
public:
    ~TRecordInfoList() override;
    std::string ClassName() const override { return "TRecordInfoList"; }
    void AddInfo(const std::string& FieldName, std::unique_ptr<TRecordInfo> Info);
    void ClearInfos();
    // The first whose DisplayLabel equals Text ignoring case; nullptr for none.
    TRecordInfo* FindByLabel(const std::string& Text) const;
    TRecordInfo* Info(int Index) const;

private:
    std::vector<std::unique_ptr<TRecordInfo>> infos_;
};

// The cells of one grid row as they stand.
struct TQBEGridRow {
    std::string Field, Operator, Value, Connector;
    bool operator==(const TQBEGridRow&) const = default;
};

// The stored value of the pick-list line whose display part equals Value; Value when none does.
std::string LookupPickValue(const TStrings* PickList, const std::string& Value);
// "yyyymmdd" of a date typed in Kind with Separator; "" when it is none.
std::string DateTextToYMD(const std::string& Text, TDateFormatKind Kind, const std::string& Separator);
// "yyyymm": longer than five characters, characters 5-6 a month 1-12.
bool IsValidYM(const std::string& Text);
// A number typed by the user in the form the server reads ("12", "-3.5"); false for anything else
// (blanks around are allowed, nothing after the number, no infinities).
bool QBENumberText(const std::string& Text, std::string& Number);
// A column expression compared as text (LIKE on a number field).
std::string QBETextOf(const std::string& Expression);

// The grid page's condition from its rows.
class TQBEGridConditions {
public:
    TQBEGridConditions(const TRecordInfoList& Infos, std::vector<std::string> OperatorLabels, TDateFormatKind Kind,
                       std::string Separator);
    // The row's condition (without connector), "" when the row makes none; Connector receives "AND" or
    // "OR" (anything else, empty included, counts as "AND").
    std::string RowCondition(const TQBEGridRow& Row, std::string& Connector) const;
    // " (c1 ) AND (c2)  OR (c3 ) " style text, the trailing connector dropped; "" for no condition.
    std::string GridCondition(const std::vector<TQBEGridRow>& Rows) const;
    // The operator a label names; false for a label that names none.
    bool OperatorOfLabel(const std::string& Label, TQBEOperator& Operator) const;

private:
    const TRecordInfoList& infos_;
    std::vector<std::string> labels_;
    TDateFormatKind kind_;
    std::string separator_;
};

// ---- the texts of the advanced and body pages ---------------------------------------------------------

// Word bounded by the text's start or end, CR, LF, blank or comma.
bool PosListWord(const std::string& Text, const std::string& Word);
// The select list split at its top-level commas, each entry trimmed.
std::vector<std::string> SplitSelectList(const std::string& SelectList);
// One line of the advanced or body page for the picker at OperatorIndex (0 "=" ... 8 contains).
// Expression: the text after the tab of the field item. False (Line empty) when the value cannot be
// written for that field: blank, no number for a number type, an operator out of range, or a date
// audit column under a dialect without SUBSTRING.
bool AdvancedLine(const std::string& Table, const std::string& SelectList, const std::string& FieldName,
                  const std::string& Expression, TFieldType Type, int OperatorIndex, const std::string& Value,
                  int SqlType, std::string& Line);
// The head condition with the body sub-query that counts the body rows matching BodyWhere.
std::string HeadBodyCondition(const std::string& HeadWhere, const std::string& BodyWhere, const std::string& Table,
                              const std::string& KeyFields, const std::string& BodyTable,
                              const std::string& BodyKeyFields, const std::string& DatabasePrefix,
                              const std::string& ExtraFrom);

// A chosen sort field: its item line ("label<TAB>expression") and whether it sorts descending.
struct TQBESortItem {
    std::string Text;
    bool Descending = false;
    bool operator==(const TQBESortItem&) const = default;
};
std::string SortOrderText(const std::vector<TQBESortItem>& Items, const std::string& SelectList, const std::string& Table);

// ---- looks of the advanced and body pages -----------------------------------------------------------

// A drop-down list's width: the widest item plus Extra, no wider than the room from the box's left
// edge to its parent's right edge less 5, and never narrower than the box.
int QBEDropDownWidth(int WidestItem, int Extra, int BoxLeft, int BoxWidth, int ParentClientWidth);
// Where the hint of a list item goes (screen coordinates): over the item, as wide as the text but at
// least to the item's right edge, moved left to stay inside the desktop's width.
TRect QBEHintRect(const TRect& ItemOnScreen, int TextWidth, int TextHeight, int DesktopWidth, int ExtraHeight);
// Where an item dragged from From and dropped at Target lands: Target, or the last place for a drop
// past the end (Target -1 or beyond the count).
int QBEDropIndex(int From, int Target, int Count);

// ---- the hook of the saved-scheme panel ---------------------------------------------------------------

class TQBEForm;
class IQBESchemePanel {
public:
    virtual ~IQBESchemePanel() = default;
    // The scheme list columns and the scheme list again (each set-up of the head).
    virtual void RefreshSchemes() = 0;
    // Restores a saved scheme into page Page of the dialog.
    virtual bool LoadScheme(int Page, const std::string& Text) = 0;
};
using TQBESchemePanelFactory = std::unique_ptr<IQBESchemePanel> (*)(TQBEForm& Form, TPanel* Panel);

// ---- the dialog ----------------------------------------------------------------------------------------

class TQBEForm : public TQWForm, public ISingleQueryDialog {
public:
    explicit TQBEForm(TComponent* owner);
    ~TQBEForm() override;
    std::string ClassName() const override { return "TQBEForm"; }

    // ---- parts of the definition ----
    TPanel* Panel2 = nullptr;
    TQwComboBox* cbTopRow = nullptr;
    TPanel* pnlCondition = nullptr;
    TExtPageControl* ExtPageControl1 = nullptr;
    TTabSheet* TabSheet1 = nullptr;
    TTabSheet* TabSheet2 = nullptr;
    TTabSheet* TabSheet3 = nullptr;
    TStringAlignGrid* sg1 = nullptr;
    TMemo* moMsgLNG = nullptr;
    TComboBox* cboField = nullptr;
    TComboBox* CbOperator = nullptr;
    TwwDBComboBox* cboValue = nullptr;
    TFDbCheckBox* ckbValue = nullptr;
    TRadioGroup* rgLogic = nullptr;
    TBitBtn* BbAssign = nullptr;
    TBitBtn* BBClear = nullptr;
    TMemo* Memo1 = nullptr;
    TBitCheckBox* chkBody = nullptr;
    TFCheckListBox* ListBox1 = nullptr;
    TFCheckListBox* ListBox2 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TSpeedButton* SpeedButton2 = nullptr;
    TComboBox* cboField2 = nullptr;
    TComboBox* CbOperator2 = nullptr;
    TwwDBComboBox* cboValue2 = nullptr;
    TFDbCheckBox* ckbValue2 = nullptr;
    TRadioGroup* rgLogic2 = nullptr;
    TBitBtn* BbAssign2 = nullptr;
    TBitBtn* BBClear2 = nullptr;
    TMemo* Memo2 = nullptr;
    TBitBtn* BBOK = nullptr;
    TBitBtn* BBCancel = nullptr;
    // The scratch records the value editors of the advanced and body pages edit (field "QBE").
    TClientDataSet* cdsTemp = nullptr;
    TClientDataSet* cdsTemp2 = nullptr;
    TDataSource* dsTemp = nullptr;
    TDataSource* dsTemp2 = nullptr;

    // ---- state, in declaration order ----
    TDataSet* HeadDataSet = nullptr;
    std::string TableName;
    std::string KeyFields;
    TStringList HeadFieldNames;
    std::string HeadWhere;
    std::string OrderByTextValue;
    TDataSet* BodyDataSet = nullptr;
    std::string BodyTable;
    std::string BodyKeyFields;
    TStringList BodyFieldNames;
    std::string BodyWhere;
    std::string HeadBodyWhere;
    bool IsFirstActivation = true;
    bool HasBody = false;
    bool IsTranslated = false;
    std::string SelectList;
    std::string BodySelectList;
    std::string ExtraFrom;
    std::string LastFieldLabel;
    TRecordInfoList RecordInfos;
    int LabelWidth = 14;
    int DrawTabFormat = 1024;
    // The hint that shows a sort-list item in full, and the item it shows (-1 none).
    QLabel* HintWindow() const { return hintWindow_.get(); }
    int HintIndex = -1;
    // Whether the last DoCondition combined the body condition: taken when the condition was built,
    // so a later showing (which unchecks the box) does not change what the screens' refresh reads.
    bool BodyApplied = false;

    // ---- ISingleQueryDialog ----
    std::string GetWhere() const override;
    std::string OrderByText() const override { return OrderByTextValue; }
    void SetupHead(TDataSet* DataSet, const std::string& Table, const std::string& KeyFields,
                   const std::string& SelectColumns, int HideRowLimit) override;
    void SetupBody(TDataSet* DataSet, const std::string& BodyTable, const std::string& BodyKeyFields,
                   const std::string& BodySelectList, const std::string& ExtraFrom) override;
    void SetTopRow(int Rows) override;
    int GetTopRow() const override;
    bool Execute(std::string& Where, std::string& OrderBy) override;
    void LoadScheme(int ActivePage, const std::string& Condition) override;
    void ApplyCondition(std::string& Where, std::string& OrderBy) override;

    // ---- operations ----
    void DoCondition();
    void BuildGridFieldList();
    void BuildHeadFieldList();
    void BuildBodyFieldList();
    void FillKeyRows();
    // The grid page's condition.
    void GridCondition(std::string& Where) const;
    // Prepares the value cell of Row for the field its field cell names (the grid's pick of a field).
    void PrepareValueCell(int Row);
    int RemoveEmptyRows();
    int NewRowIndex(WORD Key) const;
    void ClearBlankValues();
    // The message line Index of moMsgLNG ("" when missing).
    std::string MessageLine(int Index) const;
    // Moves the focus off the condition grid (to Target when given); false when the grid's cell editor
    // refused to let go, so that nothing is taken from the grid or saved.
    bool TakeFocusOffGrid(TWinControl* Target = nullptr);
    // Removes the sort-list hint.
    void HideSortHint();
    // The owner screen, nullptr when the owner is not one.
    TfrmSingle* OwnerScreen() const;
    TdmRadical* HeadModule() const;

    // ---- the pages' texts, for the scheme panel ----
    std::string RowLimitText() const;
    void SetRowLimitText(const std::string& Text);
    std::vector<TQBEGridRow> GridRows() const;
    void SetGridRows(const std::vector<TQBEGridRow>& Rows);
    std::vector<std::string> AdvancedLines() const;
    void SetAdvancedLines(const std::vector<std::string>& Lines);
    std::vector<TQBESortItem> SortItems() const;
    void SetSortItems(const std::vector<TQBESortItem>& Items);
    std::vector<std::string> BodyLines() const;
    void SetBodyLines(const std::vector<std::string>& Lines);
    int ActivePageIndex() const;
    void SetActivePageIndex(int Index);
    bool BodyChecked() const;
    void SetBodyChecked(bool Checked);
    IQBESchemePanel* SchemePanel() const { return schemePanel_.get(); }
    static void SetSchemePanelFactory(TQBESchemePanelFactory Factory);

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormActivate(TObject* Sender);
    void DoConditionClick(TObject* Sender);
    void ExtPageControl1Change(TObject* Sender);
    void sg1ComboBoxClick(TObject* Sender);
    void sg1SelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect);
    void sg1KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void sg1KeyPress(TObject* Sender, TKeyChar& Key);
    void sg1ValidateEdit(TObject* Sender, int ACol, int ARow, bool& Result);
    void sg1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void sg1CalcCellColors(TObject* Sender, int ACol, int ARow, const TRect& ARect, TGridDrawState AState, TFont* AFont,
                           TBrush* ABrush);
    void cboFieldChange(TObject* Sender);
    void cboField2Change(TObject* Sender);
    void BbAssignClick(TObject* Sender);
    void BbAssign2Click(TObject* Sender);
    void BBClearClick(TObject* Sender);
    void BBClear2Click(TObject* Sender);
    void chkBodyClick(TObject* Sender);
    void ListBox1DblClick(TObject* Sender);
    void ListBox2DblClick(TObject* Sender);
    void cbTopRowKeyPress(TObject* Sender, TKeyChar& Key);
    void ValueKeyPress(TObject* Sender, TKeyChar& Key);
    void ValueExit(TObject* Sender);
    void cboFieldDrawItem(TWinControl* Control, int Index, const TRect& Rect, TOwnerDrawState State);
    void ListBoxMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void TabSheet2MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void ListBox2MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ListBox2MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void sg1MouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled);
    void FormClose(TObject* Sender, TCloseAction& Action);
    // Shows the hint of List's item Index when its text is wider than the list (else removes it).
    void ShowSortHint(TFCheckListBox* List, int Index);
    // Drop-down widths of the field and operator lists (run on show).
    void FitDropDownWidths();

private:
    // The Where a closed dialog hands over: the grid page's alone, the advanced and body pages' with
    // the body sub-query when it was combined.
    std::string ResultWhere() const;
    std::string Reverted(const std::string& Text) const;
    void SetupValueEditor(bool Body);
    void AssignLine(bool Body);
    std::string ValueText(bool Body) const;
    std::vector<std::string> OperatorLabels() const;
    std::string ActiveDateMask(TQBEMaskKind Kind) const;
    bool IsDateField(TField* Field) const;
    bool IsYMField(TField* Field) const;
    bool IsYearField(TField* Field) const;
    void UpdateDefaultButton();

    void MakeScratchData();
    std::vector<std::string> operatorLabels_;
    std::unique_ptr<QLabel> hintWindow_;
    TFCheckListBox* hintList_ = nullptr;
    // Set by the grid's validation when it refuses an edit.
    bool gridRefused_ = false;
    int dragFrom_ = -1;
    std::unique_ptr<IQBESchemePanel> schemePanel_;
};

// Makes the query dialog of a single-table screen (installed by RegisterQueryDialog).
ISingleQueryDialog* CreateQueryDialogFor(TfrmSingle& Screen);
// Installs the dialog as the screens' query dialog; keeps this unit linked.
void RegisterQueryDialog();
