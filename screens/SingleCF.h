// TfrmSingle: the single-table screen. It lays the record editor out on a page control (input pages,
// a hidden page of user-defined fields, the browse page with the head grid), saves the record, turns
// pages by rights, answers the host's open modes and initial condition, sorts by title clicks, offers
// the selection column for batch printing and runs the query dialog and the saved query schemes.
// Print formats, exports, attachments, links, import, user-defined fields and colour management are
// hooks here. Leans on TfrmBase and TdmSingle.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/classes/StringList.h"
#include "screens/BaseCF.h"

class TBitBtn;
class TBrush;
class TExtPageControl;
class TFDBGrid;
class TFont;
class TPanel;
class TPopupMenu;
class TdmSingle;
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

// The result code the screen hands back on closing: 1 for the open modes that add or modify with the
// caller's values (7, 8), else 2.
int SingleResultCode(uint8_t OpenMode);
// Whether page Index may be chosen: pages 1 to 14 are refused when rights element 15 + Index is present.
bool PageRefusedByRights(const TRightSet& Rights, int Index);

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
    virtual TField* FindTableField(const std::string& /*Name*/) { return nullptr; }
    // Attachments, user-defined fields, colour filters, links, print formats and import come with their
    // own units; these are their extension points.
    virtual void ShowAttachments() {}
    virtual bool HasAttachment() { return false; }
    virtual void LoadAttachmentKeys() {}
    virtual void AddComboRequiredFields();
    virtual void UpdateBatchMenu();
    virtual void QueryUDFValue() {}
    virtual void UDFSourceFieldChange(TField* /*Sender*/) {}
    virtual void FindQualifiedField(const std::string& Field, std::string& Result) { Result = Field; }
    virtual void ApplyColorFilter() {}
    virtual void ColorConditionClick(TObject* /*Sender*/) {}
    virtual void SetupQBE() {}
    virtual void OpenForAdd(const OleVariant& Params);
    virtual void OpenForModify(const OleVariant& Params);
    virtual void FollowLink() {}
    virtual void RunSavedCondition(TMenuItem* Sender);
    virtual std::string GetDocTypeSetting() { return {}; }
    virtual std::string GetSignOffSetting() { return {}; }
    virtual OleVariant GetLinkedValues() { return {}; }
    virtual std::string GetPrintKeyValue() { return {}; }
    virtual void FillPrintFormatMenu() {}
    virtual void ImportData(const std::string& /*Text*/) {}
    // Dynamic.
    virtual void GetAutoNumber(std::string& Number);

    // ---- overrides ----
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
    // The dialogs whose units come later: the query dialog the set-up creates, the options dialog that
    // the options command shows (each nullptr until it exists: its command stays disabled).
    virtual ISingleQueryDialog* CreateQueryDialog() { return nullptr; }
    virtual std::unique_ptr<IOptionsDialog> CreateOptionsDialog();
    virtual bool OptionsDialogAvailable() const;
    // The dialogs' unit installs how the options dialog is made, so the screens need not link it;
    // nullptr takes it away again.
    using TOptionsDialogFactory = std::unique_ptr<IOptionsDialog> (*)(TfrmSingle& Screen);
    static void SetOptionsDialogFactory(TOptionsDialogFactory Factory);
    ISingleQueryDialog* QueryDialog() const { return dynamic_cast<ISingleQueryDialog*>(QBEForm); }

    // ---- handlers bound by the definitions ----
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

    // ---- IDataModuleScreen ----
    std::string ScreenNewDocumentNumber() const override { return AutoNumberValue; }
    bool ScreenAllowTitleSort() const override { return HeadSortEnabled; }
    std::vector<TBookmark> ScreenSelectedHeadRows() const override;

private:
    // The browse page: the last page of pgHead.
    TTabSheet* BrowsePage() const;
    bool OnBrowsePage() const;
    int InputPageCount() const;
    void FocusIfPossible(TWinControl* Control);
    void RunCondition(const std::function<bool(std::string&, std::string&)>& GetCondition, bool Transform);
    bool IsKeyField(const std::string& FieldName) const;
    bool IsSelectionColumn() const;
    void ToggleCurrentSelection();
};
