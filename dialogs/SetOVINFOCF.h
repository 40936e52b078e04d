// TfrmSetOVINFO: the send-settings dialog asked before a document goes to the workflow: the urgency
// and the related person (a user of the company, looked up on F2 and checked on OK). Leans on
// TfrmQWDialog and the header/body screen that owns it.
#pragma once
#include <string>

#include "dialogs/QWDialogCF.h"
#include "platform/ui/Buttons.h"

class TComboBox;
class TEdit;
class TF2Button;
class TfrmDouble;
class TLabel;

class TfrmSetOVINFO : public TfrmQWDialog {
public:
    explicit TfrmSetOVINFO(TComponent* owner) : TfrmQWDialog(owner) {}
    std::string ClassName() const override { return "TfrmSetOVINFO"; }

    // ---- parts of the definition ----
    TLabel* lbl01 = nullptr;
    TComboBox* cbo01 = nullptr;
    TLabel* lbl02 = nullptr;
    TEdit* ed02 = nullptr;
    TF2Button* btn02 = nullptr;
    TBitBtn* btnOK = nullptr;
    TBitBtn* btnCancel = nullptr;

    // ---- fields ----
    // The answer (SendFormInfo): [urgency 1-3, related person's user id]; unassigned until OK passed.
    OleVariant SendInfo;

    void HandleF2Key(WORD& Key, TWinControl* Control) override;

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
};

// Info is cleared, the dialog shown modally over the screen and freed; Info then holds the answer when
// it closed with OK (the result), else stays unassigned.
bool ShowSendFormInfo(TfrmDouble* Owner, OleVariant& Info);
// Keeps this unit (and its class registration) linked.
void RegisterSetOVINFOClasses();
// The header/body screens' workflow send asks its settings through this dialog.
void RegisterSendInfoDialog();
