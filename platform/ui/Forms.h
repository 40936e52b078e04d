// Forms over a Qt main window: key preview, the active control and the focus chain, Show and
// ShowModal with ModalResult, Close with OnCloseQuery and OnClose, the window handle and state, and
// the lookup messages $040A-$040D as synchronous typed calls that carry a guarded reference to the
// control that asked. Leans on Controls.h and on QMainWindow and QEventLoop.
#pragma once
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"

class QMainWindow;
class QEventLoop;
class TMainMenu;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
QW_ENUM_TYPE(TCloseAction, caNone, caHide, caFree, caMinimize)
QW_ENUM_TYPE(TWindowState, wsNormal, wsMinimized, wsMaximized)
QW_ENUM_TYPE(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
             poMainFormCenter, poOwnerFormCenter)
QW_ENUM_TYPE(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)

using TCloseEvent = TEvent<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TEvent<void(TObject* Sender, bool& CanClose)>;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
constexpr unsigned WM_CLOSE = 0x0010, WM_NEXTDLGCTL = 0x0028, WM_USER = 0x0400;
constexpr unsigned UM_F2KEY = WM_USER + 10, UM_F3KEY = WM_USER + 11, UM_F4KEY = WM_USER + 12, UM_F11KEY = WM_USER + 13;

// A lookup message: which one, and the control that asked for it (empty once that control is gone).
struct TLookupMessage {
    unsigned Msg = 0;
    TComponentRef<TWinControl> Control;
};

class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;
    std::string ClassName() const override { return "TCustomForm"; }

    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool v) { keyPreview_ = v; }

    TWinControl* ActiveControl() const { return active_.Get(); }
    // Raises EInvalidOperation (SCannotFocus) for a control of another form or one that cannot take
    // the focus; while the form is loading the control is only recorded.
    void SetActiveControl(TWinControl* control);
    void FocusControl(TWinControl* control);
    // The focus moved to control: exit events from the old control up to the common parent, enter
    // events from there down to the new one.
    void SetFocusedControl(TWinControl* control);
    bool Active() const { return activeForm_; }
    // Enter/Esc for the default and cancel buttons.
    bool DialogKey(WORD key);
    // The platform's WM_NEXTDLGCTL with WParam 0: the next (or previous) control in tab order.
    void NextDlgCtl(bool previous = false) { SelectNext(ActiveControl(), !previous, true); }

    void SetVisible(bool visible) override;
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Showing() const override;
    // Raises EInvalidOperation "Cannot make a visible window modal" for a form already shown.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result);
    bool Modal() const { return modal_; }
    void Close();
    virtual bool CloseQuery();
    // Freed once the event being handled is done (the close action caFree).
    void Release();
    // Fires OnDestroy and deletes the form. Deleting a form directly fires OnDestroy from its
    // destructor, after the descendant's own parts are gone: descendants whose handler needs them
    // call BeforeDestruction first in their destructors.
    void Free();
    void BeforeDestruction();
    // Fires OnCreate once; whoever creates the form calls it after the definition has been read.
    void DoCreate();
    // Reads the definitions of the class chain below TForm, base-most first, then fires OnCreate (the
    // class registry's factory calls it). A descendant without any definition raises EResNotFound.
    void AfterConstruction() override;

    TPosition Position() const { return position_; }
    void SetPosition(TPosition p) { position_ = p; }
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle s);
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState s);
    // Kept for the definitions that set it; forms are never scaled here.
    bool Scaled = false;
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);

    void SetBounds(int left, int top, int width, int height) override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    QWidget* ClientWidget() const override;
    QMainWindow* Window() const;

    TNotifyEvent OnCreate, OnShow, OnHide, OnDestroy, OnActivate, OnDeactivate, OnResize;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // A lookup message sent to this form: handled only while the control that asked still exists
    // and belongs to this form. Answers whether a handler ran.
    bool Perform(TLookupMessage& message);
    // Window messages by number: WM_NEXTDLGCTL, WM_CLOSE and the lookup messages, whose LParam is the
    // handle of the control that asked.
    LRESULT Perform(unsigned msg, WPARAM wParam, LPARAM lParam);
    // Whether the component is owned by this form (directly or through other components) or stands on it.
    bool BelongsToForm(const TComponent* component) const;

protected:
    virtual void UMF2Key(TLookupMessage&) {}
    virtual void UMF3Key(TLookupMessage&) {}
    virtual void UMF4Key(TLookupMessage&) {}
    virtual void UMF11Key(TLookupMessage&) {}
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& action);
    bool QtEvent(QObject* watched, QEvent* event) override;
    void ColorChanged() override;
    void TextChanged() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TWinControl;
    void Activate();
    void Deactivate();
    void ControlRemoved(TControl* control);
    void PlaceWindow();

    QWidget* client_ = nullptr;
    bool keyPreview_ = false;
    TComponentRef<TWinControl> active_;
    TComponentRef<TWinControl> focused_;
    bool activeForm_ = false;
    bool modal_ = false;
    TModalResult modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    bool created_ = false;
    bool destroyFired_ = false;
    TPosition position_ = poDesigned;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TWindowState windowState_ = wsNormal;
    TMainMenu* menu_ = nullptr;
};

class TForm : public TCustomForm {
public:
    using TCustomForm::TCustomForm;
    std::string ClassName() const override { return "TForm"; }
};

// The class library's scroll box: its children stand on a content area that scrolls once they reach past
// the visible part. ClientWidth/ClientHeight are the visible part's.
class TScrollBox : public TCustomControl {
public:
    explicit TScrollBox(TComponent* owner);
    std::string ClassName() const override { return "TScrollBox"; }
    QWidget* ClientWidget() const override { return content_; }
    int ClientWidth() const override;
    int ClientHeight() const override;
    // The content area reaches to the right and bottom edges of the farthest child, at least the
    // visible part; run again after children were placed from code.
    void UpdateScrollRange();

protected:
    void ChildAdded(TControl*) override { UpdateScrollRange(); }
    void Resize() override { UpdateScrollRange(); }

private:
    QWidget* content_ = nullptr;
};

// Swaps a form's show, hide, destroy and close handlers with a set of hooks (the host controller's) and
// answers the handlers they replace. Hooks carries OnShow, OnHide, OnDestroy and an OnClose whose
// action is a plain integer, as the host's side of the contract has it.
template <class Hooks>
Hooks ExchangeFormEvents(TCustomForm& form, const Hooks& hooks) {
    using TIntCloseEvent = decltype(hooks.OnClose);
    Hooks old;
    old.OnShow = form.OnShow;
    old.OnHide = form.OnHide;
    old.OnDestroy = form.OnDestroy;
    if (TCloseEvent formClose = form.OnClose)
        old.OnClose = TIntCloseEvent(&form, "FormClose", [formClose](TObject* sender, int& action) {
            TCloseAction a = static_cast<TCloseAction>(action);
            formClose(sender, a);
            action = a;
        });
    form.OnShow = hooks.OnShow;
    form.OnHide = hooks.OnHide;
    form.OnDestroy = hooks.OnDestroy;
    TIntCloseEvent hook = hooks.OnClose;
    form.OnClose = hook ? TCloseEvent(&form, "ControllerClose",
                                      [hook](TObject* sender, TCloseAction& action) {
                                          int a = action;
                                          hook(sender, a);
                                          action = static_cast<TCloseAction>(a);
                                      })
                        : TCloseEvent();
    return old;
}

// The class library's Screen: the fonts of icon titles, hints and menus. A change to the hint font
// reaches Qt's tool tips, one to the menu font its menus and menu bars; the icon font is data.
class TScreen : public TComponent {
public:
    TScreen();
    ~TScreen() override;
    std::string ClassName() const override { return "TScreen"; }
    TFont* IconFont() { return &iconFont_; }
    TFont* HintFont() { return &hintFont_; }
    TFont* MenuFont() { return &menuFont_; }
    // The primary screen's size in pixels (0 without a screen).
    int Width() const;
    int Height() const;
    // The cursor over the whole program (crHourGlass during long runs); crDefault gives each control
    // its own back.
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

private:
    void HintFontChanged(TObject*);
    void MenuFontChanged(TObject*);
    TFont iconFont_, hintFont_, menuFont_;
    TCursor cursor_ = crDefault;
    bool overriding_ = false;
};

// Sets the screen's cursor for a scope and puts the previous one back, also on an exception.
class TScreenCursorScope {
public:
    explicit TScreenCursorScope(TCursor cursor);
    ~TScreenCursorScope();
    TScreenCursorScope(const TScreenCursorScope&) = delete;
    TScreenCursorScope& operator=(const TScreenCursorScope&) = delete;

private:
    TCursor previous_;
};
// The Qt shape of a cursor value (the arrow for values without a shape of their own).
Qt::CursorShape QtCursorShape(TCursor cursor);
TScreen* Screen();

// The form that owns a control (the first form up its owner chain), else the form it stands on.
TCustomForm* GetOwnerForm(const TComponent* component);
// Sends a lookup message synchronously to the control's owner form; false when no form handled it.
bool SendLookupMessage(TWinControl* control, unsigned msg);
// The platform's SendMessage to a form by window handle; 0 for a handle that names no form.
LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);
// Runs the pending events (a modal form's caller, tests).
void ProcessMessages();
