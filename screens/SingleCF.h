// TfrmSingle: the single-table screen. It lays the record editor out on a page control (input pages,
// a hidden page of user-defined fields, the browse page with the head grid), saves the record, turns
// pages by rights, answers the host's open modes and initial condition, sorts by title clicks, offers
// the selection column for batch printing and runs the query dialog and the saved query schemes.
// It offers the print formats with the machine's default, the exports, the attachments of a record,
// links from the browse grid into other programs, the import of open mode 11 and three look-ups for
// other modules, and colours the browse grid and the header by the program's colour rules with their
// filter; user-defined fields get their editors, captions, lookups and formulas. Leans on TfrmBase and
// TdmSingle.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/StringList.h"
#include "screens/BaseCF.h"

class TBitBtn;
class TColorComponent;
class TColorComponents;
class TColorConditions;
class TBrush;
class TExtPageControl;
class TFDBGrid;
class TFont;
class TPanel;
class TStrings;
class TUDFField;
class TUDFFields;
class TPopupMenu;
class TdmSingle;
class TwwDBGrid;
using TGridDrawState = unsigned;
struct TwwTitleImageAttributes;

// The query-by-example dialog as the single-table screen drives it; its own unit builds the dialog.
class ISingleQueryDialog : public IQueryDialog {
public:
    virtual void SetupHead(TDataSet* DataSet, const std::string& Table, const std::string& KeyFields,
                           const std::string& SelectColumns, int HideRowLimit) = 0;
    virtual void SetTopRow(int Rows) = 0;
    virtual int GetTopRow() const = 0;
    // True when the user accepted; Where and OrderBy then hold the condition.
    virtual bool Execute(std::string& Where, std::string& OrderBy) = 0;
    virtual void LoadScheme(int ActivePage, const std::string& Condition) = 0;
    virtual void ApplyCondition(std::string& Where, std::string& OrderBy) = 0;
    // The body of a header/body screen: its data set, table, key fields, select columns and the join
    // clause of its select.
    virtual void SetupBody(TDataSet* /*DataSet*/, const std::string& /*BodyTable*/, const std::string& /*BodyKeyFields*/,
                           const std::string& /*BodySelectList*/, const std::string& /*ExtraFrom*/) {}
};

// The options dialog: the user's input settings, read back after an OK.
struct TScreenOptions {
    bool KeepOnAdd = true, FocusPageOne = true, ColorManage = false;
    bool MoneyAutoZero = false, MoneyThousands = false, QuantityAutoZero = false, QuantityThousands = false;
};
class IOptionsDialog {
public:
    virtual ~IOptionsDialog() = default;
    // True for OK; Options starts with the screen's values.
    virtual bool Execute(TScreenOptions& Options) = 0;
};

// The colour filter dialog: which conditions of the browse grid filter it, and whether colour management
// stays on; its own unit builds it.
class IColorFilterDialog {
public:
    virtual ~IColorFilterDialog() = default;
    // Shown modally with the screen's colour-management state; after OK the selected flags of Conditions
    // are the boxes' ticks. True for OK.
    virtual bool Execute(bool Enabled, TColorConditions& Conditions) = 0;
    virtual bool IsColorManageEnabled() const = 0;
};

// The result code the screen hands back on closing: 1 for the open modes that add or modify with the
// caller's values (7, 8), else 2.
int SingleResultCode(uint8_t OpenMode);
// Whether page Index may be chosen: pages 1 to 14 are refused when rights element 15 + Index is present.
bool PageRefusedByRights(const TRightSet& Rights, int Index);

// The head's condition of the colour filter: the selected conditions' values, each in brackets, joined by
// "or", within the remembered condition ("(remembered) and (filter)") unless that is blank or already
// holds the filter text; no selection keeps the remembered condition. "$$" becomes DatabaseName + "..".
std::string ColorFilterCondition(const std::string& Remembered, const std::vector<std::string>& Selected,
                                 const std::string& DatabaseName);

// A text as an SQL string literal: in single quotes, each quote doubled. The server binds every literal,
// so no value of the data or the user becomes SQL text.
std::string SqlLiteral(const std::string& Value);

// One field link row of ADMMR (values trimmed) and the values of the clicked record.
struct TFieldLinkRow {
    std::string Selector, Source1, Source2, Program, Target1, Target2, Separator, SelectorValue;
};
// The row a click follows: with a selector field on the first row the first row whose non-empty
// selector value equals SelectorFieldValue, else the first row; -1 for none.
int ChooseLinkRow(const std::vector<TFieldLinkRow>& Rows, const std::string& SelectorFieldValue);
// The target program's condition for the row and the source values V1, V2; "" when there is nothing
// to follow. SqlType 0 concatenates with "+" and SUBSTRING, 1 with "||" (the split case).
std::string LinkCondition(const TFieldLinkRow& Row, const std::string& V1, const std::string& V2, int SqlType);
// Whether FieldName is one of the whole names of LinkFields (separated by the character 3), case ignored.
bool IsLinkField(const std::string& LinkFields, const std::string& FieldName);

class TfrmSingle : public TfrmBase {
public:
    explicit TfrmSingle(TComponent* owner);
    ~TfrmSingle() override;
    std::string ClassName() const override { return "TfrmSingle"; }

    // ---- parts of the definition ----
    TPanel* pnlHead = nullptr;
    TExtPageControl* pgHead = nullptr;
    TTabSheet* tbsHead1 = nullptr;
    TTabSheet* tbsUDF = nullptr;
    TTabSheet* tbsBrowse = nullptr;
    TFDBGrid* gdHead = nullptr;
    TToolButton* btnOK = nullptr;
    TToolButton* btnCancel = nullptr;
    TMenuItem* miOK = nullptr;
    TMenuItem* miCancel = nullptr;
    TMenuItem* miPrint = nullptr;
    TMenuItem* miDirectPrint = nullptr;
    TMenuItem* miPreview = nullptr;
    TMenuItem* miPriewPrint = nullptr;
    TMenuItem* P1 = nullptr;
    TMenuItem* miBBPrint = nullptr;
    TMenuItem* miBBSelectAll = nullptr;
    TMenuItem* miBBUnSelectAll = nullptr;
    TMenuItem* miTools = nullptr;
    TMenuItem* miCacl = nullptr;
    TMenuItem* miOptions = nullptr;
    TMenuItem* miExport = nullptr;
    TMenuItem* miTable2Excel = nullptr;
    TMenuItem* miTable2Excel2 = nullptr;
    TMenuItem* miVoucherFormats = nullptr;
    TMenuItem* miVoucherFormatsPrint = nullptr;
    TPopupMenu* popPrint = nullptr;
    TPopupMenu* popOpenPickWin = nullptr;
    TMenuItem* miOpenPickWin = nullptr;
    TMenuItem* miOpenF3Window = nullptr;
    TMenuItem* miOpenF4Window = nullptr;
    TPopupMenu* mnCondition = nullptr;
    TPopupMenu* pmMultiSelect = nullptr;
    TPopupMenu* pmColorCondition = nullptr;
    TImageList* imgSingle = nullptr;
    TImageList* SortMapList = nullptr;

    // ---- fields, in the system's order ----
    bool AttachmentsEnabled = false;
    TStringList AttachmentKeys;
    std::string PrintKeyField;
    bool CloseAfterImport = false;
    std::string AutoNumberValue;
    TWinControl* FocusOnModify = nullptr;
    TWinControl* FocusOnAdd = nullptr;
    TWinControl* LastInputControl = nullptr;
    TStringList PageEndControls;
    TTabSheet* PreviousPage = nullptr;
    std::string LinkFields;
    bool LinkArmed = false;
    bool HostQueryRan = false;
    bool ColorManage = false;
    bool HeadSortEnabled = false;
    TToolButton* ColorQueryButton = nullptr;
    TToolButton* CalculatorButton = nullptr;

    // ---- virtual operations introduced here, in slot order ----
    virtual void pgHeadChange(TObject* Sender);
    // The field of cdsMain when TableName is the program's head table (M11_TABLE), else nullptr.
    virtual TField* FindTableField(const std::string& TableName, const std::string& FieldName);
    // The attachment component over this record (AttachmentKeyText remembers its key text).
    virtual void ShowAttachments();
    virtual bool HasAttachment();
    virtual void LoadAttachmentKeys();
    virtual void AddComboRequiredFields();
    virtual void UpdateBatchMenu();
    // The server's value of a formula over its source fields' texts (a source without a field takes
    // the entry of its name in Values, when given); "" when the answer holds no value. Raises when the
    // server refuses the formula.
    virtual void QueryUDFValue(TUDFField* Item, const TStrings* Values, std::string& Result);
    // A source field of a formula changed: the formulas it feeds are recomputed into cdsMain.
    virtual void UDFSourceFieldChange(TField* Field);
    // "TABLE.FIELD;": the cdsMain field FIELD (a trailing ";" dropped) when TABLE is the program's head
    // table (M11_TABLE), else nullptr.
    virtual TField* FindQualifiedField(const std::string& Name);
    // Queries the head again with the selected colour conditions added to the remembered condition.
    virtual void ApplyColorFilter();
    // A colour condition of the colour-query button's menu: it alone is selected, then the filter runs.
    virtual void ColorConditionClick(TObject* Sender);
    virtual void SetupQBE() {}
    virtual void OpenForAdd(const OleVariant& Params);
    virtual void OpenForModify(const OleVariant& Params);
    // Starts the program the link rows (ADMMR) name for the grid's selected field, with its condition.
    virtual void FollowLink(TwwDBGrid* Grid, TDataSet* DataSet);
    virtual void RunSavedCondition(TMenuItem* Sender);
    // Look-ups for other modules: [kind, value] pairs of the document-type and sign-off settings, and
    // "field,C|N,value;" entries of the linked values.
    virtual void GetDocTypeSetting(const std::string& Program, const std::string& DocType, OleVariant& Result);
    virtual void GetSignOffSetting(const std::string& Program, const std::string& DocType, OleVariant& Result);
    virtual void GetLinkedValues(const std::string& Program, const std::string& Table, const std::string& OtherTable,
                                 const std::string& DocType, const std::string& Condition, std::string& Result);
    virtual void GetPrintKeyValue(std::string& Value);
    virtual void FillPrintFormatMenu(TMenuItem* Menu, bool Force);
    // Adds and saves the documents of a dataimport text (open mode 11).
    virtual void ImportData(const std::string& Xml);
    // Dynamic.
    virtual void GetAutoNumber(std::string& Number);

    // ---- overrides ----
    void SetupUDFControls() override;
    void HandleF2Key(WORD& Key, TWinControl* Control) override;
    void AfterShow() override;
    void SetupScreen() override;
    void ConnectData() override;
    void InitSettings() override;
    void UpdateControls() override;
    bool Add(bool Reset) override;
    bool Modify() override;
    bool Query() override;
    bool Save() override;
    bool Cancel(bool Confirm) override;
    bool Delete(bool Confirm) override;
    bool KeepEditsOnSaveError() override { return false; }
    bool CheckRequired(TDataSet* DataSet) override;
    void ShowEditState(uint8_t Mode) override;
    void ColorKeyAndRequiredFields() override;
    void QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) override;

    // ---- operations ----
    void EnablePagesByRights(bool Editing);
    bool CheckKeyFieldsFilled();
    void FillSavedConditionMenu();
    void ShowCalculator(TWinControl* Control);
    TdmSingle* SingleModule() const;
    // The dialogs the dialogs' unit installs: the query dialog the set-up creates, the options dialog that
    // the options command shows (nullptr while none is installed: its command stays disabled).
    virtual ISingleQueryDialog* CreateQueryDialog();
    virtual std::unique_ptr<IOptionsDialog> CreateOptionsDialog();
    virtual bool OptionsDialogAvailable() const;
    // The dialogs' unit installs how the options dialog is made, so the screens need not link it;
    // nullptr takes it away again.
    using TOptionsDialogFactory = std::unique_ptr<IOptionsDialog> (*)(TfrmSingle& Screen);
    static void SetOptionsDialogFactory(TOptionsDialogFactory Factory);
    // The same for the query dialog, made once per screen and owned by it.
    using TQueryDialogFactory = ISingleQueryDialog* (*)(TfrmSingle& Screen);
    static void SetQueryDialogFactory(TQueryDialogFactory Factory);
    ISingleQueryDialog* QueryDialog() const { return dynamic_cast<ISingleQueryDialog*>(QBEForm); }
    // Key texts: the key fields' values joined by Separator (the new number while adding with
    // automatic numbering), and one element per key field with single quotes doubled.
    void GetKeyValueString(const std::string& Separator, std::string& Text);
    void GetKeyValuesArray(OleVariant& Values);
    void GetPrintKeyFieldName(std::string& Name);
    // A grid's link hint: On shows the "follow the link" hint (armed and the hand cursor with Ctrl),
    // off clears it with the default cursor and disarms.
    void ShowGridLinkHint(TwwDBGrid* Grid, bool On, bool Ctrl);
    void ReadDefaultPrintFormat(const std::string& Key, std::string& Format);
    void CheckDefaultFormatItem(TMenuItem* Menu);
    // The key text of the record whose attachments were shown last ("" after a delete).
    std::string AttachmentKeyText;

    // ---- handlers bound by the definitions ----
    // FormCreate first removes the parts the older build's definition lacks (RemoveOlderFormParts).
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormDestroy(TObject* Sender);
    void FormResize(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormKeyPress(TObject* Sender, TKeyChar& Key);
    void pgHeadChanging(TObject* Sender, bool& AllowChange);
    void pgHeadChangeHandler(TObject* Sender) { pgHeadChange(Sender); }
    void miOKClick(TObject* Sender);
    void miCancelClick(TObject* Sender);
    void miPrintClick(TObject* Sender);
    void miPreviewClick(TObject* Sender);
    void P1Click(TObject* Sender);
    void miBBPrintClick(TObject* Sender);
    void miBBSelectAllClick(TObject* Sender);
    void miBBUnSelectAllClick(TObject* Sender);
    void miCaclClick(TObject* Sender);
    void miOptionsClick(TObject* Sender);
    void SavedConditionClick(TObject* Sender);
    void CalculatorButtonClick(TObject* Sender);
    void gdHeadColEnter(TObject* Sender);
    void gdHeadKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void gdHeadKeyPress(TObject* Sender, TKeyChar& Key);
    void gdHeadDblClick(TObject* Sender);
    void gdHeadTitleButtonClick(TObject* Sender, const std::string& AFieldName);
    void gdHeadCalcTitleImage(TObject* Sender, TField* Field, TwwTitleImageAttributes& Attributes);
    void gdHeadCalcTitleAttributes(TObject* Sender, const std::string& FieldName, TFont* AFont, TBrush* ABrush,
                                   TAlignment& TitleAlignment);
    void MenuItemVoucherFormatClick(TObject* Sender);
    void popPrintPopup(TObject* Sender);
    void MenuItem1Click(TObject* Sender);
    void miTable2ExcelClick(TObject* Sender);
    void miTable2Excel2Click(TObject* Sender);
    void gdHeadMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void gdHeadMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void gdHeadKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
    void gdHeadCalcCellColors(TObject* Sender, TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                              TBrush* ABrush);

    // ---- user-defined fields ----
    // The program's formula fields of kind "Z01" whose sources are hooked (made by ConnectData).
    std::unique_ptr<TUDFFields> UdfFormulas;
    // The F2 of a user-defined field: the lookup its layout names (DataSource), else the common phrases.
    // Control is the editor (or, for a body column, the field itself with the layout's Section).
    void UDFLookup(TDataSet* DataSet, TComponent* Control, const std::string& Section);
    void SetUDFButtonHints();
    // The formulas of Program and Kind (ADMTK/ADMTL): Mode "Y" those with sources, "N" those without,
    // anything else all of them.
    std::unique_ptr<TUDFFields> LoadUDFFormulas(const std::string& Program, const std::string& Kind, const std::string& Mode);
    // The formulas with sources; each source field found runs UDFSourceFieldChange on change (its own
    // handler is kept and still called).
    std::unique_ptr<TUDFFields> LoadUDFAutoFormulas(const std::string& Program, const std::string& Kind);
    // Finds the source fields of Formulas again (a data set that makes its own fields makes new ones on
    // every open) and hooks those not hooked yet; Add and Modify run it for UdfFormulas.
    void HookUdfSources(TUDFFields& Formulas);
    // The formulas of Program/Kind evaluated with Values (the source document's keys, named by ADMTJ)
    // and written into DataSet.
    void FillUDFFieldsFromValues(const std::string& Program, const std::string& Kind, const OleVariant& Values,
                                 TDataSet* DataSet);
    bool ScreenLoadFormulas(const std::string& Table, const std::string& Mode, TUDFFields& Formulas) override;

    // ---- colour management ----
    // The head's colour rules (section "head"), while colour management started with rules.
    std::unique_ptr<TColorComponents> ColorComponents;
    // Made once at the show when the browse grid has rules; owned by the screen (nullptr once freed).
    IColorFilterDialog* ColorFilterForm() const;
    // Dynamic: the colour components of the document.
    virtual void CreateColorComponents(const std::string& Xml);
    // The program's colour-management document (ADMNH), "" for none.
    void LoadColorXml(std::string& Xml);
    void FillColorConditionMenu();
    void ColorMenuDrawItem(TObject* Sender, bool Selected, TColor& FontColor, TColor& Background);
    // The text after the first Key + "=" in Text up to the next ";".
    static void GetTaggedValue(const std::string& Text, const std::string& Key, std::string& Value);
    // The rules of the browse grid (component "gdHead"), or nullptr.
    TColorComponent* HeadGridColors() const;
    void btnColorQueryClick(TObject* Sender);
    // The browse grid's hint: the msg of the current record's row rule, when no link hint is shown.
    void ShowColorHint();
    // The colour rules of one cell of the browse grid while it draws (after the link colours).
    void ApplyHeadCellColors(TField* Field, TFont* AFont, TBrush* ABrush);
    // The dialogs' unit installs how the colour filter dialog is made (owned by the screen, with a copy
    // of Conditions); nullptr takes it away again.
    using TColorFilterFactory = IColorFilterDialog* (*)(TfrmSingle& Screen, const TColorConditions& Conditions);
    static void SetColorFilterFactory(TColorFilterFactory Factory);

    // ---- IDataModuleScreen ----
    bool ScreenColorManage() const override;
    OleVariant ScreenColorKeyValues() const override;
    void ScreenRestoreColors() override;
    void ScreenApplyColorRecord(TDataSet* ColorData) override;
    void ScreenReloadColorData() override;
    std::string ScreenNewDocumentNumber() const override { return AutoNumberValue; }
    bool ScreenAllowTitleSort() const override { return HeadSortEnabled; }
    std::vector<TBookmark> ScreenSelectedHeadRows() const override;

protected:
    // E/000032 with the "sUDFError" text for the target field's label.
    void ReportUdfError(const std::string& Label);
    // Recomputes Formulas (those that Field feeds, or all when Field is nullptr) into DataSet.
    void ComputeUdfFormulas(TUDFFields& Formulas, TField* Field, const TStrings* Values, TDataSet* DataSet);

    // One "SimpleSql" answer as rows of texts; an answer that is not an array gives none.
    std::vector<std::vector<std::string>> SimpleRows(const std::string& Sql, const std::string& Columns, bool WithDatabase);

private:
    // The older build's definition: twelve user-defined editors and no combo boxes for them, no
    // calculator item, no colour-condition popup, 503 x 351 pixels.
    void RemoveOlderFormParts();
    // The hook on a formula's source field: the recomputation, then the field's own handler.
    void UdfSourceChanged(TField* Sender);
    // A layout attribute of a user-defined editor (or of a body field in Section); "" when absent.
    std::string UdfLayoutAttribute(TComponent* Control, const std::string& Section, const std::string& Name);
    std::map<TField*, TFieldNotifyEvent> udfSourceHandlers_;
    int udfDepth_ = 0;
    // The browse page: the last page of pgHead.
    TTabSheet* BrowsePage() const;
    bool OnBrowsePage() const;
    int InputPageCount() const;
    void FocusIfPossible(TWinControl* Control);
    void RunCondition(const std::function<bool(std::string&, std::string&)>& GetCondition, bool Transform);
    bool IsKeyField(const std::string& FieldName) const;
    bool IsSelectionColumn() const;
    void ToggleCurrentSelection();
    TComponentRef<TComponent> colorFilter_;
    void LoadLinkFields();
    void SetLinkActive(bool On, bool Ctrl);
};
