// The accounting-period data module (see Peri07CD.h).
#include "periods/Peri07CD.h"

#include <initializer_list>
#include <vector>

#include "core/Brokers.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool Editing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

// A date of the calendar, which ends 99991231.
bool IsCalendarDate(const std::string& ymd) { return !ymd.empty() && IsValidYMD(ymd); }

// The day before the same day one month later. A start on the first ends on its month's last day without
// passing through the first of the next month, which after 99991201 is past the calendar.
std::string MonthlyPeriodEnd(const std::string& start) {
    int year = 0, month = 0;
    if (IsCalendarDate(start) && start.compare(6, 2, "01") == 0 && TryStrToInt(start.substr(0, 4), year) &&
        TryStrToInt(start.substr(4, 2), month))
        return start.substr(0, 6) + FormatIntZero(2, DaysInAMonth(year, month));
    return DateAddYMD(OleVariant(DateAddYMD(OleVariant(start), "M", 1)), "D", -1);
}

// End before the same month and day one year after the year start, both read as yyyymmdd numbers: a
// year start in 9999 has its limit in the year 10000, whose nine digits sort before any date as text.
bool BeforeOneYearAfter(const std::string& end, const std::string& yearStart) {
    if (end.empty()) return true;
    int64_t e = 0, s = 0;
    if (end.size() != 8 || yearStart.size() != 8 || !TryStrToInt64(end, e) || !TryStrToInt64(yearStart, s)) return false;
    return e < s + 10000;
}

// Lifts the read-only flag of some fields while the framework writes keys into them.
class TReadOnlyLift {
public:
    // A null dataset, an unknown field name and a field that is already writable are all skipped,
    // so the destructor makes read-only again just the fields this object changed.
    TReadOnlyLift(TDataSet* ds, std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (TField* f = ds ? ds->FindField(n) : nullptr; f && f->ReadOnly()) {
                f->SetReadOnly(false);
                lifted_.push_back(f);
            }
    }
    ~TReadOnlyLift() {
        for (TField* f : lifted_) f->SetReadOnly(true);
    }
    // A copy would hold the same field pointers and lock them again while the other object still
    // needs them writable.
    TReadOnlyLift(const TReadOnlyLift&) = delete;
    TReadOnlyLift& operator=(const TReadOnlyLift&) = delete;

private:
    std::vector<TField*> lifted_;
};

}  // namespace

TdmPeri07::TdmPeri07(TComponent* AOwner) : TdmDouble(AOwner) { MIDAS.ServerName = "DezID01I.Class1"; }

// Climbs the owner chain to the nearest owner that implements the interface; the answer is null
// when there is none, so callers test it before use.
IPeri07Screen* TdmPeri07::PeriodScreen() const {
    for (TComponent* c = Owner(); c; c = c->Owner())
        if (auto* s = dynamic_cast<IPeri07Screen*>(c)) return s;
    return nullptr;
}

std::string TdmPeri07::PeriodKind() const {
    std::string value;
    if (Brokers) Brokers->GetSysParam("SYS016", value);
    return value;
}

// Under kind "1" period 11 has a successor and 12 has none; under kind "2" the last one is 13.
// Period 0, which PeriodOfRow answers for an unusable number, has none under either kind.
bool TdmPeri07::HasNextPeriod(const std::string& Kind, int Period) {
    return Period >= 1 && ((Kind == "1" && Period < 12) || (Kind == "2" && Period < 13));
}

// Demands exactly two characters, so "07" gives 7 while "7", "00" and "14" give 0. The range check
// also keeps the index 2 * k inside PeriodDates.
int TdmPeri07::PeriodOfRow() const {
    std::string no = cdsBody1->FieldByName("MH002")->AsString();
    int k = 0;
    if (no.size() != 2 || !TryStrToInt(no, k) || k < 1 || k > MaxPeriods) return 0;
    return k;
}

void TdmPeri07::ClearPeriodDates() {
    for (std::string& d : PeriodDates) d.clear();
}

// ---- the screen's operations ----------------------------------------------------------------------

void TdmPeri07::GeneratePeriods() {
    std::string kind = PeriodKind();
    if (!cdsBody1->IsEmpty()) return;
    std::string yearStart = cdsMain->FieldByName("MG002")->AsString();
    // Periods cannot be counted from no date.
    if (yearStart.empty()) return;
    ClearPeriodDates();
    const bool monthly = kind == "1";
    const int count = monthly ? 12 : 13;
    // Every period is counted before a row is added: a year gets all of them or none.
    std::array<std::pair<std::string, std::string>, MaxPeriods> periods;
    for (int i = 0; i < count; ++i) {
        const std::string start = i == 0 ? yearStart : DateAddYMD(OleVariant(periods[i - 1].second), "D", 1);
        const std::string end = !IsCalendarDate(start) ? std::string()
                                : monthly              ? MonthlyPeriodEnd(start)
                                                       : DateAddYMD(OleVariant(start), "D", 27);
        if (!IsCalendarDate(end)) {
            ShowCoded("E", "000032",
                      {Format(LanguageText("TdmPeri07", "sPeriodsPastCalendar",
                                           "年度起始日期 %s 起的%d个会计期间超出日历的最后一天(9999/12/31)，不能生成！"),
                              {TVarRec(cdsMain->FieldByName("MG002")->DisplayText()), TVarRec(count)})});
            Abort();
        }
        periods[i] = {start, end};
    }
    Generating = true;
    try {
        for (int i = 1; i <= count; ++i) {
            cdsBody1->Append();
            // The framework drops a row under a head that is not being edited.
            if (cdsBody1->State() != dsInsert) break;
            const auto& [start, end] = periods[i - 1];
            SetFieldText(cdsBody1->FieldByName("MH001"), cdsMain->FieldByName("MG001")->AsString());
            SetFieldText(cdsBody1->FieldByName("MH002"), FormatIntZero(2, i));
            SetFieldText(cdsBody1->FieldByName("MH003"), start);
            SetFieldText(cdsBody1->FieldByName("MH004"), end);
            cdsBody1->Post();
            PeriodDates[2 * i - 1] = start;
            PeriodDates[2 * i] = end;
        }
        if (!cdsBody1->IsEmpty()) {
            cdsBody1->First();
            if (IPeri07Screen* s = PeriodScreen()) s->ScreenEnableYearEditors(false);
        }
    } catch (...) {
        // A refused row takes the rows before it along, and must not leave the checks switched off.
        if (cdsBody1->State() == dsInsert) cdsBody1->Cancel();
        try {
            for (int left = MaxPeriods; left > 0 && !cdsBody1->IsEmpty(); --left) {
                cdsBody1->First();
                cdsBody1->Delete();
            }
        } catch (const std::exception& e) {
            // The refusal is what the user is told; rows that would not go are refused by the save.
            WriteAlertLog("Peri07CD-GeneratePeriods", e.what(), "D");
        }
        ClearPeriodDates();
        Generating = false;
        throw;
    }
    Generating = false;
}

void TdmPeri07::LoadPeriodDates() {
    ClearPeriodDates();
    if (!cdsBody1->Active() || cdsBody1->IsEmpty()) return;
    cdsBody1->DisableControls();
    try {
        cdsBody1->First();
        // The row limit bounds the scan at 26 rows. Rows without a usable period number are passed
        // over, and if two rows share a number the later one wins.
        for (int row = 0; !cdsBody1->Eof() && row < MaxPeriods * 2; ++row) {
            if (int k = PeriodOfRow()) {
                PeriodDates[2 * k - 1] = cdsBody1->FieldByName("MH003")->AsString();
                PeriodDates[2 * k] = cdsBody1->FieldByName("MH004")->AsString();
            }
            cdsBody1->Next();
        }
        cdsBody1->First();
        EditedPeriod = cdsBody1->FieldByName("MH002")->AsString();
        // Old and new end start out equal, which stands for no pending change.
        OldEndDate = NewEndDate = cdsBody1->FieldByName("MH004")->AsString();
    } catch (...) {
        cdsBody1->EnableControls();
        throw;
    }
    cdsBody1->EnableControls();
}

bool TdmPeri07::PeriodsComplete(int& Rows) {
    Rows = 0;
    if (!cdsBody1->Active() || cdsBody1->IsEmpty()) return false;
    std::array<int, MaxPeriods + 1> seen{};
    const TBookmark at = cdsBody1->GetBookmark();
    cdsBody1->DisableControls();
    try {
        // More rows than a year has periods need not be walked to be refused.
        for (cdsBody1->First(); !cdsBody1->Eof() && Rows <= MaxPeriods; cdsBody1->Next()) {
            ++Rows;
            ++seen[PeriodOfRow()];
        }
        if (cdsBody1->BookmarkValid(at)) cdsBody1->GotoBookmark(at);
    } catch (...) {
        cdsBody1->EnableControls();
        throw;
    }
    cdsBody1->EnableControls();
    if (Rows != 12 && Rows != 13) return false;
    // 01 to Rows, each once (seen[0] counts the rows without a period number).
    for (int k = 1; k <= Rows; ++k)
        if (seen[k] != 1) return false;
    return true;
}

void TdmPeri07::InitBodyRecord() {
    // The lift lasts until the method returns, so it covers the inherited call and ends even if
    // that raises.
    TReadOnlyLift keys(cdsBody1, {"MH001", "MH002"});
    TdmDouble::InitBodyRecord();
}

void TdmPeri07::SyncBodyKeys() {
    TReadOnlyLift keys(cdsBody1, {"MH001", "MH002"});
    TdmDouble::SyncBodyKeys();
}

// ---- validation -----------------------------------------------------------------------------------

void TdmPeri07::cdsMainMG001Validate(TField* Sender) { CheckKeyUnique(Sender, "PERMG", "01", "MG001", "E"); }

void TdmPeri07::cdsMainMG002Validate(TField* Sender) {
    std::string start = Sender->AsString();
    if (start.empty()) return;
    DateFieldValidate(Sender);
    // The stored year: under kinds 4 and 5 its display text is the year minus 1911.
    std::string year = cdsMain->FieldByName("MG001")->AsString();
    if (year.empty()) return;
    OleVariant result;
    OleVariant previous = OleVariant::ArrayOf({OleVariant(IntToStr(StrToInt(year) - 1))});
    if (!CheckValueExists(Sender, "PERMH", "01", previous, result, "N")) return;
    // The lookup's answer may be a single value or a one-dimensional array, whose first element
    // counts. Any other shape, or an empty array, leaves last empty and the comparison is skipped.
    const OleVariant& r = result.Deref();
    std::string last;
    if (r.IsArray() && r.DimCount() == 1 && r.HighBound(1) >= r.LowBound(1))
        last = VarToStr(r.GetElement({r.LowBound(1)}).Deref());
    else if (!r.IsArray())
        last = VarToStr(r);
    // Dates are year-first digit strings, so comparing text compares time. With 20231231 found for
    // the previous year, a start of 20231231 is refused and 20240101 passes.
    if (!last.empty() && start <= last) {
        ShowCoded("E", "100081", {""});
        Abort();
    }
}

void TdmPeri07::cdsBody1MH003Validate(TField* Sender) {
    // The start is stored into PeriodDates once its row is posted (cdsBody1AfterPost).
    if (!Generating && cdsBody1->State() == dsEdit) DateFieldValidate(Sender);
}

void TdmPeri07::cdsBody1MH004Validate(TField* Sender) {
    if (Generating) return;
    DateFieldValidate(Sender);
    std::string end = Sender->AsString();
    TField* startField = cdsBody1->FieldByName("MH003");
    if (!end.empty() && end <= startField->AsString()) {
        ShowCoded("E", "100083", {Sender->DisplayLabel(), startField->DisplayLabel()});
        Abort();
    }
    int r = PeriodOfRow();
    if (HasNextPeriod(PeriodKind(), r)) {
        if (!(end < PeriodDates[2 * r + 2])) {
            ShowCoded("E", "100087", {""});
            Abort();
        }
    } else {
        if (!BeforeOneYearAfter(end, cdsMain->FieldByName("MG002")->AsString())) {
            ShowCoded("E", "100093", {""});
            Abort();
        }
    }
    if (cdsBody1->State() == dsEdit) {
        // PeriodDates keeps the stored end until the post: a cancelled edit changes nothing.
        EditedPeriod = cdsBody1->FieldByName("MH002")->AsString();
        OldEndDate = r ? PeriodDates[2 * r] : std::string();
        NewEndDate = end;
    }
}

// ---- the cascade ----------------------------------------------------------------------------------

void TdmPeri07::cdsBody1AfterPost(TDataSet* DataSet) {
    TdmDouble::cdsBody1AfterPost(DataSet);
    if (Generating) return;
    // What the post stored is what the checks compare with from now on.
    int k = PeriodOfRow();
    std::string storedEnd = cdsBody1->FieldByName("MH004")->AsString();
    // Must be read before the slot is overwritten below; the cascade decides by comparing this old
    // end with the stored one.
    std::string before = k ? PeriodDates[2 * k] : std::string();
    if (k) {
        PeriodDates[2 * k - 1] = cdsBody1->FieldByName("MH003")->AsString();
        PeriodDates[2 * k] = storedEnd;
    }
    // The cascade's own Post comes back into this handler. It still refreshes PeriodDates for the
    // following row, then stops here, so one change moves one start and does not run on through
    // the year. Nothing cascades either unless the head row is being edited or inserted.
    if (cascading_ || k == 0 || !Editing(cdsMain)) return;
    EditedPeriod = cdsBody1->FieldByName("MH002")->AsString();
    OldEndDate = before;
    NewEndDate = storedEnd;
    // Locate below leaves the edited row, so its number is kept in a local copy for finding the
    // way back.
    const std::string edited = EditedPeriod;
    if (HasNextPeriod(PeriodKind(), k) && NewEndDate != OldEndDate && !NewEndDate.empty()) {
        NextPeriod = FormatIntZero(2, k + 1);
        if (cdsBody1->Locate("MH002", OleVariant(NextPeriod))) {
            struct Guard {
                bool& flag;
                // Clears the flag also when Edit or Post raises; left set, it would suppress the
                // cascade for every later post.
                ~Guard() { flag = false; }
            } guard{cascading_};
            cascading_ = true;
            cdsBody1->Edit();
            // A new end of 20240210 makes the following period start on 20240211; its own end
            // stays unchanged.
            SetFieldText(cdsBody1->FieldByName("MH003"), DateAddYMD(OleVariant(NewEndDate), "D", 1));
            OldEndDate = NewEndDate = cdsBody1->FieldByName("MH004")->AsString();
            cdsBody1->Post();
        }
    }
    // Returns to the row the user edited, whether or not the following row was moved, and then
    // asks the screen to focus its end date.
    if (cdsBody1->Locate("MH002", OleVariant(edited)))
        if (IPeri07Screen* s = PeriodScreen()) s->ScreenFocusBodyField("MH004");
}

// ---- registration ---------------------------------------------------------------------------------

QW_REGISTER_CLASS(TdmPeri07, TdmDouble) {
    // The form binds its events by these strings, so a handler renamed here must be renamed there
    // as well.
    c.Handler("cdsMainMG001Validate", &TdmPeri07::cdsMainMG001Validate);
    c.Handler("cdsMainMG002Validate", &TdmPeri07::cdsMainMG002Validate);
    c.Handler("cdsBody1MH003Validate", &TdmPeri07::cdsBody1MH003Validate);
    c.Handler("cdsBody1MH004Validate", &TdmPeri07::cdsBody1MH004Validate);
    c.Handler("cdsBody1AfterPost", &TdmPeri07::cdsBody1AfterPost);
}
