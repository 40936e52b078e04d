#include "periods/Peri07CF.h"

#include <algorithm>

#include "controls/FDBGrid.h"
#include "controls/QwkEdit.h"
#include "core/Brokers.h"
#include "datamodules/DoubleCD.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/wwdbdlg.h"

namespace {

constexpr const char* kLangPackage = "TfrmPerI07";
constexpr WORD kDeleteKey = 46;

// A null data set counts as not editing.
bool EditingOrInserting(const TDataSet* DataSet) {
    return DataSet && (DataSet->State() == dsEdit || DataSet->State() == dsInsert);
}

// The year's mask with every digit required ("9999;1; " becomes "0000;1; "): the year editor then
// refuses a part of a year with the masked edit's message, where the year's input handler would pad it
// (204 stored as 0204).
std::string WholeYearMask(std::string mask) {
    const size_t end = std::min(mask.find(';'), mask.size());
    for (size_t i = 0; i < end; ++i)
        if (mask[i] == '9') mask[i] = '0';
    return mask;
}

}  // namespace

TfrmPeri07::TfrmPeri07(TComponent* owner) : TfrmDouble(owner) {}

const TClassInfo* TfrmPeri07::DataModuleClass() { return FindClass("TdmPeri07"); }

void TfrmPeri07::FormCreate(TObject* Sender) {
    CreateScreenDataModule();
    TfrmDouble::FormCreate(Sender);
    SetVersionText(kPeri07Version);
    if (TdmPeri07* dm = PeriodModule()) {
        dm->ClearPeriodDates();
        dm->Generating = false;
    }
}

void TfrmPeri07::InitSettings() {
    TfrmDouble::InitSettings();
    FocusOnAdd = edMG001;
    FocusOnModify = edMG002;
    if (TdmPeri07* dm = PeriodModule()) dm->SetAutoSeqNo(false);
    // Semicolons separate the data sets; each is followed by a colon and its comma-separated
    // fields.
    SetRequiredFields("CdsMain:MG002;CdsBody1:MH003,MH004");
    StatusKeyFields.clear();
}

void TfrmPeri07::SetupScreen() {
    TfrmDouble::SetupScreen();
    TdmPeri07* dm = PeriodModule();
    if (!dm) return;
    std::string yearMask, dateMask;
    dm->YearFieldEditMask(yearMask);
    dm->DateFieldEditMask(dateMask);
    auto mask = [](TDataSet* ds, const char* name, const std::string& m) {
        if (TField* f = ds ? ds->FindField(name) : nullptr) f->SetEditMask(m);
    };
    mask(dm->cdsMain, "MG001", WholeYearMask(yearMask));
    mask(dm->cdsMain, "MG002", dateMask);
    mask(dm->cdsBody1, "MH003", dateMask);
    mask(dm->cdsBody1, "MH004", dateMask);
    // Kinds 4 and 5 show the year minus 1911.
    if (edMG001) {
        if (DateFormatKind == 4) edMG001->SetMaxLength(2);
        else if (DateFormatKind == 5) edMG001->SetMaxLength(3);
    }
}

void TfrmPeri07::HandleF2Key(WORD& Key, TWinControl* Control) {
    TfrmDouble::HandleF2Key(Key, Control);
    if (!Control) return;
    TdmPeri07* dm = PeriodModule();
    if (!dm) return;
    // The focus may sit on the grid itself or on a cell editor whose parent is the grid; both
    // count as the body.
    if (gdBody1 && (Control == gdBody1 || Control->Parent() == gdBody1)) {
        // The row goes into edit state whichever column is selected, before the picker can change
        // its date.
        if (!EditingOrInserting(dm->cdsBody1)) dm->cdsBody1->Edit();
        TField* f = gdBody1->SelectedField();
        if (f && SameText(f->FieldName(), "MH004")) PickDate(f);
        return;
    }
    // Head editors are recognised by the field they are bound to, so a control without a DataField
    // property is left to the base class.
    if (!IsPublishedProp(Control, "DataField")) return;
    const std::string name = Trim(GetStrProp(Control, "DataField"));
    TField* f = dm->cdsMain ? dm->cdsMain->FindField(name) : nullptr;
    if (!f) return;
    if (SameText(f->FieldName(), "MG002")) PickDate(f);
    else if (SameText(f->FieldName(), "MG003")) PickPhrase(f);
}

void TfrmPeri07::DisallowBodyRowKeys() {
    if (gdBody1) gdBody1->SetKeyOptions(gdBody1->KeyOptions() & ~(dgAllowDelete | dgAllowInsert));
}

bool TfrmPeri07::Add(bool Reset) {
    bool result = false;
    // Whatever the framework answers, the rows stay keyboard-proof and the year editable.
    try {
        result = TfrmDouble::Add(Reset);
    } catch (...) {
        // The catch repeats the two closing steps because an exception from the base Add would
        // otherwise skip them; it then goes on to the caller.
        DisallowBodyRowKeys();
        ScreenEnableYearEditors(true);
        throw;
    }
    DisallowBodyRowKeys();
    ScreenEnableYearEditors(true);
    return result;
}

// With no module or no body data set the year editors stay enabled. For a year with 12 rows
// IsEmpty is false, so both are disabled.
bool TfrmPeri07::Modify() {
    TdmPeri07* dm = PeriodModule();
    if (dm) dm->LoadPeriodDates();
    const bool result = TfrmDouble::Modify();
    DisallowBodyRowKeys();
    // A year with periods keeps its year and start date.
    ScreenEnableYearEditors(!dm || !dm->cdsBody1 || dm->cdsBody1->IsEmpty());
    return result;
}

bool TfrmPeri07::CheckBodyNotEmpty() {
    // Periods that could not all be generated, or a year stored with some missing: no part of a calendar
    // is saved.
    TdmPeri07* dm = PeriodModule();
    int rows = 0;
    if (dm && !dm->PeriodsComplete(rows)) {
        std::string text;
        GetLangString(kLangPackage, "sPeriodsIncomplete", "会计期间不完整(现有%d期，应为01至12期或01至13期)，年度不能保存！",
                      true, text);
        if (Brokers()) Brokers()->ShowMessageByCode("E", "000032", {Format(text, {TVarRec(rows)})});
        return false;
    }
    return TfrmDouble::CheckBodyNotEmpty();
}

void TfrmPeri07::gdBody1Enter(TObject* Sender) {
    TfrmDouble::gdBody1Enter(Sender);
    TdmPeri07* dm = PeriodModule();
    if (!dm || !EditingOrInserting(dm->cdsMain)) return;
    // The empty row the framework may have started would count as a period: nothing was typed into it.
    if (dm->cdsBody1->State() == dsInsert && !dm->cdsBody1->Modified() && dm->cdsBody1->RecordCount() == 0)
        dm->cdsBody1->Cancel();
    dm->GeneratePeriods();
}

void TfrmPeri07::gdBody1KeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    if (Key == kDeleteKey && Shift == ssCtrl) Key = 0;
    // Enter on an end date written into its row posts the row here: the post moves the next period's
    // start and brings the grid back to this end date, which the grid's own Enter would leave for the
    // next row.
    TdmPeri07* dm = PeriodModule();
    if (Key == VK_RETURN && Shift == 0 && dm && gdBody1 && !gdBody1->EditorMode() && dm->cdsBody1->State() == dsEdit &&
        gdBody1->SelectedField() && SameText(gdBody1->SelectedField()->FieldName(), "MH004")) {
        Key = 0;
        dm->cdsBody1->Post();
    }
    TfrmDouble::gdBody1KeyDown(Sender, Key, Shift);
}

// Any value but "1" shows the 13-period text, also when there are no brokers and the kind stays
// empty.
void TfrmPeri07::ShowPeriodKind() {
    if (!edMA016) return;
    std::string kind;
    if (Brokers()) Brokers()->GetSysParam("SYS016", kind);
    std::string text;
    if (kind == "1") GetLangString(kLangPackage, "sDefine0", "12期", true, text);
    else GetLangString(kLangPackage, "sDefine1", "13期", true, text);
    edMA016->SetText(text);
}

void TfrmPeri07::FormShow(TObject* Sender) {
    TfrmDouble::FormShow(Sender);
    ShowPeriodKind();
}

void TfrmPeri07::pgHeadEnter(TObject*) { ShowPeriodKind(); }

void TfrmPeri07::edMG001KeyPress(TObject*, TKeyChar& Key) {
    if (Key != 8 && (Key < U'0' || Key > U'9')) Abort();
}

void TfrmPeri07::ScreenEnableYearEditors(bool Enabled) {
    if (edMG001) edMG001->SetEnabled(Enabled);
    if (edMG002) edMG002->SetEnabled(Enabled);
}

// A field without a grid column gives a negative index and changes nothing. The column is selected
// even when the grid cannot take the focus at that moment.
void TfrmPeri07::ScreenFocusBodyField(const std::string& FieldName) {
    TdmPeri07* dm = PeriodModule();
    if (!gdBody1 || !dm || !dm->cdsBody1) return;
    const int column = gdBody1->ColumnOfField(dm->cdsBody1->FindField(FieldName));
    if (column < 0) return;
    gdBody1->SetSelectedIndex(column);
    if (gdBody1->CanFocus()) gdBody1->SetFocus();
}

// TComponent::SetReference finds these fields by component name and fills the pointers. An editor
// left out here would stay null, and the null checks above would quietly skip its work.
QW_REGISTER_CLASS(TfrmPeri07, TfrmDouble) {
    c.Field("edMG001", &TfrmPeri07::edMG001);
    c.Field("edMG002", &TfrmPeri07::edMG002);
    c.Field("edMG003", &TfrmPeri07::edMG003);
    c.Field("edMA016", &TfrmPeri07::edMA016);
    c.Field("cboMH004G", &TfrmPeri07::cboMH004G);
    c.Handler("FormCreate", &TfrmPeri07::FormCreate);
    c.Handler("FormShow", &TfrmPeri07::FormShow);
    c.Handler("pgHeadEnter", &TfrmPeri07::pgHeadEnter);
    c.Handler("edMG001KeyPress", &TfrmPeri07::edMG001KeyPress);
    c.Handler("gdBody1Enter", &TfrmPeri07::gdBody1Enter);
    c.Handler("gdBody1KeyDown", &TfrmPeri07::gdBody1KeyDown);
}
