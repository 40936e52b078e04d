// TfrmDouble: the header/body document screen. The head stays on the single-table screen's pages, its
// body rows in the grid gdBody1 below them; head and body are edited together and saved in one apply
// of the head, whose packet carries the nested body rows. Confirmation, copying, the workflow and the
// body's user-defined columns and colours come with their own units: their operations are hooks here
// and their commands stay disabled. Leans on TfrmSingle and TdmDouble.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/classes/StringList.h"
#include "screens/SingleCF.h"

class TImage;

class TdmDouble;
class TExtPageControl;
class TFDBGrid;
class TPanel;
class TPopupMenu;

// "RPAD(" + Expr + "," + Width + ",' ')".
void RpadExpr(const std::string& Expr, int Width, std::string& Result);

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
    // Confirmation, copying and the workflow come with their own units.
    virtual void LoadSignRules() {}
    virtual void LoadSignRulesWeb() {}
    virtual void ShowApprovalWeb() {}
    virtual void CopyDocument() {}
    virtual bool ChangeConfirmState(uint8_t /*Action*/, bool /*AskDate*/) { return false; }
    virtual void AfterReadCopySource() {}
    virtual void AfterCopyHead() {}
    virtual void AfterCopyBodyRow() {}
    virtual void AfterConfirmSucceeded(uint8_t /*Action*/, const OleVariant& /*Params*/, const OleVariant& /*Result*/) {}
    virtual void AfterConfirmFailed(uint8_t /*Action*/, const OleVariant& /*Params*/, const OleVariant& /*Result*/) {}
    virtual bool RunConfirmTransaction(const OleVariant& /*Params*/, OleVariant& /*Result*/, bool /*AskDate*/) { return false; }
    virtual bool CallTransactionServer(const OleVariant& /*Params*/, OleVariant& /*Result*/, bool /*AskDate*/) { return false; }
    virtual void GetTransactionTarget(OleVariant& /*Target*/) {}
    virtual bool CheckConfirmDate(const std::string& /*Date*/) { return true; }
    virtual bool BuildConfirmParams(uint8_t /*Action*/, bool /*AskDate*/, OleVariant& /*Params*/, OleVariant& /*Target*/) {
        return false;
    }
    virtual bool NeedsSendInfoDialog() { return false; }
    virtual bool CanSendToWorkflow(uint8_t /*Action*/) { return false; }
    virtual bool SendToWorkflow(uint8_t /*Mode*/, uint8_t /*Action*/, uint8_t /*Kind*/) { return false; }
    virtual void UpdateWorkflowActions() {}
    virtual void ShowConfirmStamp() {}
    virtual void AfterSave() {}
    virtual bool BuildPrintParams(OleVariant& Target, OleVariant& Data);
    virtual void RequeryByHeadKey();
    virtual bool IsAfterClosingDate();
    virtual bool IsDocumentLocked();
    virtual bool CheckBodyNotEmpty();
    // Dynamic.
    virtual void ShowKeyInStatus();
    virtual void PlaceConfirmStamp();

    // ---- overrides ----
    void pgHeadChange(TObject* Sender) override;
    void InitSettings() override;
    void ConnectData() override;
    void SetupScreen() override;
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
    // The commands of the units that come later: nothing until they exist.
    void miConfirmClick(TObject*) {}
    void miUnConfirmClick(TObject*) {}
    void miInvalidClick(TObject*) {}
    void btnAttachClick(TObject*) { ShowAttachments(); }
    void btnOrvantoClick(TObject*) {}

    // ---- IDataModuleScreen ----
    TComponent* ScreenBodyGrid() override;
    void ScreenSelectBodyFirstColumn() override;
    void ScreenShowKeyInStatus() override { ShowKeyInStatus(); }
    bool ScreenHeadPageActive() const override;
    bool ScreenBodyGridVisible() const override;

private:
    void SendLookupToSelf(unsigned Message);
    void SetBodyKeyOptions(bool Insert, bool Delete);
};
