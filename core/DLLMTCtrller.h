// TDLLMTCtrller: the concrete controller. It creates the screen form of class frmRadicalClass, checks
// the host's interface version, hooks the form's show, hide, destroy and close events and drives the
// form for the host. The form is reached through IRadicalForm, what the controller needs of the screen,
// so that this unit knows nothing of the window layer. Leans on TBrokers and the message service.
#pragma once
#include <cstdint>
#include <string>

#include "core/DLLBaseCtrller.h"

class TBrokers;

// The form's four event handlers as the controller saves and replaces them.
struct TFormEventHooks {
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnDestroy;
    TFormCloseEvent OnClose;
};

// What the controller needs of the screen form (TfrmRadical implements it). The form must fire its
// OnDestroy while this interface is still alive (free it through FreeForm, which runs OnDestroy first).
class IRadicalForm {
public:
    virtual ~IRadicalForm() = default;

    // TfrmRadical.Open with the host's TOpenParams; true once the form has opened.
    virtual bool Open(const OleVariant& Params) = 0;
    virtual void UpdateControls() = 0;
    virtual uint16_t OperationFlags() const = 0;
    virtual void SetOperationFlags(uint16_t flags) = 0;
    virtual uint8_t OpenMode() const = 0;
    virtual void SetOpenMode(uint8_t mode) = 0;
    virtual void SetModeValue(const OleVariant& value) = 0;
    virtual void SetHostText(const std::string& text) = 0;
    virtual void SetHostValue(const OleVariant& value) = 0;
    virtual int32_t ResultCode() const = 0;
    virtual OleVariant ResultValue() const = 0;
    virtual std::string VersionText() const = 0;
    virtual void SetModuleFileName(const std::string& path) = 0;
    virtual TBrokers* Brokers() const = 0;

    // The window: the form object itself (the Sender of its events), visibility, state and handle.
    virtual TObject* FormObject() = 0;
    virtual bool FormVisible() const = 0;
    virtual void SetFormVisible(bool visible) = 0;
    virtual bool FormMinimized() const = 0;
    virtual void RestoreForm() = 0;          // window state back to normal
    virtual void BringFormToTop() = 0;
    virtual THostHandle FormHandle() = 0;    // created when it does not exist yet
    virtual int ShowFormModal() = 0;         // runs the modal loop; the modal result
    virtual bool FormDestroying() const = 0; // component state csDestroying
    virtual void FreeForm() = 0;             // OnDestroy, then the form is deleted

    // Installs these handlers for the four events and answers the ones they replace.
    virtual TFormEventHooks ExchangeEventHooks(const TFormEventHooks& hooks) = 0;
};

// A class reference of the screen form: makes a new form with no owner.
using TRadicalFormClass = IRadicalForm* (*)();

// Set by the library's main block; read by TDLLMTCtrller.Open.
extern TRadicalFormClass frmRadicalClass;

// Open modes of the host (THostOperationMask and TOpenMode in words).
uint8_t OpenModeOfHostMode(int mode);
// The operation flags left after the host's mask: a clear mask bit withdraws its operation.
uint16_t NarrowOperationFlags(uint16_t flags, int operations);

// The work centre's interface version that this library was built for.
inline constexpr int kDependencyVersion = 8000;
// The older build's host check: 7000 to 7099.
bool IsSupportedHostVersion(int Version);

class TDLLMTCtrller : public TDLLBaseController {
public:
    TDLLMTCtrller() = default;
    ~TDLLMTCtrller() override;
    std::string ClassName() const override { return "TDLLMTCtrller"; }

    std::string GetVersion() override;
    WordBool GetVisible() override;
    void SetVisible(WordBool Value) override;
    THostHandle GetHandle() override;
    int32_t Open(const OleVariant& Params) override;
    int32_t SetParams(const OleVariant& Params) override;
    int32_t SetMode(int Mode, int Operations, const OleVariant& Value) override;
    OleVariant ShowModal() override;
    void Close(bool Silent) override;
    int32_t GetInfo(OleVariant& Info) override;
    bool IsClosed() override;
    void DoFormShow(TObject* Sender) override;
    void DoFormHide(TObject* Sender) override;
    void DoFormDestroy(TObject* Sender) override;
    void DoFormClose(TObject* Sender, int& Action) override;

    IRadicalForm* Form = nullptr;   // owned
    int32_t Filler3 = 0;
    TNotifyEvent SavedOnShow;
    TNotifyEvent SavedOnHide;
    TNotifyEvent SavedOnDestroy;
    TFormCloseEvent SavedOnClose;

private:
    void CheckVersion();
    void HookFormEvents();
    void ForgetForm();
    bool hooked_ = false;           // the events of the current form carry our handlers
};

// The controller unit's class reference (what its initialisation puts into DLLControllerClass).
TDLLBaseController* NewDLLMTCtrller();
