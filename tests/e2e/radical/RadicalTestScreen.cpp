// A screen derived from the root screen for the end-to-end test, built with the framework into a module
// library of its own (not part of the module): it records what reaches its lookup code and hands the
// caption, the rights and that record back to the host through its result value.
#include "platform/classes/FormResources.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "screens/RadicalCF.h"

namespace {

class TdmRadicalHosted : public TdmRadical {
public:
    explicit TdmRadicalHosted(TComponent* owner) : TdmRadical(owner) {}
    std::string ClassName() const override { return "TdmRadicalHosted"; }
    bool IsLocalServer() override { return MIDAS.IsLocal(); }
};

class TfrmRadicalHosted : public TfrmRadical {
public:
    using TfrmRadical::TfrmRadical;
    std::string ClassName() const override { return "TfrmRadicalHosted"; }

    const TClassInfo* DataModuleClass() override { return FindClass("TdmRadicalHosted"); }

    void FormCreate(TObject* Sender) {
        CreateScreenDataModule();
        TfrmRadical::FormCreate(Sender);
        SetVersionText("881123-0.00.01");
    }
    void FormClose(TObject* Sender, TCloseAction& Action) {
        TfrmRadical::FormClose(Sender, Action);
        Action = caFree;
        SetResultCode(2);
    }
    void HandleF2Key(WORD& Key, TWinControl* Control) override {
        log_ += std::string(log_.empty() ? "" : ";") + "F2 " + (Control ? Control->Name() : std::string("-")) +
                " mode " + std::to_string(LookupMode());
        TfrmRadical::HandleF2Key(Key, Control);
    }
    // [caption, rights, operation flags, what the lookup code saw].
    OleVariant ResultValue() const override {
        return OleVariant::ArrayOf({OleVariant(Caption()), OleVariant(Rights.ToString()),
                                    OleVariant(static_cast<int>(OperationFlags())), OleVariant(log_)});
    }

private:
    std::string log_;
};

const TFormResourceRegistration kModule("RadicalHostedCD.form", R"(inherited dmRadicalHosted: TdmRadicalHosted
  object cdsMain: TClientDataSet
  end
  object dsMain: TDataSource
    DataSet = cdsMain
  end
end
)");

const TFormResourceRegistration kScreen("RadicalHostedCF.form", R"(inherited frmRadicalHosted: TfrmRadicalHosted
  Width = 400
  Height = 300
  object edMG002: TDBEdit
    Left = 8
    Top = 8
    Width = 120
    Height = 22
    DataSource = dmRadicalHosted.dsMain
    DataField = 'MG002'
    TabOrder = 0
  end
  object edMG003: TDBEdit
    Left = 8
    Top = 36
    Width = 120
    Height = 22
    DataSource = dmRadicalHosted.dsMain
    DataField = 'MG003'
    TabOrder = 1
  end
end
)");

IRadicalForm* NewScreen() {
    TComponent* c = GetClass("TfrmRadicalHosted")->CreateComponent(nullptr);
    return dynamic_cast<TfrmRadicalHosted*>(c);
}

}  // namespace

QW_REGISTER_CLASS(TdmRadicalHosted, TdmRadical) {}
QW_REGISTER_CLASS(TfrmRadicalHosted, TfrmRadical) {
    c.Handler("FormCreate", &TfrmRadicalHosted::FormCreate);
    c.Handler("FormClose", &TfrmRadicalHosted::FormClose);
}

namespace {

// The library's main block: the screen class the controller opens, and the real message boxes.
const bool mainBlock = [] {
    frmRadicalClass = &NewScreen;
    InstallQtMessageService();
    return true;
}();

}  // namespace
