// TfrmPeri07: the accounting-period setup job. A fiscal year in the head, its 12 or 13 periods in the
// body grid; entering the grid generates the periods of a new year, after which the year and its start
// date stay locked. F2 opens the date picker on the start date and the period ends, the phrase picker on
// the remark. Body rows are never inserted or deleted by hand. Leans on TfrmDouble and TdmPeri07.
#pragma once
#include <string>

#include "periods/Peri07CD.h"
#include "screens/DoubleCF.h"

class TQwDBEdit;
class TQwBtnDBEdit;
class TQwEdit;
class TwwDBComboDlg;

class TfrmPeri07 : public TfrmDouble, public IPeri07Screen {
public:
    explicit TfrmPeri07(TComponent* owner);
    std::string ClassName() const override { return "TfrmPeri07"; }

    // ---- fields, in the system's order ----
    TQwDBEdit* edMG001 = nullptr;
    TQwBtnDBEdit* edMG002 = nullptr;
    TQwBtnDBEdit* edMG003 = nullptr;
    TQwEdit* edMA016 = nullptr;
    TwwDBComboDlg* cboMH004G = nullptr;

    // ---- overrides, in slot order ----
    void HandleF2Key(WORD& Key, TWinControl* Control) override;
    void SetupScreen() override;
    void InitSettings() override;
    const TClassInfo* DataModuleClass() override;
    bool Add(bool Reset) override;
    bool Modify() override;
    // A year is saved with all its periods, before the framework's empty-body check.
    bool CheckBodyNotEmpty() override;

    TdmPeri07* PeriodModule() const { return dynamic_cast<TdmPeri07*>(DataModule); }

    // ---- handlers bound by the definitions ----
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void pgHeadEnter(TObject* Sender);
    void edMG001KeyPress(TObject* Sender, TKeyChar& Key);
    void gdBody1Enter(TObject* Sender);
    void gdBody1KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);

    // ---- IPeri07Screen ----
    void ScreenEnableYearEditors(bool Enabled) override;
    void ScreenFocusBodyField(const std::string& FieldName) override;

private:
    // edMA016: the period type of SYS016.
    void ShowPeriodKind();
    void DisallowBodyRowKeys();
};

// The text of the version the controller hands to the host.
inline constexpr const char* kPeri07Version = "881123-0.00.01";
