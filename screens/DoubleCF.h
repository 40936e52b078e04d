// TfrmDouble: the header/body document screen. The head stays on the single-table screen's pages, its
// body rows in the grid gdBody1 below them; head and body are edited together and saved in one apply
// of the head, whose packet carries the nested body rows. A document can be copied into a new one (the
// dialog comes from dialogs/ through an installed runner). The head's confirmation status shows as a
// stamp and drives the confirm, unconfirm and void commands, singly and over the selected rows; confirm
// and unconfirm are booked by the transaction server. The body grid gets the head's column services:
// required columns from the layout, key titles and title sorting, links into other programs, cell
// colours by the colour rules, the export, the query dialog's body part, and user-defined columns with
// their editors and formulas. The workflow send, its marks, the sign-off history and the message-centre
// item are members of this class built in their own unit (DoubleFlow). Leans on TfrmSingle and TdmDouble.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/StringList.h"
#include "platform/ui/Graphics.h"
#include "screens/SingleCF.h"

class TImage;
class TfrmDouble;

// TConfirmAction: what ChangeConfirmState does.
enum TConfirmAction : uint8_t { caUndoVoid = 0, caVoid = 1, caUnconfirm = 2, caConfirm = 3 };

// The enabling of confirm (0), unconfirm (1) and void (2) by a head's confirm value (TConfirmFlag):
// null or "N" confirm and void, "Y" unconfirm, "U" confirm and unconfirm, "V" and any other nothing.
struct TConfirmCommands {
    bool Confirm = false, Unconfirm = false, Void = false;
    bool operator==(const TConfirmCommands&) const = default;
};
TConfirmCommands ConfirmCommandsFor(bool IsNull, const std::string& Value);
// The stamp resource of a confirm value: "CONFIRM" for "Y", "NOGOOD" for "U", "INVALID" for "V", else "".
std::string ConfirmStampFor(bool IsNull, const std::string& Value);
// The failed-key text of a batch: each failure's key values joined by "-", followed by ","; a line
// break after every fifth. Count is the failures so far, this one included.
void AppendFailedKeys(std::string& Text, const std::vector<std::string>& KeyValues, int Count);

// The confirmation-date dialog as the header/body screen uses it; its own unit builds it.
class IConfirmDateDialog {
public:
    virtual ~IConfirmDateDialog() = default;
    // Mode "1": today; else Date ("yyyymmdd"); Caption: the date field's label.
    virtual void Prepare(const std::string& Mode, const std::string& Date, const std::string& Caption) = 0;
    // Modal; the modal result (mrOk for OK).
    virtual int Execute() = 0;
    // After OK: the date as "yyyymmdd".
    virtual std::string AcceptedDate() const = 0;
};

class TdmDouble;
class TExtPageControl;
class TFDBGrid;
class TPanel;
class TPopupMenu;

// Element i of a one-dimensional array, Unassigned when it is no array or has no such element.
OleVariant ElementOf(const OleVariant& value, int i);

// "RPAD(" + Expr + "," + Width + ",' ')".
void RpadExpr(const std::string& Expr, int Width, std::string& Result);

// Copying a document: a field that never goes into the copy, a key named in Keys (the comma list of
// the data module's key fields, an entry's first word being the field, case ignored) or an audit column.
bool IsCopyExcludedField(const std::string& FieldName, const std::string& Keys);
// The condition that reads the source document: each key (qualified by Table) "=" the quoted text of
// its value, joined by " and "; keys past the last value are left out. "" without keys or values.
std::string CopySourceCondition(const std::string& Table, const std::vector<std::string>& Keys,
                                const std::vector<std::string>& Values);

class TfrmDouble : public TfrmSingle {
public:
    explicit TfrmDouble(TComponent* owner);
    ~TfrmDouble() override;
    std::string ClassName() const override { return "TfrmDouble"; }

    // ---- parts of the definition ----
    TPanel* sprBody = nullptr;
    TPanel* pnlFoot = nullptr;
    TExtPageControl* pgBody = nullptr;
    TTabSheet* tbsBody1 = nullptr;
    TFDBGrid* gdBody1 = nullptr;
    TImage* ImgConfirm = nullptr;
    TToolButton* btnConfirm = nullptr;
    TToolButton* btnUnConfirm = nullptr;
    TToolButton* btnInvalid = nullptr;
    TToolButton* btnFlow = nullptr;
    TToolButton* btnAttach = nullptr;
    TToolButton* btnSepOrvanto = nullptr;
    TToolButton* btnOrvanto = nullptr;
    TMenuItem* miConfirm = nullptr;
    TMenuItem* miUnConfirm = nullptr;
    TMenuItem* miInvalid = nullptr;
    TMenuItem* miBodyToExcel = nullptr;
    TMenuItem* miBodyToExcel2 = nullptr;
    TMenuItem* miBBConfirm = nullptr;
    TMenuItem* miBBCancelConfirm = nullptr;
    TPopupMenu* DropDownPopupMenu = nullptr;
    TMenuItem* QWPager = nullptr;
    TMenuItem* Attach = nullptr;
    TMenuItem* mnuCopy = nullptr;
    TPopupMenu* popOrvanto = nullptr;

    // ---- fields, in the system's order ----
    uint8_t AutoConfirmMode = 2;
    bool ClosingInForce = false;
    TDateTime ClosingDate = 0;
    std::string ConfirmFieldName;
    std::string ConfirmDateFieldName;
    TField* ConfirmField = nullptr;
    uint8_t PrintAfterAdd = 0;
    std::string BodyConfirmFieldName;
    std::string StatusKeyFields;
    std::string WorkflowStatusFieldName;
    TField* WorkflowStatusField = nullptr;
    uint8_t LastConfirmAction = 0;
    TStringList SignRuleFlags;
    TStringList SignRuleKeys;
    uint8_t EmptyBodyCheck = 0;
    bool BatchRunning = false;
    // One slot per status key name: an edit of the form or a body field (nullptr: empty slot).
    std::array<TComponent*, 5> StatusKeyControls{};
    std::array<TField*, 5> StatusKeyBodyFields{};
    int HeadPageHeight = 0;
    std::string WorkflowFlag;
    bool RefreshFromCurrentKey = true;
    OleVariant CopySourceHeadKeys;
    OleVariant CopySourceBodyKeys;
    bool BodySortEnabled = false;
    bool HeadUdfChanged = false;
    std::string ChangedHeadUdfFields;
    std::string UdfProgramPrefix;
    // The number shown before a save, to tell whether the server gave another one.
    std::string NumberBeforeSave;

    // ---- virtual operations introduced here, in slot order ----
    // The workflow (DoubleFlow.cpp): the program's sign rules, one entry per rule row.
    virtual void LoadSignRules();
    virtual void LoadSignRulesWeb();
    // The web variant's sign-off view: the address the workflow's web service answers, opened by the
    // desktop only when it is an http or https address.
    virtual void ShowApprovalWeb();
    virtual void CopyDocument();
    virtual bool ChangeConfirmState(uint8_t Action, bool AskDate);
    virtual void AfterReadCopySource() {}
    virtual void AfterCopyHead() {}
    virtual void AfterCopyBodyRow() {}
    virtual void AfterConfirmSucceeded(uint8_t /*Action*/, const OleVariant& /*Params*/, const OleVariant& /*Result*/) {}
    virtual void AfterConfirmFailed(uint8_t /*Action*/, const OleVariant& /*Params*/, const OleVariant& /*Result*/) {}
    // Result cleared, then CallTransactionServer; Params is not read here.
    virtual bool RunConfirmTransaction(const OleVariant& Params, OleVariant& Result, bool AskDate);
    // One transaction server object per call ("TranzorC.Class1"): DoIt2, then its answer in Result [0..2].
    virtual bool CallTransactionServer(const OleVariant& Params, OleVariant& Result, bool AskDate);
    virtual void GetTransactionTarget(OleVariant& Target);
    virtual bool CheckConfirmDate(const std::string& /*Date*/) { return true; }
    virtual bool BuildConfirmParams(uint8_t Action, bool AskDate, OleVariant& Params, OleVariant& Target);
    virtual bool NeedsSendInfoDialog();
    // Whether the rules send this action of the current document to the workflow; sets WorkflowFlag.
    virtual bool CanSendToWorkflow(uint8_t Action);
    virtual void SendToWorkflow(int Kind, uint8_t Action, bool Ask);
    virtual void UpdateWorkflowActions();
    virtual void ShowConfirmStamp();
    virtual void AfterSave() {}
    virtual bool BuildPrintParams(OleVariant& Target, OleVariant& Data);
    virtual void RequeryByHeadKey();
    virtual bool IsAfterClosingDate();
    virtual bool IsDocumentLocked();
    virtual bool CheckBodyNotEmpty();
    // Copying: Value Unassigned for key and audit fields (and for fields that hold no stored value of
    // their own: calculated, lookup, nested data sets), else the field's value.
    virtual void GetCopyHeadValue(TField* Field, OleVariant& Value);
    virtual void GetCopyBodyValue(TField* Field, OleVariant& Value);
    // Dynamic.
    virtual void ShowKeyInStatus();
    virtual void PlaceConfirmStamp();
    // The copy dialog over this screen; false when it is cancelled or no dialog is installed.
    virtual bool ShowCopyDialog(TComponent* Owner, TDataSet* SourceDataSet, TDataSource* DestDataSource,
                                const std::string& KeyFields, OleVariant& HeadValues, OleVariant& BodyRows,
                                OleVariant& RowExtras);
    virtual void ApplyCopyBodyRowExtra(const OleVariant& /*Extra*/) {}
    virtual void ReadCopyBodyRowExtra(OleVariant& /*Extra*/) {}

    // The copy dialog reads the source document through this once the user confirmed its keys: the
    // head is queried by them, the head values, body rows and row extras taken, and a new document
    // started. False (nothing read, nothing started) when the keys are empty, the source is not found,
    // or the screen is not browsing.
    bool ReadCopySource(const OleVariant& SourceKeys, OleVariant& HeadValues, OleVariant& RowExtras,
                        OleVariant& BodyRows);
    // Whether the copy command may run now: browsing, a record to copy from, and adding allowed.
    bool CopyAllowed() const;
    // The dialogs' unit installs the copy dialog, so the screens need not link it; nullptr takes it away.
    using TCopyDialogRunner = bool (*)(TfrmDouble& Owner, TDataSet* SourceDataSet, TDataSource* DestDataSource,
                                       const std::string& KeyFields, OleVariant& HeadValues, OleVariant& BodyRows,
                                       OleVariant& RowExtras, bool AllowBlank);
    static void SetCopyDialogRunner(TCopyDialogRunner Runner);
    static bool CopyDialogAvailable();

    // ---- the body's columns: layout, links, titles, colours ----
    // The layout's required body columns join the required fields; the head page keeps its height.
    void ApplyUserLayout() override;
    // The body's enabled, visible and writable drop-down lists become required too (not for a GB
    // system with a GB user interface).
    void AddComboRequiredFields() override;
    // The body's dialog editors of date fields check the date on leaving.
    void HookDateEditors();
    // The body grid's link hint (see ShowGridLinkHint): on arms the link with the hand cursor.
    void SetLinkHint(bool On);
    // One text per body key field (trimmed names): the current body row's values.
    void GetBodyKeyValues(OleVariant& Values);
    void gdBody1CalcCellColors(TObject* Sender, TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                               TBrush* ABrush);
    void gdBody1CalcTitleAttributes(TObject* Sender, const std::string& FieldName, TFont* AFont, TBrush* ABrush,
                                    TAlignment& TitleAlignment);
    void gdBody1CalcTitleImage(TObject* Sender, TField* Field, TwwTitleImageAttributes& Attributes);
    void gdBody1TitleButtonClick(TObject* Sender, const std::string& AFieldName);
    void gdBody1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void gdBody1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormShow(TObject* Sender);
    bool ScreenAllowBodySort() const override { return BodySortEnabled; }
    // The body grid's colour rules (section "body"), made beside the head's.
    std::unique_ptr<TColorComponents> BodyColorComponents;
    void CreateColorComponents(const std::string& Xml) override;
    // The body's colour data follows the head's: bound again to its nested rows.
    void AfterColorDataOpen() override;
    void ApplyColorFilter() override;
    // Ctrl+F3: head keys and body rows to the spreadsheet program with formats; Ctrl+F4: through the
    // file filter without them.
    void miBodyToExcelClick(TObject* Sender);
    void miBodyToExcel2Click(TObject* Sender);

    // ---- the body's user-defined columns ----
    // The program's body formula fields (kind "Z01D") whose sources are hooked (made by ConnectData).
    std::unique_ptr<TUDFFields> BodyUdfFormulas;
    void SetupUDFControls() override;
    // The hidden editors of the body's shown user-defined columns ("cbo" + field + "G_UDF"), made once.
    void CreateUdfEditors();
    void HandleF2Key(WORD& Key, TWinControl* Control) override;
    void UDFSourceFieldChange(TField* Field) override;
    // After a head post that changed sources of body formulas: asked once, every row recomputed.
    void ApplyHeadUdfToBody();
    // The head's table as inherited, else the body field when TableName is the body's table.
    TField* FindTableField(const std::string& TableName, const std::string& FieldName) override;
    // "TABLE.FIELD;" of the head's table (M11_TABLE) or of the body's (D11_TABLE, which wins).
    TField* FindQualifiedField(const std::string& Name) override;
    void ScreenAfterHeadPost() override { ApplyHeadUdfToBody(); }

    // ---- overrides ----
    void pgHeadChange(TObject* Sender) override;
    void InitSettings() override;
    void ConnectData() override;
    void SetupScreen() override;
    void SetupQBE() override;
    void UpdateControls() override;
    void ShowEditState(uint8_t Mode) override;
    bool Add(bool Reset) override;
    bool Modify() override;
    bool Delete(bool Confirm) override;
    bool Query() override;
    bool Save() override;
    bool Cancel(bool Confirm) override;
    bool Print() override;
    void RefreshQuery() override;
    bool CheckRequired(TDataSet* DataSet) override;
    void QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) override;
    void RunSavedCondition(TMenuItem* Sender) override;

    // ---- operations ----
    TdmDouble* DoubleModule() const;
    // The language package's text of this screen, else the default.
    std::string ScreenText(const std::string& Key, const std::string& Default) const;
    void CollectStatusKeyControls();
    // The body: first page, counters, the grid focused when it can be.
    void EnterBody();

    // ---- handlers bound by the definitions ----
    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormKeyPress(TObject* Sender, TKeyChar& Key);
    void pgHeadResize(TObject* Sender);
    void pnlHeadResize(TObject* Sender);
    void pgBodyEnter(TObject* Sender);
    void gdHeadDblClick(TObject* Sender);
    void miBBSelectAllClick(TObject* Sender);
    void gdBody1Enter(TObject* Sender);
    void gdBody1Exit(TObject* Sender);
    void gdBody1KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void gdBody1KeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
    void gdBody1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void btnReFreshClick(TObject*) { RefreshQuery(); }
    void miOpenPickWinClick(TObject* Sender);
    void miOpenF3WindowClick(TObject* Sender);
    void miOpenF4WindowClick(TObject* Sender);
    void BodyCustomDlg(TObject* Sender);
    void miConfirmClick(TObject*) { ChangeConfirmState(caConfirm, true); }
    void miUnConfirmClick(TObject*) { ChangeConfirmState(caUnconfirm, false); }
    void miInvalidClick(TObject* Sender);
    // The attachment window, the workflow send and the copy of a document.
    void btnAttachClick(TObject*) { ShowAttachments(); }
    void btnOrvantoClick(TObject* Sender);
    void mnuCopyClick(TObject*) { CopyDocument(); }

    // ---- confirmation ----
    virtual bool CanChangeConfirm(uint8_t /*Action*/) { return true; }
    virtual void GetTransactionProgID(std::string& ProgID) { ProgID = "Tranzor.TxnManager"; }
    virtual void GetTransactionProgram(std::string& Program);
    // Group 0 confirm, 1 unconfirm, 2 to 4 void (see the rules of the enabling).
    void SetConfirmActions(int Group, bool Enable);
    void ShowConfirmResult(const OleVariant& Result, bool Succeeded);
    void UpdateBatchMenu() override;
    void BatchConfirm(uint8_t Action);
    bool ChangeConfirmStateBatch(uint8_t Action, int& Answer, bool ShowMessages, bool AskDate);
    int ShowBatchConfirmResult(const OleVariant& Result, bool Succeeded);
    // The confirmation-date dialog the screens create, installed by the dialogs' unit.
    using TConfirmDateDialogFactory = std::unique_ptr<IConfirmDateDialog> (*)(TfrmDouble& Screen);
    static void SetConfirmDateDialogFactory(TConfirmDateDialogFactory Factory);
    virtual std::unique_ptr<IConfirmDateDialog> CreateConfirmDateDialog();
    // The stamps, from the module's resources.
    TBitmap ConfirmBitmap, NoGoodBitmap, InvalidBitmap;
    std::unique_ptr<IConfirmDateDialog> ConfirmDateDialog;
    TMenuItem* miGoConfirm = nullptr;
    TMenuItem* miGoUnConfirm = nullptr;
    TMenuItem* miGoInvalid = nullptr;
    TMenuItem* miViewOrvanto = nullptr;
    TMenuItem* mConfirmErp = nullptr;
    TMenuItem* mUpdateConfirm = nullptr;

    // ---- the workflow (DoubleFlow.cpp) ----
    bool IsInWorkflowQueue();
    // Images of the printed document for the job: Names := [base name, the company folder ending in "/"].
    void RenderDocumentImages(const std::string& User, const std::string& Company, OleVariant& Names,
                              const std::string& PrintFormat, const OleVariant& Reserved, const std::string& KeyText,
                              const std::string& printProgram);
    // This send's images, in page order, into Stream; Sizes their byte sizes joined by ";".
    void CollectDocumentImages(const OleVariant& Names, std::string& Sizes, bool Delete, std::string& Stream);
    // The images' kind ("JPG" or "GIF"), the key values they are rendered for and their base name.
    std::string DocumentImageExt() const;
    std::vector<std::string> DocumentKeyValues(const std::string& KeyText);
    std::string DocumentImageBase(const std::string& KeyText);
    static void ConcatFilesToStream(const std::vector<std::string>& Files, std::string& Sizes, std::string& Stream);
    static OleVariant StreamToVariant(const std::string& Stream);
    void ParseApprovalXml(const std::string& Xml, OleVariant& Rows);
    void ShowApprovalInfo(const OleVariant& Rows);
    void BuildPagerMessage(std::string& Text);
    void SendToMessageCenter();
    void miGoConfirmClick(TObject*) { SendToWorkflow(1, caConfirm, true); }
    void miGoUnConfirmClick(TObject*) { SendToWorkflow(1, caUnconfirm, true); }
    void miGoInvalidClick(TObject*) { SendToWorkflow(1, caVoid, true); }
    void miViewOrvantoClick(TObject* Sender);
    void mConfirmErpClick(TObject* Sender);
    void mUpdateConfirmClick(TObject* Sender);
    void QWPagerClick(TObject* Sender);
    void OrvanzoClick(TObject*) {}
    // The head's workflow status field, looked up anew (the head's fields are made again on reopening).
    TField* CurrentWorkflowField();
    // The head's workflow status set and applied with the audit stamp; false (nothing kept) when the
    // server refuses it, which the apply reports.
    bool MarkWorkflowStatus(const std::string& status);
    void AddSignRules(const std::vector<std::vector<std::string>>& Rows);
    // The dialogs' unit installs the send-settings dialog and the sign-off window, so the screens need
    // not link them. Without the dialog the settings are [1, the user]; without the window nothing shows.
    using TSendInfoDialogRunner = bool (*)(TfrmDouble& Owner, OleVariant& Info);
    using TSignOffWindowRunner = void (*)(TfrmDouble& Owner, const OleVariant& Rows);
    static void SetSendInfoDialogRunner(TSendInfoDialogRunner Runner);
    static void SetSignOffWindowRunner(TSignOffWindowRunner Runner);
    // The send settings of the last send: [urgency, related person].
    OleVariant SendFormInfo;
    void miBBConfirmClick(TObject*) { BatchConfirm(caConfirm); }
    void miBBCancelConfirmClick(TObject*) { BatchConfirm(caUnconfirm); }

    // ---- IDataModuleScreen ----
    TComponent* ScreenBodyGrid() override;
    void ScreenSelectBodyFirstColumn() override;
    void ScreenShowKeyInStatus() override { ShowKeyInStatus(); }
    bool ScreenHeadPageActive() const override;
    bool ScreenBodyGridVisible() const override;

private:
    // The head's confirm field: by ConfirmFieldName when one is named (the head's fields are made anew
    // when it reopens), else ConfirmField while it is still one of the head's.
    TField* CurrentConfirmField();
    // The local void and undo-void: the status, the audit stamp (FLAG) and the body rows, then one apply.
    bool ChangeVoidState(uint8_t Action);
    // One transaction server object: Member (DoIt2 books, DoCheck only checks), its answer in Result [0..2].
    bool InvokeTransactionServer(const std::string& Member, OleVariant& Params, const OleVariant& Target,
                                 OleVariant& Result);
    void CopyHeadToBodyRows();
    void CopyHeadToEveryBodyRow();
    void SendLookupToSelf(unsigned Message);
    void SetBodyKeyOptions(bool Insert, bool Delete);
};
