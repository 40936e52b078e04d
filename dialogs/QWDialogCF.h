// TfrmQWDialog: the base of the small modal dialogs a screen opens over itself (options, confirmation
// date, workflow send settings). It takes the screen's broker and date conventions, moves on with
// Enter, routes F2/F3/F4 (typed, or sent by lookup buttons) to three overridable operations, and picks
// dates, looks values up and verifies them through the broker. Leans on TQWForm and TfrmRadical.
#pragma once
#include <string>
#include <vector>

#include "controls/QWForm.h"
#include "platform/variant/OleVariant.h"

class TBitBtn;
class TBrokers;
class TEdit;
class TfrmRadical;

class TfrmQWDialog : public TQWForm {
public:
    explicit TfrmQWDialog(TComponent* owner);
    std::string ClassName() const override { return "TfrmQWDialog"; }

    // ---- fields, in order ----
    int DateKind = 1;
    std::string DateSeparator;
    TBrokers* Brokers = nullptr;   // the owner screen's, not owned

    // ---- virtual operations, in slot order: the base only focuses the control ----
    virtual void HandleF2Key(WORD& Key, TWinControl* Control);
    virtual void HandleF3Key(WORD& Key, TWinControl* Control);
    virtual void HandleF4Key(WORD& Key, TWinControl* Control);

    // ---- operations ----
    // What an empty date edit shows for DateKind: "    /  /  ", kinds 2 and 3 "  /  /    ".
    void GetBlankDateText(std::string& Text) const;
    // The lookup service's date picker on the edit's date (today when it holds none); the answer is
    // written in the display form of DateKind and DateSeparator.
    void PickDate(TEdit* Edit);
    // The lookup window on Table/Kind/Extra with the first control's text; the chosen row's values go
    // to the controls in order (an edit's text, a label's caption).
    void PickValues(const std::vector<TControl*>& Controls, const std::string& Table, const std::string& Kind,
                    const OleVariant& Extra);
    void PickValue(TEdit* Edit, const std::string& Table, const std::string& Kind, const OleVariant& Extra);
    // The control's own Caption property, else the caption of the dialog's label that focuses it.
    void GetControlCaption(TControl* Control, std::string& Caption) const;
    // The validator's check of the first control's text; the answer's values go to the other controls.
    // Not found: message E/000001 (severity "E", the edit focused) or W/000004 ("W"), result false.
    bool VerifyValue(const std::vector<TControl*>& Controls, const std::string& Table, const std::string& Kind,
                     const OleVariant& Keys, const std::string& Severity);
    void SetDateKind(int Value) { DateKind = Value; }
    void SetDateSeparator(const std::string& Value) { DateSeparator = Value; }
    // The owner screen, nullptr when the owner is not one.
    TfrmRadical* OwnerScreen() const;

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormKeyPress(TObject* Sender, TKeyChar& Key);

protected:
    // The lookup messages of the dialog's own lookup buttons stay with the dialog.
    void UMF2Key(TLookupMessage& Message) override;
    void UMF3Key(TLookupMessage& Message) override;
    void UMF4Key(TLookupMessage& Message) override;
    // Back in front of the screen after a picker or lookup window.
    void BringDialogToFront();
};

// Keeps this unit (and its class registration) linked.
void RegisterQWDialogClasses();

// The buttons of the small dialogs in a build whose base form makes no greyed images at run time: the
// OK button gets a picture of two images (up and disabled) and the cancel button the standard cancel
// kind. Where the base form makes them, the buttons are left as the definition has them.
void SetDialogButtonPictures(TBitBtn* OK, TBitBtn* Cancel);
