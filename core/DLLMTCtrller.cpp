// The concrete controller: open sequence with the version check, event hooks, the host's calls and
// the results kept from the form when it is destroyed.
#include "core/DLLMTCtrller.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/DLLFunc.h"
#include "platform/classes/MessageService.h"
#include "platform/rtl/Exceptions.h"

TRadicalFormClass frmRadicalClass = nullptr;

namespace {

// Full path of the library this code was linked into (the executable when linked statically).
std::string LibraryFileName() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LibraryFileName), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

// The unit's initialisation: the controller class the export makes.
const bool registered = [] {
    DLLControllerClass = &NewDLLMTCtrller;
    return true;
}();

}  // namespace

TDLLBaseController* NewDLLMTCtrller() { return new TDLLMTCtrller(); }

uint8_t OpenModeOfHostMode(int mode) {
    switch (mode) {
        case 1: case 2: case 3: case 4: case 5: case 7: case 8: return static_cast<uint8_t>(mode);
        case 10: return 9;
        case 12: return 10;
        case 13: return BuildFeatures().ImportOpenMode ? 11 : 0;   // the older screens have no import
        default: return 0;
    }
}

uint16_t NarrowOperationFlags(uint16_t flags, int operations) {
    // Host mask bit -> operation flag bit: add, delete, query, modify, print, confirm, unconfirm, void.
    static constexpr uint16_t kFlagOfMaskBit[8] = {0x0001, 0x0008, 0x0004, 0x0002, 0x0010, 0x0020, 0x0040, 0x0080};
    for (int bit = 0; bit < 8; ++bit)
        if (!(operations & (1 << bit))) flags &= static_cast<uint16_t>(~kFlagOfMaskBit[bit]);
    return flags;
}

TDLLMTCtrller::~TDLLMTCtrller() {
    if (Form) {
        // A destructor must not throw; the form's own close handlers report their failures themselves.
        try {
            Close(false);
        } catch (...) {
            ForgetForm();
        }
    }
}

std::string TDLLMTCtrller::GetVersion() { return Form ? Form->VersionText() : std::string(); }

WordBool TDLLMTCtrller::GetVisible() { return Form && Form->FormVisible() ? WordTrue : WordFalse; }

void TDLLMTCtrller::SetVisible(WordBool Value) {
    if (!Form) return;
    Form->SetFormVisible(Value != 0);
    if (Value != 0) {
        if (Form && Form->FormMinimized()) Form->RestoreForm();
        if (Form) Form->BringFormToTop();
    }
}

THostHandle TDLLMTCtrller::GetHandle() { return Form ? Form->FormHandle() : 0; }

bool IsSupportedHostVersion(int Version) { return Version >= 0 && Version / 100 == 70; }

void TDLLMTCtrller::CheckVersion() {
    try {
        if (!BuildFeatures().CurrentHostVersionCheck) {
            // The older build runs under the 70xx hosts only.
            if (!IsSupportedHostVersion(WorkCenter.Invoke("DependencyVersion").AsInteger())) {
                const char* text = "VexlorWorkCenter version too old,please update.";
                ShowMessage(text);
                throw Exception(text);
            }
            return;
        }
        if (kDependencyVersion < WorkCenter.Invoke("DependencyVersion").AsDouble()) {
            const char* text = "This program's version is too old, please update.";
            ShowMessage(text);
            throw Exception(text);
        }
        if (kDependencyVersion > WorkCenter.Invoke("DependencyVersion").AsDouble()) {
            const char* text = "VexlorWorkCenter version too old,please update.";
            ShowMessage(text);
            throw Exception(text);
        }
    } catch (const std::exception& e) {
        const std::string text = "VexlorWorkCenter version too old,please update!";
        ShowMessage(text);
        throw Exception(text + e.what());
    }
}

int32_t TDLLMTCtrller::Open(const OleVariant& Params) {
    int32_t result = -1;
    const OleVariant params = Params;  // ours for the call, whatever the form does meanwhile
    if (!Form) {
        if (!frmRadicalClass) throw Exception("QWK DLL Internal Error :\rNot Assign \"frmRadicalClass\" varible");
        Form = frmRadicalClass();
        hooked_ = false;
        Form->SetModuleFileName(LibraryFileName());
        try {
            CheckVersion();
        } catch (...) {
            // Freed and forgotten, so that the next Open creates the form and checks the version again.
            IRadicalForm* form = Form;
            Form = nullptr;
            form->FreeForm();
            throw;
        }
        if (TBrokers* b = Form->Brokers()) b->WorkCenter = WorkCenter;
        DoFormCreate(this);
    }
    HookFormEvents();
    if (Form && Form->Open(params)) result = 0;
    return result;
}

void TDLLMTCtrller::HookFormEvents() {
    // Hooked once per form: hooking again would save our own handlers as the form's, and each hook
    // would then call itself.
    if (!Form || hooked_) return;
    TFormEventHooks ours;
    ours.OnShow = TNotifyEvent(static_cast<TDLLBaseController*>(this), &TDLLBaseController::DoFormShow);
    ours.OnHide = TNotifyEvent(static_cast<TDLLBaseController*>(this), &TDLLBaseController::DoFormHide);
    ours.OnDestroy = TNotifyEvent(static_cast<TDLLBaseController*>(this), &TDLLBaseController::DoFormDestroy);
    ours.OnClose = TFormCloseEvent(static_cast<TDLLBaseController*>(this), &TDLLBaseController::DoFormClose);
    TFormEventHooks saved = Form->ExchangeEventHooks(ours);
    SavedOnShow = saved.OnShow;
    SavedOnHide = saved.OnHide;
    SavedOnDestroy = saved.OnDestroy;
    SavedOnClose = saved.OnClose;
    hooked_ = true;
}

int32_t TDLLMTCtrller::SetParams(const OleVariant& Params) {
    if (!Form) return -1;
    const OleVariant& p = Params.Deref();
    if (p.IsNull() || !p.IsArray()) return -1;
    // Read first, store after: a bad array stores nothing.
    try {
        const OleVariant& item = p.GetElement({1}).Deref();
        if (item.IsNull() || !item.IsArray()) {
            std::string text = item.AsString();
            Form->SetHostText(text);
        } else {
            std::string text = item.GetElement({0}).Deref().AsString();
            OleVariant value = item.GetElement({1}).Deref();
            Form->SetHostText(text);
            Form->SetHostValue(value);
        }
        return 0;
    } catch (const std::exception&) {
        return -1;  // the host learns of a bad array by the result only
    }
}

int32_t TDLLMTCtrller::SetMode(int Mode, int Operations, const OleVariant& Value) {
    if (!Form) return -1;
    Form->SetOperationFlags(NarrowOperationFlags(Form->OperationFlags(), Operations));
    Form->UpdateControls();
    if (!Form) return 0;
    Form->SetOpenMode(OpenModeOfHostMode(Mode));
    if (Mode == 7 || Mode == 8 || Mode == 10) Form->SetModeValue(Value);
    return 0;
}

OleVariant TDLLMTCtrller::ShowModal() {
    if (!Form) return OleVariant();
    Form->ShowFormModal();
    // The form may have been freed while its loop ran; its result was kept then.
    OleVariant result = Form ? Form->ResultValue() : ResultValue;
    Close(false);
    return result;
}

void TDLLMTCtrller::Close(bool Silent) {
    if (!Form || Form->FormDestroying()) return;
    if (!Silent) {
        int action = 2;  // caFree; ignored afterwards, the controller frees the form itself
        DoFormClose(Form->FormObject(), action);
    }
    if (!Form) return;   // the close handler freed it already
    IRadicalForm* form = Form;
    form->FreeForm();
    // Hooked or not (a form whose events were never hooked does not call DoFormDestroy), it is gone.
    ForgetForm();
}

void TDLLMTCtrller::ForgetForm() {
    Form = nullptr;
    hooked_ = false;
    SavedOnShow.Clear();
    SavedOnHide.Clear();
    SavedOnDestroy.Clear();
    SavedOnClose.Clear();
}

int32_t TDLLMTCtrller::GetInfo(OleVariant& Info) {
    if (!Form) return -1;
    TBrokers* b = Form->Brokers();
    if (!b) return -1;
    std::string title;
    b->GetProgramName(title);
    Info = OleVariant::ArrayOf({OleVariant(b->UserID), OleVariant(b->CompanyID), OleVariant(b->ProgramCode),
                                OleVariant(title)});
    return 0;
}

bool TDLLMTCtrller::IsClosed() { return Form == nullptr; }

void TDLLMTCtrller::DoFormShow(TObject* Sender) {
    if (SavedOnShow) SavedOnShow(Sender);
    TDLLBaseController::DoFormShow(Sender);
}

void TDLLMTCtrller::DoFormHide(TObject* Sender) {
    if (SavedOnHide) SavedOnHide(Sender);
    TDLLBaseController::DoFormHide(Sender);
}

void TDLLMTCtrller::DoFormClose(TObject* Sender, int& Action) {
    if (SavedOnClose) SavedOnClose(Sender, Action);
    TDLLBaseController::DoFormClose(Sender, Action);
}

void TDLLMTCtrller::DoFormDestroy(TObject* Sender) {
    if (Form) {
        ResultCode = Form->ResultCode();
        ResultValue = Form->ResultValue();
        TNotifyEvent saved = SavedOnDestroy;
        ForgetForm();  // from here on nothing reaches the dying form
        if (saved) saved(Sender);
        TDLLBaseController::DoFormDestroy(Sender);
    }
    ForgetForm();
}
