// Message boxes through an exchangeable service: QMessageBox in the program, a script in tests.
#include "platform/classes/MessageService.h"

#include <cstdio>

namespace {

// Holds the service of the innermost TMessageServiceScope, null outside of one. As a
// function-local static it is ready even for code that runs during static initialisation.
TMessageService*& CurrentService() {
    static TMessageService* current = nullptr;
    return current;
}

// The order matters: DefaultButtonOf takes the first entry of this table that the box has.
constexpr TMsgDlgBtn kAllButtons[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll,
                                      mbNoToAll, mbYesToAll, mbHelp, mbClose};

TMessageService*& DefaultService() {
    static TMessageService* service = nullptr;
    return service;
}

// No window system: the box goes to stderr and is answered as Esc would answer it, the safe choice.
class TConsoleMessageService : public TMessageService {
public:
    TModalResult Show(const TMessageRequest& request) override {
        std::fprintf(stderr, "[%s] %s\n", request.Caption.c_str(), request.Text.c_str());
        // An empty button set counts as OK alone. With Yes and No the answer is mrNo, without
        // waiting for input.
        return ButtonResult(EscapeButton(request.Buttons ? request.Buttons : mbOKOnly));
    }
};

}  // namespace

TModalResult ButtonResult(TMsgDlgBtn button) {
    switch (button) {
        case mbYes: return mrYes;
        case mbNo: return mrNo;
        case mbOK: return mrOk;
        case mbCancel: return mrCancel;
        case mbAbort: return mrAbort;
        case mbRetry: return mrRetry;
        case mbIgnore: return mrIgnore;
        case mbAll: return mrAll;
        case mbNoToAll: return mrNoToAll;
        case mbYesToAll: return mrYesToAll;
        case mbClose: return mrClose;
        case mbHelp: return mrNone;
    }
    // Reached only for a value outside the cases above; it gives the same mrNone as Help.
    return mrNone;
}

// Cancel goes before No, so a box with Yes, No and Cancel is left by Cancel and one with Yes and
// No by No.
TMsgDlgBtn EscapeButton(TMsgDlgButtons buttons) {
    if (HasButton(buttons, mbCancel)) return mbCancel;
    if (HasButton(buttons, mbNo)) return mbNo;
    return mbOK;
}

TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons) {
    if (HasButton(buttons, mbOK)) return mbOK;
    if (HasButton(buttons, mbYes)) return mbYes;
    // Boxes with neither OK nor Yes end here: Abort, Retry and Ignore give Abort, while Retry and
    // Cancel give Cancel, which stands earlier in the table.
    for (TMsgDlgBtn b : kAllButtons)
        if (HasButton(buttons, b)) return b;
    return mbOK;
}

std::string DialogTypeCaption(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return "Warning";
        case mtError: return "Error";
        case mtInformation: return "Information";
        case mtConfirmation: return "Confirm";
        // Has no caption of its own and falls through to the application title.
        case mtCustom: break;
    }
    return ApplicationTitle();
}

std::string ButtonCaption(TMsgDlgBtn button) {
    static const char* const kCaptions[] = {"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore",
                                            "&All", "N&o to All", "Yes to &All", "&Help", "&Close"};
    // Indexed by the button's value, so the captions must stand in the order of the enum, and a
    // new button needs its entry at the matching place.
    return kCaptions[button];
}

TMessageService& MessageService() {
    static TConsoleMessageService console;
    // A scope's service wins over the default one, and the console answers only when neither is
    // set.
    if (TMessageService* s = CurrentService()) return *s;
    if (TMessageService* s = DefaultService()) return *s;
    return console;
}

// Only the pointer is kept, so the service must live for as long as it is installed. Null takes
// the default away again.
void SetDefaultMessageService(TMessageService* service) { DefaultService() = service; }

// previous_ is taken before the pointer is replaced. The destructor puts it back, so scopes can
// nest but must end in the reverse order of their making.
TMessageServiceScope::TMessageServiceScope(TMessageService& service) : previous_(CurrentService()) {
    CurrentService() = &service;
}

TMessageServiceScope::~TMessageServiceScope() { CurrentService() = previous_; }

TModalResult TScriptedMessages::Show(const TMessageRequest& request) {
    // Recorded before the script is looked at, so Last() also answers for a box whose scripted
    // answer is refused below.
    shown_.push_back(request);
    TMsgDlgButtons buttons = request.Buttons ? request.Buttons : mbOKOnly;
    if (script_.empty()) {
        ++unscripted_;
        // With the script used up, the box gets its default button, provided the box has that
        // button, and the call is counted as unscripted.
        TMsgDlgBtn d = HasButton(buttons, request.DefaultButton) ? request.DefaultButton : DefaultButtonOf(buttons);
        return ButtonResult(d);
    }
    Step step = script_.front();
    // The step is removed before it is checked, so an answer that does not fit is used up and the
    // next box gets the step after it.
    script_.pop_front();
    if (step.escape) return ButtonResult(EscapeButton(buttons));
    if (!HasButton(buttons, step.button))
        throw EScriptError("The scripted answer " + ButtonCaption(step.button) + " is not a button of the box \"" +
                           request.Text + "\"");
    return ButtonResult(step.button);
}

const TMessageRequest& TScriptedMessages::Last() const {
    if (shown_.empty()) throw EScriptError("No message box was shown");
    return shown_.back();
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    TMessageRequest r;
    r.Text = text;
    r.Type = type;
    r.Buttons = buttons;
    r.DefaultButton = DefaultButtonOf(buttons);
    return MessageService().Show(r);
}

TModalResult MessageDlgCaption(const std::string& text, const std::string& caption, TMsgDlgType type,
                               TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    TMessageRequest r;
    r.Text = text;
    r.Caption = caption;
    r.Type = type;
    r.Buttons = buttons;
    // A default the box does not have is replaced by the one DefaultButtonOf picks, so the request
    // does not name an absent button.
    r.DefaultButton = HasButton(buttons, defaultButton) ? defaultButton : DefaultButtonOf(buttons);
    return MessageService().Show(r);
}

void ShowMessage(const std::string& text) {
    TMessageRequest r;
    r.Text = text;
    r.Caption = ApplicationTitle();
    r.Type = mtCustom;
    MessageService().Show(r);
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    TMessageRequest r;
    r.Text = text;
    r.Caption = caption;
    // The flags hold three separate fields: bits 4 to 7 pick the type here, bits 0 to 3 the
    // buttons, and bits 8 to 11 the position of the default button.
    switch (flags & 0xF0) {
        case MB_ICONERROR: r.Type = mtError; break;
        case MB_ICONQUESTION: r.Type = mtConfirmation; break;
        case MB_ICONWARNING: r.Type = mtWarning; break;
        case MB_ICONINFORMATION: r.Type = mtInformation; break;
        default: r.Type = mtCustom; break;
    }
    std::vector<TMsgDlgBtn> order;
    switch (flags & 0x0F) {
        case MB_OKCANCEL: order = {mbOK, mbCancel}; break;
        case MB_ABORTRETRYIGNORE: order = {mbAbort, mbRetry, mbIgnore}; break;
        case MB_YESNOCANCEL: order = {mbYes, mbNo, mbCancel}; break;
        case MB_YESNO: order = {mbYes, mbNo}; break;
        case MB_RETRYCANCEL: order = {mbRetry, mbCancel}; break;
        default: order = {mbOK}; break;
    }
    r.Buttons = 0;
    for (TMsgDlgBtn b : order) r.Buttons |= 1u << b;
    size_t def = (flags & 0xF00) >> 8;
    // The position counts from 0 in order, which therefore lists the buttons as the box numbers
    // them. MB_YESNO with 0x100 gives 1 and so No; with 0x200 it gives 2, past the end, and falls
    // back to Yes.
    r.DefaultButton = order[def < order.size() ? def : 0];
    return MessageService().Show(r);  // the ID* answers equal the modal results
}

// Returns a reference to the one stored title, so callers set it by assigning to the result.
std::string& ApplicationTitle() {
    static std::string title;
    return title;
}

void ShowException(const std::exception& e) {
    // EAbort is the silent exception: it ends an operation without a message box.
    if (dynamic_cast<const EAbort*>(&e)) return;
    TMessageRequest r;
    r.Text = e.what();
    r.Caption = ApplicationTitle();
    r.Type = mtError;
    MessageService().Show(r);
}
