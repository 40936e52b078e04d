// The single-table screen: pages and their rights, the save, the commands refined for pages, open
// modes and the host's condition, the browse grid (selection column, title sort, key colours), the
// batch menu, the options hand-over and the saved query schemes; print formats, exports, attachments,
// field links, the import and the look-ups for other modules.
#include "screens/SingleCF.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwkEdit.h"
#include "core/BuildVariant.h"
#include "core/ColorManager.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "core/LibXml.h"
#include "core/MT_Doc.h"
#include "core/UDFFields.h"
#include "core/UserDefINI.h"
#include "datamodules/KnlBase.h"
#include "datamodules/SingleCD.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/variant/Automation.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/wwdbcomb.h"
#include "screens/ToolImages.h"

#include <QWidget>

namespace {

// TColor keeps blue in the high byte, then green, then red, so the pairs read backwards: 0xAFFFFF
// is blue 175, green 255, red 255.
constexpr TColor kRequiredColor = 0xAFFFFF;   // RGB(255, 255, 175)
// ColorKeyAndRequiredFields sets this after the required colour, so a field that is both key and
// required ends up in the key colour. The browse grid's titles of key fields use it as well.
constexpr TColor kKeyColor = 0xC8C800;        // RGB(0, 200, 200)
// Pages searched for their last control; the rights cover pages 0 to 14.
constexpr int kMaxInputPages = 16;
// A page index k stands for two rights: k enables the page in EnablePagesByRights, and 15 + k
// turns the user away in PageRefusedByRights. With 14 as the top index the first group is 0 to 14
// and the second 16 to 29, so the two do not overlap.
constexpr int kMaxRightsPage = 14;
// The size the base form's definition gives, and the older single-table definition's own.
constexpr int kBaseFormWidth = 640, kBaseFormHeight = 480;
// RemoveOlderFormParts applies this size just to a form that still measures exactly 640 by 480. A
// definition with a size of its own is left alone.
constexpr int kOlderFormWidth = 503, kOlderFormHeight = 351;
// Saved schemes listed in the query button's menu.
constexpr int kMaxSavedSchemes = 500;

// Takes null as "not editing", so callers can pass a data set they have not tested.
bool IsEditing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

// "UDF07" for 7.
std::string UdfEditorName(int n) {
    // "%02d" sets a minimum width, not a maximum: 7 gives "UDF07" and 100 gives "UDF100". The
    // longest int has 11 characters, which with the prefix and the end mark makes 15, within the
    // 16 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, "UDF%02d", n);
    return buf;
}

// Looks the property up before reading it. A null object, a property the class does not have, or
// one that is not text all give an empty string, so callers can ask any component for "DataField"
// without knowing its class.
std::string TextProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && IsStringKind(p->Kind()) ? GetStrProp(object, name) : std::string();
}

// The object counterpart of TextProperty: null when the object, the property or its getter is
// missing. Comparing the result with dsMain therefore also sorts out components that have no data
// source at all.
TObject* ObjectProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && p->getObject ? p->getObject(object) : nullptr;
}

// Decides where "+", "*" and "/" open the calculator in FormKeyPress. Date and text fields fall to
// the default, so there these characters are typed as usual.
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
    // The grid is tested first because it shows many fields, and the one meant is that of its
    // selected column. For other controls the result is null when there is no data source, no data
    // set, a closed data set or an unknown field name, so callers have to test it.
    if (auto* grid = dynamic_cast<TwwDBGrid*>(control)) return grid->SelectedField();
    auto* source = dynamic_cast<TDataSource*>(ObjectProperty(control, "DataSource"));
    TDataSet* ds = source ? source->DataSet() : nullptr;
    return ds && ds->Active() ? ds->FindField(TextProperty(control, "DataField")) : nullptr;
}

}  // namespace

// Modes 7 and 8 are the ones AfterShow turns into OpenForAdd and OpenForModify, where the screen
// handles one record for its host. They close with 1, every other mode with 2.
int SingleResultCode(uint8_t OpenMode) { return OpenMode == 7 || OpenMode == 8 ? 1 : 2; }

// Holding the right refuses the page, the reverse of the enabling rights. Page 3, for instance, is
// refused when the set contains 18. Page 0 and pages above 14 are not refused here.
bool PageRefusedByRights(const TRightSet& Rights, int Index) {
    return Index >= 1 && Index <= kMaxRightsPage && Rights.Contains(15 + Index);
}

TfrmSingle::TfrmSingle(TComponent* owner) : TfrmBase(owner) { RegisterExtPageClasses(); }

// Called while this object is still a TfrmSingle. Once the base destructor runs, this class's
// members are gone and virtual calls no longer reach its overrides.
TfrmSingle::~TfrmSingle() { BeforeDestruction(); }

// Null both when no data module is set and when it is of another class. The methods that need
// sorting, kept values or the selection column go through here and test the result.
TdmSingle* TfrmSingle::SingleModule() const { return dynamic_cast<TdmSingle*>(DataModule); }

// Found by position, the last page, whatever its name is. The rights, the key handling and the tab
// visibility rest on the same rule, so a page added behind it would be treated as the browse page.
TTabSheet* TfrmSingle::BrowsePage() const {
    return pgHead && pgHead->PageCount() > 0 ? pgHead->Pages(pgHead->PageCount() - 1) : nullptr;
}

// The test for an active page has to stay: on a page control without pages both sides of the
// comparison would be null and count as equal.
bool TfrmSingle::OnBrowsePage() const { return pgHead && pgHead->ActivePage() && pgHead->ActivePage() == BrowsePage(); }

// Unlike BrowsePage this goes by name. It walks back from the end and stops at the first page with
// another name: tbsHead1, tbsUDF, tbsBrowse goes 3, 2, 1 and gives 1. A user-defined page standing
// between input pages is still counted.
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

// Compares whole names without regard to case, and splits KeyFields anew on each call. Without a
// data module no field is a key.
bool TfrmSingle::IsKeyField(const std::string& FieldName) const {
    TdmBase* dm = BaseModule();
    if (!dm) return false;
    for (const std::string& k : KeyNames(dm->KeyFields))
        if (SameText(k, FieldName)) return true;
    return false;
}

// ---- creation, open sequence ------------------------------------------------------------------------------

void TfrmSingle::FormCreate(TObject* Sender) {
    // The order matters here: parts this build lacks are deleted first, then the pictures are
    // filled, then the run-time buttons are made and sorted in, and the base's own create step
    // comes last and finds a finished toolbar. Builds without run-time buttons go straight to the
    // base.
    RemoveOlderFormParts();
    FillSortImages(SortMapList);
    if (!BuildFeatures().RunTimeToolButtons) {
        TfrmBase::FormCreate(Sender);
        return;
    }
    // The form's own pictures first, so that imgSingle's come behind them.
    FillToolImages(ImageList1);
    // Remembers how many pictures the list holds before imgSingle's are appended, which makes n
    // the index of the first appended one. With 20 pictures of its own, the calculator button
    // shows picture 20 and the colour button picture 21.
    int n = ImageList1 ? ImageList1->Count() : 0;
    FillSingleImages(imgSingle);
    if (ImageList1 && imgSingle)
        for (int i = 0; i < imgSingle->Count(); ++i) ImageList1->AddImage(imgSingle->Image(i));
    if (ToolBar1 && BuildFeatures().ColorManagement) {
        // The new buttons start at the right edge of ToolButton6, or at 0 on a form without it.
        const int left = ToolButton6 ? ToolButton6->Left() + ToolButton6->Width() : 0;
        ColorQueryButton = new TToolButton(this);
        ColorQueryButton->SetName("ColorQueryButton");
        ColorQueryButton->SetStyle(tbsDropDown);
        // The menu is still there at this point, because RemoveOlderFormParts deletes
        // pmColorCondition just in builds without colour management, and those do not enter this
        // branch.
        ColorQueryButton->SetDropdownMenu(pmColorCondition);
        ColorQueryButton->SetImageIndex(n + 1);
        ColorQueryButton->SetLeft(left);
        ColorQueryButton->SetParent(ToolBar1);
        ColorQueryButton->SetEnabled(true);
        ColorQueryButton->SetVisible(true);
        ColorQueryButton->OnClick = TNotifyEvent(this, &TfrmSingle::btnColorQueryClick);
    }
    if (ToolBar1 && BuildFeatures().Calculator) {
        const int left = ToolButton6 ? ToolButton6->Left() + ToolButton6->Width() : 0;
        CalculatorButton = new TToolButton(this);
        CalculatorButton->SetName("CalculatorButton");
        CalculatorButton->SetImageIndex(n);
        // Leaves room for the colour button when one was made. In a build without colour
        // management the calculator stands directly behind ToolButton6.
        CalculatorButton->SetLeft(left + (ColorQueryButton ? ColorQueryButton->Width() : 0));
        CalculatorButton->SetParent(ToolBar1);
        CalculatorButton->SetEnabled(true);
        CalculatorButton->SetVisible(true);
        CalculatorButton->OnClick = TNotifyEvent(this, &TfrmSingle::CalculatorButtonClick);
    }
    if (ToolBar1 && ToolButton6 && ToolButton6->Parent() == ToolBar1) {
        // The bar keeps its buttons in the order they came: those after the separator come again, behind
        // the run-time buttons.
        std::vector<TToolButton*> after;
        // Collected first and moved afterwards, since taking a button off the bar shifts the
        // indexes. From A, ToolButton6, B, C, Color, Calculator the list becomes B, C, and after
        // the move the bar reads A, ToolButton6, Color, Calculator, B, C.
        bool seen = false;
        for (int i = 0; i < ToolBar1->ButtonCount(); ++i) {
            TToolButton* b = ToolBar1->Buttons(i);
            if (b == ColorQueryButton || b == CalculatorButton) break;
            // Tested before seen is updated, so ToolButton6 itself is not collected and keeps its
            // place.
            if (seen) after.push_back(b);
            seen = seen || b == ToolButton6;
        }
        for (TToolButton* b : after) {
            // The button has to leave the bar before it is given back. Setting the parent it
            // already has would not put it at the end.
            b->SetParent(nullptr);
            b->SetParent(ToolBar1);
        }
    }
    if (ToolBar1) ArrangeToolBar(ToolBar1);
    TfrmBase::FormCreate(Sender);
}

void TfrmSingle::RemoveOlderFormParts() {
    const TBuildFeatures& f = BuildFeatures();
    // One definition serves both builds: what the older screen lacks goes before anything uses it.
    auto drop = [this](const std::string& name) { delete FindComponent(name); };
    // FindComponent gives null for a name the definition does not have, and deleting null does
    // nothing, so the lists may name parts that a particular screen lacks.
    if (!f.UdfCombos) {
        for (int n = 1; n <= 12; ++n) drop("cbo" + UdfEditorName(n));
        // What remains is edUDF01 to 06 and edUDF51 to 56. The second group is captioned with n -
        // 44, so 51 reads 7 and 56 reads 12, and the user sees an unbroken 1 to 12 although the
        // field names jump.
        for (int n : {7, 8, 9, 10, 11, 12, 57, 58, 59, 60, 61, 62}) drop("ed" + UdfEditorName(n));
        // The older definition's captions run 1 to 12 over edUDF01-06 and edUDF51-56.
        for (int n = 51; n <= 56; ++n)
            if (auto* editor = dynamic_cast<TQwDBEdit*>(FindComponent("ed" + UdfEditorName(n))))
                editor->SetCaption("自定义项" + IntToStr(n - 44));
        // The older definition's size, for every screen whose own definition keeps the base size.
        if (Width() == kBaseFormWidth && Height() == kBaseFormHeight) {
            SetWidth(kOlderFormWidth);
            SetHeight(kOlderFormHeight);
        }
    }
    if (!f.Calculator) drop("miCacl");
    if (!f.ColorManagement) drop("pmColorCondition");
}

void TfrmSingle::InitSettings() {
    // The base sets its values first, so the ones below win. With AttachmentsEnabled false,
    // ShowAttachments returns at once until a screen turns it on after this point.
    TfrmBase::InitSettings();
    AttachmentsEnabled = false;
    HeadSortEnabled = true;
    // The head grid selects several rows; option 14 of its set is off (the selection column, select-all
    // and batch printing do not depend on it).
    if (gdHead) gdHead->SetOptions((gdHead->Options() | dgMultiSelect) & ~(1u << 14));
}

void TfrmSingle::ConnectData() {
    TfrmBase::ConnectData();
    // Starts every screen on its first page, then works out where Enter leads: each input page's
    // last control goes into PageEndControls, and the last one found overall becomes
    // LastInputControl. FormKeyPress moves to the next page on the former and saves on the latter.
    if (pgHead && pgHead->PageCount() > 0) pgHead->SetActivePageIndex(0);
    PageEndControls.Clear();
    LastInputControl = nullptr;
    for (int p = 0; pgHead && p < InputPageCount(); ++p) {
        TTabSheet* page = pgHead->Pages(p);
        TWinControl* last = nullptr;
        for (int i = 0; i < page->ControlCount(); ++i) {
            auto* c = dynamic_cast<TWinControl*>(page->Controls(i));
            // Looks at the page's direct children as they stand now. A control hidden or disabled
            // later keeps its role. On equal tab orders the first one found stays. For a radio
            // group the group itself is recorded, not its buttons, which FormKeyPress allows for.
            if (c && c->Visible() && c->Enabled() && (!last || c->TabOrder() > last->TabOrder())) last = c;
        }
        if (last) {
            PageEndControls.Add(last->Name());
            // Overwritten page by page, so the last input page that has a usable control wins. Its
            // name is in PageEndControls too, which is why FormKeyPress has to test
            // LastInputControl first.
            LastInputControl = last;
        }
    }
    TdmBase* dm = BaseModule();
    // A data source that the form's definition already gave the grid is kept.
    if (dm && gdHead && !gdHead->DataSource()) gdHead->SetDataSource(dm->dsMain);
    if (DataModule) {
        // Dropped before the new ones load, so a failed load leaves the screen with no formulas
        // and not with those of an earlier connection.
        UdfFormulas.reset();
        try {
            if (BuildFeatures().UdfFormulas) UdfFormulas = LoadUDFAutoFormulas(ScreenProgramCode(), "Z01");
        } catch (const EAbort&) {
            // Caught ahead of the general handler, so that an abort goes on unwinding and is not
            // logged and swallowed as a failed load.
            throw;
        } catch (const std::exception& e) {
            // Formula fields are optional: the screen opens without them.
            WriteAlertLog("Class SingleCF-UDF", e.what(), "D");
        }
        // Runs whether or not the formulas could be loaded, because the editors need their binding
        // and labels in either case.
        SetupUDFControls();
    }
}

void TfrmSingle::SetupScreen() {
    TfrmBase::SetupScreen();
    TdmSingle* dm = SingleModule();
    if (!dm) return;
    // Added before the query dialog is made and before the screen shows, so that the later steps
    // which read RequiredFields already find the combo fields in it.
    AddComboRequiredFields();
    if (!QBEForm) {
        // A dialog that a derived screen has set earlier is kept. Without a registered factory
        // CreateQueryDialog gives null and Query then returns false.
        if (ISingleQueryDialog* dialog = CreateQueryDialog()) SetQueryDialog(dialog);
    }
    // The last argument folds SqlType to two cases: 0 stays 0 and every other value becomes 1.
    // AfterShow repeats this call once the head may have been queried.
    if (ISingleQueryDialog* q = QueryDialog())
        q->SetupHead(dm->cdsMain, dm->MainTable, dm->KeyFields, dm->MainSelectColumns, SqlType == 0 ? 0 : 1);
    if (tbsUDF) tbsUDF->SetTabVisible(false);
    dm->ApplyCurrencyDigits();
    if (BuildFeatures().ColorManagement) ColorManage = GetUserSettingBool("InputSettings003", "IsColorManage", false);
    if (BuildFeatures().FastInput) FastInputEnabled = GetUserSettingBool("InputSettings004", "FastInputEnabled", true);
}

void TfrmSingle::AddComboRequiredFields() {
    // The step is skipped when both code pages are 936. One of them being different is enough for
    // the combo fields to be added.
    std::string sys, ui;
    GetSysCodePage(sys);
    GetUICodePage(ui);
    TdmBase* dm = BaseModule();
    if (!dm || (sys == "936" && ui == "936")) return;
    // The list holds the required fields of cdsMain alone. Fields already in it are not added a
    // second time.
    const std::string already = FieldsOfDataSet(RequiredFields, "cdsMain");
    std::string fields;
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* combo = dynamic_cast<TwwDBCustomComboBox*>(Components(i));
        if (!combo || !combo->Enabled() || !combo->Visible() || combo->ReadOnly()) continue;
        if (BuildFeatures().UdfCombos && Pos("cboUDF", combo->Name()) > 0) continue;
        // Restricts the search to combos bound to the head. A combo of another data set would
        // otherwise put a name under "cdsMain:" that is not the head's.
        if (ObjectProperty(combo, "DataSource") != dm->dsMain) continue;
        TField* f = dm->cdsMain->FindField(TextProperty(combo, "DataField"));
        if (!f || f->ReadOnly()) continue;
        bool listed = false;
        // Tokens are counted from 1. The empty list is handled on its own so that the loop does
        // not run, instead of comparing against one empty name.
        for (int k = 1, n = already.empty() ? 0 : GetTokenCount(already, ","); k <= n; ++k)
            if (SameText(Trim(GetToken(already, ",", k)), f->FieldName())) listed = true;
        if (!listed) fields += (fields.empty() ? "" : ",") + f->FieldName();
    }
    // The names are collected and handed over in one text: two combos bound to A and B give
    // "cdsMain:A,B".
    if (!fields.empty()) AddRequiredFields("cdsMain:" + fields);
}

void TfrmSingle::AfterShow() {
    TfrmBase::AfterShow();
    TdmSingle* dm = SingleModule();
    // A copy, since HostText is cleared below before the import gets to use it.
    const std::string hostText = HostText;
    // Without the import there is no open mode 11: the host's text is always the first query.
    const bool importMode = BuildFeatures().XmlImport && OpenMode() == 11;
    if (dm && !HostText.empty() && !importMode) {
        // Set before the query, so that FormShow refreshes the colours once the base show is
        // through.
        if (BuildFeatures().ColorManagement) HostQueryRan = true;
        try {
            QueryDataSet(dm->cdsMain, HostText, "");
        } catch (const std::exception& e) {
            WriteAlertLog("Class BaseCF-476", e.what(), "D");
            // Logged and passed on: a host condition that fails ends the show and does not leave
            // the user with an unfiltered or empty screen.
            throw;
        }
    }
    if (ISingleQueryDialog* q = QueryDialog(); q && dm) {
        q->SetupHead(dm->cdsMain, dm->MainTable, dm->KeyFields, dm->MainSelectColumns, SqlType == 0 ? 0 : 1);
        SetupQBE();
    }
    // Cleared before the open mode runs its command, so that the text counts for this show alone.
    HostText.clear();
    // The numbers come from the host: 1 adds, 3 modifies, 5 prints, 7 and 8 add or modify one
    // record with the host's values. Mode 11 is handled further down, and mode 10 just leaves the
    // button hints unset.
    switch (OpenMode()) {
        case 1: Add(true); break;
        case 3: Modify(); break;
        case 5: Preview = false; Print(); break;
        case 7: OpenForAdd(ModeValue); break;
        case 8: OpenForModify(ModeValue); break;
        default: break;
    }
    if (OpenMode() != 10) SetUDFButtonHints();
    if (importMode) {
        // The import screen closes after the show whether or not the import went through.
        try {
            ImportData(hostText);
        } catch (...) {
            // The flag must be up before the exception leaves, because FormShow's handler reads it
            // to post the close of a failed import.
            CloseAfterImport = true;
            throw;
        }
        CloseAfterImport = true;
    }
}

void TfrmSingle::OpenForAdd(const OleVariant& Params) {
    // From here on a successful Save closes the screen instead of returning to browsing.
    OneRecordMode = true;
    // Handed to the module before Add, so that the values are in place when the new record is
    // made.
    if (TdmSingle* dm = SingleModule()) dm->DefaultValues = Params;
    Add(true);
}

void TfrmSingle::OpenForModify(const OleVariant& Params) {
    // Works like OpenForAdd: one record, the host's values in the module first, then the command,
    // and a successful Save closes the screen.
    OneRecordMode = true;
    if (TdmSingle* dm = SingleModule()) dm->DefaultValues = Params;
    Modify();
}

void TfrmSingle::FormShow(TObject* Sender) {
    // Cleared at the start of each show. AfterShow sets it when it has queried the host's text,
    // and it is read below after the base show.
    HostQueryRan = false;
    try {
        // Has to come before the button's visibility is decided: CreateColorComponents is what
        // creates the filter dialog, and ColorFilterForm would be null before it.
        if (ColorManage && !ColorComponents && BuildFeatures().ColorManagement) {
            // A malformed document raises here, into the show; a program without one has no rules.
            std::string xml;
            LoadColorXml(xml);
            if (!Trim(xml).empty()) CreateColorComponents(xml);
        }
        if (ColorQueryButton)
            ColorQueryButton->SetVisible(ColorManage && btnQuery && btnQuery->Visible() && ColorFilterForm());
        // Arranged again because the line above may have shown or hidden the colour button.
        if (BuildFeatures().RunTimeToolButtons) ArrangeToolBar(ToolBar1);
        TfrmRadical::FormShow(Sender);
        FillSavedConditionMenu();
        LoadLinkFields();
        // Comes after the base show, so that colours given to the controls during the show are
        // part of what is saved.
        if (ColorComponents && ColorComponents->Count() > 0) ColorComponents->SaveColors();
        // Refreshes the colours here for the host's first query, when the rules are loaded and the
        // show is done.
        if (HostQueryRan)
            if (TdmSingle* dm = SingleModule()) dm->RefreshColors();
        if (BuildFeatures().ButtonHints) {
            if (ColorQueryButton) ColorQueryButton->SetHint(ConvertText("颜色筛选", DisplayConvertMode()));
            if (CalculatorButton) CalculatorButton->SetHint(ConvertText("计算器", DisplayConvertMode()));
        }
    } catch (...) {
        // The close is posted and not carried out on the spot, since the form is still inside its
        // own show. A failed import closes the screen as well, and the caller still gets the
        // exception.
        if (CloseAfterImport) PostClose();
        throw;
    }
    if (CloseAfterImport) PostClose();
}

void TfrmSingle::FormClose(TObject* Sender, TCloseAction& Action) {
    TfrmBase::FormClose(Sender, Action);
    // Set after the base handler so that nothing there overrides it: the form frees itself on
    // closing. The result code is worked out from the open mode, not from whether anything was
    // saved.
    Action = caFree;
    SetResultCode(SingleResultCode(OpenMode()));
}

void TfrmSingle::FormDestroy(TObject* Sender) {
    TfrmRadical::FormDestroy(Sender);
    // The filter dialog goes before ColorComponents, because it was created with that object's
    // conditions.
    delete colorFilter_.Get();
    ColorComponents.reset();
    PageEndControls.Clear();
    AttachmentKeys.Clear();
}

void TfrmSingle::FormResize(TObject* Sender) {
    TfrmRadical::FormResize(Sender);
    // The second status panel takes the form's width less 290, and 0 on a form narrower than that:
    // 503 leaves 213, 250 leaves 0.
    if (Status && Status->Panels()->Count() > 1) Status->Panels()->Items(1)->SetWidth(std::max(0, Width() - 290));
}

// ---- pages ------------------------------------------------------------------------------------------------

void TfrmSingle::pgHeadChanging(TObject*, bool&) { PreviousPage = pgHead ? pgHead->ActivePage() : nullptr; }

void TfrmSingle::pgHeadChange(TObject*) {
    // Runs after the switch has happened, so a refusal means going back to the page pgHeadChanging
    // noted. Without a noted page the switch stands.
    if (!DataModule || !pgHead) return;
    const bool editing = EditState == esModify || EditState == esAdd;
    // Two grounds for refusal: the browse page while a record is edited and the first-page option
    // is on, and a page the rights shut out at any time.
    const bool refused = (editing && IsFocusPageOne && OnBrowsePage()) ||
                         PageRefusedByRights(Rights, pgHead->ActivePageIndex());
    if (refused && PreviousPage) pgHead->SetActivePage(PreviousPage);
}

void TfrmSingle::EnablePagesByRights(bool Editing) {
    if (!pgHead) return;
    const int count = pgHead->PageCount();
    // The count test keeps the last page out: with 3 pages k takes 0 and 1, since 3 >= 2 + 2
    // fails. The browse page follows the opposite rule in the next line and is enabled while
    // nothing is edited.
    for (int k = 0; k <= kMaxRightsPage && count >= k + 2; ++k) pgHead->Pages(k)->SetEnabled(Rights.Contains(k) && Editing);
    if (count > 0) pgHead->Pages(count - 1)->SetEnabled(!Editing);
    if (pnlHead) pnlHead->SetEnabled(Rights.Contains(0) && Editing);
}

void TfrmSingle::ShowEditState(uint8_t Mode) {
    // Mode is the edit state plus one, as Save passes it. 1 is browsing, and anything else counts
    // as editing here.
    const bool editing = Mode != 1;
    if (pgHead) {
        // Reaches direct children only, so buttons inside a nested panel are left as they are. A
        // null parent is accepted, which lets pnlHead be missing.
        auto buttons = [&](TWinControl* parent) {
            for (int i = 0; parent && i < parent->ControlCount(); ++i)
                if (dynamic_cast<TBitBtn*>(parent->Controls(i)) || dynamic_cast<TSpeedButton*>(parent->Controls(i)))
                    parent->Controls(i)->SetEnabled(editing);
        };
        // Stops short of the last page, so the buttons on the browse page do not follow the edit
        // state.
        for (int p = 0; p + 1 < pgHead->PageCount(); ++p) buttons(pgHead->Pages(p));
        buttons(pnlHead);
    }
    if (TdmBase* dm = BaseModule()) {
        for (int i = 0; i < ComponentCount(); ++i) {
            auto* c = dynamic_cast<TControl*>(Components(i));
            if (!c || dynamic_cast<TwwDBGrid*>(c) || ObjectProperty(c, "DataSource") != dm->dsMain) continue;
            // Mode 2 locks the controls bound to key fields, so that the key of an existing record
            // stays what it was. The other modes enable them again. Grids are skipped above, as
            // one grid shows key and other fields together.
            if (IsKeyField(TextProperty(c, "DataField"))) c->SetEnabled(Mode != 2);
        }
    }
    EnablePagesByRights(editing);
    TfrmBase::ShowEditState(Mode);
}

// ---- enabling ---------------------------------------------------------------------------------------------

void TfrmSingle::UpdateControls() {
    // The base decides first. What follows mostly narrows its result, as with btnPrint, whose
    // enabled state is read back and combined with this screen's conditions.
    TfrmBase::UpdateControls();
    TdmBase* dm = BaseModule();
    if (!dm) return;
    TDataSet* cds = dm->cdsMain;
    const bool hasRecords = cds->Active() && !cds->IsEmpty();
    const bool editing = EditState == esModify || EditState == esAdd;
    // Printing needs all of it: the base's consent, a print program, browsing, at least one
    // record, CanPrint, and bit 16 in the operation flags.
    if (btnPrint)
        btnPrint->SetEnabled(btnPrint->Enabled() && !PrintProgram.empty() && EditState == esBrowse && hasRecords &&
                             CanPrint && (FOperationFlags & 16u));
    // The button's state is the source for the menu items here and for UpdateBatchMenu, so it has
    // to be settled before either.
    const bool print = btnPrint && btnPrint->Enabled();
    for (TMenuItem* m : {miPrint, miPreview, miVoucherFormats})
        if (m) m->SetEnabled(print);
    for (TComponent* c : std::initializer_list<TComponent*>{btnOK, miOK, btnCancel, miCancel})
        if (c) SetEnabledOf(c, editing);
    // Needs no print program, unlike the print items: records, no open edit and CanPrint are
    // enough.
    const bool excel = hasRecords && !IsEditing(cds) && CanPrint;
    for (TMenuItem* m : {miTable2Excel, miTable2Excel2})
        if (m) m->SetEnabled(excel);
    // Without an installed options dialog its command stays off.
    if (miOptions) miOptions->SetEnabled(OptionsDialogAvailable());
    UpdateBatchMenu();
    if (TTabSheet* browse = BrowsePage()) browse->SetTabVisible(EditState == esBrowse);
    if (ColorQueryButton) ColorQueryButton->SetEnabled(btnQuery && btnQuery->Enabled() && btnQuery->Visible());
}

void TfrmSingle::UpdateBatchMenu() {
    // Depends on the state of btnPrint and miDirectPrint. P1Click calls this again so that the
    // batch items are current whenever that menu opens.
    const bool print = miDirectPrint && miDirectPrint->Enabled() && btnPrint && btnPrint->Enabled() && !PrintProgram.empty();
    if (miBBPrint) miBBPrint->SetEnabled(print);
    const bool select = EditState == esBrowse && print;
    if (miBBSelectAll) miBBSelectAll->SetEnabled(select);
    if (miBBUnSelectAll) miBBUnSelectAll->SetEnabled(select);
    // The selection column shows just while the select commands are enabled. A closed head is left
    // alone.
    if (TdmSingle* dm = SingleModule(); dm && dm->cdsMain->Active()) dm->SetMultiSelectVisible(select);
}

// ---- commands ---------------------------------------------------------------------------------------------

bool TfrmSingle::Add(bool Reset) {
    TdmSingle* dm = SingleModule();
    // Cleared for a fresh record. Save calls Add(false) when records are entered one after
    // another, and the kept values then fill the next one.
    if (!dm) return false;
    // Without Reset the kept values of the last saved record go into the new one.
    if (Reset) dm->ClearKeptValues();
    // Emptied before the base adds, so that the number of the last record is not taken for the new
    // record's key by GetKeyValueString.
    AutoNumberValue.clear();
    // Turned to the first page before the record opens, so that the focus set at the end lands on
    // a visible control.
    if (pgHead && pgHead->PageCount() > 0) pgHead->SetActivePageIndex(0);
    const bool result = TfrmBase::Add(Reset);
    // The head may have been opened again, with new fields where the data set makes its own.
    if (UdfFormulas) HookUdfSources(*UdfFormulas);
    FocusIfPossible(FocusOnAdd);
    return result;
}

bool TfrmSingle::Modify() {
    if (!DataModule) return false;
    // Without the first-page option the user stays on the input page in view. From the browse page
    // the screen turns to the first page in any case.
    if (pgHead && pgHead->PageCount() > 0 && (IsFocusPageOne || OnBrowsePage())) pgHead->SetActivePageIndex(0);
    const bool result = TfrmBase::Modify();
    if (UdfFormulas) HookUdfSources(*UdfFormulas);
    FocusIfPossible(FocusOnModify);
    return result;
}

bool TfrmSingle::Query() {
    ISingleQueryDialog* q = QueryDialog();
    if (!q || !DataModule) return false;
    const std::string sys151 = FBrokers->SysParam("SYS151");
    q->SetTopRow(StrToInt(sys151));   // not a number: the command raises before the dialog opens
    // The dialog fills the condition inside RunCondition, and Transform is on, so the text goes
    // through TransformCondition. Cancelling the dialog also ends in true here, since RunCondition
    // reports nothing back.
    RunCondition([&](std::string& where, std::string& order) { return q->Execute(where, order); }, true);
    return true;
}

// Shared by the query dialog and the saved schemes. GetCondition returning false means cancelled:
// nothing is queried and the edit state stays, but the browse page still comes to the front.
void TfrmSingle::RunCondition(const std::function<bool(std::string&, std::string&)>& GetCondition, bool Transform) {
    TdmSingle* dm = SingleModule();
    ISingleQueryDialog* q = QueryDialog();
    try {
        std::string where, order;
        if (GetCondition(where, order)) {
            TScreenCursorScope busy(crHourGlass);
            // Sent before the query, which it is to limit, and just for SqlType 0.
            if (SqlType == 0) dm->AppServer.Invoke("SetTopRow", {OleVariant(q->GetTopRow())});
            if (Transform) {
                std::string transformed;
                TransformCondition(where, transformed);
                where = transformed;
            }
            QueryDataSet(dm->cdsMain, where, order);
            // Reached after a query that did not raise. On a failure the edit state stays as it
            // was.
            SetEditState(esBrowse);
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // The hourglass is already gone by now, because leaving the try block destroyed its scope
        // object. After the error a second message asks how to go on: any answer other than OK
        // aborts, and OK leads on to the browse page.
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
    // Noted before Post, which ends the edit. Without it the handler below could not tell whether
    // to open the record again.
    const bool wasEditing = IsEditing(cds);
    bool applied = false;
    bool result = false;
    try {
        // A number is fetched only for a new record whose automatic key is still blank. A key the
        // user typed is kept.
        if (EditState == esAdd && !dm->AutoKeyField.empty()) {
            TField* key = cds->FindField(dm->AutoKeyField);
            if (key && Trim(key->AsString()).empty() && IsEditing(cds)) {
                std::string number;
                GetAutoNumber(number);
                // "unknown" is how GetAutoNumber reports failure. The key then stays blank and the
                // normal checks deal with it, instead of the word being stored as a number.
                if (number != "unknown") {
                    AutoNumberValue = number;
                    key->SetAsString(number);
                }
            }
        }
        // Post has to precede both following steps: the body rows take over the head's posted key,
        // and ApplyDataSet sends posted changes.
        if (IsEditing(cds)) cds->Post();
        if (EditState == esAdd) dm->SyncBodyKeys();
        applied = dm->ApplyDataSet(cds);
        if (applied) {
            result = true;
            // The state goes back to browsing before Close, so that the closing form does not see
            // an open edit. SaveFailed is set here too, because this return skips the assignment
            // at the end.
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
            // ApplyDataSet refusing without an exception: the user gets the message and the record
            // is opened for editing again, so the input is not lost.
            FBrokers->ShowMessageByCode("E", "000008", {});
            if (cds->Active() && !IsEditing(cds)) cds->Edit();
        }
    } catch (...) {
        SaveFailed = true;
        // Tells the two kinds of failure apart. Before the changes are applied, edit and state are
        // given back. After that the record is stored, and reopening it as unsaved would be wrong.
        if (!applied) {
            try {
                if (wasEditing && cds->Active() && !IsEditing(cds)) cds->Edit();
            } catch (...) {
            }
            // Assigned directly and then shown with ShowEditState, without the steps of
            // SetEditState. Both repair steps swallow their own errors so that the exception
            // passed on at the end is the one that stopped the save.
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
    // Back to a condition that matches every record. The colour filter and the colour data build
    // on LastCondition, so they no longer carry the old query after a cancel.
    if (result) LastCondition = "1=1";
    if (TdmSingle* dm = SingleModule(); dm && dm->cdsMain->Active() && BuildFeatures().ColorManagement)
        dm->RefreshColors();
    return result;
}

void TfrmSingle::QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) {
    TfrmBase::QueryDataSet(DataSet, Condition, OrderBy);
    TdmSingle* dm = SingleModule();
    if (!dm || DataSet != dm->cdsMain) return;
    // Kept as the order the head has after a query. When the query leaves no index fields, the
    // earlier value stays.
    if (!dm->cdsMain->IndexFieldNames().empty()) dm->DefaultIndexFields = dm->cdsMain->IndexFieldNames();
}

void TfrmSingle::GetAutoNumber(std::string& Number) {
    // Raises nothing for ordinary errors: a failure shows a message and gives "unknown", which
    // Save checks for.
    try {
        TdmBase* dm = BaseModule();
        TDataSet* cds = dm->cdsMain;
        std::string date;
        TField* f = dm->DocDateField.empty() ? nullptr : cds->FindField(dm->DocDateField);
        // The date the number is built on comes from the document date field. A real date field
        // holding 5 March 2024 gives "20240305". A text field is parsed and written in the kind
        // set by DateFormatKind, and without such a field today's date is written in that kind.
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
    // Uses the general required-field check with the key list as its input. Without a data module
    // there is nothing to check and the answer is true.
    return !dm || CheckRequiredFields(dm->cdsMain, "cdsMain:" + dm->KeyFields);
}

bool TfrmSingle::CheckRequired(TDataSet* DataSet) {
    TdmBase* dm = BaseModule();
    // Keys come first, and just for the head while it is being edited. The base check follows for
    // every data set that gets past this line.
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
        // A grid has one colour for many fields, so it is left out. Its key columns are marked in
        // the title by gdHeadCalcTitleAttributes.
        if (!c || dynamic_cast<TwwDBGrid*>(c) || ObjectProperty(c, "DataSource") != dm->dsMain) continue;
        const std::string field = TextProperty(c, "DataField");
        // The order of these two lines is the rule: the key colour is set last and wins for a
        // field that is in both lists.
        if (listed(required, field)) c->SetColor(kRequiredColor);
        if (IsKeyField(field)) c->SetColor(kKeyColor);
    }
    if (gdHead) gdHead->FitColumnsWhenSized();
}

// ---- keys ---------------------------------------------------------------------------------------------

void TfrmSingle::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    if (DataModule && pgHead && pgHead->PageCount() > 0) {
        const bool ctrl = (Shift & ssCtrl) != 0, shift = (Shift & ssShift) != 0;
        const bool editing = EditState != esBrowse;
        const int index = pgHead->ActivePageIndex(), last = pgHead->PageCount() - 1;
        // Enter on the browse grid opens the current record on the first page. Key is set to 0 in
        // each branch here so that the base handler, which runs afterwards, does not act on it
        // again.
        if (Key == VK_RETURN && IsGridControl(ActiveControl()) && OnBrowsePage()) {
            pgHead->SetActivePageIndex(0);
            pgHeadChange(pgHead);
            Key = 0;
        } else if (ctrl && ((Key == VK_TAB && shift) || Key == VK_PRIOR)) {
            // While editing, the browse page must not be reached by going back from the first
            // page, so the search starts before it: with 4 pages it tries 2, 1, 0 and takes the
            // first with a visible tab.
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
            // The forward counterpart: while editing, the page before the browse page leads back
            // to page 0. With 4 pages, index 2 is that page, as 2 + 1 equals last.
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
        // These three characters cannot start a number, so in a numeric field they open the
        // calculator and are not typed. "-" is not among them and can still be entered as a sign.
        if (BuildFeatures().FastInput && (Key == '+' || Key == '*' || Key == '/')) {
            TField* f = FieldOfControl(active);
            if (f && IsNumericField(f)) {
                Key = 0;
                ShowCalculator(active);
                return;
            }
        }
        // Enter moves on or saves while the head is open for input. A memo is left out because
        // there Enter makes a new line.
        if (Key == '\r' && dm->cdsMain->State() != dsBrowse && !dynamic_cast<TMemo*>(active)) {
            // Must come before the page-end test, since this control is also in PageEndControls
            // and would otherwise turn the page instead of saving.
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
            // ConnectData records a page's direct children, so for a radio button the name to look
            // up is its group's. If the group does not end the page, the focus goes to the next
            // control in tab order.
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
    TfrmBase::FormKeyPress(Sender, Key);
}

void TfrmSingle::ShowCalculator(TWinControl* Control) {
    if (!BuildFeatures().Calculator) return;
    try {
        TField* field = Control ? FieldOfControl(Control) : nullptr;
        // Starts from the field's value, or from the control's own text when no field is bound.
        // TextProperty takes a null control, so the menu command works with nothing focused.
        std::string start = field ? field->AsString() : TextProperty(Control, "Text");
        std::string answer;
        FBrokers->GetCalcValue(start, answer);
        // An empty answer changes nothing. The control is tested again here because the calculator
        // can also be opened without one, and its result then has no place to go.
        if (answer.empty() || !Control || !Control->Enabled()) return;
        if (field) {
            // ReadOnly is a Boolean property; a grid's own read-only state does not count, only its field's.
            const bool editReadOnly = !dynamic_cast<TwwDBGrid*>(Control) && GetOrdPropByName(Control, "ReadOnly") != 0;
            if (field->ReadOnly() || editReadOnly) return;
            // A field shown as a percentage takes its input in percent. With 0.12 stored and "12%"
            // displayed, an answer of 0.15 is written as 15. A field whose own text already ends
            // in "%" shows the same text as it stores and gets the answer unchanged.
            std::string value = answer;
            if (!field->DisplayText().empty() && field->DisplayText().back() == '%' && field->DisplayText() != field->AsString())
                value = FloatToStr(StrToFloat(answer) * 100);
            // Changing a field needs the data set in edit, so the edit is opened here if the user
            // has not started one.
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
    // Tells the tick column from the data columns by its field name. The grid handlers for keys,
    // double click and column change all branch on it.
    TField* f = gdHead ? gdHead->SelectedField() : nullptr;
    return f && SameText(f->FieldName(), "MultiSelected");
}

void TfrmSingle::ToggleCurrentSelection() {
    if (!gdHead) return;
    gdHead->ToggleSelectedRecord();
    // The available commands are worked out again after each change of the selection.
    UpdateControls();
}

void TfrmSingle::gdHeadColEnter(TObject*) {
    if (IsLoading() || IsDestroying() || !gdHead) return;
    // The grid can be typed into in the tick column alone. Moving to another column makes the
    // whole grid read-only again.
    gdHead->SetReadOnly(!IsSelectionColumn());
}

void TfrmSingle::gdHeadKeyDown(TObject*, WORD&, TShiftState Shift) {
    if (gdHead && (Shift & ssCtrl) && EditState == esBrowse && gdHead->Widget())
        gdHead->Widget()->setCursor(gdHead->Hint().empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TfrmSingle::gdHeadKeyPress(TObject*, TKeyChar& Key) {
    // Space toggles the tick and is consumed. In other columns the key passes through.
    if (Key == ' ' && IsSelectionColumn()) {
        Key = 0;
        ToggleCurrentSelection();
    }
}

void TfrmSingle::gdHeadDblClick(TObject*) {
    if (IsSelectionColumn()) {
        TDataSet* ds = gdHead->DataSet();
        // An empty or closed data set has no row to tick. In any other column a double click opens
        // the record on the first page.
        if (ds && ds->Active() && !ds->IsEmpty()) ToggleCurrentSelection();
    } else if (pgHead && pgHead->PageCount() > 0) {
        pgHead->SetActivePageIndex(0);
    }
}

void TfrmSingle::gdHeadTitleButtonClick(TObject*, const std::string& AFieldName) {
    TdmSingle* dm = SingleModule();
    // The tick column is a helper of the screen and is not sorted by. A click on any other title
    // goes to the module's SortByField.
    if (!dm || SameText(AFieldName, "MultiSelected")) return;
    dm->SortByField(AFieldName);
}

void TfrmSingle::gdHeadCalcTitleImage(TObject*, TField* Field, TwwTitleImageAttributes& Attributes) {
    TdmSingle* dm = SingleModule();
    // Just the column sorted by last carries an arrow: picture 0 for ascending and 1 for
    // descending, both from SortMapList.
    if (!dm || !Field || Field != dm->SortField.Get()) return;
    Attributes.ImageIndex = dm->IsAscendingOrder(dm->cdsMain) ? 0 : 1;
}

void TfrmSingle::gdHeadCalcTitleAttributes(TObject*, const std::string& FieldName, TFont*, TBrush* ABrush, TAlignment&) {
    if (ABrush && IsKeyField(FieldName)) ABrush->SetColor(kKeyColor);
}

// Returns a copy of the bookmarks, in the order of the grid's list, so a caller can move the data
// set or clear the selection while working through them.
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
        // Preview is a member that Print reads, so it has to go back to false on both ways out.
        // Left on, a later print would come up as a preview.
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
    // Each row is made the current record and printed by the ordinary Print, with the screen's
    // controls detached so they do not follow. Every DisableControls needs its EnableControls,
    // hence the same clean-up on failure, which also drops the selection.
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
    // The value found is put back, not simply true, and on a failure as well. Fetching on scroll
    // is off while SelectAll works through the rows.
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

// Registers who makes the dialog, so this screen does not depend on the dialog's own unit. Setting
// null turns the options command off at the next UpdateControls.
void TfrmSingle::SetOptionsDialogFactory(TOptionsDialogFactory Factory) { optionsDialogFactory = Factory; }

namespace {
std::atomic<TfrmSingle::TQueryDialogFactory> queryDialogFactory{nullptr};
}

void TfrmSingle::SetQueryDialogFactory(TQueryDialogFactory Factory) { queryDialogFactory = Factory; }

ISingleQueryDialog* TfrmSingle::CreateQueryDialog() {
    // Read once into a local, so that the test and the call use the same pointer even if another
    // thread changes the atomic in between.
    TQueryDialogFactory factory = queryDialogFactory;
    return factory ? factory(*this) : nullptr;
}

std::unique_ptr<IOptionsDialog> TfrmSingle::CreateOptionsDialog() {
    TOptionsDialogFactory factory = optionsDialogFactory;
    return factory ? factory(*this) : nullptr;
}

bool TfrmSingle::OptionsDialogAvailable() const { return optionsDialogFactory != nullptr; }

void TfrmSingle::miOptionsClick(TObject*) {
    std::unique_ptr<IOptionsDialog> dialog = CreateOptionsDialog();
    TdmBase* dm = BaseModule();
    if (!dialog || !dm) return;
    // The values go in by position, so their order must match the members of TScreenOptions. Most
    // of them are bools, and a swap would compile without complaint.
    TScreenOptions o{IsKeepOnAdd, IsFocusPageOne, ColorManage, dm->MoneyAutoZero, dm->MoneyThousands,
                     dm->QuantityAutoZero, dm->QuantityThousands};
    if (!dialog->Execute(o)) return;
    IsKeepOnAdd = o.KeepOnAdd;
    IsFocusPageOne = o.FocusPageOne;
    // Acts on switching colours off: the controls get their colours back and the button goes. The
    // bar is arranged again after ColorManage and the button have changed.
    if (BuildFeatures().ColorManagement && ColorManage && !o.ColorManage) {
        if (ColorComponents) ColorComponents->RestoreColors();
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
            // Noted first, since the source forgets its data set on the next line.
            TDataSet* ds = source->DataSet();
            source->SetDataSet(nullptr);
            source->SetDataSet(ds);
        }
}

// ---- saved query schemes --------------------------------------------------------------------------------

void TfrmSingle::FillSavedConditionMenu() {
    if (!mnCondition || !DataModule || !FBrokers) return;
    // Emptied before anything can return below, so that the menu holds no old schemes when the
    // load brings none.
    mnCondition->Items()->Clear();
    TClientDataSet* saved = DataModule->cdsSaveCondition;
    if (!saved) return;
    // The server is told the user and program first. Closing and opening the data set then fetches
    // that selection and not the one still held from before.
    DataModule->AppServer.Invoke("LoadTable",
                                 {OleVariant::ArrayOf({OleVariant(FBrokers->UserID), OleVariant(ScreenProgramCode())})});
    saved->Close();
    saved->Open();
    saved->First();
    if (saved->IsEmpty()) {
        // Without saved schemes the query button loses its arrow and becomes a plain button.
        if (btnQuery) btnQuery->SetStyle(tbsButton);
        return;
    }
    for (int n = 0; !saved->Eof() && n < kMaxSavedSchemes; ++n, saved->Next()) {
        auto* item = new TMenuItem(this);
        item->SetName("mnu" + IntToStr(n));
        // Shown in the display's script. The caption is all that identifies the scheme later, and
        // RunSavedCondition converts it back to find the record.
        item->SetCaption(ConvertText(saved->FieldByName("NCONDITION")->AsString(), DataConvertMode()));
        item->OnClick = TNotifyEvent(this, &TfrmSingle::SavedConditionClick);
        mnCondition->Items()->Add(item);
    }
    // The button builds its drop-down from the items it finds when given the menu.
    if (btnQuery) {
        btnQuery->SetStyle(tbsDropDown);
        btnQuery->SetDropdownMenu(mnCondition);
    }
}

void TfrmSingle::SavedConditionClick(TObject* Sender) { RunSavedCondition(dynamic_cast<TMenuItem*>(Sender)); }

void TfrmSingle::RunSavedCondition(TMenuItem* Sender) {
    ISingleQueryDialog* q = QueryDialog();
    if (!Sender || !q || !DataModule) return;
    TClientDataSet* saved = DataModule->cdsSaveCondition;
    OleVariant name;
    // The reverse of the conversion in FillSavedConditionMenu. The stored name, the user and the
    // program together pick the scheme, so another user's scheme of the same name is not found.
    RevertByDisplayMode(OleVariant(Sender->Caption()), name);
    if (!saved || !saved->Active() ||
        !saved->Locate("NCONDITION;CREATOR;PROGRAMME",
                       OleVariant::ArrayOf({name, OleVariant(FBrokers->UserID), OleVariant(ScreenProgramCode())})))
        return;
    // The scheme is loaded into the dialog first, and the dialog then turns it into a condition
    // without being shown. Transform is false here, unlike in Query.
    q->LoadScheme(saved->FieldByName("ActivePage")->AsInteger(), saved->FieldByName("VCONDITION")->AsString());
    RunCondition(
        [&](std::string& where, std::string& order) {
            q->ApplyCondition(where, order);
            return true;
        },
        false);
}

// Binds the names in the form's definition to members and handlers. The text has to match the
// definition exactly, while the member beside it may have another name, as with "pgHeadChange",
// which leads to pgHeadChangeHandler.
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
    c.Field("SortMapList", &TfrmSingle::SortMapList);
    c.Handler("FormCreate", &TfrmSingle::FormCreate);
    c.Handler("FormShow", &TfrmSingle::FormShow);
    c.Handler("MenuItemVoucherFormatClick", &TfrmSingle::MenuItemVoucherFormatClick);
    c.Handler("popPrintPopup", &TfrmSingle::popPrintPopup);
    c.Handler("MenuItem1Click", &TfrmSingle::MenuItem1Click);
    c.Handler("miTable2ExcelClick", &TfrmSingle::miTable2ExcelClick);
    c.Handler("miTable2Excel2Click", &TfrmSingle::miTable2Excel2Click);
    c.Handler("gdHeadMouseMove", &TfrmSingle::gdHeadMouseMove);
    c.Handler("gdHeadMouseDown", &TfrmSingle::gdHeadMouseDown);
    c.Handler("gdHeadKeyUp", &TfrmSingle::gdHeadKeyUp);
    c.Handler("gdHeadCalcCellColors", &TfrmSingle::gdHeadCalcCellColors);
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

// ---- print formats, exports, attachments, links, import and look-ups ------------------------------------

namespace {

constexpr const char* kAttachmentClass = "AnnexoC.Class1";
// A control character that cannot be part of a field name, so the joined list can be split again
// without doubt.
constexpr char kLinkSeparator = '\x03';
// Bounds on what the server's answers and the host's import text may make the screen do.
constexpr size_t kMaxAnswerRows = 10000;
// 16 shifted by 20 bits is 16,777,216 bytes. ImportData compares it before parsing, so an
// oversized text costs no parse.
constexpr size_t kMaxImportBytes = 16u << 20;
constexpr int kMaxImportDocuments = 10000;
constexpr int kMaxImportBodyRows = 100000;

// Names that go into a condition as identifiers: letters, digits, "_" and "." only.
bool IsPlainIdentifier(const std::string& s) {
    // Identifiers cannot be quoted like values, so they are restricted instead: "T1.F2" passes,
    // while a blank, a quote or ";" fails, as does an empty name or one over 128 characters. The
    // unsigned type is needed because isalnum is undefined for negative values.
    if (s.empty() || s.size() > 128) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == '.')) return false;
    return true;
}

// Characters of a UTF-8 text.
size_t CharCount(const std::string& s) {
    // Counts the bytes that begin a character and skips continuation bytes, which have the form
    // 10xxxxxx. A three-byte character followed by "A" is 4 bytes long and counts as 2.
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The first Count characters of a UTF-8 text.
std::string FirstChars(const std::string& s, size_t Count) {
    // Steps a whole character at a time, so the cut cannot fall inside one. A text with fewer
    // characters comes back complete.
    size_t i = 0, chars = 0;
    while (i < s.size() && chars < Count) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return s.substr(0, i);
}

std::string CellText(const OleVariant& v) {
    // Follows a variant reference to its value first. Empty, null and array values have no text of
    // their own and give an empty string.
    const OleVariant& d = v.Deref();
    return d.IsEmpty() || d.IsNull() || d.IsArray() ? std::string() : d.AsString();
}

std::vector<std::string> SplitList(const std::string& s, char delimiter) {
    std::vector<std::string> out;
    size_t start = 0;
    // Empty parts are kept: "a||b" split at "|" gives "a", "", "b", and an empty text gives one
    // empty part. The "<=" is needed for a text ending in the delimiter, whose last part is empty.
    while (start <= s.size() && out.size() < kMaxAnswerRows) {
        const size_t end = s.find(delimiter, start);
        out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

// Puts the text in quotes and doubles the quotes inside it: O'Neil becomes 'O''Neil'. The SQL in
// this unit takes its values through here.
std::string SqlLiteral(const std::string& Value) { return QuotedStr(Value); }

int ChooseLinkRow(const std::vector<TFieldLinkRow>& Rows, const std::string& SelectorFieldValue) {
    if (Rows.empty()) return -1;
    // The first row decides how the whole list is read. If it names no selector field it is taken
    // as it is. Otherwise the first row whose selector value equals the record's value is chosen,
    // and -1 means that no link applies.
    if (Rows.front().Selector.empty()) return 0;
    for (size_t i = 0; i < Rows.size(); ++i)
        if (!Rows[i].SelectorValue.empty() && Rows[i].SelectorValue == SelectorFieldValue) return static_cast<int>(i);
    return -1;
}

std::string LinkCondition(const TFieldLinkRow& Row, const std::string& V1, const std::string& V2, int SqlType) {
    const std::string &S1 = Row.Source1, &S2 = Row.Source2, &T1 = Row.Target1, &T2 = Row.Target2, &Sep = Row.Separator;
    // Target names come from the link settings; anything but a plain column name is not followed.
    if (!IsPlainIdentifier(T1) || !IsPlainIdentifier(T2)) return {};
    // Blank values end without a condition, and the callers read an empty text as "do not follow".
    // A link on nothing would otherwise open the other program on records with blank fields.
    const bool blank1 = Trim(V1).empty(), blank2 = Trim(V2).empty();
    const std::string plus = SqlType == 0 ? "+" : "||";
    // One source and one target: a plain comparison, T1='V1'.
    if (S1 == S2 && T1 == T2) return blank1 ? std::string() : T1 + "=" + SqlLiteral(V1);
    // Two sources and two targets are compared in pairs. One of the values may be blank, but not
    // both.
    if (S1 != S2 && T1 != T2) return blank1 && blank2 ? std::string() : T1 + "=" + SqlLiteral(V1) + " and " + T2 + "=" + SqlLiteral(V2);
    // Two sources feed one target that holds both parts: "A", "-" and "1" are looked for as
    // T1='A-1'.
    if (S1 != S2) return blank1 && blank2 ? std::string() : T1 + "=" + SqlLiteral(V1 + Sep + V2);
    if (!Sep.empty()) {
        // From here on one source holds both parts. With "-" as separator, "2201-0005" gives A =
        // "2201" and B = "0005".
        const size_t at = V1.find(Sep);
        const std::string A = at == std::string::npos ? V1 : V1.substr(0, at);
        std::string B = at == std::string::npos ? std::string() : V1.substr(at + Sep.size());
        // A third part is dropped: "A-B-C" is looked up as "A-B".
        if (const size_t next = B.find(Sep); next != std::string::npos) B = B.substr(0, next);
        if (Trim(A).empty() && Trim(B).empty()) return {};
        // For SqlType 0 each column is cut to the length of its part before joining, as in
        // SUBSTRING(T1,1,4)+'-'+SUBSTRING(T2,1,4)='2201-0005', so padding in the columns does not
        // count. The lengths are in characters, not bytes. Other databases compare the plain
        // joined columns.
        const std::string left = SqlType == 0 ? "SUBSTRING(" + T1 + ",1," + IntToStr(static_cast<int>(CharCount(A))) + ")+" +
                                                    SqlLiteral(Sep) + "+SUBSTRING(" + T2 + ",1," +
                                                    IntToStr(static_cast<int>(CharCount(B))) + ")"
                                              : T1 + "||" + SqlLiteral(Sep) + "||" + T2;
        return left + "=" + SqlLiteral(A + Sep + B);
    }
    // Without a separator the value cannot be split, so the joined columns are compared with its
    // first 15 characters.
    return blank1 ? std::string() : T1 + plus + T2 + "=" + SqlLiteral(FirstChars(V1, 15));
}

std::vector<std::vector<std::string>> TfrmSingle::SimpleRows(const std::string& Sql, const std::string& Columns,
                                                             bool WithDatabase) {
    OleVariant answer;
    // The columns named here decide which cells come back, and in what order. Callers index the
    // rows by that list, not by the SELECT.
    std::vector<OleVariant> params{OleVariant(Sql), OleVariant(Columns)};
    if (WithDatabase) {
        params.push_back(OleVariant(FBrokers->DatabaseName));
        params.push_back(OleVariant("N"));
    }
    FBrokers->GetCounter("SimpleSql", OleVariant::ArrayOf(params), answer);
    std::vector<std::vector<std::string>> rows;
    const OleVariant& a = answer.Deref();
    // An answer that is not a one-dimensional array counts as no rows, so callers see an empty
    // list and need not tell the cases apart.
    if (!a.IsArray() || a.DimCount() != 1) return rows;
    VarArrayForEach(a, [&](int, const OleVariant& element) {
        const OleVariant& row = element.Deref();
        std::vector<std::string> cells;
        // A row that is no array becomes a row with one cell. The cells per row can therefore
        // vary, which is why callers test the size before indexing.
        if (row.IsArray() && row.DimCount() == 1)
            for (const OleVariant& cell : VarArrayElements(row)) cells.push_back(CellText(cell));
        else
            cells.push_back(CellText(row));
        rows.push_back(std::move(cells));
        // Returning false ends the walk, so no more than 10000 rows are kept.
        return rows.size() < kMaxAnswerRows;
    });
    return rows;
}

// ---- key texts --------------------------------------------------------------------------------------------

void TfrmSingle::GetKeyValueString(const std::string& Separator, std::string& Text) {
    Text.clear();
    TdmBase* dm = BaseModule();
    if (!dm || !dm->cdsMain->Active()) return;
    TdmSingle* single = SingleModule();
    bool first = true;
    for (const std::string& name : KeyNames(dm->KeyFields)) {
        std::string value;
        // While adding, the automatic key is taken from AutoNumberValue, not from the field, and
        // is empty until a number has been fetched.
        if (EditState == esAdd && single && single->AutoKey && SameText(name, dm->AutoKeyField)) {
            value = AutoNumberValue;
        } else if (TField* f = dm->cdsMain->FindField(name)) {
            value = f->AsString();
        }
        // A key without a field still gets its place, so the positions match those of KeyFields:
        // values 1 and 2 with "||" give "1||2", and a missing second one gives "1||".
        Text += (first ? "" : Separator) + value;
        first = false;
    }
}

void TfrmSingle::GetKeyValuesArray(OleVariant& Values) {
    std::vector<OleVariant> out;
    TdmBase* dm = BaseModule();
    // One element per key in the order of KeyFields, with quotes doubled. A closed head gives an
    // empty array.
    if (dm && dm->cdsMain->Active())
        for (const std::string& name : KeyNames(dm->KeyFields)) {
            TField* f = dm->cdsMain->FindField(name);
            out.push_back(OleVariant(StringReplace(f ? f->AsString() : std::string(), "'", "''", rfReplaceAll)));
        }
    Values = OleVariant::ArrayOf(std::move(out));
}

TField* TfrmSingle::FindTableField(const std::string& TableName, const std::string& FieldName) {
    TdmBase* dm = BaseModule();
    // The table name must match exactly, including case. Fields of other tables are not this
    // screen's and give null.
    if (!dm || dm->MainTable.empty() || TableName != dm->MainTable) return nullptr;
    return dm->cdsMain->FindField(FieldName);
}

// ---- print formats ----------------------------------------------------------------------------------------

void TfrmSingle::GetPrintKeyFieldName(std::string& Name) {
    // A field set for printing takes precedence, and otherwise the first key field is used. With
    // neither, the name stays empty and GetPrintKeyValue gives an empty value.
    Name = PrintKeyField;
    if (!Name.empty()) return;
    TdmBase* dm = BaseModule();
    const std::vector<std::string> keys = dm ? KeyNames(dm->KeyFields) : std::vector<std::string>{};
    Name = keys.empty() ? std::string() : keys.front();
}

void TfrmSingle::GetPrintKeyValue(std::string& Value) {
    Value.clear();
    std::string name;
    GetPrintKeyFieldName(name);
    TdmBase* dm = BaseModule();
    TField* f = dm && dm->cdsMain->Active() && !name.empty() ? dm->cdsMain->FindField(name) : nullptr;
    if (f) Value = f->AsString();
}

void TfrmSingle::ReadDefaultPrintFormat(const std::string& Key, std::string& Format) {
    TUserDefIni ini;
    Format = ini.GetDefaultFormat(PrintProgram, Key);
}

void TfrmSingle::CheckDefaultFormatItem(TMenuItem* Menu) {
    if (!Menu || Menu->Count() == 0) return;
    std::string key, format;
    GetPrintKeyValue(key);
    ReadDefaultPrintFormat(key, format);
    // NoDefaultFormat is a stored answer and not a format name, so it ticks nothing, even if an
    // item happened to carry that caption.
    const bool none = format == NoDefaultFormat;
    for (int i = 0; i < Menu->Count(); ++i) Menu->Items(i)->SetChecked(!none && Menu->Items(i)->Caption() == format);
}

void TfrmSingle::FillPrintFormatMenu(TMenuItem* Menu, bool Force) {
    if (!Menu) return;
    // An already filled menu is kept and just gets its tick renewed, which saves a query each time
    // it opens. Force builds it again.
    if (Force || Menu->Count() == 0) {
        Menu->Clear();
        // Without a print program there is nothing to print in any format.
        if (!PrintProgram.empty()) {
            // Both sides are in upper case and the program may stand anywhere in the name: "abc"
            // looks for '%ABC%'.
            const std::string pattern = "%" + UpperCase(PrintProgram) + "%";
            for (const auto& row : SimpleRows("select NT001,NT002 from WARRANT where UPPER(NT001) like " + SqlLiteral(pattern) +
                                                  " order by NT002",
                                              "NT002", false)) {
                auto* item = new TMenuItem(this);
                item->SetCaption(ConvertText(row.empty() ? std::string() : row.front(), DisplayConvertMode()));
                item->SetRadioItem(true);
                item->SetEnabled(true);
                item->SetChecked(false);
                item->OnClick = TNotifyEvent(this, &TfrmSingle::MenuItemVoucherFormatClick);
                Menu->Add(item);
            }
        }
        // The disabled placeholder tells the user there is no format. It also makes the menu
        // non-empty, so opening it again does not repeat the query.
        if (Menu->Count() == 0) {
            auto* none = new TMenuItem(this);
            none->SetCaption(ConvertText(DataModule ? DataModule->LanguageText("TfrmSingle", "sNoFormat", "<无格式>") : "<无格式>",
                                         DisplayConvertMode()));
            none->SetEnabled(false);
            Menu->Add(none);
        }
    }
    // Done on each call, because the default format is stored per print key and the current record
    // may have changed since the menu was filled.
    CheckDefaultFormatItem(Menu);
}

void TfrmSingle::MenuItemVoucherFormatClick(TObject* Sender) {
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!item) return;
    auto text = [&](const char* key, const char* fallback) {
        const std::string converted = ConvertText(fallback, DisplayConvertMode());
        return DataModule ? DataModule->LanguageText("TfrmSingle", key, converted) : converted;
    };
    const std::string question = item->Checked() ? text("sCancelDefaultFormat", "是否要取消本机默认格式?")
                                                 : text("sSetDefaultFormat", "将格式[%s]设为本机默认格式?");
    FBrokers->ShowMessageByCode("W", "100079", {Format(question, {item->Caption()})});
    // Switched before the setting is written, and the branch below goes by the new state: now
    // ticked means store, now unticked means clear. If writing fails the tick is switched back.
    item->SetChecked(!item->Checked());
    std::string key;
    GetPrintKeyValue(key);
    try {
        TUserDefIni ini;
        if (item->Checked())
            ini.SetDefaultFormat(UpperCase(PrintProgram), key, item->Caption());
        else
            ini.ClearDefaultFormat(UpperCase(PrintProgram), key);
    } catch (const std::exception&) {
        item->SetChecked(!item->Checked());
        FBrokers->ShowMessageByCode("E", "000032", {text("sUpdError", "更新失败!")});
    }
}

void TfrmSingle::MenuItem1Click(TObject*) { FillPrintFormatMenu(miVoucherFormats, false); }

void TfrmSingle::popPrintPopup(TObject*) { FillPrintFormatMenu(miVoucherFormatsPrint, false); }

// ---- exports ------------------------------------------------------------------------------------------------

void TfrmSingle::miTable2ExcelClick(TObject*) {
    if (TdmSingle* dm = SingleModule()) dm->ExportToExcel(dm->cdsMain, this, true);
}

void TfrmSingle::miTable2Excel2Click(TObject*) {
    TdmSingle* dm = SingleModule();
    if (!dm) return;
    if (BuildFeatures().UnformattedExportAsFile)
        dm->ExportToXLS(dm->cdsMain, this);
    else
        dm->ExportToExcelAsText(dm->cdsMain, this);
}

// ---- attachments ------------------------------------------------------------------------------------------

void TfrmSingle::LoadAttachmentKeys() {
    AttachmentKeys.Clear();
    if (!DataModule) return;
    try {
        for (const auto& row : SimpleRows("SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent=" + SqlLiteral(FBrokers->ProgramCode) +
                                              " AND CompanyID=" + SqlLiteral(FBrokers->CompanyID),
                                          "KeyValues", true))
            AttachmentKeys.Add(row.empty() ? std::string() : row.front());
    } catch (const std::exception& e) {
        // The attachment marks are a courtesy: without them no record shows one.
        WriteAlertLog("SingleCF", std::string("attachment keys: ") + e.what(), "D");
    }
    // Find does a binary search, so the list must be sorted before HasAttachment and Delete look
    // into it.
    if (AttachmentKeys.Count() > 0) AttachmentKeys.Sort();
}

bool TfrmSingle::HasAttachment() {
    std::string key;
    // Uses "||" as ShowAttachments and Delete do. The texts are compared as stored, so all of them
    // have to join the key in the same way.
    GetKeyValueString("||", key);
    int index = 0;
    return AttachmentKeys.Count() > 0 && AttachmentKeys.Find(key, index);
}

void TfrmSingle::ShowAttachments() {
    TdmBase* dm = BaseModule();
    if (!dm || !AttachmentsEnabled || EditState == esAdd) return;
    // Attachments open while modifying, or while browsing with the "last" command enabled. A new
    // record has no settled key to hang them on and was turned away above.
    if (!(EditState == esModify || (EditState == esBrowse && miLast && miLast->Enabled()))) return;
    GetKeyValueString("||", AttachmentKeyText);
    OleVariant annexo = CreateOleObject(kAttachmentClass);
    // The component expects its values in this order: company, user, program, key values, key
    // names, and a final "1". The key names get "||" in place of "," so that they line up with the
    // joined key values.
    annexo.Invoke("Init", {OleVariant::ArrayOf({OleVariant(FBrokers->CompanyID), OleVariant(FBrokers->UserID),
                                                OleVariant(FBrokers->ProgramCode), OleVariant(AttachmentKeyText),
                                                OleVariant(StringReplace(dm->KeyFields, ",", "||", rfReplaceAll)),
                                                OleVariant("1")})});
    annexo.Put("ParentHandle", OleVariant(static_cast<long long>(Handle())));
    // Our component reaches the store through the screen's own session, and opens files in the profile.
    annexo.Put("Server", dm->AppServer);
    if (!ProfileFolder.empty()) annexo.Put("Folder", OleVariant(IncludeTrailingPathDelimiter(ProfileFolder) + "Attachments/"));
    annexo.Invoke("ShowModal");
}

bool TfrmSingle::Delete(bool Confirm) {
    std::string key;
    // Read before the delete, because afterwards the current record is another one and its key
    // would be used for the clean-up.
    GetKeyValueString("||", key);
    const bool result = TfrmBase::Delete(Confirm);
    if (!result) return result;
    // The older screen leaves a deleted record's attachments where they are.
    if (BuildFeatures().DeleteRemovesAttachments)
        AttachmentKeyText.clear();
    else
        key.clear();
    // The key is empty here in builds that leave attachments in place, so this one test covers
    // both that case and a record without a key.
    if (!key.empty()) {
        try {
            OleVariant answer;
            FBrokers->GetCounter("TransactionSQL",
                                 OleVariant::ArrayOf({OleVariant::ArrayOf({OleVariant(
                                                          "DELETE FROM ATTACH WHERE Parent=" + SqlLiteral(FBrokers->ProgramCode) +
                                                          " AND CompanyID=" + SqlLiteral(FBrokers->CompanyID) +
                                                          " AND KeyValues=" + SqlLiteral(key))}),
                                                      OleVariant("")}),
                                 answer);
        } catch (const std::exception& e) {
            // The record is gone; attachments left behind do not undo its delete.
            WriteAlertLog("SingleCF", std::string("attachment clean-up: ") + e.what(), "D");
        }
        int index = 0;
        // Brings the list in memory in line, so that a new record with the same key does not show
        // an attachment mark.
        if (AttachmentKeys.Find(key, index)) AttachmentKeys.Delete(index);
    }
    if (TdmBase* dm = BaseModule()) RecordScrolled(dm->cdsMain);
    return result;
}

// ---- field links ------------------------------------------------------------------------------------------

void TfrmSingle::LoadLinkFields() {
    // Emptied first: when the query fails, no links are left from an earlier load.
    LinkFields.clear();
    LinkArmed = false;
    if (!DataModule) return;
    std::vector<std::string> entries;
    try {
        for (const auto& row : SimpleRows("SELECT MR004,MR005 FROM ADMMR WHERE MR001= " + SqlLiteral(FBrokers->ProgramCode),
                                          "MR004,MR005", true))
            for (const std::string& raw : row) {
                // Whole names: a field whose name is part of another's is no link for that.
                const std::string name = UpperCase(Trim(raw));
                if (!name.empty() && std::find(entries.begin(), entries.end(), name) == entries.end()) entries.push_back(name);
            }
    } catch (const std::exception& e) {
        // Without link settings the grid simply shows no links.
        WriteAlertLog("SingleCF", std::string("link fields: ") + e.what(), "D");
    }
    // Upper-case names joined by the separator, without one at the ends. IsLinkField splits the
    // text in the same way.
    for (size_t i = 0; i < entries.size(); ++i) LinkFields += (i ? std::string(1, kLinkSeparator) : std::string()) + entries[i];
}

bool IsLinkField(const std::string& LinkFields, const std::string& FieldName) {
    // An empty list splits into one empty entry, so the empty cases are answered before the loop.
    // Whole entries are compared, without regard to case.
    if (LinkFields.empty() || FieldName.empty()) return false;
    for (const std::string& entry : SplitList(LinkFields, kLinkSeparator))
        if (SameText(entry, FieldName)) return true;
    return false;
}

void TfrmSingle::SetLinkActive(bool On, bool Ctrl) { ShowGridLinkHint(gdHead, On, Ctrl); }

void TfrmSingle::ShowGridLinkHint(TwwDBGrid* Grid, bool On, bool Ctrl) {
    if (!Grid) return;
    if (On) {
        const std::string hint = ConvertText("按住CTRL并单击鼠标以跟踪链接", DisplayConvertMode());
        Grid->SetHint(DataModule ? DataModule->LanguageText("TfrmSingle", "sGridHint", hint) : hint);
        Grid->SetShowHint(true);
        // LinkArmed is what makes the next left click follow the link. It is set while the mouse
        // is over a link cell with Ctrl held, and cleared otherwise.
        LinkArmed = Ctrl;
    } else {
        Grid->SetHint("");
        Grid->SetShowHint(false);
        LinkArmed = false;
    }
    if (QWidget* w = Grid->Widget()) {
        if (On && Ctrl)
            w->setCursor(Qt::PointingHandCursor);
        else
            w->unsetCursor();
    }
}

void TfrmSingle::gdHeadMouseMove(TObject*, TShiftState Shift, int X, int Y) {
    if (!gdHead || EditState != esBrowse) return;
    const bool ctrl = (Shift & ssCtrl) != 0;
    if (!ctrl)
        if (QWidget* w = gdHead->Widget()) w->unsetCursor();
    const TGridCoord coord = gdHead->MouseCoord(X, Y);
    // The checks run in stages, with -1 for "not on a cell": outside the grid gives no column, and
    // a title line gives no row.
    const int column = coord.X < 0 || coord.Y < 0 ? -1 : gdHead->ColumnOfCoord(coord);
    const int row = column < 0 || coord.Y < gdHead->TitleOffset() ? -1 : gdHead->DataRowOfCoord(coord);
    TDataSet* ds = gdHead->DataSource() ? gdHead->DataSource()->DataSet() : nullptr;
    // Rows below the last record count as empty space. The column range is tested here as well,
    // because the next statement indexes Columns with it and relies on this being true first.
    const bool cell = column >= 0 && column < gdHead->ColumnCount() && row >= 0 && ds && ds->Active() &&
                      row < std::min(gdHead->VisibleRowCount(), ds->RecordCount());
    SetLinkActive(cell && IsLinkField(LinkFields, UpperCase(gdHead->Columns(column).FieldName())), ctrl);
    // SetLinkActive has just emptied the hint unless a link is under the mouse, so a link's hint
    // takes precedence over the message of a colour rule.
    if (gdHead->Hint().empty() && BuildFeatures().ColorManagement) ShowColorHint();
}

void TfrmSingle::gdHeadMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
    // Disarmed after the click, so one press follows one link. The next mouse move with Ctrl arms
    // it again.
    if (Button != mbLeft || !LinkArmed) return;
    if (TdmBase* dm = BaseModule()) FollowLink(gdHead, dm->cdsMain);
    LinkArmed = false;
}

void TfrmSingle::gdHeadKeyUp(TObject*, WORD&, TShiftState) {
    // Any key released disarms, not just Ctrl. Holding Ctrl and moving the mouse brings the link
    // back.
    LinkArmed = false;
    if (gdHead)
        if (QWidget* w = gdHead->Widget()) w->unsetCursor();
}

void TfrmSingle::gdHeadCalcCellColors(TObject*, TField* Field, TGridDrawState, bool, TFont* AFont, TBrush* ABrush) {
    if (!AFont) return;
    if (EditState == esBrowse && Field && IsLinkField(LinkFields, Field->FieldName())) {
        // Link cells are blue and underlined. Other cells are set back to plain black first in
        // builds with colours, so that a rule starts from the same font in each cell. The rules
        // are applied last and can override either.
        AFont->SetColor(clBlue);
        AFont->SetStyle(AFont->Style() | fsUnderline);
    } else if (!BuildFeatures().ColorManagement) {
        return;  // the cell keeps the font it was drawn with, and there are no rules
    } else {
        AFont->SetColor(clBlack);
        AFont->SetStyle(0);
    }
    ApplyHeadCellColors(Field, AFont, ABrush);
}

void TfrmSingle::FollowLink(TwwDBGrid* Grid, TDataSet* DataSet) {
    if (!Grid || !DataSet || !DataSet->Active()) return;
    TScreenCursorScope busy(crHourGlass);
    TField* selected = Grid->SelectedField();
    if (!selected) return;
    const std::string F = selected->FieldName();
    // Judged by the selected cell, before the server is asked. The values for the condition are
    // read further down from the source fields the link names.
    if (Trim(selected->AsString()).empty()) return;
    const auto answer = SimpleRows("SELECT * FROM ADMMR AS ADMMR  WHERE MR001=" + SqlLiteral(FBrokers->ProgramCode) +
                                       " and (MR004=" + SqlLiteral(F) + " or MR005=" + SqlLiteral(F) + ")  order by MR011",
                                   "MR002,MR003,MR004,MR005,MR006,MR007,MR008,MR009,MR010,MR011", true);
    std::vector<TFieldLinkRow> rows;
    for (const auto& r : answer) {
        // The cells are used by position, so a short row is left out. MR002 and MR011 are fetched
        // but not kept, and MR003 to MR010 fill TFieldLinkRow in the order of its members.
        if (r.size() < 10) continue;
        rows.push_back({Trim(r[1]), Trim(r[2]), Trim(r[3]), Trim(r[4]), Trim(r[5]), Trim(r[6]), Trim(r[7]), Trim(r[8])});
    }
    if (rows.empty()) return;
    std::string selector;
    // The selector field is read from the first row alone, in step with ChooseLinkRow, which also
    // lets the first row decide.
    if (!rows.front().Selector.empty())
        if (TField* f = DataSet->FindField(rows.front().Selector)) selector = Trim(f->AsString());
    const int chosen = ChooseLinkRow(rows, selector);
    if (chosen < 0) return;
    const TFieldLinkRow& row = rows[static_cast<size_t>(chosen)];
    TField* f1 = DataSet->FindField(row.Source1);
    TField* f2 = DataSet->FindField(row.Source2);
    const std::string condition =
        LinkCondition(row, f1 ? f1->AsString() : std::string(), f2 ? f2->AsString() : std::string(), SqlType);
    // Either no link applies to these values or no program is named, and in both cases the click
    // does nothing.
    if (condition.empty() || row.Program.empty()) return;
    RunProgram(row.Program, condition);
}

// ---- import -------------------------------------------------------------------------------------------------

void TfrmSingle::ImportData(const std::string& Xml) {
    if (!BuildFeatures().XmlImport) return;
    if (Xml.empty()) {
        // An empty text is not an import, so this method asks for no close. AfterShow still sets
        // the flag itself when the screen was opened in import mode.
        CloseAfterImport = false;
        return;
    }
    // The import screen closes after its show, whatever the import did.
    struct TCloseAfter {
        bool& flag;
        // Runs on every way out, by return or by exception, so each throw below still leads to the
        // close.
        ~TCloseAfter() { flag = true; }
    } closeAfter{CloseAfterImport};
    TdmBase* dm = BaseModule();
    if (!dm) throw EInvalidOperation("the import has no data module");
    if (Xml.size() > kMaxImportBytes) throw EConvertError("the import text is longer than 16 MiB");
    // With this option on, Save would open a further new record after each document. Off, it ends
    // in browsing, and the next Add starts from there.
    IsKeepOnAdd = false;
    TXmlDocument doc;
    if (!doc.LoadXml(Xml) || !doc.DocumentElement()) throw EConvertError("the import text is no XML: " + doc.ParseError());
    const pugi::xml_node first = FindFirstElement(doc.Dom(), "dataimport");
    if (!first) throw EConvertError("the import text has no dataimport element");
    // The field lists come from the first dataimport element and hold for all documents, including
    // those of later dataimport elements.
    const std::vector<std::string> headFields = SplitList(first.attribute("headfields").value(), '|');
    const std::vector<std::string> bodyFields = SplitList(first.attribute("bodyfields").value(), '|');
    // A missing cdsBody1 is no error yet. It becomes one at the first body row, so screens without
    // a body can import documents that have just a head.
    auto* body = dynamic_cast<TDataSet*>(dm->FindComponent("cdsBody1"));
    std::vector<pugi::xml_node> imports;
    for (pugi::xpath_node n : doc.Dom().select_nodes("//dataimport")) imports.push_back(n.node());
    int documents = 0, bodyRows = 0;
    for (const pugi::xml_node& import : imports)
        for (pugi::xml_node document = import.first_child(); document; document = document.next_sibling()) {
            // Text and comments between the elements are not documents. The same test skips them
            // among the body rows.
            if (document.type() != pugi::node_element) continue;
            // Counted across all dataimport elements, as are the body rows across all documents.
            // The limits hold for the whole text, not for each part.
            if (++documents > kMaxImportDocuments)
                throw EConvertError("the import holds more than " + IntToStr(kMaxImportDocuments) + " documents");
            if (!Add(true)) throw EInvalidOperation("the import cannot add document " + IntToStr(documents));
            try {
                // Just the first row of the head is read. An attribute that is missing reads as an
                // empty text in pugixml, so its field is set to empty.
                const pugi::xml_node head = document.child("head").child("row");
                for (const std::string& name : headFields)
                    if (!Trim(name).empty()) SetFieldText(dm->cdsMain->FindField(Trim(name)), head.attribute(Trim(name).c_str()).value());
                for (pugi::xml_node line = document.child("body").first_child(); line; line = line.next_sibling()) {
                    if (line.type() != pugi::node_element) continue;
                    if (!body) throw EInvalidOperation("the import has body rows but the data module has no cdsBody1");
                    if (++bodyRows > kMaxImportBodyRows)
                        throw EConvertError("the import holds more than " + IntToStr(kMaxImportBodyRows) + " body rows");
                    body->Append();
                    for (const std::string& name : bodyFields)
                        if (!Trim(name).empty()) SetFieldText(body->FindField(Trim(name)), line.attribute(Trim(name).c_str()).value());
                    body->Post();
                }
                // Each document is saved before the next begins. When a later one fails, the
                // earlier ones stay stored, and the message names the number at which it stopped.
                if (!Save()) throw EInvalidOperation("the import could not save document " + IntToStr(documents));
            } catch (...) {
                // A document that did not go in whole is not left half-made for the close to keep.
                if (EditState == esAdd) {
                    // Reached while the failed document is still being added. The nested handler
                    // keeps an error in Cancel from replacing the one that is passed on below.
                    try {
                        Cancel(false);
                    } catch (...) {
                        // The failure that ended the document is the one the caller hears of.
                    }
                }
                throw;
            }
        }
}

// ---- look-ups for other modules ----------------------------------------------------------------------------

void TfrmSingle::GetDocTypeSetting(const std::string& Program, const std::string& DocType, OleVariant& Result) {
    if (!BuildFeatures().OtherModuleLookups) {
        Result = OleVariant();  // nobody answers other modules
        return;
    }
    // SYS174 chooses between two tables of the same layout in use. The type's own row and the
    // general row '****' both match the condition.
    const bool web = FBrokers->SysParam("SYS174") == "Y";
    const std::string sql = web ? "SELECT MC001,MC002,MC006 FROM $$OVSMC AS OVSMC WHERE MC001=" + SqlLiteral(Program) +
                                      " AND (MC002=" + SqlLiteral(DocType) + " OR MC002='****')"
                                : "SELECT MQ001,MQ002,MQ003 FROM $$ADMMQ AS ADMMQ WHERE MQ001=" + SqlLiteral(Program) +
                                      " AND (MQ002=" + SqlLiteral(DocType) + " OR MQ002='****')";
    const auto rows = SimpleRows(sql, web ? "MC006" : "MQ003", true);
    // The answer is a pair: "0" with the setting when a row was found, "N" with an empty text
    // otherwise.
    if (!rows.empty() && !rows.front().empty())
        Result = OleVariant::ArrayOf({OleVariant("0"), OleVariant(rows.front().front())});
    else
        Result = OleVariant::ArrayOf({OleVariant("N"), OleVariant("")});
}

void TfrmSingle::GetSignOffSetting(const std::string& Program, const std::string& DocType, OleVariant& Result) {
    if (!BuildFeatures().OtherModuleLookups) {
        Result = OleVariant();
        return;
    }
    // The negative answer is put in place first, so the return for a switched-off SYS060 and a
    // query without rows both leave it standing.
    Result = OleVariant::ArrayOf({OleVariant("N"), OleVariant("")});
    if (FBrokers->SysParam("SYS060") != "Y") return;
    const bool web = FBrokers->SysParam("SYS174") == "Y";
    try {
        // Descending order puts a row for the document type itself ahead of '****', because "*"
        // sorts below digits and letters. The first row is then the more specific one.
        const std::string sql = web ? "SELECT MC006,MC009 FROM $$OVSMC AS OVSMC WHERE MC001=" + SqlLiteral(Program) +
                                          " AND (MC002=" + SqlLiteral(DocType) + " OR MC002='****') ORDER BY MC002 DESC"
                                    : "SELECT MQ003,MQ004 FROM $$ADMMQ AS ADMMQ WHERE MQ001=" + SqlLiteral(Program) +
                                          " AND (MQ002=" + SqlLiteral(DocType) + " OR MQ002='****') ORDER BY MQ002 DESC";
        const auto rows = SimpleRows(sql, web ? "MC006,MC009" : "MQ003,MQ004", true);
        if (!rows.empty() && rows.front().size() >= 2)
            Result = OleVariant::ArrayOf({OleVariant(rows.front()[0]), OleVariant(rows.front()[1])});
    } catch (const std::exception&) {
        // No answer is no sign-off.
        Result = OleVariant::ArrayOf({OleVariant("N"), OleVariant("")});
    }
}

void TfrmSingle::GetLinkedValues(const std::string& Program, const std::string& Table, const std::string& OtherTable,
                                 const std::string& DocType, const std::string& Condition, std::string& Result) {
    Result.clear();
    if (!BuildFeatures().OtherModuleLookups) return;
    // These names go into the FROM clause as identifiers, where quoting as a value does not work,
    // so anything but plain names ends the call before the first query.
    if (!IsPlainIdentifier(Table) || !IsPlainIdentifier(OtherTable) || !IsPlainIdentifier(FBrokers->DatabaseName))
        throw EConvertError("linked values need plain table and database names");
    const auto links = SimpleRows("SELECT MR005,MR004,MR007 FROM ADMMR WHERE MR001=" + SqlLiteral(Program) +
                                      " AND MR002=" + SqlLiteral(DocType),
                                  "MR005,MR004,MR007", true);
    for (const auto& link : links) {
        if (link.size() < 3 || Trim(link[2]).empty()) continue;
        // A link to the asked table reads from it directly. Any other reads from the second table
        // with its database in front: database DB1 and table T2 give "DB1..T2 T2".
        const std::string from = link[0] == Table ? Table : FBrokers->DatabaseName + ".." + OtherTable + " " + OtherTable;
        OleVariant answer;
        FBrokers->GetCounter("SimpleSql",
                             OleVariant::ArrayOf({OleVariant("SELECT " + link[2] + " AS LINKVALUE FROM " + from +
                                                             (Trim(Condition).empty() ? std::string() : " WHERE " + Condition)),
                                                  OleVariant("LINKVALUE"), OleVariant(FBrokers->DatabaseName), OleVariant("N")}),
                             answer);
        const OleVariant& a = answer.Deref();
        // A link whose query brings no row is left out of the result, and the other links go on.
        if (!a.IsArray() || a.DimCount() != 1 || a.HighBound(1) < a.LowBound(1)) continue;
        OleVariant value = a.GetElement({a.LowBound(1)}).Deref();
        if (value.IsArray() && value.DimCount() == 1 && value.HighBound(1) >= value.LowBound(1))
            value = value.GetElement({value.LowBound(1)}).Deref();
        // Each link adds a name, a type letter and the value, as in "F1,C,abc;F2,N,12;", with C
        // for text and N for anything else.
        Result += link[1] + "," + (value.IsText() ? "C," : "N,") + CellText(value) + ";";
    }
}

// ---- colour management ------------------------------------------------------------------------------------

std::string ColorFilterCondition(const std::string& Remembered, const std::vector<std::string>& Selected,
                                 const std::string& DatabaseName) {
    // The chosen rules are joined with "or": "A=1" and "B=2" give "(A=1) or (B=2)". With "C=3"
    // remembered the result is "(C=3) and ((A=1) or (B=2))". If the remembered condition already
    // contains this filter text, the filter stands alone, and with nothing chosen the remembered
    // condition does.
    std::string filter;
    for (const std::string& value : Selected) filter += (filter.empty() ? "(" : " or (") + value + ")";
    std::string condition = Remembered;
    if (!filter.empty())
        condition = !Trim(Remembered).empty() && Pos(filter, Remembered) == 0 ? "(" + Remembered + ") and (" + filter + ")"
                                                                              : filter;
    // Done last, so it covers the rules and the remembered part alike: with database DB1, "$$T1"
    // becomes "DB1..T1".
    return StrReplaceAll(condition, "$$", DatabaseName + "..", false);
}

namespace {
std::atomic<TfrmSingle::TColorFilterFactory> colorFilterFactory{nullptr};
}  // namespace

void TfrmSingle::SetColorFilterFactory(TColorFilterFactory Factory) { colorFilterFactory = Factory; }

// The dialog is held as a component, and the cast brings back the interface. Null means that no
// dialog was made.
IColorFilterDialog* TfrmSingle::ColorFilterForm() const { return dynamic_cast<IColorFilterDialog*>(colorFilter_.Get()); }

void TfrmSingle::LoadColorXml(std::string& Xml) {
    Xml.clear();
    const auto rows = SimpleRows("SELECT NH003 FROM $$ADMNH WHERE NH001 = " + SqlLiteral(UpperCase(ScreenProgramCode())),
                                 "NH003", true);
    // No row leaves the text empty, and FormShow then creates no colour components at all.
    if (!rows.empty() && !rows[0].empty()) Xml = rows[0][0];
}

void TfrmSingle::CreateColorComponents(const std::string& Xml) {
    TdmBase* dm = BaseModule();
    ColorComponents = TColorComponents::CreateFromXml(this, "head", Xml);
    ColorComponents->KeyFields = dm ? dm->KeyFields : std::string();
    ColorComponents->RequiredFields = RequiredFields;
    // Needs ColorComponents in place, as HeadGridColors looks the grid up in it. The same goes for
    // the dialog below, which is made once and only when the rules cover the grid.
    FillColorConditionMenu();
    TColorComponent* grid = HeadGridColors();
    TColorFilterFactory factory = colorFilterFactory;
    if (grid && factory && !colorFilter_) colorFilter_.Reset(dynamic_cast<TComponent*>(factory(*this, grid->Conditions())));
}

TColorComponent* TfrmSingle::HeadGridColors() const {
    return ColorComponents ? ColorComponents->FindByComponent("gdHead", "") : nullptr;
}

void TfrmSingle::FillColorConditionMenu() {
    TColorComponent* grid = HeadGridColors();
    if (!grid || grid->Conditions().Count() == 0 || !pmColorCondition) return;
    pmColorCondition->Items()->Clear();
    pmColorCondition->OwnerDraw = true;
    for (int i = 0; i < grid->Conditions().Count(); ++i) {
        auto* item = new TMenuItem(this);
        // The number in the name is the index of the condition. ColorMenuDrawItem and
        // ColorConditionClick find the rule by it, so all three must build the name in the same
        // way.
        item->SetName("mnuColor" + std::to_string(i));
        item->SetCaption(ConvertText(grid->Conditions().GetItem(i)->Msg, DisplayConvertMode()));
        item->OnClick = TNotifyEvent(this, &TfrmSingle::ColorConditionClick);
        item->OnDrawItem = TEvent<void(TObject*, bool, TColor&, TColor&)>(this, &TfrmSingle::ColorMenuDrawItem);
        pmColorCondition->Items()->Add(item);
    }
}

void TfrmSingle::ColorMenuDrawItem(TObject* Sender, bool Selected, TColor& FontColor, TColor& Background) {
    TColorComponent* grid = HeadGridColors();
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!grid || !item) return;
    for (int i = 0; i < grid->Conditions().Count(); ++i) {
        if (item->Name() != "mnuColor" + std::to_string(i)) continue;
        const TColorCondition* c = grid->Conditions().GetItem(i);
        int value = 0;
        // An empty colour keeps the menu's font colour, and a text that is no number gives black.
        if (!c->ColorX.empty()) FontColor = TryStrToInt(c->ColorX, value) ? static_cast<TColor>(value) : clBlack;
        Background = clMenu;
        // The highlight of the selected item goes before the rule's own background. A background
        // that is no number leaves the menu colour.
        if (Selected) Background = clHighlight;
        else if (!c->BkColor.empty() && TryStrToInt(c->BkColor, value)) Background = static_cast<TColor>(value);
        return;
    }
}

void TfrmSingle::GetTaggedValue(const std::string& Text, const std::string& Key, std::string& Value) {
    Value.clear();
    // Takes the text after the first "Key=" up to the next ";" or the end: "msg=Late;x=1" with
    // "msg" gives "Late". Without the key the value stays empty.
    const size_t at = Text.find(Key + "=");
    if (at == std::string::npos) return;
    const size_t from = at + Key.size() + 1, end = Text.find(';', from);
    Value = Text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

void TfrmSingle::ColorConditionClick(TObject* Sender) {
    TColorComponent* grid = HeadGridColors();
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!grid || !item) return;
    // Selects exactly the clicked rule and clears the others, so the menu filters by one rule at a
    // time. The dialog can select several.
    for (int i = 0; i < grid->Conditions().Count(); ++i)
        grid->Conditions().GetItem(i)->Selected = item->Name() == "mnuColor" + std::to_string(i);
    ApplyColorFilter();
}

void TfrmSingle::btnColorQueryClick(TObject*) {
    IColorFilterDialog* dialog = ColorFilterForm();
    TColorComponent* grid = HeadGridColors();
    if (!dialog || !grid) return;
    if (!dialog->Execute(ColorManage, grid->Conditions())) return;
    // Switching colours off in the dialog takes effect at once, but the filter chosen there is
    // still applied afterwards.
    if (ColorComponents && !dialog->IsColorManageEnabled()) {
        ColorComponents->RestoreColors();
        if (ColorQueryButton) ColorQueryButton->SetVisible(false);
        ColorManage = false;
        ArrangeToolBar(ToolBar1);
    }
    ApplyColorFilter();
}

void TfrmSingle::ApplyColorFilter() {
    TdmSingle* dm = SingleModule();
    if (!dm) return;
    std::vector<std::string> selected;
    if (TColorComponent* grid = HeadGridColors())
        for (int i = 0; i < grid->Conditions().Count(); ++i)
            if (const TColorCondition* c = grid->Conditions().GetItem(i); c->Selected) selected.push_back(c->Value);
    // Saved because running the filter through QueryDataSet would make it the remembered
    // condition. The next filter builds on this value, and so filters replace each other instead
    // of piling up.
    const std::string remembered = LastCondition;
    const std::string condition = ColorFilterCondition(remembered, selected, DatabaseName);
    try {
        TScreenCursorScope busy(crHourGlass);
        if (SqlType == 0)
            if (ISingleQueryDialog* q = QueryDialog()) dm->AppServer.Invoke("SetTopRow", {OleVariant(q->GetTopRow())});
        QueryDataSet(dm->cdsMain, condition, LastOrderBy);
        // The filter never becomes the remembered condition.
        LastCondition = remembered;
        // The filtered query did not open the head. After the message the user's last query is run
        // again, so the screen is not left without data.
        if (!dm->cdsMain->Active()) {
            FBrokers->ShowMessageByCode("E", "000032", {ConvertText("颜色筛选出错！！", DisplayConvertMode())});
            QueryDataSet(dm->cdsMain, LastCondition, LastOrderBy);
        }
        SetEditState(esBrowse);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        LastCondition = remembered;
        MessageDlg(ConvertText(e.what(), DisplayConvertMode()), mtError, MsgButtons({mbOK}));
        if (FBrokers->ShowMessageByCode("W", "000001", {std::string()}) != mrOk) Abort();
    }
    if (TTabSheet* browse = BrowsePage()) pgHead->SetActivePage(browse);
    FocusIfPossible(gdHead);
}

void TfrmSingle::ApplyHeadCellColors(TField* Field, TFont* AFont, TBrush* ABrush) {
    TdmBase* dm = BaseModule();
    // Rules colour the grid while browsing, with the colour data open. In every other case the
    // cell keeps the font and brush it has.
    if (!ColorComponents || !ColorManage || !dm || !dm->cdsMainColor->Active() || EditState != esBrowse) return;
    OleVariant keys;
    GetKeyValuesArray(keys);
    // A rule that does not parse is logged and skipped by the components; painting never raises.
    ColorComponents->GetCellColors(gdHead, Field, ABrush, AFont, dm->cdsMainColor, keys, dm->KeyFields);
}

void TfrmSingle::ShowColorHint() {
    TdmBase* dm = BaseModule();
    TColorComponent* grid = HeadGridColors();
    if (!ColorManage || !grid || !dm || !dm->cdsMainColor->Active() || !gdHead) return;
    try {
        OleVariant keys;
        GetKeyValuesArray(keys);
        // The data set expects names separated by ";", while KeyFields uses ",". The keys come in
        // the same order as the names.
        if (!dm->cdsMainColor->Locate(StrReplaceAll(dm->KeyFields, ",", ";", false), keys)) return;
        std::string msg;
        GetTaggedValue(ColorComponents->RuleTextOf(*grid, dm->cdsMainColor, "gdHead"), "msg", msg);
        // A record without a message leaves the hint empty, as gdHeadMouseMove left it.
        if (msg.empty()) return;
        gdHead->SetHint(ConvertText(msg, DisplayConvertMode()));
        gdHead->SetShowHint(true);
    } catch (const std::exception&) {
        // A hint is a courtesy.
    }
}

bool TfrmSingle::ScreenColorManage() const {
    return BuildFeatures().ColorManagement && ColorManage && ColorComponents != nullptr;
}

OleVariant TfrmSingle::ScreenColorKeyValues() const {
    OleVariant keys;
    // GetKeyValuesArray is not declared const but only reads, so the cast changes nothing in the
    // object.
    const_cast<TfrmSingle*>(this)->GetKeyValuesArray(keys);
    return keys;
}

void TfrmSingle::ScreenRestoreColors() {
    if (ColorComponents) ColorComponents->RestoreColors();
}

void TfrmSingle::ScreenApplyColorRecord(TDataSet* ColorData) {
    if (ColorComponents && ColorData) ColorComponents->ApplyRecordColors(ColorData);
}

void TfrmSingle::ScreenReloadColorData() {
    if (!BuildFeatures().ColorManagement) return;
    // A record being added is not part of the last query's result, so its colour data is refreshed
    // on its own. Otherwise the data opens with the condition and order of the head.
    if (EditState == esAdd)
        RefreshColorData();
    else
        OpenColorData(LastCondition, LastOrderBy);
}

// ---- user-defined fields ----------------------------------------------------------------------------------

namespace {

// Formulas feeding formulas may go round; a change recomputes this deep at most.
constexpr int kMaxUdfDepth = 8;
// SetupUDFControls tries each number from 1 to 100 as a field name, UDF01 to UDF100.
constexpr int kMaxUdfNumber = 100;
constexpr int kMaxUdfSources = 100;
constexpr int kMaxLookupConditions = 10;

std::string UdfName(int n) { return UdfEditorName(n); }

bool HasPrefixText(const std::string& Text, const std::string& Prefix) {
    return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

std::string VariantText(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
}

std::vector<OleVariant> VariantElements(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    std::vector<OleVariant> out;
    // Turns any answer into a list: empty or null gives none, a single value a list of one, a
    // one-dimensional array its elements. An array of more dimensions gives none.
    if (v.IsEmpty() || v.IsNull()) return out;
    if (!v.IsArray()) return {v};
    if (v.DimCount() != 1) return out;
    return VarArrayElements(v);
}

// The entries of a source list "T.F1;T.F2;...", each without its terminating ";"; empty entries
// (the list's own trailing ";") name nothing.
std::vector<std::string> UdfSourceEntries(const std::string& List) {
    std::vector<std::string> out;
    size_t start = 0;
    // "T.F1;T.F2;" gives two entries. The part behind the last ";" is empty and dropped, and the
    // list stops at 100 entries.
    while (start <= List.size() && static_cast<int>(out.size()) < kMaxUdfSources) {
        size_t end = List.find(';', start);
        const std::string entry = Trim(List.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!entry.empty()) out.push_back(entry);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

void TfrmSingle::SetupUDFControls() {
    TfrmBase::SetupUDFControls();
    TdmBase* dm = BaseModule();
    if (!dm || !dm->cdsMain) return;
    std::string ui;
    GetUICodePage(ui);
    const bool chinese = ui == "950" || ui == "936";
    const std::string numbered = ConvertText("自定义项%d", DisplayConvertMode());
    bool queried = false, labelled = false;
    OleVariant labels;
    int found = 0;
    for (int n = 1; n <= kMaxUdfNumber; ++n) {
        const std::string name = UdfName(n);
        auto* editor = dynamic_cast<TQwDBEdit*>(FindComponent("ed" + name));
        TField* field = dm->cdsMain->FindField(name);
        // A number counts when the form has the editor and the head has the field. An editor
        // without a field is left unbound.
        if (!editor || !field) continue;
        // Numbers the pairs that exist, not the field names: with UDF01 and UDF51 alone, the
        // default label of UDF51 carries 2.
        ++found;
        editor->SetDataSource(dm->dsMain);
        editor->SetDataField(field->FieldName());
        field->SetVisible(false);
        auto* combo = BuildFeatures().UdfCombos ? dynamic_cast<TQwDBComboBox*>(FindComponent("cbo" + name)) : nullptr;
        if (combo) {
            combo->SetDataSource(dm->dsMain);
            combo->SetDataField(field->FieldName());
            // The combo is bound like the editor but placed out of sight to the left, so the
            // editor is what the user sees at first.
            combo->SetLeft(-1000);
        }
        if (!queried && FBrokers) {
            // Set before the call, so the labels are asked for once, at the first pair found, and
            // a failure is not repeated for each field.
            queried = true;
            try {
                labelled = FBrokers->QueryData("ADMMD", "03", OleVariant::ArrayOf({OleVariant(dm->MainTable)}), labels);
            } catch (const EAbort&) {
                throw;
            } catch (const std::exception& e) {
                // Without the label table the fields keep numbered labels.
                WriteAlertLog("Class SingleCF-UDF", e.what(), "D");
                labelled = false;
            }
        }
        std::string label;
        bool named = false;
        if (labelled)
            for (const OleVariant& row : VariantElements(labels)) {
                std::vector<OleVariant> cells = VariantElements(row);
                if (cells.size() < 3 || !SameText(Trim(VariantText(cells[0])), name)) continue;
                // The second cell holds the label for a Chinese interface, code page 950 or 936,
                // and the third the one for other languages.
                label = VariantText(cells[chinese ? 1 : 2]);
                named = true;
                break;
            }
        if (!named)
            label = Format(DataModule->LanguageText("TfrmSingle", "sUdfFieldDisplay", numbered), {TVarRec(found)});
        field->SetDisplayLabel(label);
        editor->SetCaption(label);
        if (combo) combo->SetCaption(label);
    }
}

std::string TfrmSingle::UdfLayoutAttribute(TComponent* Control, const std::string& Section, const std::string& Name) {
    TMT_Doc* doc = ScreenLayoutDocument();
    if (!doc || !Control) return {};
    std::string value;
    // Looks under the section and field name for a field and under the component's own name
    // otherwise. An attribute the layout marks as missing comes back empty, so callers test one
    // case.
    if (auto* field = dynamic_cast<TField*>(Control))
        doc->GetFieldValue(Section, field->FieldName(), Name, value);
    else
        doc->GetComponentValue(Control->Name(), Name, value);
    return IsMissingValue(value) ? std::string() : value;
}

void TfrmSingle::SetUDFButtonHints() {
    TdmBase* dm = BaseModule();
    if (!dm || !dm->cdsMain) return;
    auto text = [&](const char* key, const char* fallback) {
        const std::string converted = ConvertText(fallback, DisplayConvertMode());
        return DataModule ? DataModule->LanguageText("TfrmSingle", key, converted) : converted;
    };
    for (int i = 0; i < dm->cdsMain->FieldCount(); ++i) {
        const std::string name = dm->cdsMain->Fields()[i]->FieldName();
        if (!HasPrefixText(name, "UDF")) continue;
        auto* editor = dynamic_cast<TQwBtnDBEdit*>(FindComponent("ed" + name));
        if (!editor) continue;
        const std::string source = UdfLayoutAttribute(editor, "", "DataSource");
        // Has to agree with UDFLookup: no source or "Custom" opens the phrases there, and any
        // other source opens a look-up window.
        const std::string hint = !source.empty() && !SameText(source, "Custom")
                                     ? Format(text("sQuery", "%s查询"), {TVarRec(editor->Caption())})
                                     : text("sHINT_PHRASE", "常用语查询");
        editor->SetButtonHint(hint);
        editor->SetHint("[F2]" + hint);
    }
}

void TfrmSingle::HandleF2Key(WORD& Key, TWinControl* Control) {
    TfrmBase::HandleF2Key(Key, Control);
    TdmBase* dm = BaseModule();
    // The base handles the key first. The look-up follows for controls whose name starts with
    // "edUDF", in any case of letters.
    if (dm && Control && HasPrefixText(Control->Name(), "edUDF")) UDFLookup(dm->cdsMain, Control, "");
}

void TfrmSingle::UDFLookup(TDataSet* DataSet, TComponent* Control, const std::string& Section) {
    if (!DataSet || !Control || !FBrokers) return;
    auto attribute = [&](const char* name) { return UdfLayoutAttribute(Control, Section, name); };
    auto* target = dynamic_cast<TField*>(Control);
    // Called with a field, the value goes there directly. Called with a control, it goes to the
    // field the control is bound to.
    if (!target) target = DataSet->FindField(TextProperty(Control, "DataField"));
    if (!target) return;
    const std::string source = attribute("DataSource");
    // Phrases instead of a look-up. An empty choice means nothing was picked and keeps the field's
    // value.
    if (source.empty() || SameText(source, "Custom")) {
        std::string chosen;
        FBrokers->GetPhrase(target->AsString(), chosen);
        if (!chosen.empty()) SetFieldText(target, chosen);
        return;
    }
    const std::string ref = attribute("RefFileID");
    // Split at the first dash alone: "AB-C-D" gives "AB" and "C-D". Without a dash the second part
    // is empty.
    const size_t dash = ref.find('-');
    const std::string first = dash == std::string::npos ? ref : ref.substr(0, dash);
    const std::string second = dash == std::string::npos ? std::string() : ref.substr(dash + 1);
    OleVariant link;
    if (!FBrokers->CheckValue("F2LINK", "01", OleVariant::ArrayOf({OleVariant("1"), OleVariant(first), OleVariant(second)}), link))
        return;
    std::vector<OleVariant> answer = VariantElements(link);
    // The window call below uses the first two elements, so a shorter answer is filled up with
    // empty values.
    answer.resize(std::max<size_t>(answer.size(), 2));
    // The list always has 10 places, filled from the front with the values of the fields found. A
    // name without a field takes no place, so the following values move up.
    std::vector<OleVariant> conditions(kMaxLookupConditions, OleVariant(std::string()));
    const std::string condFields = attribute("RefCondID");
    for (int k = 1, c = 0, n = Trim(condFields).empty() ? 0 : GetTokenCount(condFields, ","); k <= n && c < kMaxLookupConditions; ++k)
        if (TField* f = DataSet->FindField(Trim(GetToken(condFields, ",", k)))) conditions[c++] = OleVariant(f->AsString());
    OleVariant result;
    FBrokers->OpenLookupWindow(answer[0], answer[1], OleVariant::ArrayOf(conditions), target->AsString(), false, true, "", 0,
                               attribute("F2Field"), attribute("F2FieldID"), attribute("RefFieldID"), result);
    const std::vector<OleVariant> rows = VariantElements(result);
    if (!result.Deref().IsArray() || rows.empty()) return;   // nothing chosen: the field keeps its value
    std::string joined;
    // Just the first chosen row counts. Its values are joined with commas into the one target
    // field.
    const std::vector<OleVariant> values = VariantElements(rows[0]);
    for (size_t i = 0; i < values.size(); ++i) joined += (i ? "," : "") + VariantText(values[i]);
    SetFieldText(target, joined);
}

TField* TfrmSingle::FindQualifiedField(const std::string& Name) {
    TdmBase* dm = BaseModule();
    const size_t dot = Name.find('.');
    // The part before the dot must be the head's own table. A name without a dot or of another
    // table gives null, and the formula then gets that source by name or as empty.
    if (!dm || !dm->cdsMain || dot == std::string::npos || Name.substr(0, dot) != dm->MainTable) return nullptr;
    std::string field = Name.substr(dot + 1);
    // The definition ends each entry with ";"; an entry whose ";" was already taken keeps its last letter.
    if (!field.empty() && field.back() == ';') field.pop_back();
    return field.empty() ? nullptr : dm->cdsMain->FindField(field);
}

std::unique_ptr<TUDFFields> TfrmSingle::LoadUDFFormulas(const std::string& Program, const std::string& Kind,
                                                        const std::string& Mode) {
    auto formulas = std::make_unique<TUDFFields>();
    std::string sql = "SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK LEFT JOIN $$ADMTL ADMTL ON TK001=TL001 AND TL010='Y' "
                      "WHERE TK003='Y' AND TL005=" + SqlLiteral(Kind) + " AND TL003=" + SqlLiteral(Program);
    // "Y" takes the formulas that have sources and "N" those without. Any other value, such as
    // "All", takes both.
    if (Mode == "Y") sql += " AND TL012<>''";
    else if (Mode == "N") sql += " AND (TL012='' OR TL012 IS NULL)";
    sql += " ORDER BY TL011";
    for (const auto& row : SimpleRows(sql, "TL006,TL013,TL012", true)) {
        if (row.size() < 3) continue;
        TUDFField* item = formulas->Add();
        item->FieldName = Trim(row[0]);
        item->Formula = row[1];
        for (const std::string& entry : UdfSourceEntries(row[2])) {
            TUDFRelatedField* related = item->RelatedFields().Add();
            related->FieldName = entry;
            // Null for a source that is not in the head. QueryUDFValue then looks in the values
            // handed to it under the entry's full name.
            related->Field = FindQualifiedField(entry);
        }
    }
    return formulas;
}

std::unique_ptr<TUDFFields> TfrmSingle::LoadUDFAutoFormulas(const std::string& Program, const std::string& Kind) {
    // Only formulas with sources can be triggered by a change, so the others are not loaded here.
    std::unique_ptr<TUDFFields> formulas = LoadUDFFormulas(Program, Kind, "Y");
    HookUdfSources(*formulas);
    return formulas;
}

void TfrmSingle::HookUdfSources(TUDFFields& Formulas) {
    // Called again after each Add and Modify, since the head may have new field objects by then.
    // Running it twice over the same fields has to leave them hooked once.
    const TFieldNotifyEvent hook(this, &TfrmSingle::UdfSourceChanged);
    for (int i = 0; i < Formulas.Count(); ++i) {
        TUDFRelatedFields& related = Formulas.Items(i)->RelatedFields();
        for (int j = 0; j < related.Count(); ++j) {
            TUDFRelatedField* r = related.Items(j);
            // Found again: a data set that makes its own fields makes new ones on every open.
            r->Field = FindQualifiedField(r->FieldName);
            if (!r->Field) continue;
            // A field that feeds several formulas is hooked once; a handler set since the last hook is
            // the one it keeps now.
            TFieldNotifyEvent& own = udfSourceHandlers_[r->Field];
            if (!(r->Field->OnChange == hook)) {
                // Kept only when the field does not carry the hook yet. Otherwise the hook would
                // be stored as the field's own handler, and UdfSourceChanged would call itself
                // without end.
                own = r->Field->OnChange;
                r->Field->OnChange = hook;
            }
            r->OldOnChange = own;
        }
    }
}

void TfrmSingle::UdfSourceChanged(TField* Sender) {
    // A computed value can itself be a source and bring this method in again. At the eighth level
    // the formulas are no longer computed, which ends a circle of formulas.
    if (udfDepth_ < kMaxUdfDepth) {
        ++udfDepth_;
        struct TDepth {
            int& depth;
            // Counts down by destructor, so the depth is right again after an exception as well. A
            // count left too high would in the end switch the formulas off.
            ~TDepth() { --depth; }
        } depth{udfDepth_};
        UDFSourceFieldChange(Sender);
    }
    // The field's own handler runs at every depth and after the formulas, so hooking a field does
    // not take away what it did before. find is used because operator[] would add an entry.
    auto own = udfSourceHandlers_.find(Sender);
    if (own != udfSourceHandlers_.end() && own->second) own->second(Sender);
}

void TfrmSingle::ReportUdfError(const std::string& Label) {
    const std::string fallback = ConvertText("自定义栏位(%s)赋值错误，可能是类型不匹配！！", DisplayConvertMode());
    const std::string text = DataModule ? DataModule->LanguageText("TfrmSingle", "sUDFError", fallback) : fallback;
    FBrokers->ShowMessageByCode("E", "000032", {Format(text, {TVarRec(Label)})});
}

void TfrmSingle::QueryUDFValue(TUDFField* Item, const TStrings* Values, std::string& Result) {
    Result.clear();
    if (!Item || !FBrokers) return;
    std::vector<OleVariant> sources;
    const TUDFRelatedFields& related = Item->RelatedFields();
    for (int j = 0; j < related.Count(); ++j) {
        const TUDFRelatedField* r = related.Items(j);
        // The server gets the values in the order of the sources. Each comes from the field if
        // there is one, else from the named values, else as an empty text.
        sources.emplace_back(r->Field ? r->Field->AsString() : Values ? Values->Values(r->FieldName) : std::string());
    }
    OleVariant answer;
    FBrokers->GetCounter("QueryUDFData",
                         OleVariant::ArrayOf({OleVariant(Item->Formula), OleVariant(std::string()), OleVariant(FBrokers->DatabaseName),
                                              OleVariant("N"), OleVariant::ArrayOf(std::move(sources))}),
                         answer);
    const OleVariant& a = answer.Deref();
    // The result is the first cell of the first row. Any other shape of answer leaves it empty,
    // which ComputeUdfFormulas takes as "clear the target".
    if (!a.IsArray() || a.DimCount() != 1 || a.HighBound(1) < a.LowBound(1)) return;
    const OleVariant& row = a.GetElement({a.LowBound(1)}).Deref();
    if (!row.IsArray() || row.DimCount() != 1 || row.HighBound(1) < row.LowBound(1)) return;
    Result = VariantText(row.GetElement({row.LowBound(1)}));
}

void TfrmSingle::ComputeUdfFormulas(TUDFFields& Formulas, TField* Field, const TStrings* Values, TDataSet* DataSet) {
    bool reported = false;
    for (int i = 0; i < Formulas.Count(); ++i) {
        TUDFField* item = Formulas.Items(i);
        // With a field given, just the formulas that use it are computed. With null, all of them
        // are.
        if (Field && !item->RelatedFields().FindByField(Field)) continue;
        TField* target = DataSet->FindField(item->FieldName);
        if (!target) continue;
        try {
            std::string value;
            QueryUDFValue(item, Values, value);
            // No value (a source still empty) clears the target; a number field takes no empty text.
            if (value.empty() && !target->IsNull()) target->Clear();
            else if (!value.empty()) SetFieldText(target, value);
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            // Each failing formula is logged, but the user sees one message per call, and the
            // remaining formulas are still computed.
            WriteAlertLog("Class SingleCF-UDF", item->FieldName + ": " + e.what(), "D");
            if (reported) continue;   // one message per change
            reported = true;
            ReportUdfError(target->DisplayLabel());
        }
    }
}

void TfrmSingle::UDFSourceFieldChange(TField* Field) {
    TdmBase* dm = BaseModule();
    // Changes in other data sets are ignored, because the formulas' sources and targets are looked
    // up in the head alone.
    if (!dm || !Field || Field->DataSet() != dm->cdsMain || !UdfFormulas || UdfFormulas->Count() == 0) return;
    ComputeUdfFormulas(*UdfFormulas, Field, nullptr, dm->cdsMain);
}

void TfrmSingle::FillUDFFieldsFromValues(const std::string& Program, const std::string& Kind, const OleVariant& Values,
                                         TDataSet* DataSet) {
    if (!DataSet || !BuildFeatures().UdfFormulas) return;
    TStringList names;
    std::unique_ptr<TUDFFields> formulas;
    try {
        const std::vector<OleVariant> values = VariantElements(Values);
        // The i-th name takes the i-th key value, so the names come in their key order.
        const auto rows = SimpleRows("SELECT TJ003,TJ005 FROM $$ADMTJ ADMTJ WHERE TJ002=" + SqlLiteral(Kind) +
                                         " AND TJ001=" + SqlLiteral(Program) + " ORDER BY TJ004",
                                     "TJ003,TJ005", true);
        // Builds entries such as "other.TA001=value" from TJ003 "TA" and TJ005 "001". A name
        // beyond the given values gets an empty one, and a row with fewer than two cells ends the
        // loop, since skipping it would shift the names against the values.
        for (size_t i = 0; i < rows.size() && rows[i].size() >= 2; ++i)
            names.Add("other." + Trim(rows[i][0]) + Trim(rows[i][1]) + "=" + (i < values.size() ? VariantText(values[i]) : ""));
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // Without the name map the copied document's values are simply not known.
        WriteAlertLog("Class SingleCF-UDF", e.what(), "D");
    }
    try {
        // Loaded with every mode, unlike the automatic formulas, and not hooked: this set is
        // computed once below and then dropped.
        formulas = LoadUDFFormulas(Program, Kind, "All");
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        WriteAlertLog("Class SingleCF-UDF", e.what(), "D");
        return;
    }
    // Null in place of a field computes every formula. Sources that are not in the head take their
    // value from names.
    ComputeUdfFormulas(*formulas, nullptr, &names, DataSet);
}

bool TfrmSingle::ScreenLoadFormulas(const std::string& Table, const std::string& Mode, TUDFFields& Formulas) {
    if (!BuildFeatures().UdfFormulas) return false;
    try {
        std::unique_ptr<TUDFFields> loaded = LoadUDFFormulas(ScreenProgramCode(), Table, Mode);
        Formulas.Assign(loaded.get());
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        WriteAlertLog("Class SingleCF-UDF", e.what(), "D");
        return false;
    }
    // True tells the caller that there is something to compute. No formulas, a failed load and a
    // build without them all give false.
    return Formulas.Count() > 0;
}
