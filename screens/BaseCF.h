// TfrmBase: the record-editing screen. It edits one record of the data module's head (cdsMain) at a
// time: the edit state (browse, modify, add) and the commands between the states, the tool bar, menu and
// status bar that show it, rights per screen, per record owner and per field set, the user's layout
// document, saved grid views, required fields, quick search and document fields. Leans on TfrmRadical,
// the data modules (TdmBase through IDataModuleScreen) and core (TBrokers, TMT_Doc).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datamodules/KnlBase.h"
#include "screens/RadicalCF.h"

class TMT_Doc;
class TdmBase;
class TFDBGrid;
class TImageList;
class TMainMenu;
class TMenuItem;
class TStatusBar;
class TToolBar;
class TToolButton;

// TEditState: written only by SetEditState; the data modules read it.
enum TEditState : uint8_t { esBrowse = 0, esModify = 1, esAdd = 2 };

// Enables a menu item or a control; anything else is left alone.
void SetEnabledOf(TComponent* c, bool enabled);

// ---- rules, without a window ------------------------------------------------------------------------

// The status text of ShowEditState's mode (1 browse, 2 modify, 3 add): Chinese for the user-interface
// code pages 936 and 950, English for any other; "" for another mode.
std::string EditStateText(uint8_t Mode, const std::string& UICodePage);

// What the enabling of the commands depends on.
struct TEnablingInput {
    bool Editing = false;           // cdsMain in edit or insert
    bool HasData = false;           // cdsMain not both at its beginning and its end
    TOperationFlags Flags = 0;      // the host's operations
    bool CanAdd = false, CanQuery = false, CanModify = false, CanDelete = false, CanPrint = false;
    bool QueryDialog = false;       // a query dialog exists
    bool HasDocumentFields = false; // DocumentFields is not empty
};
struct TCommandEnabling {
    bool Add = false, Query = false, Modify = false, Delete = false, Print = false;
    bool Navigate = false;          // first, prior, next, last
    bool Exit = false;
    bool ViewDocument = false;      // visible and enabled
    bool operator==(const TCommandEnabling&) const = default;
};
TCommandEnabling CommandEnabling(const TEnablingInput& In);

// "EX_POWER": entries separated by ";", each a component name, "=" and a flag ("Y" enables, anything
// else disables); blank names are skipped. At most MaxExtraPowerEntries entries are read.
inline constexpr int MaxExtraPowerEntries = 1000;
std::vector<std::pair<std::string, bool>> ExtraPowerEntries(const std::string& ExPower);

// The record-level flags (modify, delete, confirm, unconfirm, print, void) of one record by its owner:
// the user's own record (creator empty or the user), a record of the user's group (the group quoted in
// single or double quotes in GroupList), or another user's.
struct TRecordRights {
    bool Modify = false, Delete = false, Confirm = false, Unconfirm = false, Print = false, Void = false;
    bool operator==(const TRecordRights&) const = default;
};
TRecordRights RecordRightsFor(const TRightSet& Rights, const std::string& Creator, const std::string& Group,
                              const std::string& User, const std::string& GroupList);

// A comma list with each item trimmed, blank items and later duplicates (exact comparison) dropped.
void MergeUniqueList(const std::string& List, std::string& Result);
// A field list "ds:f1,f2;ds2:f3" rebuilt: each data set once (names compared ignoring case; the later
// writing of a name wins and its entry moves to the end, holding the earlier fields first), fields once,
// blanks removed, entries without a name or fields dropped, no trailing ";".
std::string RebuildFieldList(const std::string& List);

// Whether the desktop may open a checked-out document: a regular file that lies inside Folder (after
// every link is resolved), carries no execute permission and is no type the desktop would run rather
// than show. Resolved receives the full path when it may.
bool IsViewableDocument(const std::string& Folder, const std::string& FileName, std::string& Resolved);

// ---- outside components, each behind a small interface --------------------------------------------------

// The query-by-example dialog as the record screen reads it; its own unit builds the dialog.
class IQueryDialog {
public:
    virtual ~IQueryDialog() = default;
    virtual std::string GetWhere() const = 0;
    virtual std::string OrderByText() const = 0;
};

// The grid search dialog (case-insensitive, forward, from the cursor, fields sorted by name, whole words
// off, no messages of its own); its own unit builds it.
class IGridSearchDialog {
public:
    virtual ~IGridSearchDialog() = default;
    virtual void Execute(TwwDBGrid* Grid) = 0;
};

// The document store: checks a document out for reading by its two identifiers into a folder and names
// the local copy.
class IDocumentStore {
public:
    virtual ~IDocumentStore() = default;
    // True and the local file name when the store checked the document out.
    virtual bool CheckOutForReading(const std::string& User, const OleVariant& Id1, const OleVariant& Id2,
                                    const std::string& Folder, std::string& FileName) = 0;
};
// The store's automation object "DocvoC.DocvoClass1", created for each check-out; a store that cannot
// be created raises to the caller.
std::unique_ptr<IDocumentStore> CreateAutomationDocumentStore();

// Installs the desktop's opener (QDesktopServices) as the shell's "open" verb unless one is there.
void InstallDesktopOpener();

// ---- the screen ----------------------------------------------------------------------------------------

class TfrmBase : public TfrmRadical {
public:
    explicit TfrmBase(TComponent* owner);
    ~TfrmBase() override;
    std::string ClassName() const override { return "TfrmBase"; }

    // ---- parts of the definition ----
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* MenuItem1 = nullptr;     // "资料(&D)"
    TMenuItem* miAdd = nullptr;
    TMenuItem* miQuery = nullptr;
    TMenuItem* miEdit = nullptr;
    TMenuItem* miDelete = nullptr;
    TMenuItem* miViewItem = nullptr;
    TMenuItem* miFirst = nullptr;
    TMenuItem* miPrior = nullptr;
    TMenuItem* miNext = nullptr;
    TMenuItem* miLast = nullptr;
    TMenuItem* NG = nullptr;
    TMenuItem* MenuItem11 = nullptr;    // "功能(&F)"
    TMenuItem* miToolBar = nullptr;
    TMenuItem* miManager = nullptr;
    TMenuItem* mnSearch = nullptr;
    TMenuItem* MenuItem16 = nullptr;    // "退出(&X)"
    TMenuItem* miExit = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TToolButton* btnAdd = nullptr;
    TToolButton* btnQuery = nullptr;
    TToolButton* btnEdit = nullptr;
    TToolButton* btnDelete = nullptr;
    TToolButton* btnFirst = nullptr;
    TToolButton* btnPrior = nullptr;
    TToolButton* btnNext = nullptr;
    TToolButton* btnLast = nullptr;
    TToolButton* ToolButton6 = nullptr;
    TToolButton* btnPrint = nullptr;
    TToolButton* btnReFresh = nullptr;
    TStatusBar* Status = nullptr;
    TImageList* ImageList1 = nullptr;

    // ---- fields, in the system's order ----
    std::string RequiredFields;
    std::string FieldSetB;
    std::string FieldSetA;
    std::string FieldListC;
    std::string FieldListD;
    TEditState EditState = esBrowse;
    bool OneRecordMode = false;
    std::string DocumentFields;
    bool DocViewItemMode = true;
    bool SaveFailed = false;
    std::unique_ptr<TMT_Doc> LayoutDoc;
    bool IsFocusPageOne = true;
    bool IsKeepOnAdd = true;
    std::string LastCondition;
    std::string LastOrderBy;
    // Until the query dialog exists (it comes with the single-table screen) the query command is disabled.
    IQueryDialog* QBEForm = nullptr;
    bool CanAdd = false, CanQuery = false, CanModify = false, CanDelete = false, CanConfirm = false,
         CanUnconfirm = false, CanPrint = false, FieldSetAVisible = false, FieldSetAReadOnly = false,
         FieldSetBVisible = false, FieldSetBReadOnly = false, CanSendWorkflow = false, SpareRight = false,
         CanVoid = false;
    bool Preview = false;
    // The grid search dialog comes with its own unit; until then the search command is disabled.
    IGridSearchDialog* SearchDialog = nullptr;

    // ---- virtual operations introduced here, in slot order ----
    virtual bool Add(bool Reset);
    virtual bool Modify();
    virtual bool Delete(bool Confirm);
    virtual bool Query() { return true; }
    virtual bool Print() { return true; }
    // Posts and applies the pending edits; on success leaves the edit state and answers true, on failure
    // shows the error and keeps the record in edit; SaveFailed := not the result.
    virtual bool Save() = 0;
    virtual bool Cancel(bool Confirm);
    virtual bool Exit();
    virtual bool ViewDocument();
    virtual void ApplyRights();
    virtual void RefreshQuery();
    virtual bool KeepEditsOnSaveError() { return false; }
    virtual bool CheckRequired(TDataSet* DataSet);
    virtual void ShowEditState(uint8_t Mode);
    virtual void RecordScrolled(TDataSet* DataSet);
    virtual void SaveGridViews();
    virtual void LoadGridViews();
    virtual void ColorKeyAndRequiredFields() {}
    virtual void TransformCondition(const std::string& Condition, std::string& Result) { Result = Condition; }
    // The head's colour data (cdsMainColor) reopened with the head's condition and order; False when
    // anything raised, with no message (the colour data is optional).
    virtual bool OpenColorData(const std::string& Condition, const std::string& OrderBy);
    // The colour data of the current head record only (by its key fields), after a save in the add state;
    // the condition becomes LastCondition.
    virtual bool RefreshColorData();
    virtual void AfterColorDataOpen() {}
    // Bound by index in the system.
    virtual void QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy);

    // ---- overrides of the root ----
    void HandleF2Key(WORD& Key, TWinControl* Control) override;
    void HandleF3Key(WORD& Key, TWinControl* Control) override;
    void HandleF4Key(WORD& Key, TWinControl* Control) override;
    void HandleF11Key(WORD& Key, TWinControl* Control) override;
    void AfterShow() override;
    void SetupScreen() override;
    void ConnectData() override;
    void InitSettings() override;
    void ApplyUserLayout() override;
    void UpdateControls() override;
    void GetHelpTopic(const std::string& Prefix, std::string& Topic) override;

    // ---- operations ----
    void SetEditState(TEditState State);
    void ApplyFieldRight(const std::string& List, const std::string& Mode);
    bool GetUserSettingBool(const std::string& Section, const std::string& Key, bool Default);
    TMT_Doc* GetLayoutDoc();
    void ApplyGridLayout(TFDBGrid* Grid);
    bool CheckRequiredFields(TDataSet* DataSet, const std::string& List);
    void SetRequiredFields(const std::string& List);
    void AddRequiredFields(const std::string& List) { SetRequiredFields(RequiredFields + ";" + List); }
    void PickDocumentForField(TWinControl* Control, const std::string& List, bool Force);
    void PickDocument(TWinControl* Control) { PickDocumentForField(Control, DocumentFields, false); }
    void QualifyFieldName(const std::string& Table, const std::string& Field, std::string& Result) const;
    // The folder documents are checked out into for viewing: the profile folder's "Documents".
    std::string DocumentCheckoutFolder() const;
    // The document store ViewDocument uses; the automation store unless one was set.
    void SetDocumentStore(std::unique_ptr<IDocumentStore> Store) { documentStore_ = std::move(Store); }
    void SetQueryDialog(IQueryDialog* Dialog);
    void SetSearchDialog(IGridSearchDialog* Dialog);
    // The dialogs' unit installs how the search component is made (owned by the screen, made in
    // FormCreate); nullptr takes it away again.
    using TSearchDialogFactory = IGridSearchDialog* (*)(TfrmBase& Screen);
    static void SetSearchDialogFactory(TSearchDialogFactory Factory);
    // The data module as a TdmBase, nullptr without one.
    TdmBase* BaseModule() const;
    // Status bar panel Index (0 to 4); nothing for a panel the bar lacks.
    void SetStatusPanel(int Index, const std::string& Text);

    // ---- handlers bound by the definitions ----
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormKeyPress(TObject* Sender, TKeyChar& Key);
    void miAddClick(TObject* Sender);
    void miQueryClick(TObject* Sender);
    void miEditClick(TObject* Sender);
    void miDeleteClick(TObject* Sender);
    void miViewItemClick(TObject* Sender);
    void miFirstClick(TObject* Sender);
    void miPriorClick(TObject* Sender);
    void miNextClick(TObject* Sender);
    void miLastClick(TObject* Sender);
    void NGClick(TObject* Sender);
    void MenuItem11Click(TObject* Sender);
    void miToolBarClick(TObject* Sender);
    void miManagerClick(TObject* Sender);
    void mnSearchClick(TObject* Sender);
    void miExitClick(TObject* Sender);
    void DateFieldDBComboDlgExit(TObject* Sender);
    // The search dialog's events: its field choice, and the checks before and after a search.
    void qwSearchDialog1SelectField(TObject* Sender, const std::string& FieldName);
    void qwSearchDialog1BeforeSearch(TObject* Sender, const std::string& SearchText, bool& CanSearch);
    void qwSearchDialog1AfterSearch(TObject* Sender, const std::string& SearchText, bool Found);
    // The search window is shown: the toolbar's font, its caption and captions by the display mode, the
    // grid's selected column preselected in its field list (cbbFields).
    void qwSearchDialog1InitDialog(TObject* Sender, TCustomForm* Dialog);

    // ---- IDataModuleScreen ----
    int ScreenEditState() const override { return EditState; }
    bool ScreenCheckRequired(TDataSet* DataSet) override { return CheckRequired(DataSet); }
    void ScreenRecordScrolled(TDataSet* DataSet) override { RecordScrolled(DataSet); }
    TMT_Doc* ScreenLayoutDocument() override;
    void ScreenStatusText(const std::string& Text) override { SetStatusPanel(1, Text); }
    void ScreenStatusPanel(int Index, const std::string& Text) override { SetStatusPanel(Index, Text); }
    void ScreenBusyCursor(bool On) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    // What a command step may change: the edit state, whether the head was browsing, and its last query.
    struct TCommandSnapshot {
        TEditState State = esBrowse;
        bool WasBrowsing = true;
        std::string Condition, OrderBy;
        unsigned Requeries = 0;
    };
    TCommandSnapshot SnapshotForCommand() const;
    // After a step raised: the data set leaves the edit or insert the step began, the edit state returns,
    // the head is reopened with its earlier query when the step had reopened it, the controls follow.
    void RestoreAfterFailure(const TCommandSnapshot& Saved) noexcept;
    // Runs one step of a command; when it raises, the screen is put back as it was and the exception goes on.
    template <class F>
    auto RunCommand(F&& Step) -> decltype(Step()) {
        const TCommandSnapshot saved = SnapshotForCommand();
        try {
            return Step();
        } catch (...) {
            RestoreAfterFailure(saved);
            throw;
        }
    }

private:
    // Leaves the read-only lookup: the key cleared and the silent abort.
    void RefuseLookupOnReadOnly(WORD& Key, TWinControl* Control);
    void DiscardEdits();
    // Counts the reopenings of cdsMain by QueryDataSet, so a failed step knows it changed the head.
    unsigned headRequeries_ = 0;
    // The head's last condition and order, for putting a failed command back; kept also where
    // LastCondition and LastOrderBy are not.
    std::string headCondition_, headOrderBy_;
    int busyDepth_ = 0;
    std::unique_ptr<IDocumentStore> documentStore_;
};
