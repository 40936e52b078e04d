// Form windows, activation and focus, modal loops, closing, and the lookup-message dispatch.
#include "platform/ui/Forms.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QCursor>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "platform/classes/FormReader.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"

namespace {

// Runs form windows on top of QMainWindow: showing, activation, focus, modal loops, closing and
// messages between controls and their form. At most one form is recorded as current, and
// activating another deactivates it first. SetVisible, ShowModal and Close all pass through user
// handlers that may free the form, so they hold a TComponentRef to it and test that before
// touching members again. The shared screen object and the scroll box at the end are independent
// of this.
TCustomForm*& CurrentActiveForm() {
    static TCustomForm* form = nullptr;
    return form;
}

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The chain of window controls from the form down to c, form first.
std::vector<TWinControl*> ChainOf(TWinControl* c) {
    std::vector<TWinControl*> chain;
    // Walks up to the topmost parent, inserting in front: for an edit on a panel the result is
    // form, panel, edit.
    for (TWinControl* p = c; p; p = p->Parent()) chain.insert(chain.begin(), p);
    return chain;
}

}  // namespace

// The central widget is the form's client area, where its children live; the menu bar stays
// outside it.
class TFormWindow : public QMainWindow {
public:
    TFormWindow() {
        setCentralWidget(new QWidget);
        // Without this the client area would not paint the palette colour that ColorChanged gives
        // it.
        centralWidget()->setAutoFillBackground(true);
    }
};

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner, new TFormWindow) {
    client_ = Window()->centralWidget();
    Bridge(client_);
    // Written straight to the field, because SetVisible would run the show or hide handlers. A
    // form starts hidden.
    TControl::visible_ = false;
    SetColor(clBtnFace);
    SetParentFont(false);
    // Bypasses this class's own SetBounds, which would also move the window and align the
    // children; only the size is passed to the window, on the next line.
    TControl::SetBounds(0, 0, 320, 240);
    Window()->resize(320, 240);
}

TCustomForm::~TCustomForm() {
    Destroying();
    BeforeDestruction();
    // Ends the waiting loop when a modal form is deleted; ShowModal then finds its reference empty
    // and answers mrCancel.
    if (modalLoop_) modalLoop_->quit();
    if (CurrentActiveForm() == this) CurrentActiveForm() = nullptr;
    // The children go before the window; their widgets live inside it.
    while (ControlCount() > 0) delete Controls(ControlCount() - 1);
}

QMainWindow* TCustomForm::Window() const { return static_cast<QMainWindow*>(Widget()); }
QWidget* TCustomForm::ClientWidget() const { return client_; }

// Reads the form's definition before OnCreate, so the handler finds the controls in place. A class
// without a definition is an error, except for the two plain base classes.
void TCustomForm::AfterConstruction() {
    if (!InitInheritedComponent(this, "TForm") && !ClassNameIs("TForm") && !ClassNameIs("TCustomForm"))
        throw EResNotFound("Resource " + ClassName() + " not found");
    DoCreate();
}

void TCustomForm::DoCreate() {
    if (created_) return;
    // Set before the handler runs, so that a nested call cannot fire OnCreate a second time.
    created_ = true;
    if (OnCreate) OnCreate(this);
}

void TCustomForm::BeforeDestruction() {
    // Both Free and the destructor come here; the flag lets OnDestroy fire once whichever is
    // first.
    if (destroyFired_) return;
    destroyFired_ = true;
    if (OnDestroy) {
        // A handler's failure must not stop the form from being freed.
        QwGuard([&] { OnDestroy(this); });
    }
}

// Fires OnDestroy while the object is still whole. From the base destructor it would run after the
// members of the derived form are gone.
void TCustomForm::Free() {
    BeforeDestruction();
    delete this;
}

void TCustomForm::Release() {
    TComponentRef<TCustomForm> self(this);
    // Deferred to the event loop, so a form can be released from a handler of its own controls.
    // The reference covers a form that is deleted before the timer fires.
    QTimer::singleShot(0, QCoreApplication::instance(), [self] {
        if (self) self.Get()->Free();
    });
}

// Ownership is tried first, at any depth; a control owned elsewhere still belongs here if it is
// placed on this form.
bool TCustomForm::BelongsToForm(const TComponent* component) const {
    if (!component) return false;
    for (const TComponent* o = component->Owner(); o; o = o->Owner())
        if (o == this) return true;
    if (auto c = dynamic_cast<const TControl*>(component)) return GetParentForm(c) == this;
    return false;
}

void TCustomForm::SetActiveControl(TWinControl* control) {
    // While the definition is read, CanFocus is not asked, as the control may not be ready yet.
    // Null is accepted and clears the choice.
    if (control && (control == this || GetParentForm(control) != this || (!IsLoading() && !control->CanFocus())))
        throw EInvalidOperation(SCannotFocus);
    active_.Reset(control);
    if (IsLoading()) return;
    // On an inactive form the control is only remembered; Activate moves the focus to it later.
    if (activeForm_ && control) {
        SetFocusedControl(control);
        if (control->Widget()) control->Widget()->setFocus(Qt::OtherFocusReason);
    }
}

void TCustomForm::FocusControl(TWinControl* control) { SetActiveControl(control); }

// Moves the recorded focus and runs the exit and enter handlers of the controls, containers
// included, that the focus really leaves or enters.
void TCustomForm::SetFocusedControl(TWinControl* control) {
    if (control == focused_.Get()) return;
    TComponentRef<TWinControl> next(control);
    std::vector<TWinControl*> oldChain = focused_ ? ChainOf(focused_.Get()) : std::vector<TWinControl*>{};
    std::vector<TWinControl*> newChain = control ? ChainOf(control) : std::vector<TWinControl*>{};
    // Counts the shared ancestors. From form, panel A, edit 1 to form, panel A, edit 2 it is 2, so
    // only the edits get exit and enter. To an edit on panel B it is 1, so panel A is left and
    // panel B entered as well.
    size_t common = 0;
    while (common < oldChain.size() && common < newChain.size() && oldChain[common] == newChain[common]) ++common;
    TComponentRef<TWinControl> previous = focused_;
    // Recorded before the handlers run, so they see the new focus and a repeated call for the same
    // control returns at once.
    focused_.Reset(control);
    active_.Reset(control);
    // Exits run innermost first, enters outermost first; a control freed by a handler drops out.
    std::vector<TComponentRef<TWinControl>> exits(oldChain.rbegin(), oldChain.rend() - static_cast<std::ptrdiff_t>(common));
    std::vector<TComponentRef<TWinControl>> enters(newChain.begin() + static_cast<std::ptrdiff_t>(common), newChain.end());
    try {
        for (auto& c : exits)
            if (c && c.Get() != this) c->DoExit();
    } catch (...) {
        // A control that refuses to be left (an incomplete masked edit) keeps the focus.
        focused_ = previous;
        active_ = previous;
        // Qt may already have moved its focus to the new widget, so it is put back to match the
        // restored state. The exception goes on to the caller and no enter handler runs.
        if (previous && previous->Widget()) previous->Widget()->setFocus(Qt::OtherFocusReason);
        throw;
    }
    // Outside the try block: a failing enter handler leaves the focus on the new control.
    for (auto& c : enters)
        if (c && c.Get() != this) c->DoEnter();
}

// Forgets the focused and active control when it, or any container it sits in, is removed. No exit
// handler runs.
void TCustomForm::ControlRemoved(TControl* control) {
    // The control may be half destroyed: only its TControl part is asked.
    auto inside = [&](TComponent* raw) {
        for (TControl* p = static_cast<TControl*>(raw); p; p = p->Parent())
            if (p == control) return true;
        return false;
    };
    if (focused_.Raw() && inside(focused_.Raw())) focused_.Reset();
    if (active_.Raw() && inside(active_.Raw())) active_.Reset();
}

void TCustomForm::Activate() {
    if (activeForm_) return;
    // The other form's OnDeactivate comes before this form's OnActivate.
    if (TCustomForm* other = CurrentActiveForm(); other && other != this) other->Deactivate();
    CurrentActiveForm() = this;
    activeForm_ = true;
    if (OnActivate) OnActivate(this);
    // Read after OnActivate, so a control chosen by that handler is honoured. If it cannot take
    // the focus, the next control in tab order is looked for.
    TWinControl* target = active_.Get();
    if (!target || !target->CanFocus()) target = FindNextControl(nullptr, true, true, false);
    if (target) {
        // Cleared so that SetFocusedControl does not return early for the control that had the
        // focus before; its enter handlers run again, and no exit handlers do.
        focused_.Reset();
        SetFocusedControl(target);
        if (target->Widget()) target->Widget()->setFocus(Qt::ActiveWindowFocusReason);
    }
}

// Leaves active_ and focused_ alone, so the next activation returns to the same control.
void TCustomForm::Deactivate() {
    if (!activeForm_) return;
    activeForm_ = false;
    if (CurrentActiveForm() == this) CurrentActiveForm() = nullptr;
    if (OnDeactivate) OnDeactivate(this);
}

// Offers the key to the controls in tab order, with the focused one as a hint; the first to accept
// it ends the search.
bool TCustomForm::DialogKey(WORD key) {
    std::vector<TWinControl*> all;
    GetTabOrderList(all);
    TWinControl* focused = focused_.Get();
    for (TWinControl* c : all)
        if (c->DialogKeyFor(key, focused)) return true;
    return false;
}

void TCustomForm::PlaceWindow() {
    QMainWindow* w = Window();
    // The form takes the room its tool bars need, so that no button sits past its right edge.
    int wanted = 0;
    // Takes the largest shortage, not the sum: bars lacking 80 and 30 pixels widen the form by 80.
    for (int i = 0; i < ControlCount(); ++i)
        if (auto bar = dynamic_cast<TToolBar*>(Controls(i)); bar && bar->Visible() && (bar->Align() == alTop || bar->Align() == alBottom))
            wanted = std::max(wanted, bar->RowWidth() - bar->Width());
    if (wanted > 0) SetBounds(Left(), Top(), Width() + wanted, Height());
    // All four centred positions use the primary screen's available area. With 1920 by 1040 at the
    // origin, a form of 800 by 600 goes to 560, 220. Other positions keep Left and Top.
    if (position_ == poScreenCenter || position_ == poDesktopCenter || position_ == poMainFormCenter ||
        position_ == poOwnerFormCenter) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect r = s->availableGeometry();
            int l = r.left() + (r.width() - Width()) / 2, t = r.top() + (r.height() - Height()) / 2;
            TControl::SetBounds(l, t, Width(), Height());
        }
    }
    w->move(Left(), Top());
    w->resize(Width(), Height());
}

bool TCustomForm::Showing() const { return Visible() && (Parent() ? Parent()->Showing() : true); }

void TCustomForm::SetVisible(bool visible) {
    // A form placed inside another control behaves as a plain control, with no window handling and
    // no OnShow or OnHide from here.
    if (Parent()) {
        TWinControl::SetVisible(visible);
        return;
    }
    if (visible == Visible()) {
        // Showing a visible form again only activates it.
        if (visible) Activate();
        return;
    }
    TComponentRef<TCustomForm> self(this);
    if (visible) {
        // Set before OnShow, so the handler sees a visible form. The check after it catches a
        // handler that hid or freed the form.
        TControl::visible_ = true;
        DoShow();
        if (!self || !Visible()) return;
        // The window's first paint shows the bar as the items now are, and the controls placed below it.
        if (menu_) menu_->MenuBar();
        // Comes after OnShow, so sizes and positions set by the handler count.
        PlaceWindow();
        switch (windowState_) {
            case wsMaximized: Window()->showMaximized(); break;
            case wsMinimized: Window()->showMinimized(); break;
            default: Window()->show(); break;
        }
        Window()->activateWindow();
        // Done at once rather than when Qt reports the activation; that later event then finds the
        // form active and does nothing.
        Activate();
    } else {
        // OnHide runs while the form still counts as visible.
        DoHide();
        if (!self) return;
        TControl::visible_ = false;
        Window()->hide();
        Deactivate();
    }
}

void TCustomForm::DoShow() {
    if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
    if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action) {
    if (OnClose) OnClose(this, action);
}

// Shows the form and blocks in a nested event loop until a result is set and the close handlers
// accept it. A form freed meanwhile gives mrCancel.
TModalResult TCustomForm::ShowModal() {
    if (Visible() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
    TComponentRef<TCustomForm> self(this);
    modal_ = true;
    modalResult_ = mrNone;
    Window()->setWindowModality(Qt::ApplicationModal);
    TCustomForm* previous = CurrentActiveForm();
    TComponentRef<TCustomForm> previousRef(previous);
    // Undoes the modal state on every way out, exceptions included, and leaves a freed form alone.
    struct Reset {
        TComponentRef<TCustomForm>& self;
        ~Reset() {
            if (self) {
                self->modal_ = false;
                self->modalLoop_ = nullptr;
                self->Window()->setWindowModality(Qt::NonModal);
            }
        }
    } reset{self};
    Show();
    QEventLoop loop;
    modalLoop_ = &loop;
    for (;;) {
        if (!self) return mrCancel;
        // OnShow may already have set a result, before modalLoop_ existed to be quit; entering the
        // loop then would wait for a second one.
        if (modalResult_ == mrNone) loop.exec();
        if (!self) return mrCancel;
        // The loop can end without a result, for instance when the application quits loops; it is
        // entered again.
        if (modalResult_ == mrNone) continue;
        // The result may still be refused by the close handlers.
        if (!CloseQuery()) {
            modalResult_ = mrNone;
            continue;
        }
        // Only caNone keeps the form open. Any other action ends in hiding it, so the caller can
        // still read its controls.
        TCloseAction action = caHide;
        DoClose(action);
        if (!self) return mrCancel;
        if (action == caNone) {
            modalResult_ = mrNone;
            continue;
        }
        break;
    }
    // Copied before Hide, whose handlers may change the result or free the form.
    TModalResult result = modalResult_;
    Hide();
    if (previousRef && previousRef->Visible()) previousRef->Activate();
    return result;
}

void TCustomForm::SetModalResult(TModalResult result) {
    modalResult_ = result;
    // Ends only the wait; ShowModal goes on to ask the close handlers, and may resume waiting.
    if (modalLoop_ && result != mrNone) modalLoop_->quit();
}

bool TCustomForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::Close() {
    // A modal form only gets its result here. ShowModal runs CloseQuery and DoClose itself, so
    // calling them here would ask the user twice.
    if (modal_) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery()) return;
    TComponentRef<TCustomForm> self(this);
    TCloseAction action = caHide;
    DoClose(action);
    if (!self) return;
    switch (action) {
        case caNone: break;
        case caHide: Hide(); break;
        case caMinimize: SetWindowState(wsMinimized); break;
        // Released, not freed at once, since Close is often called from a handler of a control on
        // this form.
        case caFree: Release(); break;
    }
}

void TCustomForm::SetBorderStyle(TFormBorderStyle s) {
    borderStyle_ = s;
    Qt::WindowFlags f = Qt::Window;
    switch (s) {
        case bsNone: f |= Qt::FramelessWindowHint; break;
        // Assigned rather than added, so the dialog type replaces the plain window type set above.
        case bsDialog: f = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
        case bsToolWindow:
        case bsSizeToolWin: f = Qt::Tool; break;
        default: break;
    }
    // Changing the flags makes Qt hide the window, so a shown one has to be shown again.
    bool shown = Window()->isVisible();
    Window()->setWindowFlags(f);
    if (shown) Window()->show();
}

void TCustomForm::SetWindowState(TWindowState s) {
    windowState_ = s;
    // For a hidden window the state is only stored; SetVisible applies it.
    if (!Window()->isVisible()) return;
    switch (s) {
        case wsMaximized: Window()->showMaximized(); break;
        case wsMinimized: Window()->showMinimized(); break;
        default: Window()->showNormal(); break;
    }
}

void TCustomForm::SetMenu(TMainMenu* menu) {
    if (menu_ == menu) return;
    if (menu_) {
        menu_->DetachFrom(this);
        RemoveFreeNotification(menu_);
    }
    menu_ = menu;
    if (menu_) {
        // The menu may be freed before the form; this brings the Notification that clears menu_.
        FreeNotification(menu_);
        menu_->AttachTo(this);
    }
    AlignControls();  // the menu bar takes its height from the client area
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
    if (Parent()) {
        TWinControl::SetBounds(left, top, width, height);
        return;
    }
    TControl::left_ = left;
    TControl::top_ = top;
    // The fields are set before the window is resized, so the resize event finds equal sizes and
    // neither aligns again nor fires OnResize. Negative sizes become 0.
    TControl::width_ = std::max(width, 0);
    TControl::height_ = std::max(height, 0);
    Window()->move(left, top);
    Window()->resize(TControl::width_, TControl::height_);
    AlignControls();
}

int TCustomForm::ClientWidth() const { return Width(); }

int TCustomForm::ClientHeight() const {
    int h = Height();
    // A shown menu bar takes its height from the client area: a height of 300 with a 22 pixel bar
    // leaves 278. The size hint is available before the window has laid the bar out.
    if (Window()->menuWidget() && !Window()->menuWidget()->isHidden()) h -= Window()->menuWidget()->sizeHint().height();
    return std::max(h, 0);
}

void TCustomForm::TextChanged() { Window()->setWindowTitle(Q(text_)); }

void TCustomForm::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == menu_) {
        menu_ = nullptr;
        // During destruction the children are going away, so they are not laid out again.
        if (!IsDestroying()) AlignControls();
    }
}

void TCustomForm::ColorChanged() {
    TWinControl::ColorChanged();
    // The client widget covers the form's area, so the colour has to go into its palette too.
    if (client_) {
        QPalette pal = client_->palette();
        pal.setColor(QPalette::Window, ToQColor(Color()));
        client_->setPalette(pal);
    }
}

bool TCustomForm::QtEvent(QObject* watched, QEvent* event) {
    if (watched == Widget()) {
        switch (event->type()) {
            // Ignoring the event keeps Qt from hiding the window by itself; Close decides whether
            // and how it goes.
            case QEvent::Close:
                // The close box closes the form the class library's way (close query, close action).
                event->ignore();
                Close();
                return true;
            case QEvent::WindowActivate:
                if (Visible()) Activate();
                return false;
            case QEvent::Resize: {
                QSize s = Window()->size();
                // Differs only when the window was resized from outside SetBounds, such as by the
                // user dragging its edge.
                if (s.width() != Width() || s.height() != Height()) {
                    TControl::width_ = s.width();
                    TControl::height_ = s.height();
                    AlignControls();
                    if (OnResize) OnResize(this);
                }
                return false;
            }
            case QEvent::WindowTitleChange: return false;
            case QEvent::ShortcutOverride:
                // Qt looks for the shortcut's action next: the menus above its item run their hooks first,
                // as they do when they open, so that the action is as they leave it.
                if (menu_) {
                    auto* key = static_cast<QKeyEvent*>(event);
                    // The keypad flag is passed separately, since Qt reports keypad keys with the
                    // same key codes as the main ones.
                    if (WORD vk = VirtualKeyFromQt(key->key(), key->modifiers() & Qt::KeypadModifier))
                        menu_->PrepareShortCut(ShortCut(vk, ShiftStateFromQt(key->modifiers())));
                }
                return false;
            default: break;
        }
    }
    return TWinControl::QtEvent(watched, event);
}

bool TCustomForm::Perform(TLookupMessage& message) {
    TWinControl* control = message.Control.Get();
    // The control may have died, or may belong to another form: then there is nothing to look up.
    if (!control || !BelongsToForm(control)) return false;
    switch (message.Msg) {
        case UM_F2KEY: UMF2Key(message); return true;
        case UM_F3KEY: UMF3Key(message); return true;
        case UM_F4KEY: UMF4Key(message); return true;
        case UM_F11KEY: UMF11Key(message); return true;
        default: return false;
    }
}

// The numeric form of a message. The lookup keys carry the control's window handle in lParam; it
// is wrapped in a TLookupMessage for the overload above, and a handle without a control gives 0.
LRESULT TCustomForm::Perform(unsigned msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NEXTDLGCTL: NextDlgCtl(wParam != 0); return 0;
        case WM_CLOSE: Close(); return 0;
        case UM_F2KEY:
        case UM_F3KEY:
        case UM_F4KEY:
        case UM_F11KEY: {
            TLookupMessage m;
            m.Msg = msg;
            m.Control.Reset(FindControl(static_cast<HWND>(lParam)));
            return Perform(m) ? 1 : 0;
        }
        default: return 0;
    }
}

// The nearest owning form wins over the form the control is placed on; null when there is neither.
TCustomForm* GetOwnerForm(const TComponent* component) {
    for (const TComponent* o = component ? component->Owner() : nullptr; o; o = o->Owner())
        if (auto f = dynamic_cast<const TCustomForm*>(o)) return const_cast<TCustomForm*>(f);
    if (auto c = dynamic_cast<const TControl*>(component)) return GetParentForm(c);
    return nullptr;
}

// Runs the handler before it returns. False means that there is no form, or that the form does not
// handle this message.
bool SendLookupMessage(TWinControl* control, unsigned msg) {
    TCustomForm* form = GetOwnerForm(control);
    if (!form) return false;
    TLookupMessage m;
    m.Msg = msg;
    m.Control.Reset(control);
    return form->Perform(m);
}

// Only windows of forms are served; any other handle answers 0.
LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
    auto form = dynamic_cast<TCustomForm*>(FindControl(window));
    return form ? form->Perform(msg, wParam, lParam) : 0;
}

// Handlers run inside this call, so objects the caller holds may be gone when it returns.
void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TScreen::TScreen() : TComponent(nullptr) {
    hintFont_.OnChange = TNotifyEvent(this, &TScreen::HintFontChanged);
    menuFont_.OnChange = TNotifyEvent(this, &TScreen::MenuFontChanged);
}

TScreen::~TScreen() { Destroying(); }

// Without a screen the size is 0.
int TScreen::Width() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

void TScreen::HintFontChanged(TObject*) {
    // Without an application object the font is only kept in hintFont_.
    if (qApp) QToolTip::setFont(ToQFont(hintFont_));
}

void TScreen::MenuFontChanged(TObject*) {
    if (!qApp) return;
    // Set per widget class, so that only menus and menu bars change, not the application's general
    // font.
    QApplication::setFont(ToQFont(menuFont_), "QMenu");
    QApplication::setFont(ToQFont(menuFont_), "QMenuBar");
}

// Cursors without an entry here show as the arrow.
Qt::CursorShape QtCursorShape(TCursor cursor) {
    switch (cursor) {
        case crNone: return Qt::BlankCursor;
        case crCross: return Qt::CrossCursor;
        case crIBeam: return Qt::IBeamCursor;
        case crSizeNESW: return Qt::SizeBDiagCursor;
        case crSizeNS: return Qt::SizeVerCursor;
        case crSizeNWSE: return Qt::SizeFDiagCursor;
        case crSizeWE: return Qt::SizeHorCursor;
        case crUpArrow: return Qt::UpArrowCursor;
        case crHourGlass: return Qt::WaitCursor;
        default: return Qt::ArrowCursor;
    }
}

void TScreen::SetCursor(TCursor cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    if (!qApp) return;
    // One override at a time, so a change of cursor never leaves an older one on Qt's stack.
    if (overriding_) QGuiApplication::restoreOverrideCursor();
    // The default cursor means no override at all, so each widget shows its own. Going from the
    // hourglass to crDefault removes the override and sets none.
    overriding_ = cursor != crDefault;
    if (overriding_) QGuiApplication::setOverrideCursor(QCursor(QtCursorShape(cursor)));
}

// Scopes nest: an inner hourglass restores the outer one, and the outer restores what was there
// before it.
TScreenCursorScope::TScreenCursorScope(TCursor cursor) : previous_(Screen()->Cursor()) { Screen()->SetCursor(cursor); }

TScreenCursorScope::~TScreenCursorScope() { Screen()->SetCursor(previous_); }

TScreen* Screen() {
    static TScreen screen;
    return &screen;
}

// ---- TScrollBox ----------------------------------------------------------------------------------------

TScrollBox::TScrollBox(TComponent* owner) : TCustomControl(owner, new QScrollArea) {
    auto* area = static_cast<QScrollArea*>(Widget());
    content_ = new QWidget;
    content_->setObjectName("content");
    area->setWidget(content_);
    // The content keeps the size UpdateScrollRange gives it; if the area resized it to fit,
    // nothing would scroll.
    area->setWidgetResizable(false);
    SetBounds(0, 0, 185, 41);
}

int TScrollBox::ClientWidth() const {
    auto* area = static_cast<QScrollArea*>(Widget());
    // The viewport may have no size before the first layout; the control's own width stands in.
    return area->viewport()->width() > 0 ? area->viewport()->width() : Width();
}

int TScrollBox::ClientHeight() const {
    auto* area = static_cast<QScrollArea*>(Widget());
    return area->viewport()->height() > 0 ? area->viewport()->height() : Height();
}

void TScrollBox::UpdateScrollRange() {
    // The content widget is created only after the base constructor has run.
    if (!content_) return;
    auto* area = static_cast<QScrollArea*>(Widget());
    int right = 0, bottom = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        right = std::max(right, c->Left() + c->Width());
        bottom = std::max(bottom, c->Top() + c->Height());
    }
    const int frame = 2 * area->frameWidth();
    // Never smaller than the visible area, so scroll bars are needed only when a control reaches
    // past it. A box 185 wide with a 1 pixel frame has a floor of 183; a control at 150 with width
    // 80 makes the content 230 wide.
    content_->resize(std::max(right, Width() - frame), std::max(bottom, Height() - frame));
}
