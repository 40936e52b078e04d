// The confirmation-date dialog: preparing the edit and its label, typing a date in place, checking it
// on leaving the edit and on OK.
#include "dialogs/QWConfirmDate.h"

#include "controls/QwkEdit.h"
#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

// The class name is written out here, so a class derived from this form would still look its texts
// up under this form's entries.
std::string TQWConfirmDateForm::LangText(const std::string& Key, const std::string& Default) const {
    std::string text;
    GetLangString("TQWConfirmDateForm", Key, Default, true, text);
    return text;
}

// FormCreate must have run first, because the date format and separator used here are taken over
// from the screen there.
void TQWConfirmDateForm::Prepare(const std::string& Mode, const std::string& Date, const std::string& Caption) {
    std::string shown;
    // Mode "1" wins over whatever Date holds. When neither branch applies, shown stays empty and
    // still goes into the edit, which wipes the date left from the previous use.
    if (Mode == "1")
        shown = DateToStrByKind(DateKind, DateSeparator, ::Date());
    else if (IsValidYMD(Date))
        shown = DateToStrByKind(DateKind, DateSeparator, YMDToDate(Date));
    edDate01->SetText(shown);
    const std::string confirm = LangText("sConfirm", "审核");
    // With the default texts, a Caption of "日期" becomes "审核日期", while a Caption that already
    // contains "审核" is replaced as a whole by sConfirmDate, so the word never appears twice.
    lbl01->SetCaption(Caption.find(confirm) == std::string::npos ? confirm + Caption : LangText("sConfirmDate", "审核日期"));
    // The caption has to be set before this, since the edit is placed from the label's width and
    // the button from the edit's: a label at 10 that is 60 wide puts the edit at 75.
    edDate01->SetLeft(lbl01->Left() + lbl01->Width() + 5);
    edDate01->SetTop(lbl01->Top() - 3);
    btn01->SetLeft(edDate01->Left() + edDate01->Width() + 2);
    btn01->SetTop(edDate01->Top());
    // The older build's buttons keep the captions of the form.
    if (BuildFeatures().ConfirmDateLanguageButtons) {
        btnOK->SetCaption(LangText("btnOK", "确定"));
        btnCancel->SetCaption(LangText("btnCancel", "取消"));
    }
}

void TQWConfirmDateForm::FormCreate(TObject* Sender) {
    TfrmQWDialog::FormCreate(Sender);
    SetDialogButtonPictures(btnOK, btnCancel);
}

// The base moves the focus to the control first; the date picker then opens for the date edit
// alone.
void TQWConfirmDateForm::HandleF2Key(WORD& Key, TWinControl* Control) {
    TfrmQWDialog::HandleF2Key(Key, Control);
    if (Control == edDate01) PickDate(edDate01);
}

void TQWConfirmDateForm::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    // The edit is a fixed layout: deleting would shift the separators.
    if (Key == VK_DELETE) {
        // Delete is swallowed only while a control with "Date" in its name is active. Returning
        // without the base loses nothing, as the base acts on F2, F3 and F4 only.
        if (TWinControl* active = ActiveControl(); active && active->Name().find("Date") != std::string::npos) Key = 0;
        return;
    }
    TfrmQWDialog::FormKeyDown(Sender, Key, Shift);
}

void TQWConfirmDateForm::edDate01KeyPress(TObject*, TKeyChar& Key) {
    std::string text = edDate01->Text();
    // Digits overwrite existing positions, so an empty edit first gets the blank date, for example
    // "    /  /  " for kind 1 with "/".
    if (Trim(text).empty()) {
        GetBlankDateText(text);
        edDate01->SetText(text);
        edDate01->SetSelStart(0);
    }
    if (Key == U'$') {
        edDate01->SetText(DateToStrByKind(DateKind, DateSeparator, ::Date()));
        Key = 0;
        return;
    }
    const int length = static_cast<int>(text.size());
    int at = edDate01->SelStart();
    if (Key >= U'0' && Key <= U'9') {
        if (DateSeparator.empty()) return;   // typed as usual
        // A caret standing before a separator steps over it: in "2024/  /  " with the caret at 4,
        // typing 0 writes at 5 and leaves the caret at 6. At the end of the text the digit is
        // dropped.
        if (at < length && text.compare(static_cast<size_t>(at), DateSeparator.size(), DateSeparator) == 0)
            at += static_cast<int>(DateSeparator.size());
        if (at < length) {
            text[static_cast<size_t>(at)] = static_cast<char>(Key);
            edDate01->SetText(text);
            edDate01->SetSelStart(at + 1);
        }
        Key = 0;
        return;
    }
    if (Key == 8) {
        if (at > 0) {
            const size_t before = static_cast<size_t>(at - 1);
            // Backspace blanks a digit instead of removing it, so the length stays fixed. Over a
            // separator only the caret moves: in "2024/05/  " from 5 to 4, and the next one blanks
            // the 4 of the year.
            if (DateSeparator.empty() || text.compare(before, DateSeparator.size(), DateSeparator) != 0) {
                text[before] = ' ';
                edDate01->SetText(text);
            }
            edDate01->SetSelStart(at - 1);
        }
        Key = 0;
        return;
    }
    // Any other key, a typed separator included, is dropped.
    Key = 0;
}

void TQWConfirmDateForm::edDate01Exit(TObject*) {
    // Leaving for Cancel needs no date.
    if (ActiveControl() == btnCancel) return;
    std::string bare = edDate01->Text();
    // The test for an empty separator is needed: an empty string is found at position 0 every time
    // and erasing it changes nothing, so the loop would not end.
    if (!DateSeparator.empty())
        for (size_t at; (at = bare.find(DateSeparator)) != std::string::npos;) bare.erase(at, DateSeparator.size());
    // A blank date counts as empty once its separators are gone, and the edit may be left; OK is
    // where a missing date is refused.
    if (Trim(bare).empty()) return;
    if (IsValidYMD(DateStrToYMD(edDate01->Text(), DateKind, DateSeparator))) return;
    if (Brokers) Brokers->ShowMessageByCode("E", "000005", {std::string()});
    // Raising keeps the focus on the edit.
    Abort();
}

// FormCloseQuery repeats this conversion and decides whether the dialog may close.
void TQWConfirmDateForm::btnOKClick(TObject*) { ConfirmDate = DateStrToYMD(edDate01->Text(), DateKind, DateSeparator); }

void TQWConfirmDateForm::FormCloseQuery(TObject*, bool& CanClose) {
    if (ModalResult() != mrOk) return;
    ConfirmDate = DateStrToYMD(edDate01->Text(), DateKind, DateSeparator);
    // "0" marks a text that is no date. The dialog then stays open with the label's caption named
    // in the message; results other than OK skip the check.
    if (ConfirmDate != "0") return;
    if (Brokers) Brokers->ShowMessageByCode("E", "000003", {lbl01->Caption()});
    CanClose = false;
}

std::unique_ptr<IConfirmDateDialog> CreateConfirmDateDialogFor(TfrmDouble& Screen) {
    auto* dialog = new TQWConfirmDateForm(&Screen);
    // No smart pointer holds the dialog yet, so a throw from AfterConstruction has to free it
    // here. Screen is passed as the owner because OwnerScreen looks there for the date format.
    try {
        dialog->AfterConstruction();
    } catch (...) {
        delete dialog;
        throw;
    }
    return std::unique_ptr<IConfirmDateDialog>(dialog);
}

void RegisterConfirmDateDialog() {
    RegisterQWDialogClasses();
    TfrmDouble::SetConfirmDateDialogFactory(&CreateConfirmDateDialogFor);
}

// The strings are the names the form's definition binds by, so a renamed member needs its string
// kept in step. FormShow and FormKeyPress are registered by the base class.
QW_REGISTER_CLASS(TQWConfirmDateForm, TfrmQWDialog) {
    c.Field("pnlTop", &TQWConfirmDateForm::pnlTop);
    c.Field("lbl01", &TQWConfirmDateForm::lbl01);
    c.Field("edDate01", &TQWConfirmDateForm::edDate01);
    c.Field("btn01", &TQWConfirmDateForm::btn01);
    c.Field("pnlBottom", &TQWConfirmDateForm::pnlBottom);
    c.Field("btnOK", &TQWConfirmDateForm::btnOK);
    c.Field("btnCancel", &TQWConfirmDateForm::btnCancel);
    c.Handler("FormKeyDown", &TQWConfirmDateForm::FormKeyDown);
    c.Handler("FormCloseQuery", &TQWConfirmDateForm::FormCloseQuery);
    c.Handler("edDate01KeyPress", &TQWConfirmDateForm::edDate01KeyPress);
    c.Handler("edDate01Exit", &TQWConfirmDateForm::edDate01Exit);
    c.Handler("btnOKClick", &TQWConfirmDateForm::btnOKClick);
    c.Handler("FormCreate", &TQWConfirmDateForm::FormCreate);
}
