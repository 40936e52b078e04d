// TdmPeri07: the data module of the accounting-period setup. One fiscal year per head row (PERMG),
// its 12 or 13 periods as body rows (PERMH) nested through qryBody. It adds the fiscal calendar:
// generating the periods of a new year from its start date, checking the year, the year start and
// every period end, and moving the next period's start after an end date changed. Everything runs
// from handlers bound by name in Peri07CD.form and from GeneratePeriods/LoadPeriodDates, which the
// screen calls. Free of Qt: the screen is reached through IPeri07Screen on the owner chain.
#pragma once
#include <array>
#include <string>

#include "datamodules/DoubleCD.h"

// What the module asks of the accounting-period screen beyond IDataModuleScreen.
class IPeri07Screen {
public:
    virtual ~IPeri07Screen() = default;
    // Enables or disables the year editor edMG001 and the start-date editor edMG002.
    virtual void ScreenEnableYearEditors(bool /*Enabled*/) {}
    // Puts the body grid's input focus on the current row's column of that field.
    virtual void ScreenFocusBodyField(const std::string& /*FieldName*/) {}
};

// The most periods a year has; PeriodDates holds a start and an end for each, position 0 unused.
inline constexpr int MaxPeriods = 13;

class TdmPeri07 : public TdmDouble {
public:
    explicit TdmPeri07(TComponent* AOwner);
    std::string ClassName() const override { return "TdmPeri07"; }

    // ---- state, in declaration order ----
    std::string EditedPeriod;   // MH002 of the row whose end date changed last
    std::string NextPeriod;     // the following period during the cascade
    std::string OldEndDate;     // the edited period's end as stored before the change
    std::string NewEndDate;     // its end after the change; the cascade runs when the two differ
    // [2k-1] start and [2k] end of period k (its MH002), as stored in the body rows. Addressed by the
    // period number, so a title click that re-sorts the grid does not mix periods up.
    std::array<std::string, 2 * MaxPeriods + 1> PeriodDates;
    bool Generating = false;    // GeneratePeriods is inserting rows

    // ---- operations the screen calls ----
    // An empty body gets the year's periods: 12 months when SYS016 is "1", else 13 periods of 28 days.
    void GeneratePeriods();
    // PeriodDates from the stored rows, at the start of Modify.
    void LoadPeriodDates();
    // All positions of PeriodDates emptied.
    void ClearPeriodDates();
    // The body holds a whole year: periods 01 to 12 or 13, each once. Rows counts the body's rows.
    bool PeriodsComplete(int& Rows);
    // SYS016, read afresh.
    std::string PeriodKind() const;

    // MH001 and MH002 are read-only for the grid; the framework's key copying still writes them.
    void InitBodyRecord() override;
    void SyncBodyKeys() override;

    // ---- handlers bound by name ----
    void cdsMainMG001Validate(TField* Sender);
    void cdsMainMG002Validate(TField* Sender);
    void cdsBody1MH003Validate(TField* Sender);
    void cdsBody1MH004Validate(TField* Sender);
    void cdsBody1AfterPost(TDataSet* DataSet);

private:
    IPeri07Screen* PeriodScreen() const;
    // The body row's period number 1..MaxPeriods from its MH002; 0 when it is none.
    int PeriodOfRow() const;
    // True when a period of this number has a following one under this SYS016 value.
    static bool HasNextPeriod(const std::string& Kind, int Period);
    bool cascading_ = false;   // the post of the following row's new start is running
};
