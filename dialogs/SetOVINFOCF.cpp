// The send-settings dialog: urgency and related person, the user lookup on F2 and the checks on OK.
#include "dialogs/SetOVINFOCF.h"

#include <memory>

#include "controls/QwkEdit.h"
#include "core/Brokers.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StdCtrls.h"
#include "screens/DoubleCF.h"

// Asks for an urgency and a related user before sending and hands both back as a two-element
// array. Showing the window presets the fields, F2 looks up a user, and closing with OK checks the
// user and fills SendInfo. ShowSendFormInfo runs the whole sequence and copies SendInfo out only
// after OK; RegisterSendInfoDialog makes it available to TfrmDouble screens.
void TfrmSetOVINFO::FormCreate(TObject* Sender) {
    TfrmQWDialog::FormCreate(Sender);
    SetDialogButtonPictures(btnOK, btnCancel);
}

void TfrmSetOVINFO::FormShow(TObject* Sender) {
    TfrmQWDialog::FormShow(Sender);
    // If the list lacks this text, IndexOf gives -1 and nothing is selected.
    cbo01->SetItemIndex(cbo01->Items()->IndexOf("1.一般"));
    ed02->SetText(Brokers ? Brokers->UserID : std::string());
}

void TfrmSetOVINFO::HandleF2Key(WORD& Key, TWinControl* Control) {
    TfrmQWDialog::HandleF2Key(Key, Control);
    if (Control == ed02) PickValue(ed02, "QWKMA", "01", OleVariant(ed02->Text()));
}

void TfrmSetOVINFO::FormCloseQuery(TObject*, bool& CanClose) {
    // Only OK is checked; any other result closes freely and leaves SendInfo unset.
    if (ModalResult() != mrOk) return;
    if (ed02->Text().empty()) {
        if (Brokers) Brokers->ShowMessageByCode("E", "000003", {lbl02->Caption()});
        CanClose = false;
        return;
    }
    // Not found: VerifyValue shows E/000001 with the label's caption and focuses the edit.
    if (!VerifyValue({ed02}, "QWKMA", "01", OleVariant(ed02->Text()), "E")) {
        CanClose = false;
        return;
    }
    // The index counts from 0 and the stored urgency from 1: the first item gives 1, no selection
    // gives 0.
    SendInfo = OleVariant::ArrayOf({OleVariant(cbo01->ItemIndex() + 1), OleVariant(ed02->Text())});
}

bool ShowSendFormInfo(TfrmDouble* Owner, OleVariant& Info) {
    RegisterSetOVINFOClasses();
    // Cleared first, so a cancelled dialog leaves no earlier value behind.
    Info = OleVariant();
    std::unique_ptr<TfrmSetOVINFO> dialog(new TfrmSetOVINFO(Owner));
    dialog->AfterConstruction();
    const bool ok = dialog->ShowModal() == mrOk;
    if (ok) Info = dialog->SendInfo;
    // The smart pointer covers exceptions; release() prevents a second deletion after Free.
    dialog.release()->Free();
    return ok;
}

void RegisterSetOVINFOClasses() { RegisterQWDialogClasses(); }

void RegisterSendInfoDialog() {
    // The lambda only adapts the owner reference to the pointer ShowSendFormInfo takes.
    TfrmDouble::SetSendInfoDialogRunner([](TfrmDouble& Owner, OleVariant& Info) { return ShowSendFormInfo(&Owner, Info); });
}

QW_REGISTER_CLASS(TfrmSetOVINFO, TfrmQWDialog) {
    c.Field("lbl01", &TfrmSetOVINFO::lbl01);
    c.Field("cbo01", &TfrmSetOVINFO::cbo01);
    c.Field("lbl02", &TfrmSetOVINFO::lbl02);
    c.Field("ed02", &TfrmSetOVINFO::ed02);
    c.Field("btn02", &TfrmSetOVINFO::btn02);
    c.Field("btnOK", &TfrmSetOVINFO::btnOK);
    c.Field("btnCancel", &TfrmSetOVINFO::btnCancel);
    c.Handler("FormCreate", &TfrmSetOVINFO::FormCreate);
    c.Handler("FormShow", &TfrmSetOVINFO::FormShow);
    c.Handler("FormCloseQuery", &TfrmSetOVINFO::FormCloseQuery);
}
