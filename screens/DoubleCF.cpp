// The header/body screen: the layout of head and body, the keys that move into the body, the body
// lookups, the record commands refined for the body, the save of head and body in one apply, the
// re-query by the head's keys, printing and the status-bar keys.
#include "screens/DoubleCF.h"

#include <algorithm>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "core/Brokers.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/KnlBase.h"
#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace {

bool IsEditing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

bool IsNumericKey(const TField* f) {
    switch (f->DataType()) {
        case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftFloat:
        case TFieldType::ftBytes:
            return true;
        default:
            return false;
    }
}

void SetEnabledOf(TComponent* c, bool enabled) {
    if (auto* item = dynamic_cast<TMenuItem*>(c))
        item->SetEnabled(enabled);
    else if (auto* control = dynamic_cast<TControl*>(c))
        control->SetEnabled(enabled);
}

}  // namespace

void RpadExpr(const std::string& Expr, int Width, std::string& Result) {
    Result = "RPAD(" + Expr + "," + IntToStr(Width) + ",' ')";
}


TfrmDouble::TfrmDouble(TComponent* owner) : TfrmSingle(owner) {}

TfrmDouble::~TfrmDouble() { BeforeDestruction(); }

TdmDouble* TfrmDouble::DoubleModule() const { return dynamic_cast<TdmDouble*>(DataModule); }

// ---- creation, open sequence ------------------------------------------------------------------------------

void TfrmDouble::FormCreate(TObject* Sender) {
    AutoConfirmMode = 2;
    HeadPageHeight = 0;
    SignRuleFlags.Clear();
    SignRuleKeys.Clear();
    TfrmSingle::FormCreate(Sender);
    if (pgHead) HeadPageHeight = pgHead->Height();
    // The stamp images come with the confirmation unit.
    HeadUdfChanged = false;
    UdfProgramPrefix = "F01";
}

void TfrmDouble::FormDestroy(TObject* Sender) {
    TfrmSingle::FormDestroy(Sender);
    SignRuleFlags.Clear();
    SignRuleKeys.Clear();
}

void TfrmDouble::InitSettings() {
    TfrmSingle::InitSettings();
    AttachmentsEnabled = true;
    WorkflowFlag = "N";
    BodySortEnabled = true;
    BatchRunning = false;
    if (TdmSingle* dm = SingleModule(); dm && dm->cdsMain->Active()) dm->SetMultiSelectVisible(true);
}

void TfrmDouble::ConnectData() {
    TfrmSingle::ConnectData();
    TdmDouble* dm = DoubleModule();
    if (dm && gdBody1 && !gdBody1->DataSource()) gdBody1->SetDataSource(dm->dsBody1);
}

void TfrmDouble::SetupScreen() {
    TfrmSingle::SetupScreen();
    RefreshFromCurrentKey = true;
    CollectStatusKeyControls();
    PlaceConfirmStamp();
    LoadAttachmentKeys();
    if (btnAttach) btnAttach->SetImageIndex(HasAttachment() ? 17 : 16);
    if (btnOrvanto) {
        const bool sys060 = FBrokers->SysParam("SYS060") == "Y";
        if (sys060 && FBrokers->SysParam("SYS174") == "Y")
            btnOrvanto->SetVisible(!WorkflowStatusFieldName.empty());
        else
            btnOrvanto->SetVisible(!FBrokers->ProgramAttrs.WorkflowA.empty() && !FBrokers->ProgramAttrs.WorkflowB.empty() &&
                                   !WorkflowStatusFieldName.empty() && sys060);
    }
    LoadSignRules();
    EmptyBodyCheck = FBrokers->ProgramAttrs.Kind8;
}

// ---- layout of head and body --------------------------------------------------------------------------------

void TfrmDouble::pgHeadChange(TObject* Sender) {
    TfrmSingle::pgHeadChange(Sender);
    if (HeadPageHeight == 0 || !pgHead || !DataModule) return;
    TdmDouble* dm = DoubleModule();
    if (pgHead->ActivePage() == tbsBrowse) {
        if (sprBody) sprBody->SetVisible(false);
        if (pgBody) pgBody->SetVisible(false);
        pgHead->SetAlign(alClient);
        SetStatusPanel(2, ConvertText("单头笔数", DisplayConvertMode()));
        std::string counter = dm ? IntToStr(dm->ServerRecordCount) : "0";
        if (dm && dm->cdsMain->Active() && dm->cdsMain->RecNo() > 0)
            counter = IntToStr(dm->cdsMain->RecNo()) + "/" + counter;
        SetStatusPanel(3, ConvertText(counter, DisplayConvertMode()));
        return;
    }
    pgHead->SetAlign(alTop);
    pgHead->SetHeight(HeadPageHeight);
    if (sprBody) {
        sprBody->SetVisible(true);
        sprBody->SetTop(pgHead->Top() + pgHead->Height());
    }
    if (pgBody) pgBody->SetVisible(true);
    SetStatusPanel(2, ConvertText("单身笔数", DisplayConvertMode()));
    std::string counter = "0/0";
    TDataSet* body = dm ? dm->cdsBody1 : nullptr;
    if (body && body->Active() && body->RecNo() > 0 && body->RecordCount() > 0)
        counter = IntToStr(body->RecNo()) + "/" + IntToStr(body->RecordCount());
    SetStatusPanel(3, ConvertText(counter, DisplayConvertMode()));
}

void TfrmDouble::pgHeadResize(TObject*) {
    if (OpenMode() == 10 && pgHead && pgHead->ActivePage() != tbsBrowse) HeadPageHeight = pgHead->Height();
}

void TfrmDouble::pnlHeadResize(TObject*) { PlaceConfirmStamp(); }

void TfrmDouble::PlaceConfirmStamp() {
    if (!pnlHead || !ImgConfirm || !pnlHead->Visible()) return;
    if (ImgConfirm->Parent() != pnlHead) ImgConfirm->SetParent(pnlHead);
    ImgConfirm->SetBounds(pnlHead->Width() - ImgConfirm->Width() - 5, 5, ImgConfirm->Width(), ImgConfirm->Height());
}

void TfrmDouble::pgBodyEnter(TObject*) {}

void TfrmDouble::gdHeadDblClick(TObject* Sender) {
    TfrmSingle::gdHeadDblClick(Sender);
    pgHeadChange(pgHead);
}

void TfrmDouble::miBBSelectAllClick(TObject* Sender) {
    TfrmSingle::miBBSelectAllClick(Sender);
    if (pgHead && tbsBrowse) {
        pgHead->SetActivePage(tbsBrowse);
        pgHead->SetAlign(alClient);
    }
    if (pgBody) pgBody->SetVisible(false);
}

void TfrmDouble::ShowEditState(uint8_t Mode) {
    TfrmSingle::ShowEditState(Mode);
    if (gdBody1) gdBody1->SetReadOnly(Mode == 1);
    if (pnlFoot) {
        pnlFoot->SetEnabled(Mode != 1);
        for (int i = 0; i < pnlFoot->ControlCount(); ++i)
            if (dynamic_cast<TBitBtn*>(pnlFoot->Controls(i)) || dynamic_cast<TSpeedButton*>(pnlFoot->Controls(i)))
                pnlFoot->Controls(i)->SetEnabled(Mode != 1);
    }
}

void TfrmDouble::UpdateControls() {
    TfrmSingle::UpdateControls();
    if (!DataModule) return;
    if (IsDocumentLocked())
        for (TComponent* c : std::initializer_list<TComponent*>{btnEdit, miEdit, btnDelete, miDelete})
            if (c) SetEnabledOf(c, false);
    if (mnuCopy) {
        mnuCopy->SetVisible(false);
        mnuCopy->SetEnabled(btnFirst && btnFirst->Enabled());
    }
    ShowConfirmStamp();
    if (btnAttach) {
        btnAttach->SetEnabled(AttachmentsEnabled && ((miLast && miLast->Enabled()) || EditState == esModify));
        btnAttach->SetImageIndex(HasAttachment() ? 17 : 16);
    }
    const bool excel = miTable2Excel && miTable2Excel->Enabled();
    for (TMenuItem* m : {miBodyToExcel, miBodyToExcel2})
        if (m) m->SetEnabled(excel);
    // The commands of the units that come later.
    for (TComponent* c : std::initializer_list<TComponent*>{btnConfirm, btnUnConfirm, btnInvalid, miConfirm, miUnConfirm,
                                                             miInvalid, miBBConfirm, miBBCancelConfirm})
        if (c) SetEnabledOf(c, false);
    UpdateWorkflowActions();
}

// ---- small rules --------------------------------------------------------------------------------------------

bool TfrmDouble::IsAfterClosingDate() {
    TdmBase* dm = BaseModule();
    if (!ClosingInForce || ClosingDate <= 0 || !dm) return true;
    TField* f = dm->DocDateField.empty() ? nullptr : dm->cdsMain->FindField(dm->DocDateField);
    if (!f) return true;
    TDateTime date = 0;
    if (!f->IsNull()) {
        if (f->DataType() == TFieldType::ftDate || f->DataType() == TFieldType::ftDateTime)
            date = f->AsDateTime();
        else
            date = YMDToDate(f->AsString());
    }
    return date > ClosingDate;
}

bool TfrmDouble::IsDocumentLocked() {
    if (!ConfirmField || ConfirmField->IsNull()) return false;
    const std::string t = ConfirmField->AsString();
    return t == "Y" || t == "U" || t == "V";
}

void TfrmDouble::CollectStatusKeyControls() {
    StatusKeyControls.fill(nullptr);
    StatusKeyBodyFields.fill(nullptr);
    TdmDouble* dm = DoubleModule();
    const std::vector<std::string> names = KeyNames(StatusKeyFields);
    if (names.size() > StatusKeyControls.size())
        throw Exception("StatusKeyFields names more than 5 fields: " + StatusKeyFields);
    for (size_t i = 0; i < names.size() && dm; ++i)
        StatusKeyBodyFields[i] = dm->cdsBody1->Active() ? dm->cdsBody1->FindField(names[i]) : nullptr;
}

void TfrmDouble::ShowKeyInStatus() {
    std::string text;
    for (size_t i = 0; i < StatusKeyControls.size(); ++i) {
        if (auto* edit = dynamic_cast<TCustomEdit*>(StatusKeyControls[i]))
            text += Trim(edit->Text()) + " ";
        else if (StatusKeyBodyFields[i])
            text += Trim(StatusKeyBodyFields[i]->AsString()) + " ";
    }
    if (!text.empty()) text.pop_back();
    SetStatusPanel(1, text);
}

bool TfrmDouble::CheckBodyNotEmpty() {
    TdmDouble* dm = DoubleModule();
    if (!pgBody || !gdBody1 || !pgBody->Visible() || !gdBody1->Visible() || pgBody->Height() <= 5) return true;
    if (!dm || DataSetHasRecords(dm->cdsBody1)) return true;
    const std::string text = "单身没有资料";
    if (EmptyBodyCheck == 2) {
        FBrokers->ShowMessageByCode("E", "000032", {text});
        return false;
    }
    if (EmptyBodyCheck == 1) return FBrokers->ShowMessageByCode("W", "100079", {text}, 936, false) == mrOk;
    return true;
}

// ---- the data modules' view ---------------------------------------------------------------------------------

TComponent* TfrmDouble::ScreenBodyGrid() { return gdBody1; }

void TfrmDouble::ScreenSelectBodyFirstColumn() {
    if (gdBody1) gdBody1->SetSelectedIndex(0);
}

bool TfrmDouble::ScreenHeadPageActive() const { return !pgHead || pgHead->ActivePage() == tbsBrowse; }

bool TfrmDouble::ScreenBodyGridVisible() const { return pgBody && pgBody->Visible(); }

// ---- keys ---------------------------------------------------------------------------------------------------

void TfrmDouble::EnterBody() {
    if (pgBody && pgBody->PageCount() > 0) pgBody->SetActivePageIndex(0);
    pgHeadChange(pgHead);
    try {
        if (gdBody1 && gdBody1->CanFocus()) gdBody1->SetFocus();
    } catch (const std::exception&) {
        // Focus is a courtesy.
    }
}

void TfrmDouble::FormKeyPress(TObject* Sender, TKeyChar& Key) {
    TWinControl* active = ActiveControl();
    if (Key == 13 && IsGridControl(active)) {
        Key = 0;
        return;
    }
    if (Key == 13 && EditState != esBrowse && active && !dynamic_cast<TMemo*>(active) && active == LastInputControl) {
        Key = 0;
        EnterBody();
        ScreenSelectBodyFirstColumn();
        return;
    }
    TfrmSingle::FormKeyPress(Sender, Key);
}

void TfrmDouble::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    if ((Key == VK_F2 || Key == VK_F3 || Key == VK_F4) && gdBody1 && gdBody1->ReadOnly() && ActiveControl() == gdBody1) {
        Key = 0;
        return;
    }
    if (Key == VK_DOWN && (Shift & ssCtrl)) {
        Key = 0;
        EnterBody();
        return;
    }
    TfrmSingle::FormKeyDown(Sender, Key, Shift);
}

void TfrmDouble::gdBody1KeyDown(TObject*, WORD& Key, TShiftState Shift) {
    TdmDouble* dm = DoubleModule();
    if (!dm || !gdBody1) return;
    if (Key == VK_DELETE && (Shift & ssCtrl) && (EditState == esAdd || EditState == esModify) && !gdBody1->ReadOnly() &&
        !dm->cdsBody1->ReadOnly() && DataSetHasRecords(dm->cdsBody1)) {
        if (FBrokers->ShowMessageByCode("C", "000005", {std::string()}) == mrOk) CascadeDelete(dm->cdsBody1, false, false);
        Key = 0;
    }
}

void TfrmDouble::gdBody1KeyUp(TObject*, WORD&, TShiftState) { LinkArmed = false; }

void TfrmDouble::gdBody1MouseUp(TObject*, TMouseButton, TShiftState, int, int) { LinkArmed = false; }

void TfrmDouble::SendLookupToSelf(unsigned Message) {
    auto* control = popOpenPickWin ? dynamic_cast<TWinControl*>(popOpenPickWin->PopupComponent) : nullptr;
    SendMessage(Handle(), Message, 0, control ? static_cast<LPARAM>(control->Handle()) : 0);
}

void TfrmDouble::miOpenPickWinClick(TObject*) { SendLookupToSelf(UM_F2KEY); }
void TfrmDouble::miOpenF3WindowClick(TObject*) { SendLookupToSelf(UM_F3KEY); }
void TfrmDouble::miOpenF4WindowClick(TObject*) { SendLookupToSelf(UM_F4KEY); }

void TfrmDouble::BodyCustomDlg(TObject* Sender) {
    FLookupMode = lmOpen;
    TdmBase* dm = BaseModule();
    if (dm && IsEditing(dm->cdsMain)) {
        WORD key = VK_F2;
        HandleF2Key(key, dynamic_cast<TWinControl*>(Sender));
    }
}

// ---- entering and leaving the body --------------------------------------------------------------------------

void TfrmDouble::gdBody1Enter(TObject*) {
    TdmDouble* dm = DoubleModule();
    if (!dm || !gdBody1 || gdBody1->ReadOnly() || (EditState != esAdd && EditState != esModify)) return;
    TDataSet* body = dm->cdsBody1;
    if (IsEditing(body)) return;
    const int recNo = body->Active() ? body->RecNo() : 0;
    if (IsEditing(dm->cdsMain)) dm->cdsMain->Post();
    dm->cdsMain->Edit();
    if (recNo > 0 && recNo <= body->RecordCount()) body->SetRecNo(recNo);
    if (body->Eof() && body->Bof()) body->Insert();
}

void TfrmDouble::gdBody1Exit(TObject*) {
    TdmDouble* dm = DoubleModule();
    if (dm && IsEditing(dm->cdsBody1)) dm->cdsBody1->Post();
}

// ---- commands -----------------------------------------------------------------------------------------------

void TfrmDouble::SetBodyKeyOptions(bool Insert, bool Delete) {
    if (!gdBody1) return;
    TwwDBGridKeyOptions o = gdBody1->KeyOptions() & ~(dgAllowInsert | dgAllowDelete);
    if (Insert) o |= dgAllowInsert;
    if (Delete) o |= dgAllowDelete;
    gdBody1->SetKeyOptions(o);
}

bool TfrmDouble::Add(bool Reset) {
    TdmDouble* dm = DoubleModule();
    if (!dm) return false;
    if (Reset) dm->ClearKeptValues();
    const bool result = TfrmSingle::Add(Reset);
    pgHeadChange(pgHead);
    if (!dm->cdsBody1->Active()) dm->cdsBody1->Open();
    if (result) {
        SetBodyKeyOptions(true, false);
        dm->PrepareBody();
        ApplyRights();
        if (pgHead) pgHead->SetHeight(HeadPageHeight);
        if (dm->cdsBody1->IndexName().empty()) dm->RestoreBodyIndex();
    }
    if (!dm->CloneBody()) throw Exception("Copy Body Clone Error!!");
    return result;
}

bool TfrmDouble::Modify() {
    TdmDouble* dm = DoubleModule();
    if (!dm) return false;
    if (!IsAfterClosingDate()) {
        FBrokers->ShowMessageByCode("E", "000009", {std::string()});
        Abort();
    }
    bool result = false;
    if (!IsDocumentLocked()) result = TfrmSingle::Modify();
    pgHeadChange(pgHead);
    if (result) {
        SetBodyKeyOptions(true, false);
        dm->PrepareBody();
        ApplyRights();
        if (dm->cdsBody1->IndexName().empty() && dm->cdsBody1->IndexFieldNames().empty()) dm->RestoreBodyIndex();
        if (!dm->CloneBody()) throw Exception("Copy Body Clone Error!!");
    }
    TDataSet* body = dm->cdsBody1;
    if (body->Active() && DataSetHasRecords(body)) {
        const int recNo = body->RecNo();
        body->DisableControls();
        try {
            body->First();
            if (recNo > 0) body->SetRecNo(recNo);
        } catch (...) {
            body->EnableControls();
            throw;
        }
        body->EnableControls();
    }
    return result;
}

bool TfrmDouble::Delete(bool Confirm) {
    if (!DataModule) return false;
    if (!IsAfterClosingDate()) {
        FBrokers->ShowMessageByCode("E", "000009", {std::string()});
        Abort();
    }
    // The inherited delete applies and treats an apply that returns errors as a failure (it tells
    // the user and puts the record back); a raise that escapes it is one too.
    bool result = false;
    try {
        result = TfrmSingle::Delete(Confirm);
        if (result) SetEditState(esBrowse);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        WriteAlertLog("DoubleCF-Delete", e.what(), "D");
        FBrokers->ShowMessageByCode("E", "000007", {});
        result = false;
    }
    ApplyRights();
    if (result && btnAttach) btnAttach->SetImageIndex(16);
    return result;
}

bool TfrmDouble::Query() {
    const bool result = TfrmSingle::Query();
    pgHeadChange(pgHead);
    TdmDouble* dm = DoubleModule();
    if (result && dm) {
        dm->cdsBody1->Close();
        dm->cdsBody1->Open();
        dm->cdsMain->First();
        dm->cdsMain->Next();
        dm->cdsMain->Prior();
        LoadAttachmentKeys();
        if (btnAttach) btnAttach->SetImageIndex(HasAttachment() ? 17 : 16);
    }
    return result;
}

void TfrmDouble::RunSavedCondition(TMenuItem* Sender) {
    TfrmSingle::RunSavedCondition(Sender);
    TdmDouble* dm = DoubleModule();
    if (!dm || !dm->cdsMain->Active()) return;
    dm->cdsBody1->Close();
    dm->cdsBody1->Open();
    dm->cdsMain->First();
    dm->cdsMain->Next();
    dm->cdsMain->Prior();
    LoadAttachmentKeys();
}

void TfrmDouble::QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) {
    TfrmSingle::QueryDataSet(DataSet, Condition, OrderBy);
    TdmDouble* dm = DoubleModule();
    if (!dm || DataSet != dm->cdsMain || !dm->cdsMain->Active()) return;
    TwwClientDataSet* body = dm->cdsBody1;
    if (!body->Active()) body->Open();
    if (body->IndexFieldNames().empty() && body->IndexName().empty()) {
        const std::vector<std::string> head = KeyNames(dm->KeyFields), keys = KeyNames(dm->BodyKeyFields);
        if (keys.size() > head.size()) {
            body->SetIndexFieldNames(keys[head.size()]);
            if (dm->BodyClone) dm->BodyClone->SetIndexFieldNames(keys[head.size()]);
        }
    }
    if (!body->IndexFieldNames().empty()) dm->BodyIndexFields = body->IndexFieldNames();
}

bool TfrmDouble::Save() {
    TdmDouble* dm = DoubleModule();
    if (!dm) return false;
    TwwClientDataSet* head = dm->cdsMain;
    TwwClientDataSet* body = dm->cdsBody1;
    bool result = false;
    // Whatever step raises or refuses, the save ends with OK available and the head back in edit, and
    // is marked as failed; only a save that went through leaves them to the state it reached.
    bool done = false;
    auto restore = [&]() noexcept {
        SaveFailed = !result;
        if (done) return;
        for (TComponent* c : std::initializer_list<TComponent*>{btnOK, miOK})
            if (c) SetEnabledOf(c, true);
        try {
            if (head->Active() && !IsEditing(head)) head->Edit();
        } catch (const std::exception& e) {
            WriteAlertLog("DoubleCF-876", e.what(), "D");
        }
    };
    try {
        if (IsEditing(body)) body->Post();
        if (IsEditing(head)) head->Post();
        if (dm->AutoKey) {
            TField* key = head->FindField(dm->AutoKeyField);
            NumberBeforeSave = key ? key->AsString() : std::string();
        }
        if (!CheckBodyNotEmpty()) {
            restore();
            done = true;
            return false;
        }
        dm->SaveKeyValues();
        if (!IsAfterClosingDate()) {
            FBrokers->ShowMessageByCode("E", "000009", {std::string()});
            restore();
            done = true;
            return false;
        }
        const TEditState stateBefore = EditState;
        bool applied = false;
        try {
            {
                TSavedDataSourceEvents saved;
                DisableDataSourceEvents(dm->dsMain, saved);
                try {
                    head->Edit();
                    if (IsEditing(head)) {
                        const TBookmark at = body->GetBookmark();
                        body->DisableControls();
                        try {
                            for (body->First(); !body->Eof(); body->Next()) {
                                body->Edit();
                                dm->CopyMappedHeadFields();
                                if (IsEditing(body)) body->Post();
                            }
                            if (body->BookmarkValid(at)) body->GotoBookmark(at);
                        } catch (...) {
                            body->EnableControls();
                            throw;
                        }
                        body->EnableControls();
                    }
                    if (EditState == esAdd) dm->SyncBodyKeys();
                    if (IsEditing(head)) head->Post();
                } catch (...) {
                    RestoreDataSourceEvents(dm->dsMain, saved);
                    throw;
                }
                RestoreDataSourceEvents(dm->dsMain, saved);
            }
            if (!dm->AppServer.IsEmpty()) dm->AppServer.Invoke("SetIsSeq", {OleVariant(dm->AutoKey)});
            for (TComponent* c : std::initializer_list<TComponent*>{btnOK, miOK})
                if (c) SetEnabledOf(c, false);
            applied = dm->ApplyDataSet(head);
            if (applied) {
                result = true;
                done = true;
                head->CancelUpdates();
                SetBodyKeyOptions(false, false);
                AfterSave();
                if (stateBefore == esAdd) {
                    if (!dm->AppServer.IsEmpty()) AutoNumberValue = dm->AppServer.Invoke("WhatIs", {OleVariant("SEQNO")}).AsString();
                    if (dm->AutoKey && AutoNumberValue != NumberBeforeSave) {
                        TField* key = head->FindField(dm->AutoKeyField);
                        FBrokers->ShowMessageByCode("I", "000006", {key ? key->DisplayLabel() : dm->AutoKeyField, AutoNumberValue});
                    }
                    if (CanSendToWorkflow(3)) {
                        if (WorkflowFlag == "Y" || WorkflowFlag == "C") SendToWorkflow(1, 3, 1);
                    } else if (AutoConfirmMode == 1 && CanConfirm) {
                        ChangeConfirmState(3, false);
                    }
                    if (PrintAfterAdd == 1) {
                        Preview = false;
                        Print();
                    }
                }
                if (OneRecordMode) {
                    SetEditState(esBrowse);
                    SaveFailed = false;
                    Close();
                    return true;
                }
                if (IsKeepOnAdd) {
                    RefreshFromCurrentKey = true;
                    if (stateBefore == esAdd)
                        Add(false);
                    else
                        SetEditState(esBrowse);
                } else {
                    if (stateBefore == esAdd && AutoConfirmMode == 1 && CanConfirm) {
                        TScreenCursorScope busy(crHourGlass);
                        RequeryByHeadKey();
                        RefreshFromCurrentKey = true;
                    } else {
                        RefreshFromCurrentKey = false;
                    }
                    SetEditState(esBrowse);
                    if (dm->AutoKey && AutoNumberValue != NumberBeforeSave && stateBefore != esModify) {
                        std::string condition;
                        for (const std::string& k : KeyNames(dm->KeyFields)) {
                            TField* f = head->FindField(k);
                            std::string value;
                            if (SameText(k, dm->AutoKeyField))
                                value = QuotedStr(AutoNumberValue);
                            else if (f && IsNumericKey(f))
                                value = f->AsString();
                            else
                                value = QuotedStr(f ? f->AsString() : std::string());
                            condition += (condition.empty() ? "" : " and ") + dm->MainTable + "." + k + "=" + value;
                        }
                        QueryDataSet(head, condition, "");
                    }
                }
                ApplyRights();
            } else {
                if (!KeepEditsOnSaveError()) FBrokers->ShowMessageByCode("E", "000008", {});
                restore();
                // Without kept edits OK stays off until the user changes something.
                if (!KeepEditsOnSaveError())
                    for (TComponent* c : std::initializer_list<TComponent*>{btnOK, miOK})
                        if (c) SetEnabledOf(c, false);
                done = true;
            }
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            WriteAlertLog("DoubleCF-876", std::string(" :") + e.what(), "D");
            throw;
        }
    } catch (...) {
        restore();
        throw;
    }
    SaveFailed = !result;
    return result;
}

bool TfrmDouble::Cancel(bool Confirm) {
    const bool result = TfrmSingle::Cancel(Confirm);
    if (OneRecordMode) {
        FResultValue = OleVariant::Unassigned();
        Close();
    }
    if (result) SetBodyKeyOptions(false, false);
    ApplyRights();
    return result;
}

bool TfrmDouble::CheckRequired(TDataSet* DataSet) {
    TdmDouble* dm = DoubleModule();
    if (dm && DataSet == dm->cdsBody1) {
        try {
            if (gdBody1 && gdBody1->CanFocus()) gdBody1->SetFocus();
        } catch (const std::exception&) {
        }
        const std::vector<std::string> head = KeyNames(dm->KeyFields), keys = KeyNames(dm->BodyKeyFields);
        std::string list;
        for (size_t i = head.size(); i < keys.size(); ++i) list += (list.empty() ? "" : ",") + keys[i];
        if (!list.empty() && !CheckRequiredFields(DataSet, "cdsBody1:" + list)) return false;
    }
    return TfrmSingle::CheckRequired(DataSet);
}

// ---- re-query -----------------------------------------------------------------------------------------------

void TfrmDouble::RequeryByHeadKey() {
    TdmBase* dm = BaseModule();
    if (!dm) return;
    const std::string table = DataModule->ProgramSetting("M11_TABLE");
    std::string condition;
    for (const std::string& k : KeyNames(dm->KeyFields)) {
        TField* f = dm->cdsMain->FindField(k);
        if (!f) continue;
        std::string name;
        QualifyFieldName(table, k, name);
        condition += name + "=" + (IsNumericKey(f) ? f->AsString() : QuotedStr(f->AsString())) + " and ";
    }
    if (condition.size() >= 5) condition.resize(condition.size() - 5);
    QueryDataSet(dm->cdsMain, condition, "");
}

void TfrmDouble::RefreshQuery() {
    TdmBase* dm = BaseModule();
    if (!dm) return;
    if (!RefreshFromCurrentKey) {
        RequeryByHeadKey();
        RefreshFromCurrentKey = true;
        return;
    }
    const std::string table = DataModule->ProgramSetting("M11_TABLE");
    std::vector<TField*> fields;
    std::vector<std::string> names;
    for (const std::string& k : KeyNames(dm->KeyFields))
        if (TField* f = dm->cdsMain->FindField(k)) {
            fields.push_back(f);
            names.push_back(k);
        }
    std::string condition, padded, expr;
    bool perField = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        std::string name;
        QualifyFieldName(table, names[i], name);
        const std::string op = last ? ">=" : "=";
        if (IsNumericKey(fields[i])) {
            condition += name + op + fields[i]->AsString() + " and ";
            perField = true;
        } else {
            padded += Format("%-*s", {fields[i]->Size(), fields[i]->AsString()});
            std::string part = name;
            if (SqlType == 1) RpadExpr(name, fields[i]->Size(), part);
            expr += part + (last ? "" : (SqlType == 1 ? "||" : "+"));
            condition += name + op + QuotedStr(fields[i]->AsString()) + " and ";
        }
    }
    if (!perField && !fields.empty()) condition = expr + ">=" + QuotedStr(padded) + " and ";
    const std::string where = QBEForm ? QBEForm->GetWhere() : std::string();
    if (!where.empty())
        condition += where;
    else if (condition.size() >= 5)
        condition.resize(condition.size() - 5);
    OleVariant reverted;
    RevertByDisplayMode(OleVariant(condition), reverted);
    QueryDataSet(dm->cdsMain, reverted.AsString(), QBEForm ? QBEForm->OrderByText() : std::string());
}

// ---- printing -----------------------------------------------------------------------------------------------

bool TfrmDouble::BuildPrintParams(OleVariant& Target, OleVariant& Data) {
    TdmSingle* dm = SingleModule();
    if (!dm) return false;
    Target = OleVariant::ArrayOf({OleVariant(FBrokers->UserID), OleVariant(FBrokers->CompanyID), OleVariant(PrintProgram),
                                  OleVariant(static_cast<int64_t>(Handle()))});
    std::vector<OleVariant> keys;
    const std::vector<std::string> names = KeyNames(dm->KeyFields);
    for (const std::string& k : names) {
        TField* f = dm->cdsMain->FindField(k);
        keys.emplace_back(f ? f->AsString() : std::string());
    }
    if (EditState == esAdd && dm->AutoKey && !keys.empty()) keys.back() = OleVariant(AutoNumberValue);
    Data = OleVariant::ArrayOf({OleVariant(false), OleVariant::ArrayOf(std::move(keys))});
    return true;
}

bool TfrmDouble::Print() {
    if (!TfrmSingle::Print()) return false;
    OleVariant target, data;
    if (!BuildPrintParams(target, data)) return false;
    if (Preview && data.IsArray()) data.PutElement({0}, OleVariant(true));
    FBrokers->NotifyWorkCenter(target, data);
    return true;
}

QW_REGISTER_CLASS(TfrmDouble, TfrmSingle) {
    c.Field("sprBody", &TfrmDouble::sprBody);
    c.Field("pnlFoot", &TfrmDouble::pnlFoot);
    c.Field("pgBody", &TfrmDouble::pgBody);
    c.Field("tbsBody1", &TfrmDouble::tbsBody1);
    c.Field("gdBody1", &TfrmDouble::gdBody1);
    c.Field("ImgConfirm", &TfrmDouble::ImgConfirm);
    c.Field("btnConfirm", &TfrmDouble::btnConfirm);
    c.Field("btnUnConfirm", &TfrmDouble::btnUnConfirm);
    c.Field("btnInvalid", &TfrmDouble::btnInvalid);
    c.Field("btnFlow", &TfrmDouble::btnFlow);
    c.Field("btnAttach", &TfrmDouble::btnAttach);
    c.Field("btnSepOrvanto", &TfrmDouble::btnSepOrvanto);
    c.Field("btnOrvanto", &TfrmDouble::btnOrvanto);
    c.Field("miConfirm", &TfrmDouble::miConfirm);
    c.Field("miUnConfirm", &TfrmDouble::miUnConfirm);
    c.Field("miInvalid", &TfrmDouble::miInvalid);
    c.Field("miBodyToExcel", &TfrmDouble::miBodyToExcel);
    c.Field("miBodyToExcel2", &TfrmDouble::miBodyToExcel2);
    c.Field("miBBConfirm", &TfrmDouble::miBBConfirm);
    c.Field("miBBCancelConfirm", &TfrmDouble::miBBCancelConfirm);
    c.Field("DropDownPopupMenu", &TfrmDouble::DropDownPopupMenu);
    c.Field("QWPager", &TfrmDouble::QWPager);
    c.Field("Attach", &TfrmDouble::Attach);
    c.Field("mnuCopy", &TfrmDouble::mnuCopy);
    c.Field("popOrvanto", &TfrmDouble::popOrvanto);
    c.Handler("FormCreate", &TfrmDouble::FormCreate);
    c.Handler("FormDestroy", &TfrmDouble::FormDestroy);
    c.Handler("FormKeyDown", &TfrmDouble::FormKeyDown);
    c.Handler("FormKeyPress", &TfrmDouble::FormKeyPress);
    c.Handler("pgHeadResize", &TfrmDouble::pgHeadResize);
    c.Handler("pnlHeadResize", &TfrmDouble::pnlHeadResize);
    c.Handler("pgBodyEnter", &TfrmDouble::pgBodyEnter);
    c.Handler("gdHeadDblClick", &TfrmDouble::gdHeadDblClick);
    c.Handler("miBBSelectAllClick", &TfrmDouble::miBBSelectAllClick);
    c.Handler("gdBody1Enter", &TfrmDouble::gdBody1Enter);
    c.Handler("gdBody1Exit", &TfrmDouble::gdBody1Exit);
    c.Handler("gdBody1KeyDown", &TfrmDouble::gdBody1KeyDown);
    c.Handler("gdBody1KeyUp", &TfrmDouble::gdBody1KeyUp);
    c.Handler("gdBody1MouseUp", &TfrmDouble::gdBody1MouseUp);
    c.Handler("btnReFreshClick", &TfrmDouble::btnReFreshClick);
    c.Handler("miOpenPickWinClick", &TfrmDouble::miOpenPickWinClick);
    c.Handler("miOpenF3WindowClick", &TfrmDouble::miOpenF3WindowClick);
    c.Handler("miOpenF4WindowClick", &TfrmDouble::miOpenF4WindowClick);
    c.Handler("BodyCustomDlg", &TfrmDouble::BodyCustomDlg);
    c.Handler("miConfirmClick", &TfrmDouble::miConfirmClick);
    c.Handler("miUnConfirmClick", &TfrmDouble::miUnConfirmClick);
    c.Handler("miInvalidClick", &TfrmDouble::miInvalidClick);
    c.Handler("btnAttachClick", &TfrmDouble::btnAttachClick);
    c.Handler("btnOrvantoClick", &TfrmDouble::btnOrvantoClick);
}
