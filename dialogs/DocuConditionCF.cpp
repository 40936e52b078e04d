// The scheme-name dialog: a blank name is refused, an existing one is replaced only when the user
// agrees. The existence check asks for the name in the form the store keeps it.
#include "dialogs/DocuConditionCF.h"

#include "controls/DBLabel.h"
#include "core/Brokers.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StdCtrls.h"
#include "screens/RadicalCF.h"

TfrmDocuCondition::TfrmDocuCondition(TComponent* owner) : TfrmQWDialog(owner) { RegisterDocuConditionClasses(); }

TfrmRadical* TfrmDocuCondition::Screen() const {
    for (TComponent* c = Owner(); c; c = c->Owner())
        if (auto* screen = dynamic_cast<TfrmRadical*>(c)) return screen;
    return nullptr;
}

void TfrmDocuCondition::FormCreate(TObject* Sender) {
    TfrmQWDialog::FormCreate(Sender);
    // The dialog stands on the query dialog, which stands on the screen: the broker is the screen's.
    if (TfrmRadical* screen = Screen(); screen && !Brokers) {
        Brokers = screen->Brokers();
        SetDateKind(screen->DateFormatKind);
        SetDateSeparator(screen->DateSeparator);
    }
    if (auto* owner = dynamic_cast<TCustomForm*>(Owner())) SetCaption(owner->Caption());
    ReplaceExisting = false;
    SetDialogButtonPictures(btnOk, btnCancel);
}

OleVariant TfrmDocuCondition::SchemeNameAnswer() const {
    if (ModalResult() != mrOk || !edConName) return OleVariant::ArrayOf({OleVariant("")});
    return OleVariant::ArrayOf({OleVariant(edConName->Text()), OleVariant(ReplaceExisting)});
}

void TfrmDocuCondition::btnOkClick(TObject*) {
    if (!edConName) return;
    const std::string name = edConName->Text();
    auto box = [&](const std::string& key, const std::string& fallback, TMsgDlgType type, TMsgDlgButtons buttons) {
        std::string text;
        GetLangString("TfrmDocuCondition", key, fallback, true, text);
        return QwConverter ? QwConverter->MessageDlg(text, type, buttons) : ::MessageDlg(text, type, buttons);
    };
    if (Trim(name).empty()) {
        box("sProjNameEmpty", "方案名不可空白!", mtError, MsgButtons({mbOK}));
        if (edConName->CanFocus()) edConName->SetFocus();
        return;
    }
    // Schemes are stored in the database's code page: on a Big5 display the name typed is asked for in
    // that form, else an existing scheme would never be found and the save would fail instead.
    const std::string stored = QwConverter ? QwConverter->RevertByDataMode(OleVariant(name)).AsString() : name;
    TfrmRadical* screen = Screen();
    bool exists = false;
    if (Brokers && screen) {
        OleVariant answer;
        exists = Brokers->CheckValue("DOCUS", "01",
                                     OleVariant::ArrayOf({OleVariant(stored), OleVariant(Brokers->UserID),
                                                          OleVariant(screen->ScreenProgramCode())}),
                                     answer);
    }
    if (exists) {
        if (box("sReplaceProj", "此方案名已存在！是否将原来的方案替换为此方案?", mtConfirmation, MsgButtons({mbOK, mbCancel})) !=
            mrOk) {
            if (edConName->CanFocus()) edConName->SetFocus();
            return;
        }
        ReplaceExisting = true;
    }
    SetModalResult(mrOk);
}

void AskSchemeName(TComponent* Owner, OleVariant& Answer) {
    auto* dialog = new TfrmDocuCondition(Owner);
    try {
        dialog->AfterConstruction();
        dialog->ShowModal();
        Answer = dialog->SchemeNameAnswer();
    } catch (...) {
        delete dialog;
        throw;
    }
    delete dialog;
}

void RegisterDocuConditionClasses() {}

QW_REGISTER_CLASS(TfrmDocuCondition, TfrmQWDialog) {
    c.Field("lblConName", &TfrmDocuCondition::lblConName);
    c.Field("edConName", &TfrmDocuCondition::edConName);
    c.Field("btnOk", &TfrmDocuCondition::btnOk);
    c.Field("btnCancel", &TfrmDocuCondition::btnCancel);
    c.Handler("FormCreate", &TfrmDocuCondition::FormCreate);
    c.Handler("btnOkClick", &TfrmDocuCondition::btnOkClick);
}
