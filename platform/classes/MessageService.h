// The message service: MessageDlg-style boxes (text, type, buttons, default button, caption) answered
// with a modal result. Qt-free, so that core code can show boxes: the controls layer installs the real
// QMessageBox service; tests install a scripted responder that records every box shown.
#pragma once
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };
// A set of buttons: bit (1 << button).
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn b : buttons) set |= 1u << b;
    return set;
}
constexpr bool HasButton(TMsgDlgButtons set, TMsgDlgBtn b) { return set & (1u << b); }
constexpr TMsgDlgButtons mbYesNo = (1u << mbYes) | (1u << mbNo);
constexpr TMsgDlgButtons mbYesNoCancel = mbYesNo | (1u << mbCancel);
constexpr TMsgDlgButtons mbOKCancel = (1u << mbOK) | (1u << mbCancel);
constexpr TMsgDlgButtons mbAbortRetryIgnore = (1u << mbAbort) | (1u << mbRetry) | (1u << mbIgnore);
constexpr TMsgDlgButtons mbOKOnly = 1u << mbOK;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;

// Windows message-box flags and answers, for the places that call the platform's box directly.
enum : unsigned {
    MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4, MB_RETRYCANCEL = 5,
    MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
};
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

TModalResult ButtonResult(TMsgDlgBtn button);  // mbHelp answers mrNone
// The answer of Esc or the close box: Cancel when the box has it, else No, else OK.
TMsgDlgBtn EscapeButton(TMsgDlgButtons buttons);
// The button that Enter presses when the caller names none: OK, else Yes, else the first button.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons);
// The class library's own captions and button texts ("Warning", "Confirm", "&Yes" ...).
std::string DialogTypeCaption(TMsgDlgType type);
std::string ButtonCaption(TMsgDlgBtn button);

struct TMessageRequest {
    std::string Text;
    std::string Caption;  // empty: the caption of the dialog type
    TMsgDlgType Type = mtInformation;
    TMsgDlgButtons Buttons = mbOKOnly;
    TMsgDlgBtn DefaultButton = mbOK;
    std::string FontName;  // empty: the application's font
    int FontCharset = 1;
    // Captions that replace the class library's own button texts (the module shows Chinese ones).
    std::vector<std::pair<TMsgDlgBtn, std::string>> ButtonCaptions;
};

// Shows a box modally and answers the modal result.
class TMessageService {
public:
    virtual ~TMessageService() = default;
    virtual TModalResult Show(const TMessageRequest& request) = 0;
};

// The service in use: the one installed by a scope, else the default (the controls layer sets the
// QMessageBox service as default), else a fallback that writes the box to stderr and answers as Esc would.
TMessageService& MessageService();
void SetDefaultMessageService(TMessageService* service);
// Installs a service for the life of the returned guard (tests); the previous one comes back after it.
class TMessageServiceScope {
public:
    explicit TMessageServiceScope(TMessageService& service);
    ~TMessageServiceScope();
    TMessageServiceScope(const TMessageServiceScope&) = delete;
    TMessageServiceScope& operator=(const TMessageServiceScope&) = delete;

private:
    TMessageService* previous_;
};

// The test double: answers in the order scripted, records every box.
class TScriptedMessages : public TMessageService {
public:
    // The next box is answered by pressing this button; it must be one of the box's buttons.
    void Answer(TMsgDlgBtn button) { script_.push_back({false, button}); }
    // The next box is answered with Esc (or its close box).
    void AnswerEscape() { script_.push_back({true, mbOK}); }
    TModalResult Show(const TMessageRequest& request) override;

    const std::vector<TMessageRequest>& Shown() const { return shown_; }
    const TMessageRequest& Last() const;
    // Boxes that came with no answer scripted; they were answered with their default button.
    int Unscripted() const { return unscripted_; }
    int Pending() const { return static_cast<int>(script_.size()); }
    void Clear() { shown_.clear(); script_.clear(); unscripted_ = 0; }

private:
    struct Step {
        bool escape;
        TMsgDlgBtn button;
    };
    std::deque<Step> script_;
    std::vector<TMessageRequest> shown_;
    int unscripted_ = 0;
};

QW_DECLARE_EXCEPTION(EScriptError, Exception)

// The class library's dialog calls, through the service.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
TModalResult MessageDlgCaption(const std::string& text, const std::string& caption, TMsgDlgType type,
                               TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
void ShowMessage(const std::string& text);
// The platform's box: flags MB_*, answer ID*.
int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
// How an exception reaching an entry point from Qt is shown (the class library's ShowException):
// its message in an error box with the application's title; the silent abort shows nothing.
void ShowException(const std::exception& e);
// The title that error boxes carry.
std::string& ApplicationTitle();
