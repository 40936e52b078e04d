// The single-table screen: pages and their rights, the save, the commands refined for pages, open
// modes and the host's condition, the browse grid (selection column, title sort, key colours), the
// batch menu, the options hand-over and the saved query schemes.
#include "screens/SingleCF.h"

#include <algorithm>
#include <atomic>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "datamodules/KnlBase.h"
#include "datamodules/SingleCD.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/wwdbcomb.h"

#include <QWidget>

namespace {

constexpr TColor kRequiredColor = 0xAFFFFF;   // RGB(255, 255, 175)
constexpr TColor kKeyColor = 0xC8C800;        // RGB(0, 200, 200)
// Pages searched for their last control; the rights cover pages 0 to 14.
constexpr int kMaxInputPages = 16;
constexpr int kMaxRightsPage = 14;
// Saved schemes listed in the query button's menu.
constexpr int kMaxSavedSchemes = 500;

bool IsEditing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

std::string TextProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && IsStringKind(p->Kind()) ? GetStrProp(object, name) : std::string();
}

TObject* ObjectProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && p->getObject ? p->getObject(object) : nullptr;
}

void SetEnabledOf(TComponent* c, bool enabled) {
    if (auto* item = dynamic_cast<TMenuItem*>(c))
        item->SetEnabled(enabled);
    else if (auto* control = dynamic_cast<TControl*>(c))
        control->SetEnabled(enabled);
}

bool IsNumericField(const TField* f) {
    switch (f->DataType()) {
        case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftFloat:
        case TFieldType::ftCurrency: case TFieldType::ftLargeint:
            return true;
        default:
            return false;
    }
}

// The field a control edits: the selected column of a grid, else its data binding.
TField* FieldOfControl(TWinControl* control) {
    if (auto* grid = dynamic_cast<TwwDBGrid*>(control)) return grid->SelectedField();
    auto* source = dynamic_cast<TDataSource*>(ObjectProperty(control, "DataSource"));
    TDataSet* ds = source ? source->DataSet() : nullptr;
    return ds && ds->Active() ? ds->FindField(TextProperty(control, "DataField")) : nullptr;
}

}  // namespace

int SingleResultCode(uint8_t OpenMode) { return OpenMode == 7 || OpenMode == 8 ? 1 : 2; }

bool PageRefusedByRights(const TRightSet& Rights, int Index) {
    return Index >= 1 && Index <= kMaxRightsPage && Rights.Contains(15 + Index);
}

TfrmSingle::TfrmSingle(TComponent* owner) : TfrmBase(owner) { RegisterExtPageClasses(); }

TfrmSingle::~TfrmSingle() { BeforeDestruction(); }

TdmSingle* TfrmSingle::SingleModule() const { return dynamic_cast<TdmSingle*>(DataModule); }

TTabSheet* TfrmSingle::BrowsePage() const {
    return pgHead && pgHead->PageCount() > 0 ? pgHead->Pages(pgHead->PageCount() - 1) : nullptr;
}

bool TfrmSingle::OnBrowsePage() const { return pgHead && pgHead->ActivePage() && pgHead->ActivePage() == BrowsePage(); }

int TfrmSingle::InputPageCount() const {
    if (!pgHead) return 0;
    int n = pgHead->PageCount();
    // Trailing browse and user-defined pages are not input pages.
    while (n > 0 && (SameText(pgHead->Pages(n - 1)->Name(), "TbsBrowse") || SameText(pgHead->Pages(n - 1)->Name(), "TbsUDF")))
        --n;
    return std::min(n, kMaxInputPages);
}

void TfrmSingle::FocusIfPossible(TWinControl* Control) {
    try {
        if (Control && Control->CanFocus()) Control->SetFocus();
    } catch (const std::exception&) {
        // Focus is a courtesy.
    }
}

bool TfrmSingle::IsKeyField(const std::string& FieldName) const {
    TdmBase* dm = BaseModule();
    if (!dm) return false;
    for (const std::string& k : KeyNames(dm->KeyFields))
        if (SameText(k, FieldName)) return true;
    return false;
}

// ---- creation, open sequence ------------------------------------------------------------------------------

void TfrmSingle::FormCreate(TObject* Sender) {
    int n = ImageList1 ? ImageList1->Count() : 0;
    if (ImageList1 && imgSingle)
        for (int i = 0; i < imgSingle->Count(); ++i) {
            TBitmap bmp;
            imgSingle->GetBitmap(i, bmp);
            ImageList1->Add(bmp);
        }
    if (ToolBar1) {
        const int left = ToolButton6 ? ToolButton6->Left() + ToolButton6->Width() : 0;
        ColorQueryButton = new TToolButton(this);
        ColorQueryButton->SetName("ColorQueryButton");
        ColorQueryButton->SetStyle(tbsDropDown);
        ColorQueryButton->SetDropdownMenu(pmColorCondition);
        ColorQueryButton->SetImageIndex(n + 1);
        ColorQueryButton->SetLeft(left);
        ColorQueryButton->SetParent(ToolBar1);
        ColorQueryButton->SetEnabled(true);
        ColorQueryButton->SetVisible(true);
        CalculatorButton = new TToolButton(this);
        CalculatorButton->SetName("CalculatorButton");
        CalculatorButton->SetImageIndex(n);
        CalculatorButton->SetLeft(left + ColorQueryButton->Width());
        CalculatorButton->SetParent(ToolBar1);
        CalculatorButton->SetEnabled(true);
        CalculatorButton->SetVisible(true);
        CalculatorButton->OnClick = TNotifyEvent(this, &TfrmSingle::CalculatorButtonClick);
        ArrangeToolBar(ToolBar1);
    }
    TfrmBase::FormCreate(Sender);
}

void TfrmSingle::InitSettings() {
    TfrmBase::InitSettings();
    AttachmentsEnabled = false;
    HeadSortEnabled = true;
    // The head grid selects several rows; option 14 of its set is off (the selection column, select-all
    // and batch printing do not depend on it).
    if (gdHead) gdHead->SetOptions((gdHead->Options() | dgMultiSelect) & ~(1u << 14));
}

void TfrmSingle::ConnectData() {
    TfrmBase::ConnectData();
    if (pgHead && pgHead->PageCount() > 0) pgHead->SetActivePageIndex(0);
    PageEndControls.Clear();
    LastInputControl = nullptr;
    for (int p = 0; pgHead && p < InputPageCount(); ++p) {
        TTabSheet* page = pgHead->Pages(p);
        TWinControl* last = nullptr;
        for (int i = 0; i < page->ControlCount(); ++i) {
            auto* c = dynamic_cast<TWinControl*>(page->Controls(i));
            if (c && c->Visible() && c->Enabled() && (!last || c->TabOrder() > last->TabOrder())) last = c;
        }
        if (last) {
            PageEndControls.Add(last->Name());
            LastInputControl = last;
        }
    }
    TdmBase* dm = BaseModule();
    if (dm && gdHead && !gdHead->DataSource()) gdHead->SetDataSource(dm->dsMain);
    if (DataModule) SetupUDFControls();
}

void TfrmSingle::SetupScreen() {
    TfrmBase::SetupScreen();
    TdmSingle* dm = SingleModule();
    if (!dm) return;
    AddComboRequiredFields();
    if (!QBEForm) {
        if (ISingleQueryDialog* dialog = CreateQueryDialog()) SetQueryDialog(dialog);
    }
    if (ISingleQueryDialog* q = QueryDialog())
        q->SetupHead(dm->cdsMain, dm->MainTable, dm->KeyFields, dm->MainSelectColumns, SqlType == 0 ? 0 : 1);
    if (tbsUDF) tbsUDF->SetTabVisible(false);
    dm->ApplyCurrencyDigits();
    ColorManage = GetUserSettingBool("InputSettings003", "IsColorManage", false);
    FastInputEnabled = GetUserSettingBool("InputSettings004", "FastInputEnabled", true);
}

void TfrmSingle::AddComboRequiredFields() {
    std::string sys, ui;
    GetSysCodePage(sys);
    GetUICodePage(ui);
    TdmBase* dm = BaseModule();
    if (!dm || (sys == "936" && ui == "936")) return;
    const std::string already = FieldsOfDataSet(RequiredFields, "cdsMain");
    std::string fields;
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* combo = dynamic_cast<TwwDBCustomComboBox*>(Components(i));
        if (!combo || !combo->Enabled() || !combo->Visible() || combo->ReadOnly()) continue;
        if (Pos("cboUDF", combo->Name()) > 0) continue;
        if (ObjectProperty(combo, "DataSource") != dm->dsMain) continue;
        TField* f = dm->cdsMain->FindField(TextProperty(combo, "DataField"));
        if (!f || f->ReadOnly()) continue;
        bool listed = false;
        for (int k = 1, n = already.empty() ? 0 : GetTokenCount(already, ","); k <= n; ++k)
            if (SameText(Trim(GetToken(already, ",", k)), f->FieldName())) listed = true;
        if (!listed) fields += (fields.empty() ? "" : ",") + f->FieldName();
    }
    if (!fields.empty()) AddRequiredFields("cdsMain:" + fields);
}

void TfrmSingle::AfterShow() {
    TfrmBase::AfterShow();
    TdmSingle* dm = SingleModule();
    const std::string hostText = HostText;
    if (dm && !HostText.empty() && OpenMode() != 11) {
        HostQueryRan = true;
        try {
            QueryDataSet(dm->cdsMain, HostText, "");
        } catch (const std::exception& e) {
            WriteAlertLog("Class BaseCF-476", e.what(), "D");
            throw;
        }
    }
    if (ISingleQueryDialog* q = QueryDialog(); q && dm) {
        q->SetupHead(dm->cdsMain, dm->MainTable, dm->KeyFields, dm->MainSelectColumns, SqlType == 0 ? 0 : 1);
        SetupQBE();
    }
    HostText.clear();
    switch (OpenMode()) {
        case 1: Add(true); break;
        case 3: Modify(); break;
        case 5: Preview = false; Print(); break;
        case 7: OpenForAdd(ModeValue); break;
        case 8: OpenForModify(ModeValue); break;
        default: break;
    }
    if (OpenMode() != 10) QueryUDFValue();
    if (OpenMode() == 11) {
        // The import screen closes after the show whether or not the import went through.
        try {
            ImportData(hostText);
        } catch (...) {
            CloseAfterImport = true;
            throw;
        }
        CloseAfterImport = true;
    }
}

void TfrmSingle::OpenForAdd(const OleVariant& Params) {
    OneRecordMode = true;
    if (TdmSingle* dm = SingleModule()) dm->DefaultValues = Params;
    Add(true);
}

void TfrmSingle::OpenForModify(const OleVariant& Params) {
    OneRecordMode = true;
    if (TdmSingle* dm = SingleModule()) dm->DefaultValues = Params;
    Modify();
}

void TfrmSingle::FormShow(TObject* Sender) {
    HostQueryRan = false;
    if (ColorQueryButton) ColorQueryButton->SetVisible(false);   // colour management comes with its unit
    ArrangeToolBar(ToolBar1);
    try {
        TfrmRadical::FormShow(Sender);
        FillSavedConditionMenu();
        if (HostQueryRan)
            if (TdmSingle* dm = SingleModule()) dm->RefreshColors();
        if (ColorQueryButton) ColorQueryButton->SetHint(ConvertText("颜色筛选", DisplayConvertMode()));
        if (CalculatorButton) CalculatorButton->SetHint(ConvertText("计算器", DisplayConvertMode()));
    } catch (...) {
        if (CloseAfterImport) PostClose();
        throw;
    }
    if (CloseAfterImport) PostClose();
}

void TfrmSingle::FormClose(TObject* Sender, TCloseAction& Action) {
    TfrmBase::FormClose(Sender, Action);
    Action = caFree;
    SetResultCode(SingleResultCode(OpenMode()));
}

void TfrmSingle::FormDestroy(TObject* Sender) {
    TfrmRadical::FormDestroy(Sender);
    PageEndControls.Clear();
    AttachmentKeys.Clear();
}

void TfrmSingle::FormResize(TObject* Sender) {
    TfrmRadical::FormResize(Sender);
    if (Status && Status->Panels()->Count() > 1) Status->Panels()->Items(1)->SetWidth(std::max(0, Width() - 290));
}

// ---- pages ------------------------------------------------------------------------------------------------

void TfrmSingle::pgHeadChanging(TObject*, bool&) { PreviousPage = pgHead ? pgHead->ActivePage() : nullptr; }

void TfrmSingle::pgHeadChange(TObject*) {
    if (!DataModule || !pgHead) return;
    const bool editing = EditState == esModify || EditState == esAdd;
    const bool refused = (editing && IsFocusPageOne && OnBrowsePage()) ||
                         PageRefusedByRights(Rights, pgHead->ActivePageIndex());
    if (refused && PreviousPage) pgHead->SetActivePage(PreviousPage);
}

void TfrmSingle::EnablePagesByRights(bool Editing) {
    if (!pgHead) return;
    const int count = pgHead->PageCount();
    for (int k = 0; k <= kMaxRightsPage && count >= k + 2; ++k) pgHead->Pages(k)->SetEnabled(Rights.Contains(k) && Editing);
    if (count > 0) pgHead->Pages(count - 1)->SetEnabled(!Editing);
    if (pnlHead) pnlHead->SetEnabled(Rights.Contains(0) && Editing);
}

void TfrmSingle::ShowEditState(uint8_t Mode) {
    const bool editing = Mode != 1;
    if (pgHead) {
        auto buttons = [&](TWinControl* parent) {
            for (int i = 0; parent && i < parent->ControlCount(); ++i)
                if (dynamic_cast<TBitBtn*>(parent->Controls(i)) || dynamic_cast<TSpeedButton*>(parent->Controls(i)))
                    parent->Controls(i)->SetEnabled(editing);
        };
        for (int p = 0; p + 1 < pgHead->PageCount(); ++p) buttons(pgHead->Pages(p));
        buttons(pnlHead);
    }
    if (TdmBase* dm = BaseModule()) {
        for (int i = 0; i < ComponentCount(); ++i) {
            auto* c = dynamic_cast<TControl*>(Components(i));
            if (!c || dynamic_cast<TwwDBGrid*>(c) || ObjectProperty(c, "DataSource") != dm->dsMain) continue;
            if (IsKeyField(TextProperty(c, "DataField"))) c->SetEnabled(Mode != 2);
        }
    }
    EnablePagesByRights(editing);
    TfrmBase::ShowEditState(Mode);
}

// ---- enabling ---------------------------------------------------------------------------------------------

void TfrmSingle::UpdateControls() {
    TfrmBase::UpdateControls();
    TdmBase* dm = BaseModule();
    if (!dm) return;
    TDataSet* cds = dm->cdsMain;
    const bool hasRecords = cds->Active() && !cds->IsEmpty();
    const bool editing = EditState == esModify || EditState == esAdd;
    if (btnPrint)
        btnPrint->SetEnabled(btnPrint->Enabled() && !PrintProgram.empty() && EditState == esBrowse && hasRecords &&
                             CanPrint && (FOperationFlags & 16u));
    const bool print = btnPrint && btnPrint->Enabled();
    for (TMenuItem* m : {miPrint, miPreview, miVoucherFormats})
        if (m) m->SetEnabled(print);
    for (TComponent* c : std::initializer_list<TComponent*>{btnOK, miOK, btnCancel, miCancel})
        if (c) SetEnabledOf(c, editing);
    const bool excel = hasRecords && !IsEditing(cds) && CanPrint;
    for (TMenuItem* m : {miTable2Excel, miTable2Excel2})
        if (m) m->SetEnabled(excel);
    // The dialogs whose units come later keep their commands off until they exist.
    if (miOptions) miOptions->SetEnabled(OptionsDialogAvailable());
    UpdateBatchMenu();
    if (TTabSheet* browse = BrowsePage()) browse->SetTabVisible(EditState == esBrowse);
    if (ColorQueryButton) ColorQueryButton->SetEnabled(btnQuery && btnQuery->Enabled() && btnQuery->Visible());
}

void TfrmSingle::UpdateBatchMenu() {
    const bool print = miDirectPrint && miDirectPrint->Enabled() && btnPrint && btnPrint->Enabled() && !PrintProgram.empty();
    if (miBBPrint) miBBPrint->SetEnabled(print);
    const bool select = EditState == esBrowse && print;
    if (miBBSelectAll) miBBSelectAll->SetEnabled(select);
    if (miBBUnSelectAll) miBBUnSelectAll->SetEnabled(select);
    if (TdmSingle* dm = SingleModule(); dm && dm->cdsMain->Active()) dm->SetMultiSelectVisible(select);
}

// ---- commands ---------------------------------------------------------------------------------------------

bool TfrmSingle::Add(bool Reset) {
    TdmSingle* dm = SingleModule();
    if (!dm) return false;
    // Without Reset the kept values of the last saved record go into the new one.
    if (Reset) dm->ClearKeptValues();
    AutoNumberValue.clear();
    if (pgHead && pgHead->PageCount() > 0) pgHead->SetActivePageIndex(0);
    const bool result = TfrmBase::Add(Reset);
    FocusIfPossible(FocusOnAdd);
    return result;
}

bool TfrmSingle::Modify() {
    if (!DataModule) return false;
    if (pgHead && pgHead->PageCount() > 0 && (IsFocusPageOne || OnBrowsePage())) pgHead->SetActivePageIndex(0);
    const bool result = TfrmBase::Modify();
    FocusIfPossible(FocusOnModify);
    return result;
}

bool TfrmSingle::Query() {
    ISingleQueryDialog* q = QueryDialog();
    if (!q || !DataModule) return false;
    const std::string sys151 = FBrokers->SysParam("SYS151");
    q->SetTopRow(StrToInt(sys151));   // not a number: the command raises before the dialog opens
    RunCondition([&](std::string& where, std::string& order) { return q->Execute(where, order); }, true);
    return true;
}

void TfrmSingle::RunCondition(const std::function<bool(std::string&, std::string&)>& GetCondition, bool Transform) {
    TdmSingle* dm = SingleModule();
    ISingleQueryDialog* q = QueryDialog();
    try {
        std::string where, order;
        if (GetCondition(where, order)) {
            TScreenCursorScope busy(crHourGlass);
            if (SqlType == 0) dm->AppServer.Invoke("SetTopRow", {OleVariant(q->GetTopRow())});
            if (Transform) {
                std::string transformed;
                TransformCondition(where, transformed);
                where = transformed;
            }
            QueryDataSet(dm->cdsMain, where, order);
            SetEditState(esBrowse);
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        MessageDlg(ConvertText(e.what(), DisplayConvertMode()), mtError, MsgButtons({mbOK}));
        if (FBrokers->ShowMessageByCode("W", "000001", {std::string()}) != mrOk) Abort();
    }
    if (TTabSheet* browse = BrowsePage()) pgHead->SetActivePage(browse);
    FocusIfPossible(gdHead);
}

bool TfrmSingle::Save() {
    TdmSingle* dm = SingleModule();
    if (!dm) return false;
    TwwClientDataSet* cds = dm->cdsMain;
    // What a failing step must give back: the edit state and the record in edit.
    const TEditState savedState = EditState;
    const bool wasEditing = IsEditing(cds);
    bool applied = false;
    bool result = false;
    try {
        if (EditState == esAdd && !dm->AutoKeyField.empty()) {
            TField* key = cds->FindField(dm->AutoKeyField);
            if (key && Trim(key->AsString()).empty() && IsEditing(cds)) {
                std::string number;
                GetAutoNumber(number);
                if (number != "unknown") {
                    AutoNumberValue = number;
                    key->SetAsString(number);
                }
            }
        }
        if (IsEditing(cds)) cds->Post();
        if (EditState == esAdd) dm->SyncBodyKeys();
        applied = dm->ApplyDataSet(cds);
        if (applied) {
            result = true;
            if (OneRecordMode) {
                SetEditState(esBrowse);
                SaveFailed = false;
                Close();
                return true;
            }
            if (EditState == esAdd && IsKeepOnAdd)
                Add(false);
            else
                SetEditState(esBrowse);
        } else {
            FBrokers->ShowMessageByCode("E", "000008", {});
            if (cds->Active() && !IsEditing(cds)) cds->Edit();
        }
    } catch (...) {
        SaveFailed = true;
        if (!applied) {
            try {
                if (wasEditing && cds->Active() && !IsEditing(cds)) cds->Edit();
            } catch (...) {
            }
            EditState = savedState;
            try {
                ShowEditState(static_cast<uint8_t>(EditState + 1));
            } catch (...) {
            }
        }
        throw;
    }
    SaveFailed = !result;
    return result;
}

bool TfrmSingle::Cancel(bool Confirm) {
    const bool result = TfrmBase::Cancel(Confirm);
    if (result) LastCondition = "1=1";
    if (TdmSingle* dm = SingleModule(); dm && dm->cdsMain->Active()) dm->RefreshColors();
    return result;
}

void TfrmSingle::QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) {
    TfrmBase::QueryDataSet(DataSet, Condition, OrderBy);
    TdmSingle* dm = SingleModule();
    if (!dm || DataSet != dm->cdsMain) return;
    if (!dm->cdsMain->IndexFieldNames().empty()) dm->DefaultIndexFields = dm->cdsMain->IndexFieldNames();
}

void TfrmSingle::GetAutoNumber(std::string& Number) {
    try {
        TdmBase* dm = BaseModule();
        TDataSet* cds = dm->cdsMain;
        std::string date;
        TField* f = dm->DocDateField.empty() ? nullptr : cds->FindField(dm->DocDateField);
        if (f && (f->DataType() == TFieldType::ftDate || f->DataType() == TFieldType::ftDateTime))
            date = FormatDateTime("yyyymmdd", f->AsDateTime());
        else if (f)
            date = DateToStrByKind(DateFormatKind, "", YMDToDate(f->AsString()));
        else
            date = DateToStrByKind(DateFormatKind, "", Date());
        FBrokers->QueryMaxSeq(*cds, dm->MainTable, dm->KeyFields, date, Number);
    } catch (const std::exception&) {
        Number = "unknown";
        FBrokers->ShowMessageByCode("E", "000033", {std::string()});
    }
}

bool TfrmSingle::CheckKeyFieldsFilled() {
    TdmBase* dm = BaseModule();
    return !dm || CheckRequiredFields(dm->cdsMain, "cdsMain:" + dm->KeyFields);
}

bool TfrmSingle::CheckRequired(TDataSet* DataSet) {
    TdmBase* dm = BaseModule();
    if (dm && DataSet == dm->cdsMain && IsEditing(DataSet) && !CheckKeyFieldsFilled()) return false;
    return TfrmBase::CheckRequired(DataSet);
}

void TfrmSingle::ColorKeyAndRequiredFields() {
    TdmBase* dm = BaseModule();
    if (!dm) return;
    const std::string required = FieldsOfDataSet(RequiredFields, "cdsMain");
    auto listed = [](const std::string& list, const std::string& name) {
        for (int i = 1, n = list.empty() ? 0 : GetTokenCount(list, ","); i <= n; ++i)
            if (SameText(Trim(GetToken(list, ",", i)), name)) return true;
        return false;
    };
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* c = dynamic_cast<TControl*>(Components(i));
        if (!c || dynamic_cast<TwwDBGrid*>(c) || ObjectProperty(c, "DataSource") != dm->dsMain) continue;
        const std::string field = TextProperty(c, "DataField");
        if (listed(required, field)) c->SetColor(kRequiredColor);
        if (IsKeyField(field)) c->SetColor(kKeyColor);
    }
    if (gdHead) gdHead->LayoutChanged();
}

// ---- keys ---------------------------------------------------------------------------------------------

void TfrmSingle::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    if (DataModule && pgHead && pgHead->PageCount() > 0) {
        const bool ctrl = (Shift & ssCtrl) != 0, shift = (Shift & ssShift) != 0;
        const bool editing = EditState != esBrowse;
        const int index = pgHead->ActivePageIndex(), last = pgHead->PageCount() - 1;
        if (Key == VK_RETURN && IsGridControl(ActiveControl()) && OnBrowsePage()) {
            pgHead->SetActivePageIndex(0);
            pgHeadChange(pgHead);
            Key = 0;
        } else if (ctrl && ((Key == VK_TAB && shift) || Key == VK_PRIOR)) {
            if (!editing || index != 0) {
                pgHead->SelectNextPage(false);
            } else {
                for (int p = last - 1; p >= 0; --p)
                    if (pgHead->Pages(p)->TabVisible()) {
                        pgHead->SetActivePageIndex(p);
                        break;
                    }
            }
            Key = 0;
        } else if (ctrl && ((Key == VK_TAB && !shift) || Key == VK_NEXT)) {
            if (!editing || index + 1 != last)
                pgHead->SelectNextPage(true);
            else
                pgHead->SetActivePageIndex(0);
            Key = 0;
        }
    }
    TfrmBase::FormKeyDown(Sender, Key, Shift);
}

void TfrmSingle::FormKeyPress(TObject* Sender, TKeyChar& Key) {
    TWinControl* active = ActiveControl();
    TdmBase* dm = BaseModule();
    if (active && dm) {
        if (Key == '+' || Key == '*' || Key == '/') {
            TField* f = FieldOfControl(active);
            if (f && IsNumericField(f)) {
                Key = 0;
                ShowCalculator(active);
                return;
            }
        }
        if (Key == '\r' && dm->cdsMain->State() != dsBrowse && !dynamic_cast<TMemo*>(active)) {
            if (active == LastInputControl) {
                Key = 0;
                Save();
                return;
            }
            if (PageEndControls.IndexOf(active->Name()) >= 0) {
                Key = 0;
                if (pgHead) pgHead->SelectNextPage(true);
                return;
            }
            // A radio button of a radio group: the group stands for the page's last control.
            TWinControl* group = active->Parent();
            if (dynamic_cast<TRadioButton*>(active) && group && Pos("RadioGroup", group->ClassName()) > 0) {
                Key = 0;
                if (PageEndControls.IndexOf(group->Name()) >= 0) {
                    if (pgHead) pgHead->SelectNextPage(true);
                } else {
                    Perform(WM_NEXTDLGCTL, 0, 0);
                }
                return;
            }
        }
    }
    TfrmRadical::FormKeyPress(Sender, Key);
}

void TfrmSingle::ShowCalculator(TWinControl* Control) {
    try {
        TField* field = Control ? FieldOfControl(Control) : nullptr;
        std::string start = field ? field->AsString() : TextProperty(Control, "Text");
        std::string answer;
        FBrokers->GetCalcValue(start, answer);
        if (answer.empty() || !Control || !Control->Enabled()) return;
        if (field) {
            if (field->ReadOnly() || TextProperty(Control, "ReadOnly") == "1") return;
            std::string value = answer;
            if (!field->DisplayText().empty() && field->DisplayText().back() == '%' && field->DisplayText() != field->AsString())
                value = FloatToStr(StrToFloat(answer) * 100);
            if (!IsEditing(field->DataSet())) field->DataSet()->Edit();
            SetFieldText(field, value);
        } else if (auto* edit = dynamic_cast<TCustomEdit*>(Control)) {
            edit->SetText(answer);
        }
    } catch (const std::exception&) {
        // The value stays as it was.
    }
}

// ---- browse grid ----------------------------------------------------------------------------------------

bool TfrmSingle::IsSelectionColumn() const {
    TField* f = gdHead ? gdHead->SelectedField() : nullptr;
    return f && SameText(f->FieldName(), "MultiSelected");
}

void TfrmSingle::ToggleCurrentSelection() {
    if (!gdHead) return;
    gdHead->ToggleSelectedRecord();
    UpdateControls();
}

void TfrmSingle::gdHeadColEnter(TObject*) {
    if (IsLoading() || IsDestroying() || !gdHead) return;
    gdHead->SetReadOnly(!IsSelectionColumn());
}

void TfrmSingle::gdHeadKeyDown(TObject*, WORD&, TShiftState Shift) {
    if (gdHead && (Shift & ssCtrl) && EditState == esBrowse && gdHead->Widget())
        gdHead->Widget()->setCursor(gdHead->Hint().empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TfrmSingle::gdHeadKeyPress(TObject*, TKeyChar& Key) {
    if (Key == ' ' && IsSelectionColumn()) {
        Key = 0;
        ToggleCurrentSelection();
    }
}

void TfrmSingle::gdHeadDblClick(TObject*) {
    if (IsSelectionColumn()) {
        TDataSet* ds = gdHead->DataSet();
        if (ds && ds->Active() && !ds->IsEmpty()) ToggleCurrentSelection();
    } else if (pgHead && pgHead->PageCount() > 0) {
        pgHead->SetActivePageIndex(0);
    }
}

void TfrmSingle::gdHeadTitleButtonClick(TObject*, const std::string& AFieldName) {
    TdmSingle* dm = SingleModule();
    if (!dm || SameText(AFieldName, "MultiSelected")) return;
    dm->SortByField(AFieldName);
}

void TfrmSingle::gdHeadCalcTitleImage(TObject*, TField* Field, TwwTitleImageAttributes& Attributes) {
    TdmSingle* dm = SingleModule();
    if (!dm || !Field || Field != dm->SortField.Get()) return;
    Attributes.ImageIndex = dm->IsAscendingOrder(dm->cdsMain) ? 0 : 1;
}

void TfrmSingle::gdHeadCalcTitleAttributes(TObject*, const std::string& FieldName, TFont*, TBrush* ABrush, TAlignment&) {
    if (ABrush && IsKeyField(FieldName)) ABrush->SetColor(kKeyColor);
}

std::vector<TBookmark> TfrmSingle::ScreenSelectedHeadRows() const {
    std::vector<TBookmark> rows;
    if (!gdHead) return rows;
    TwwSelectedList* s = gdHead->Selected();
    for (int i = 0; i < s->Count(); ++i) rows.push_back(s->Items(i));
    return rows;
}

// ---- menu handlers --------------------------------------------------------------------------------------

void TfrmSingle::miOKClick(TObject*) { Save(); }
void TfrmSingle::miCancelClick(TObject*) { Cancel(true); }

void TfrmSingle::miPrintClick(TObject*) {
    Preview = false;
    Print();
}

void TfrmSingle::miPreviewClick(TObject*) {
    Preview = true;
    try {
        Print();
    } catch (...) {
        Preview = false;
        throw;
    }
    Preview = false;
}

void TfrmSingle::P1Click(TObject*) { UpdateBatchMenu(); }

void TfrmSingle::miBBPrintClick(TObject*) {
    TdmBase* dm = BaseModule();
    if (!dm || !gdHead) return;
    TDataSet* cds = dm->cdsMain;
    const std::vector<TBookmark> rows = ScreenSelectedHeadRows();
    cds->DisableControls();
    try {
        for (const TBookmark& b : rows) {
            cds->GotoBookmark(b);
            Print();
        }
    } catch (...) {
        gdHead->Selected()->Clear();
        cds->EnableControls();
        throw;
    }
    gdHead->Selected()->Clear();
    cds->EnableControls();
    gdHead->Invalidate();
}

void TfrmSingle::miBBSelectAllClick(TObject*) {
    TdmBase* dm = BaseModule();
    if (!dm || !gdHead) return;
    if (TTabSheet* browse = BrowsePage()) pgHead->SetActivePage(browse);
    if (pgHead) pgHead->SetAlign(alClient);
    const bool saved = dm->FetchOnScroll;
    dm->FetchOnScroll = false;
    try {
        gdHead->SelectAll();
    } catch (...) {
        dm->FetchOnScroll = saved;
        throw;
    }
    dm->FetchOnScroll = saved;
}

void TfrmSingle::miBBUnSelectAllClick(TObject*) {
    if (gdHead) gdHead->UnselectAll();
}

void TfrmSingle::miCaclClick(TObject*) { ShowCalculator(ActiveControl()); }
void TfrmSingle::CalculatorButtonClick(TObject*) { ShowCalculator(ActiveControl()); }

namespace {

// Set once by the dialogs' unit when the program starts; read by every screen.
std::atomic<TfrmSingle::TOptionsDialogFactory> optionsDialogFactory{nullptr};

}  // namespace

void TfrmSingle::SetOptionsDialogFactory(TOptionsDialogFactory Factory) { optionsDialogFactory = Factory; }

std::unique_ptr<IOptionsDialog> TfrmSingle::CreateOptionsDialog() {
    TOptionsDialogFactory factory = optionsDialogFactory;
    return factory ? factory(*this) : nullptr;
}

bool TfrmSingle::OptionsDialogAvailable() const { return optionsDialogFactory != nullptr; }

void TfrmSingle::miOptionsClick(TObject*) {
    std::unique_ptr<IOptionsDialog> dialog = CreateOptionsDialog();
    TdmBase* dm = BaseModule();
    if (!dialog || !dm) return;
    TScreenOptions o{IsKeepOnAdd, IsFocusPageOne, ColorManage, dm->MoneyAutoZero, dm->MoneyThousands,
                     dm->QuantityAutoZero, dm->QuantityThousands};
    if (!dialog->Execute(o)) return;
    IsKeepOnAdd = o.KeepOnAdd;
    IsFocusPageOne = o.FocusPageOne;
    if (ColorManage && !o.ColorManage) {
        if (ColorQueryButton) ColorQueryButton->SetVisible(false);
        ColorManage = false;
        ArrangeToolBar(ToolBar1);
    }
    dm->MoneyAutoZero = o.MoneyAutoZero;
    dm->MoneyThousands = o.MoneyThousands;
    dm->QuantityAutoZero = o.QuantityAutoZero;
    dm->QuantityThousands = o.QuantityThousands;
    // Detached and attached again, the controls redraw with the new formats.
    for (int i = 0; i < dm->ComponentCount(); ++i)
        if (auto* source = dynamic_cast<TDataSource*>(dm->Components(i))) {
            TDataSet* ds = source->DataSet();
            source->SetDataSet(nullptr);
            source->SetDataSet(ds);
        }
}

// ---- saved query schemes --------------------------------------------------------------------------------

void TfrmSingle::FillSavedConditionMenu() {
    if (!mnCondition || !DataModule || !FBrokers) return;
    mnCondition->Items()->Clear();
    TClientDataSet* saved = DataModule->cdsSaveCondition;
    if (!saved) return;
    DataModule->AppServer.Invoke("LoadTable",
                                 {OleVariant::ArrayOf({OleVariant(FBrokers->UserID), OleVariant(ScreenProgramCode())})});
    saved->Close();
    saved->Open();
    saved->First();
    if (saved->IsEmpty()) {
        if (btnQuery) btnQuery->SetStyle(tbsButton);
        return;
    }
    if (btnQuery) {
        btnQuery->SetStyle(tbsDropDown);
        btnQuery->SetDropdownMenu(mnCondition);
    }
    for (int n = 0; !saved->Eof() && n < kMaxSavedSchemes; ++n, saved->Next()) {
        auto* item = new TMenuItem(this);
        item->SetName("mnu" + IntToStr(n));
        item->SetCaption(ConvertText(saved->FieldByName("NCONDITION")->AsString(), DataConvertMode()));
        item->OnClick = TNotifyEvent(this, &TfrmSingle::SavedConditionClick);
        mnCondition->Items()->Add(item);
    }
}

void TfrmSingle::SavedConditionClick(TObject* Sender) { RunSavedCondition(dynamic_cast<TMenuItem*>(Sender)); }

void TfrmSingle::RunSavedCondition(TMenuItem* Sender) {
    ISingleQueryDialog* q = QueryDialog();
    if (!Sender || !q || !DataModule) return;
    TClientDataSet* saved = DataModule->cdsSaveCondition;
    OleVariant name;
    RevertByDisplayMode(OleVariant(Sender->Caption()), name);
    if (!saved || !saved->Active() ||
        !saved->Locate("NCONDITION;CREATOR;PROGRAMME",
                       OleVariant::ArrayOf({name, OleVariant(FBrokers->UserID), OleVariant(ScreenProgramCode())})))
        return;
    q->LoadScheme(saved->FieldByName("ActivePage")->AsInteger(), saved->FieldByName("VCONDITION")->AsString());
    RunCondition(
        [&](std::string& where, std::string& order) {
            q->ApplyCondition(where, order);
            return true;
        },
        false);
}

QW_REGISTER_CLASS(TfrmSingle, TfrmBase) {
    c.Field("pnlHead", &TfrmSingle::pnlHead);
    c.Field("pgHead", &TfrmSingle::pgHead);
    c.Field("tbsHead1", &TfrmSingle::tbsHead1);
    c.Field("tbsUDF", &TfrmSingle::tbsUDF);
    c.Field("tbsBrowse", &TfrmSingle::tbsBrowse);
    c.Field("gdHead", &TfrmSingle::gdHead);
    c.Field("btnOK", &TfrmSingle::btnOK);
    c.Field("btnCancel", &TfrmSingle::btnCancel);
    c.Field("miOK", &TfrmSingle::miOK);
    c.Field("miCancel", &TfrmSingle::miCancel);
    c.Field("miPrint", &TfrmSingle::miPrint);
    c.Field("miDirectPrint", &TfrmSingle::miDirectPrint);
    c.Field("miPreview", &TfrmSingle::miPreview);
    c.Field("miPriewPrint", &TfrmSingle::miPriewPrint);
    c.Field("P1", &TfrmSingle::P1);
    c.Field("miBBPrint", &TfrmSingle::miBBPrint);
    c.Field("miBBSelectAll", &TfrmSingle::miBBSelectAll);
    c.Field("miBBUnSelectAll", &TfrmSingle::miBBUnSelectAll);
    c.Field("miTools", &TfrmSingle::miTools);
    c.Field("miCacl", &TfrmSingle::miCacl);
    c.Field("miOptions", &TfrmSingle::miOptions);
    c.Field("miExport", &TfrmSingle::miExport);
    c.Field("miTable2Excel", &TfrmSingle::miTable2Excel);
    c.Field("miTable2Excel2", &TfrmSingle::miTable2Excel2);
    c.Field("miVoucherFormats", &TfrmSingle::miVoucherFormats);
    c.Field("miVoucherFormatsPrint", &TfrmSingle::miVoucherFormatsPrint);
    c.Field("popPrint", &TfrmSingle::popPrint);
    c.Field("popOpenPickWin", &TfrmSingle::popOpenPickWin);
    c.Field("miOpenPickWin", &TfrmSingle::miOpenPickWin);
    c.Field("miOpenF3Window", &TfrmSingle::miOpenF3Window);
    c.Field("miOpenF4Window", &TfrmSingle::miOpenF4Window);
    c.Field("mnCondition", &TfrmSingle::mnCondition);
    c.Field("pmMultiSelect", &TfrmSingle::pmMultiSelect);
    c.Field("pmColorCondition", &TfrmSingle::pmColorCondition);
    c.Field("imgSingle", &TfrmSingle::imgSingle);
    c.Handler("FormCreate", &TfrmSingle::FormCreate);
    c.Handler("FormShow", &TfrmSingle::FormShow);
    c.Handler("FormClose", &TfrmSingle::FormClose);
    c.Handler("FormDestroy", &TfrmSingle::FormDestroy);
    c.Handler("FormResize", &TfrmSingle::FormResize);
    c.Handler("FormKeyDown", &TfrmSingle::FormKeyDown);
    c.Handler("FormKeyPress", &TfrmSingle::FormKeyPress);
    c.Handler("pgHeadChanging", &TfrmSingle::pgHeadChanging);
    c.Handler("pgHeadChange", &TfrmSingle::pgHeadChangeHandler);
    c.Handler("miOKClick", &TfrmSingle::miOKClick);
    c.Handler("miCancelClick", &TfrmSingle::miCancelClick);
    c.Handler("miPrintClick", &TfrmSingle::miPrintClick);
    c.Handler("miPreviewClick", &TfrmSingle::miPreviewClick);
    c.Handler("P1Click", &TfrmSingle::P1Click);
    c.Handler("miBBPrintClick", &TfrmSingle::miBBPrintClick);
    c.Handler("miBBSelectAllClick", &TfrmSingle::miBBSelectAllClick);
    c.Handler("miBBUnSelectAllClick", &TfrmSingle::miBBUnSelectAllClick);
    c.Handler("miCaclClick", &TfrmSingle::miCaclClick);
    c.Handler("miOptionsClick", &TfrmSingle::miOptionsClick);
    c.Handler("gdHeadColEnter", &TfrmSingle::gdHeadColEnter);
    c.Handler("gdHeadKeyDown", &TfrmSingle::gdHeadKeyDown);
    c.Handler("gdHeadKeyPress", &TfrmSingle::gdHeadKeyPress);
    c.Handler("gdHeadDblClick", &TfrmSingle::gdHeadDblClick);
    c.Handler("gdHeadTitleButtonClick", &TfrmSingle::gdHeadTitleButtonClick);
    c.Handler("gdHeadCalcTitleImage", &TfrmSingle::gdHeadCalcTitleImage);
    c.Handler("gdHeadCalcTitleAttributes", &TfrmSingle::gdHeadCalcTitleAttributes);
}
