// TQWConfirmDateForm: the confirmation-date dialog of the header/body screens. One date edit in the
// screen's date format (typed in place over a blank date, "$" for today, the date picker on F2) with its
// lookup button; after OK the date is kept in storage form. The screen keeps one and prepares it before
// each use. Leans on TfrmQWDialog and the screens' IConfirmDateDialog.
#pragma once
#include <memory>
#include <string>

#include "dialogs/QWDialogCF.h"
#include "platform/ui/Buttons.h"
#include "screens/DoubleCF.h"

class TEdit;
class TF2Button;
class TLabel;
class TPanel;

class TQWConfirmDateForm : public TfrmQWDialog, public IConfirmDateDialog {
public:
    explicit TQWConfirmDateForm(TComponent* owner) : TfrmQWDialog(owner) {}
    std::string ClassName() const override { return "TQWConfirmDateForm"; }

    // ---- parts of the definition ----
    TPanel* pnlTop = nullptr;
    TLabel* lbl01 = nullptr;
    TEdit* edDate01 = nullptr;
    TF2Button* btn01 = nullptr;
    TPanel* pnlBottom = nullptr;
    TBitBtn* btnOK = nullptr;
    TBitBtn* btnCancel = nullptr;

    // ---- fields ----
    // The accepted date as "yyyymmdd"; "0" when the text was no date.
    std::string ConfirmDate;

    // Mode "1" shows today, else Date ("yyyymmdd"; an invalid one leaves the edit empty); the label
    // reads sConfirm + Caption, or sConfirmDate when Caption holds sConfirm already.
    void Prepare(const std::string& Mode, const std::string& Date, const std::string& Caption) override;
    int Execute() override { return ShowModal(); }
    std::string AcceptedDate() const override { return ConfirmDate; }

    void HandleF2Key(WORD& Key, TWinControl* Control) override;

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void edDate01KeyPress(TObject* Sender, TKeyChar& Key);
    void edDate01Exit(TObject* Sender);
    void btnOKClick(TObject* Sender);

private:
    std::string LangText(const std::string& Key, const std::string& Default) const;
};

// Makes the dialog over a screen (installed by RegisterConfirmDateDialog).
std::unique_ptr<IConfirmDateDialog> CreateConfirmDateDialogFor(TfrmDouble& Screen);
// Installs the dialog as the header/body screens' confirmation-date dialog; keeps this unit linked.
void RegisterConfirmDateDialog();
