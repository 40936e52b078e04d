// A screen for the end-to-end test, in place of the module's own: a form of the forms layer that gives
// the controller what it needs, opens its broker with the host's parameters and keeps what the host set,
// so that the test can read it back through the result value. Built into the test's own module library.
#include <QMainWindow>

#include "core/Brokers.h"
#include "core/DLLMTCtrller.h"
#include "platform/rtl/Rtl.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace {

class TfrmTestScreen : public TForm, public IRadicalForm, public IBrokersOwner {
public:
    TfrmTestScreen() : TForm(nullptr), brokers_(new TBrokers(this)) {
        SetBounds(0, 0, 400, 300);
        OnClose = TCloseEvent(this, &TfrmTestScreen::FormClose);
    }
    ~TfrmTestScreen() override { BeforeDestruction(); }  // OnDestroy while this class still stands

    // ---- IRadicalForm ----
    bool Open(const OleVariant& Params) override {
        ++opens_;
        if (!Params.IsArray() || Params.HighBound(1) < 4) {
            brokers_->ShowMessageByCode("E", "000038", {""});
            return false;
        }
        brokers_->UserID = VarToStr(Params[0]);
        brokers_->CompanyID = VarToStr(Params[1]);
        brokers_->DatabaseName = VarToStr(Params[2]);
        brokers_->ProgramCode = ProgramCodeOf(moduleFileName_);
        brokers_->ConnectServices();
        brokers_->LoadSysParams();
        std::string title;
        brokers_->GetProgramName(title);
        SetCaption(title + "[" + brokers_->SysParam("QWK002") + "]");
        return true;
    }
    void UpdateControls() override { ++updates_; }
    uint16_t OperationFlags() const override { return flags_; }
    void SetOperationFlags(uint16_t f) override { flags_ = f; }
    uint8_t OpenMode() const override { return openMode_; }
    void SetOpenMode(uint8_t m) override { openMode_ = m; }
    void SetModeValue(const OleVariant& v) override { modeValue_ = v; }
    void SetHostText(const std::string& t) override { hostText_ = t; }
    void SetHostValue(const OleVariant& v) override { hostValue_ = v; }
    int32_t ResultCode() const override { return 2; }
    // What the host set, for the test to read back.
    OleVariant ResultValue() const override {
        return OleVariant::ArrayOf({OleVariant(hostText_), OleVariant(static_cast<int>(openMode_)),
                                    OleVariant(static_cast<int>(flags_)), OleVariant(opens_), OleVariant(updates_),
                                    OleVariant(Caption())});
    }
    std::string VersionText() const override { return "881123-0.00.01"; }
    void SetModuleFileName(const std::string& path) override { moduleFileName_ = path; }
    TBrokers* Brokers() const override { return brokers_; }
    TObject* FormObject() override { return this; }
    bool FormVisible() const override { return Visible(); }
    void SetFormVisible(bool v) override { SetVisible(v); }
    bool FormMinimized() const override { return WindowState() == wsMinimized; }
    void RestoreForm() override { SetWindowState(wsNormal); }
    void BringFormToTop() override {
        if (Window()) Window()->raise();
    }
    THostHandle FormHandle() override { return Handle(); }
    int ShowFormModal() override { return ShowModal(); }
    bool FormDestroying() const override { return IsDestroying(); }
    void FreeForm() override { Free(); }
    TFormEventHooks ExchangeEventHooks(const TFormEventHooks& hooks) override { return ExchangeFormEvents(*this, hooks); }

    // ---- IBrokersOwner ----
    std::string BrokerCaption() const override { return Caption(); }
    std::string UICodePage() const override { return "936"; }
    int DisplayConvertMode() const override { return 0; }
    std::string ConvertText(const std::string& text, int) const override { return text; }
    uintptr_t BrokerWindowHandle() const override { return Handle(); }
    int ScreenProductID() const override { return 3; }
    bool HasRight(int) const override { return false; }
    int LookupMode() const override { return 0; }
    void SetLookupOpenParams(const OleVariant&) override {}
    OleVariant LookupReturnValue() const override { return OleVariant(); }
    void AfterMessageBox() override {}

private:
    // The host text "hide on close" makes the first close only hide the screen; a later one frees it.
    void FormClose(TObject*, TCloseAction& Action) {
        Action = hostText_ == "hide on close" && !hidOnce_ ? caHide : caFree;
        if (Action == caHide) hidOnce_ = true;
    }

    static std::string ProgramCodeOf(const std::string& path) {
        std::string name = ExtractFileName(path);
        size_t dot = name.find('.');
        if (dot != std::string::npos) name.resize(dot);
        size_t last = name.find_last_of("0123456789");
        return last == std::string::npos ? std::string() : UpperCase(name.substr(0, last + 1));
    }

    TBrokers* brokers_;
    uint16_t flags_ = 511;
    uint8_t openMode_ = 0;
    OleVariant modeValue_, hostValue_;
    std::string hostText_, moduleFileName_;
    int opens_ = 0, updates_ = 0;
    bool hidOnce_ = false;
};

IRadicalForm* NewTestScreen() { return new TfrmTestScreen(); }

// The library's main block: the screen class the controller opens. The library shows real boxes, as the
// module does; the host's test answers them through Qt, which both sides share.
const bool mainBlock = [] {
    frmRadicalClass = &NewTestScreen;
    InstallQtMessageService();
    return true;
}();

}  // namespace
