// Control tree, bounds and alignment, inherited fonts and colours, key codes, tab order, focus
// chains and the bridge that brings Qt's events to the controls.
#include "platform/ui/Controls.h"

#include <algorithm>
#include <unordered_map>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

// Each control wraps one Qt widget and receives that widget's events through an event filter,
// which passes them to the control's QtEvent. The setters change the control's own fields first
// and then push them to the widget. A parent keeps one list of all its children and another of
// those in the tab order; SetParent updates both through InsertControl and RemoveControl. A key
// press runs through the dialog keys, the form's preview and the control's handlers before a copy
// goes to the widget. Handlers may delete the control, so the key code tests weak references after
// calling them.
const char* const SCannotFocus = "Cannot focus a disabled or invisible window";
const char* const SParentRequired = "Control '%s' has no parent window";

namespace {

// Built on first use, so it does not depend on the order in which static objects are set up. The
// TWinControl constructor adds an entry and its destructor erases it, so a dead control's handle
// finds nothing.
std::unordered_map<HWND, TWinControl*>& Handles() {
    static std::unordered_map<HWND, TWinControl*> handles;
    return handles;
}

// Adds before returning, so the first handle is 0x10004. 0 stays free as the value of a handle not
// yet given, and numbers are not handed out again after a control dies.
HWND NextHandle() {
    static HWND next = 0x10000;
    next += 4;
    return next;
}

// The copy of a key event that a control hands on to its own widget after its handlers ran; filters
// that see it again (Qt passes unused keys on to the parents) let it through untouched.
const QEvent* g_forwardedKey = nullptr;

// The length is passed along, so a zero byte inside the text does not cut it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// One row serves three conversions: Qt key to virtual key, the way back, and the key's name in
// shortcut texts. A new row changes all three at once.
struct KeyName {
    WORD vk;
    int qt;
    const char* name;
};
constexpr KeyName kKeys[] = {
    {VK_BACK, Qt::Key_Backspace, "BkSp"}, {VK_TAB, Qt::Key_Tab, "Tab"}, {VK_RETURN, Qt::Key_Return, "Enter"},
    {VK_ESCAPE, Qt::Key_Escape, "Esc"}, {VK_SPACE, Qt::Key_Space, "Space"}, {VK_PRIOR, Qt::Key_PageUp, "PgUp"},
    {VK_NEXT, Qt::Key_PageDown, "PgDn"}, {VK_END, Qt::Key_End, "End"}, {VK_HOME, Qt::Key_Home, "Home"},
    {VK_LEFT, Qt::Key_Left, "Left"}, {VK_UP, Qt::Key_Up, "Up"}, {VK_RIGHT, Qt::Key_Right, "Right"},
    {VK_DOWN, Qt::Key_Down, "Down"}, {VK_INSERT, Qt::Key_Insert, "Ins"}, {VK_DELETE, Qt::Key_Delete, "Del"},
    {VK_SHIFT, Qt::Key_Shift, "Shift"}, {VK_CONTROL, Qt::Key_Control, "Ctrl"}, {VK_MENU, Qt::Key_Alt, "Alt"},
    {VK_PAUSE, Qt::Key_Pause, "Pause"}, {VK_CAPITAL, Qt::Key_CapsLock, "CapsLock"},
    {VK_NUMLOCK, Qt::Key_NumLock, "NumLock"}, {VK_SCROLL, Qt::Key_ScrollLock, "ScrollLock"},
    {VK_SNAPSHOT, Qt::Key_Print, "PrtScr"}, {VK_HELP, Qt::Key_Help, "Help"}, {VK_CLEAR, Qt::Key_Clear, "Clear"},
    {VK_MULTIPLY, Qt::Key_Asterisk, "*"}, {VK_ADD, Qt::Key_Plus, "+"}, {VK_SUBTRACT, Qt::Key_Minus, "-"},
    {VK_DIVIDE, Qt::Key_Slash, "/"}, {VK_DECIMAL, Qt::Key_Period, "."},
};

}  // namespace

// ---- keys ---------------------------------------------------------------------------------------

WORD VirtualKeyFromQt(int qtKey, bool keypad) {
    // The codes run on without gaps, so this also covers keys past VK_F12: Qt::Key_F13 gives 0x70
    // + 12 = 0x7C.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<WORD>(VK_F1 + (qtKey - Qt::Key_F1));
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<WORD>('A' + (qtKey - Qt::Key_A));
    // Qt uses the same key for both digit blocks, and only the keypad flag tells them apart: Key_5
    // gives 0x65 from the keypad and 0x35 from the main row.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<WORD>((keypad ? int(VK_NUMPAD0) : int('0')) + (qtKey - Qt::Key_0));
    // Qt reports the keypad's Enter as Key_Enter and the main one as Key_Return; the table holds
    // only the latter.
    if (qtKey == Qt::Key_Enter) return VK_RETURN;
    // Qt turns Shift+Tab into a key of its own. The shift is lost in this result, so
    // HandleKeyPress sets ssShift again.
    if (qtKey == Qt::Key_Backtab) return VK_TAB;
    if (!keypad && (qtKey == Qt::Key_Asterisk || qtKey == Qt::Key_Plus || qtKey == Qt::Key_Minus ||
                    qtKey == Qt::Key_Slash || qtKey == Qt::Key_Period))
        return 0;  // the main keyboard's punctuation has no virtual code of its own here
    for (const auto& k : kKeys)
        if (k.qt == qtKey) return k.vk;
    return 0;
}

int QtKeyFromVirtualKey(WORD key) {
    if (key >= VK_F1 && key <= VK_F1 + 23) return Qt::Key_F1 + (key - VK_F1);
    if (key >= 'A' && key <= 'Z') return Qt::Key_A + (key - 'A');
    if (key >= '0' && key <= '9') return Qt::Key_0 + (key - '0');
    // Keypad digits come back as the plain digit keys, so a caller that needs the difference must
    // carry the keypad modifier itself.
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return Qt::Key_0 + (key - VK_NUMPAD0);
    for (const auto& k : kKeys)
        if (k.vk == key) return k.qt;
    return Qt::Key_unknown;
}

// ssDouble cannot be told from these arguments; QtEvent adds it for a double click.
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// Mouse button flags in shift are ignored, as Qt keeps buttons apart from modifiers.
Qt::KeyboardModifiers QtModifiersFromShift(TShiftState shift) {
    Qt::KeyboardModifiers m;
    if (shift & ssShift) m |= Qt::ShiftModifier;
    if (shift & ssCtrl) m |= Qt::ControlModifier;
    if (shift & ssAlt) m |= Qt::AltModifier;
    return m;
}

// The flags start at 0x2000, above the key codes, so the parts do not overlap: 'S' (0x53) with
// ssCtrl gives 0x4053.
TShortCut ShortCut(WORD key, TShiftState shift) {
    TShortCut s = key;
    if (shift & ssShift) s |= scShift;
    if (shift & ssCtrl) s |= scCtrl;
    if (shift & ssAlt) s |= scAlt;
    return s;
}

// An empty result means that the key has no name here, which both shortcut conversions rely on.
// Function keys past F12 and the keypad digits fall in that group.
static std::string KeyText(WORD vk) {
    if (vk >= VK_F1 && vk <= VK_F12) return "F" + std::to_string(vk - VK_F1 + 1);
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    for (const auto& k : kKeys)
        if (k.vk == vk) return k.name;
    return "";
}

// Modifiers come out in a fixed order, whatever order they were set in: 0x6053 gives
// "Shift+Ctrl+S". Modifiers without a named key give an empty text rather than a dangling "Ctrl+".
std::string ShortCutToText(TShortCut shortCut) {
    std::string key = KeyText(static_cast<WORD>(shortCut & 0xFF));
    if (key.empty()) return "";
    std::string s;
    if (shortCut & scShift) s += "Shift+";
    if (shortCut & scCtrl) s += "Ctrl+";
    if (shortCut & scAlt) s += "Alt+";
    return s + key;
}

TShortCut TextToShortCut(const std::string& text) {
    std::string rest = text;
    TShortCut mods = 0;
    // Strips one modifier per round, in any order, until the text starts with none.
    for (;;) {
        // The text must be longer than the prefix, so that something is left to name the key.
        // "Ctrl++" loses its first five characters and leaves "+", which gives scCtrl with VK_ADD,
        // 0x406B.
        if (rest.size() > 6 && SameText(rest.substr(0, 6), "Shift+")) { mods |= scShift; rest = rest.substr(6); }
        else if (rest.size() > 5 && SameText(rest.substr(0, 5), "Ctrl+")) { mods |= scCtrl; rest = rest.substr(5); }
        else if (rest.size() > 4 && SameText(rest.substr(0, 4), "Alt+")) { mods |= scAlt; rest = rest.substr(4); }
        else break;
    }
    // Tries the name of each code instead of keeping a second table, so whatever ShortCutToText
    // writes can be read back here. "F2" matches at 0x71.
    for (WORD vk = 1; vk < 0xFF; ++vk) {
        std::string name = KeyText(vk);
        if (!name.empty() && SameText(name, rest)) return mods | vk;
    }
    return 0;
}

// ---- the bridge from Qt -------------------------------------------------------------------------

class TQtBridge : public QObject {
public:
    explicit TQtBridge(TControl* c) : control(c) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!control) return false;
        // An event whose handler raised (the silent abort included) has been dealt with: handed on, a key
        // would run the parents' and the form's key handling again and a close box would close the window.
        bool consumed = true;
        QwGuard([&] { consumed = control->QtEvent(watched, event); });
        return consumed;
    }
    TControl* control;
};

// Call this only while an exception is being handled: the bare throw below raises that exception
// again, and without one it would end the program. Nothing may escape from here either, because
// QwGuard is noexcept.
void QwShowCaught() {
    try {
        // Rethrowing lets the catch clauses sort the exception by type. They are tried in order,
        // so the silent abort is taken out before the general handler could show it.
        throw;
    } catch (const EAbort&) {
        // The silent abort ends the command and shows nothing.
    } catch (const std::exception& e) {
        try {
            ShowException(e);
        } catch (...) {
            // A failing message service must not take the event loop down with it.
        }
    } catch (...) {
        try {
            ShowException(Exception("Unknown exception"));
        } catch (...) {
        }
    }
}

// ---- TControl -----------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    RegisterUiClasses();
    // Ties edits made directly on the font object to the control, so that they reach the widget
    // and end the inheritance from the parent.
    font_.OnChange = TNotifyEvent(this, &TControl::FontObjectChanged);
    // A control made without a widget gets a plain one, so the lines below always have something
    // to work on.
    if (!widget) widget = new QWidget;
    widget_ = widget;
    // The bridge has no Qt parent, so the control owns it and deletes it in the destructor.
    bridge_ = new TQtBridge(this);
    widget->installEventFilter(bridge_);
    // The widget stays hidden until SetParent gives it a place and ApplyShowState applies the
    // visible flag.
    widget->hide();
}

TControl::~TControl() {
    Destroying();
    // Leaves the parent while the widget still exists, since the parent's ChildRemoved may need
    // it.
    if (parent_) parent_->RemoveControl(this);
    bridge_->control = nullptr;
    // widget_ turns null by itself if Qt has already deleted the widget, for instance along with
    // its parent widget, so nothing is deleted twice.
    delete widget_.data();
    delete bridge_;
}

// Events of the inner widget arrive with watched set to it and with mouse positions measured from
// its own corner.
void TControl::Bridge(QWidget* inner) {
    if (inner) inner->installEventFilter(bridge_);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
    // Walks up from the new parent; meeting this control there would close a loop, and the walks
    // along the parent chain would not end. Both checks throw before anything changes, so a
    // refused call leaves the old parent in place.
    for (TWinControl* p = parent; p; p = p->parent_)
        if (p == this) throw EInvalidOperation("A control cannot have one of its children as its parent");
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    if (widget_) {
        // Qt hides a widget when it gets a new parent, so ApplyShowState has to run further down.
        widget_->setParent(parent_ ? parent_->ClientWidget() : nullptr);
        // Bounds set while there was no parent were only stored; they reach the widget here.
        if (parent_) widget_->setGeometry(left_, top_, width_, height_);
    }
    // Comes after the widget has moved, because ChildAdded expects to find it in place.
    if (parent_) parent_->InsertControl(this);
    ParentChanged();
    ApplyShowState();
    // Runs last, as the alignment needs the control in the parent's list with its bounds and
    // visible flag settled.
    if (parent_ && align_ != alNone) parent_->AlignControls();
}

void TControl::ParentChanged() {
    if (!parent_) return;
    if (parentFont_) TakeParentFont();
    if (parentColor_) {
        // Writes the field directly, since SetColor would clear parentColor_ and end the
        // inheritance.
        color_ = parent_->color_;
        ColorChanged();
    }
    if (parentShowHint_) showHint_ = parent_->showHint_;
}

void TControl::ApplyShowState() {
    if (!widget_) return;
    // A control without a parent has no place to show; Qt would make it a window of its own.
    if (!parent_) {
        // A form is a window in its own right, so its widget is left as it is.
        if (!dynamic_cast<TCustomForm*>(this)) widget_->hide();
        return;
    }
    // Under a hidden parent Qt only notes the wish and shows the widget together with the parent,
    // so the control's own flag can be passed on as it stands.
    widget_->setVisible(visible_);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Must be worked out before the fields are overwritten, and with the clamped sizes: a width of
    // -5 on a control of width 0 is no change.
    const bool resized = std::max(width, 0) != width_ || std::max(height, 0) != height_;
    left_ = left;
    top_ = top;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (widget_ && parent_) widget_->setGeometry(left_, top_, width_, height_);
    // The parent may answer with another SetBounds on this control, so the bounds after this line
    // can differ from the ones asked for. The guard in AlignControls ends that exchange.
    if (parent_ && align_ != alNone) parent_->AlignControls();
    if (auto w = dynamic_cast<TWinControl*>(this)) w->AlignControls();
    if (resized && !IsDestroying() && !(ComponentState() & csLoading)) Resize();
}

void TControl::SetAlign(TAlign align) {
    if (align == align_) return;
    align_ = align;
    if (parent_) parent_->AlignControls();
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    // Qt greys out the child widgets as well, but the children's own enabled_ flags stay as they
    // were.
    if (widget_) widget_->setEnabled(enabled);
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    ApplyShowState();
    // Hidden controls are left out of the alignment, so the siblings close the gap or make room
    // again.
    if (parent_ && align_ != alNone) parent_->AlignControls();
}

// Without a parent this gives false, so the answer can only be true if the top of the chain
// overrides it.
bool TControl::Showing() const { return visible_ && parent_ && parent_->Showing(); }

void TControl::SetText(const std::string& text) {
    // Compares with GetText, not with text_, so an adapter that overrides it decides what the
    // current text is.
    if (text == GetText()) return;
    text_ = text;
    TextChanged();
}

// The hint is kept even while hints are off; only the tooltip is left empty, so turning them on
// later can bring it back.
void TControl::SetHint(const std::string& hint) {
    hint_ = hint;
    if (widget_) widget_->setToolTip(showHint_ ? Q(hint) : QString());
}

void TControl::SetShowHint(bool show) {
    showHint_ = show;
    parentShowHint_ = false;
    // Sets the same text again just to refresh the tooltip under the new flag.
    SetHint(hint_);
    if (auto w = dynamic_cast<TWinControl*>(this))
        for (int i = 0; i < w->ControlCount(); ++i) {
            TControl* c = w->Controls(i);
            if (c->parentShowHint_) {
                c->SetShowHint(show);
                // The call above treats the value as set by hand and clears this flag; it was
                // inherited, so the flag goes back up.
                c->parentShowHint_ = true;
            }
        }
}

void TControl::SetParentShowHint(bool v) {
    parentShowHint_ = v;
    if (v && parent_) {
        SetShowHint(parent_->showHint_);
        parentShowHint_ = true;
    }
}

void TControl::SetColor(TColor color) {
    color_ = color;
    parentColor_ = false;
    ColorChanged();
}

void TControl::SetParentColor(bool v) {
    parentColor_ = v;
    // Without a parent only the flag is kept, and ParentChanged takes the colour once there is
    // one.
    if (v && parent_) {
        color_ = parent_->color_;
        ColorChanged();
    }
}

void TControl::FontObjectChanged(TObject*) {
    // A change made by someone else ends the inheritance, while a copy of the parent's font, made
    // with fontSyncing_ set, does not.
    if (!fontSyncing_) parentFont_ = false;
    FontChanged();
}

void TControl::TakeParentFont() {
    if (!parent_) return;
    // Change notices raised by Assign find this flag set, so taking the parent's font leaves
    // parentFont_ alone.
    fontSyncing_ = true;
    font_.Assign(&parent_->font_);
    fontSyncing_ = false;
}

void TControl::SetParentFont(bool v) {
    parentFont_ = v;
    if (v) TakeParentFont();
}

void TControl::FontChanged() {
    if (!widget_) return;
    widget_->setFont(ToQFont(font_));
    // The font colour is the text colour of the enabled control (active and inactive window); a
    // disabled control keeps the disabled text colour the style gives its kind of widget.
    QPalette pal = widget_->palette();
    const QPalette natural = QApplication::palette(widget_);
    const QColor c = ToQColor(font_.Color());
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Active, role, c);
        pal.setColor(QPalette::Inactive, role, c);
        pal.setColor(QPalette::Disabled, role, natural.color(QPalette::Disabled, role));
    }
    widget_->setPalette(pal);
}

void TControl::ColorChanged() {
    if (!widget_) return;
    QPalette pal = widget_->palette();
    QColor c = ToQColor(color_);
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Button, c);
    widget_->setPalette(pal);
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    // Ends the old registration first, so that the control is registered only with the menu it
    // holds.
    if (popupMenu_) RemoveFreeNotification(popupMenu_);
    popupMenu_ = menu;
    if (menu) FreeNotification(menu);
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // popupMenu_ is a plain pointer, so it has to be cleared when the menu goes, or the next
    // context menu event would use a deleted object.
    if (operation == TOperation::opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

void TControl::SetParentComponent(TComponent* value) {
    auto parent = dynamic_cast<TWinControl*>(value);
    // A null value passes this check and takes the control off its parent; any other component
    // that is not a window control is refused.
    if (value && !parent) throw EInvalidOperation("Control '" + Name() + "' cannot stand on " + value->ClassName());
    SetParent(parent);
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

bool TControl::DialogChar(TKeyChar) { return false; }

bool IsAccel(TKeyChar key, const std::string& caption) {
    const QString text = Q(caption);
    // Stops one short of the end, so a lone "&" as the last character marks nothing. In "Save &&
    // E&xit" the pair is skipped and "x" is the marked character.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;  // a plain "&"
            continue;
        }
        // A character outside the 16-bit range takes two units in a QString; they are joined so
        // that it can be compared with the full code in key.
        const char32_t marked = text.at(i + 1).isHighSurrogate() && i + 2 < text.size()
                                    ? QChar::surrogateToUcs4(text[i + 1], text[i + 2])
                                    : text[i + 1].unicode();
        // Only the first marked character counts: the answer is given here, match or not.
        return QChar::toUpper(marked) == QChar::toUpper(static_cast<char32_t>(key));
    }
    return false;
}

QImage TControl::Grab() const {
    if (!widget_) return {};
    return widget_->grab().toImage();
}

void TControl::SetName(const std::string& name) {
    // Runs first, so if it refuses the name by throwing, the widget keeps its old object name.
    TComponent::SetName(name);
    if (widget_) widget_->setObjectName(QString::fromUtf8(Name().c_str()));
}

void TControl::Invalidate() {
    if (widget_) widget_->update();
}

void TControl::Repaint() {
    if (widget_) widget_->repaint();
}

bool TControl::PaintEvent(QEvent* event) {
    TPaintMode mode = PaintMode();
    // A false result leaves the painting to the widget. painting_ turns away a paint that starts
    // while Paint is still running.
    if (mode == TPaintMode::None || painting_ || !widget_) return false;
    // The widget's own painting first when the control paints over it; QObject::event skips the
    // event filters, so this does not come back here.
    if (mode == TPaintMode::Over) static_cast<QObject*>(widget_.data())->event(event);
    painting_ = true;
    // Qt allows a painter on a widget only during its paint event, so the canvas borrows this one
    // and must give it back before the function ends.
    QPainter painter(widget_.data());
    canvas_.SetPainter(&painter);
    canvas_.Font.Assign(&font_);
    canvas_.Brush.Color = color_;
    canvas_.Pen.Color = clBlack;
    canvas_.Pen.Width = 1;
    try {
        Paint();
    } catch (...) {
        // The painter dies with this function, so the canvas must let go of it before the
        // exception travels on. If painting_ stayed set, every later paint of the control would be
        // turned away.
        canvas_.SetPainter(nullptr);
        painting_ = false;
        throw;
    }
    canvas_.SetPainter(nullptr);
    painting_ = false;
    return true;
}

bool TControl::QtEvent(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint:
            // Paints of a bridged inner widget are left to that widget; only the control's main
            // widget is drawn by Paint.
            return watched == widget_.data() && PaintEvent(event);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            TMouseButton b = me->button() == Qt::RightButton ? mbRight : me->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
            // On a release Qt no longer lists the button in buttons(), so it is added back for the
            // handler to see.
            TShiftState s = ShiftStateFromQt(me->modifiers(), me->buttons() | me->button());
            int x = static_cast<int>(me->position().x()), y = static_cast<int>(me->position().y());
            // A handler may delete the control, so self is tested before members are used again.
            TComponentRef<TControl> self(this);
            if (event->type() == QEvent::MouseButtonDblClick) {
                DblClick();
                if (self && OnMouseDown) OnMouseDown(this, b, s | ssDouble, x, y);
            } else if (event->type() == QEvent::MouseButtonPress) {
                // Only a left press arms the click; a press of another button disarms it.
                mouseDownInside_ = b == mbLeft;
                if (OnMouseDown) OnMouseDown(this, b, s, x, y);
            } else {
                if (OnMouseUp) OnMouseUp(this, b, s, x, y);
                // The release must fall inside the control, so dragging out before letting go
                // cancels the click. With a width of 75, x may be 0 to 74.
                if (self && b == mbLeft && mouseDownInside_ && ClickOnMouseUp() && x >= 0 && y >= 0 && x < width_ &&
                    y < height_) {
                    // Cleared before Click, which may delete the control. It also keeps a double
                    // click to one Click: the first release clears the flag, the double-click
                    // event does not set it, and the second release finds it down.
                    mouseDownInside_ = false;
                    Click();
                }
            }
            // Mouse events are reported but not consumed, so the widget still reacts to them in
            // its own way.
            return false;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (OnMouseMove)
                OnMouseMove(this, ShiftStateFromQt(me->modifiers(), me->buttons()), static_cast<int>(me->position().x()),
                            static_cast<int>(me->position().y()));
            return false;
        }
        case QEvent::ContextMenu:
            if (popupMenu_) {
                auto* ce = static_cast<QContextMenuEvent*>(event);
                // Set before the menu opens, so that its handlers can tell which control it was
                // called for.
                popupMenu_->PopupComponent = this;
                popupMenu_->Popup(ce->globalPos().x(), ce->globalPos().y());
                return true;
            }
            return false;
        default: return false;
    }
}

// ---- TWinControl --------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {
    handle_ = NextHandle();
    Handles()[handle_] = this;
}

// Each child's destructor calls RemoveControl on this parent, which shortens controls_ and so ends
// the loop. Destroying is marked first, which keeps RemoveControl from calling ChildRemoved on a
// half-destroyed object.
TWinControl::~TWinControl() {
    Destroying();
    // The class library frees a window control's children with it, whoever owns them.
    while (!controls_.empty()) delete controls_.back();
    Handles().erase(handle_);
}

TControl* TWinControl::Controls(int index) const {
    if (index < 0 || index >= ControlCount()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return controls_[static_cast<size_t>(index)];
}

// A control does not contain itself, as the test starts with its parent; a null control gives
// false.
bool TWinControl::ContainsControl(const TControl* control) const {
    for (const TControl* c = control; c; c = c->Parent())
        if (c->Parent() == this) return true;
    return false;
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    // Only window controls enter the tab list, at its end, so the tab order follows the order of
    // insertion until SetTabOrder changes it.
    if (auto w = dynamic_cast<TWinControl*>(control)) tabList_.push_back(w);
    if (!IsDestroying()) ChildAdded(control);
}

void TWinControl::RemoveControl(TControl* control) {
    // Told before the lists change, so the child can still be found in them.
    if (!IsDestroying()) ChildRemoved(control);
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), control), tabList_.end());
    // In a dying form this finds nothing: once its TWinControl destructor runs, the object no
    // longer counts as a form for the cast in GetParentForm, so no call goes into the destroyed
    // part.
    if (auto form = GetParentForm(this)) form->ControlRemoved(control);
}

int TWinControl::TabOrder() const {
    if (!Parent()) return -1;
    auto& list = Parent()->tabList_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int order) {
    if (!Parent()) return;
    auto& list = Parent()->tabList_;
    // Takes the control out first, so the order counts positions among the others: in A, B, C,
    // moving A to 1 gives B, A, C.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // An order beyond the end (or negative) puts the control last, as the class library does.
    size_t at = order < 0 || order > static_cast<int>(list.size()) ? list.size() : static_cast<size_t>(order);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
}

bool TWinControl::CanFocus() const {
    const TCustomForm* form = GetParentForm(this);
    if (!form) return false;
    // Checks this control and the parents below the form, but not the form's own flags; a form
    // asked about itself gives true.
    for (const TControl* c = this; c != form; c = c->Parent()) {
        if (!c) return false;
        if (!c->Visible() || !c->Enabled()) return false;
    }
    return true;
}

void TWinControl::SetFocus() {
    TCustomForm* form = GetParentForm(this);
    if (!form) throw EInvalidOperation(SCannotFocus);
    form->FocusControl(this);
}

// The form remembers its focused control while another window is active, so the form must be
// active too.
bool TWinControl::Focused() const {
    const TCustomForm* form = GetParentForm(this);
    return form && form->Active() && form->focused_.Get() == this;
}

// A panel P holding A and B, followed by C, gives P, A, B, C. The list is appended to, not
// cleared, which the recursion relies on.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
    for (TWinControl* c : tabList_) {
        list.push_back(c);
        c->GetTabOrderList(list);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                          bool checkParent) const {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty()) return nullptr;
    int n = static_cast<int>(list.size());
    auto it = std::find(list.begin(), list.end(), current);
    // When current is not in the list, the start is chosen so that the first step wraps to the
    // natural end: going forward from n - 1 leads to 0, going back from 0 leads to n - 1.
    int start = it == list.end() ? (goForward ? n - 1 : 0) : static_cast<int>(it - list.begin());
    int i = start;
    // Visits every entry once and the start last, since the start is a real candidate when current
    // was not found. With three entries and no current, going forward tries 0, 1, 2.
    do {
        if (goForward) {
            if (++i == n) i = 0;
        } else {
            if (i == 0) i = n;
            --i;
        }
        TWinControl* c = list[static_cast<size_t>(i)];
        if (c != current && c->CanFocus() && (!checkTabStop || c->TabStop()) && (!checkParent || c->Parent() == this))
            return c;
    } while (i != start);
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
    // Tab stops are sought through all levels below, but without that check only among the direct
    // children. If none fits, the focus stays where it is.
    if (TWinControl* next = FindNextControl(current, goForward, checkTabStop, !checkTabStop)) next->SetFocus();
}

void TWinControl::AlignControls() {
    // The containers being aligned right now. SetBounds on an aligned child calls its parent's
    // AlignControls again, and this list ends that recursion while still letting nested containers
    // align their own children.
    static thread_local std::vector<const TWinControl*> aligning;
    if (std::find(aligning.begin(), aligning.end(), this) != aligning.end()) return;
    aligning.push_back(this);
    // Takes the entry off on every way out, exceptions included. Nested calls finish first, so the
    // last entry is this one.
    struct Pop {
        ~Pop() { aligning.pop_back(); }
    } pop;
    // The space still free; each edge-aligned control below cuts its strip from it.
    TRect r{0, 0, ClientWidth(), ClientHeight()};
    // The order decides who gets the corners: top and bottom take the full width before left and
    // right share the remaining height. In a 200 by 100 client area, an alTop of height 20 and an
    // alLeft of width 50 leave alClient 150 by 80 at (50, 20).
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->Align() == kind && c->Visible()) list.push_back(c);
        // The control nearest its edge is placed first, so present positions decide the stacking;
        // equal ones keep their insertion order.
        std::stable_sort(list.begin(), list.end(), [kind](TControl* a, TControl* b) {
            switch (kind) {
                case alTop: return a->Top() < b->Top();
                case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
                case alLeft: return a->Left() < b->Left();
                case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
                default: return false;
            }
        });
        for (TControl* c : list) {
            switch (kind) {
                // The height is read again after SetBounds, so an override that settles on another
                // height still moves the free space by the right amount.
                case alTop: c->SetBounds(r.Left, r.Top, r.Width(), c->Height()); r.Top += c->Height(); break;
                case alBottom: c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height()); r.Bottom -= c->Height(); break;
                case alLeft: c->SetBounds(r.Left, r.Top, c->Width(), r.Height()); r.Left += c->Width(); break;
                case alRight: c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), r.Height()); r.Right -= c->Width(); break;
                // Takes nothing off the free space, so several alClient controls lie on top of
                // each other.
                case alClient: c->SetBounds(r.Left, r.Top, r.Width(), r.Height()); break;
                default: break;
            }
        }
    }
}

// Each child's font copy raises its own change notice, so the font travels down the tree and stops
// at controls with a font of their own.
void TWinControl::FontChanged() {
    TControl::FontChanged();
    for (TControl* c : controls_)
        if (c->ParentFont()) c->TakeParentFont();
}

void TWinControl::ColorChanged() {
    TControl::ColorChanged();
    for (TControl* c : controls_)
        if (c->ParentColor()) {
            // Written directly so that the child keeps ParentColor; its ColorChanged then passes
            // the colour further down.
            c->color_ = Color();
            c->ColorChanged();
        }
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(WORD& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(WORD& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(TKeyChar& key) {
    if (OnKeyPress) OnKeyPress(this, key);
}

namespace {
// A previewing form sees the key first; the control then only if the form left the key and the
// control still exists.
template <class Handler, class Key, class... Rest>
void PreviewThenHandle(TWinControl* control, Handler handler, Key& key, Rest... rest) {
    TComponentRef<TWinControl> self(control);
    TCustomForm* form = GetParentForm(control);
    // A form that has the focus itself is left out here, or its handler would run twice for one
    // key.
    if (form && form != control && form->KeyPreview()) {
        (form->*handler)(key, rest...);
        if (key == 0 || !self) return;
    }
    (control->*handler)(key, rest...);
}
}  // namespace

// KeyDown, KeyUp and KeyPress are virtual, and the call through a member pointer still reaches the
// overrides of the form and the control.
void TWinControl::DoKeyDown(WORD& key, TShiftState shift) { PreviewThenHandle(this, &TWinControl::KeyDown, key, shift); }
void TWinControl::DoKeyUp(WORD& key, TShiftState shift) { PreviewThenHandle(this, &TWinControl::KeyUp, key, shift); }
void TWinControl::DoKeyPress(TKeyChar& key) { PreviewThenHandle(this, &TWinControl::KeyPress, key); }

bool TWinControl::WantsKey(WORD) const { return false; }

bool TWinControl::DialogChar(TKeyChar key) {
    // A control may go while it handles the character; the list is walked by index for that.
    TComponentRef<TWinControl> self(this);
    // self is tested before controls_ in each round, because the list dies with the control.
    for (size_t i = 0; self && i < controls_.size(); ++i)
        if (controls_[i]->DialogChar(key)) return true;
    return false;
}
bool TWinControl::DialogKeyFor(WORD, const TWinControl*) { return false; }

bool TWinControl::QtEvent(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Letting the copy through gives it to the widget; handling it again would produce
            // another copy without end.
            if (event == g_forwardedKey) return false;
            return HandleKeyPress(watched, event);
        case QEvent::FocusIn:
            // Focus that Qt moves by itself, such as by a mouse click, is reported to the form
            // here, so its record follows the widgets.
            if (TCustomForm* form = GetParentForm(this); form && form != this) form->SetFocusedControl(this);
            return false;
        default: return TControl::QtEvent(watched, event);
    }
}

bool TWinControl::HandleKeyPress(QObject* watched, QEvent* event) {
    auto* ke = static_cast<QKeyEvent*>(event);
    bool keypad = ke->modifiers() & Qt::KeypadModifier;
    WORD vk = VirtualKeyFromQt(ke->key(), keypad);
    TShiftState shift = ShiftStateFromQt(ke->modifiers());
    if (ke->key() == Qt::Key_Backtab) shift |= ssShift;
    QPointer<QObject> target(watched);
    TComponentRef<TWinControl> self(this);

    if (event->type() == QEvent::KeyRelease) {
        WORD key = vk;
        if (vk) DoKeyUp(key, shift);
        return vk && key == 0;
    }

    TCustomForm* form = GetParentForm(this);
    // Dialog keys come before the key events, as the platform's dialog manager takes them first.
    if (form && vk == VK_TAB && !(shift & (ssCtrl | ssAlt)) && !WantsKey(VK_TAB)) {
        form->SelectNext(form->ActiveControl() ? form->ActiveControl() : this, !(shift & ssShift), true);
        return true;
    }
    if (form && (vk == VK_RETURN || vk == VK_ESCAPE) && !(shift & (ssCtrl | ssAlt)) && !WantsKey(vk) &&
        form->DialogKey(vk))
        return true;

    WORD key = vk;
    if (vk) DoKeyDown(key, shift);
    if (!self || !target) return true;
    // Delete is no character on the platform; X11 gives it DEL (0x7F), which key-press handlers would
    // take for typing.
    const QString text = vk == VK_DELETE ? QString() : ke->text();
    bool hasChar = !text.isEmpty();
    TKeyChar ch = hasChar ? static_cast<TKeyChar>(text.toUcs4().value(0)) : 0;
    // Alt with a letter or digit is an accelerator, offered to the form's controls in place of the
    // character (some platforms send Alt+letter without its text).
    if (form && (shift & ssAlt) && !(shift & ssCtrl) && (vk == 0 || key != 0)) {
        TKeyChar accel = ch >= 0x20 ? ch : ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) ? vk : 0;
        if (accel && form->DialogChar(accel)) return true;
        if (!self || !target) return true;
    }
    TKeyChar newCh = ch;
    if (hasChar) DoKeyPress(newCh);
    if (!self || !target) return true;
    // Backspace edits through its character on the platform: a cleared one deletes nothing.
    if (ch == 8 && newCh == 0) return true;
    if (form && newCh >= 0x20 && !(shift & (ssAlt | ssCtrl)) && !WantsCharacters()) {
        if (form->DialogChar(newCh)) return true;
        if (!self || !target) return true;
    }
    if ((vk ? key == 0 : true) && (!hasChar || newCh == 0) && (vk || hasChar)) return true;

    // Hand the (possibly changed) key on to the widget itself, once.
    int qtKey = key == vk ? ke->key() : key == 0 ? Qt::Key_unknown : QtKeyFromVirtualKey(key);
    QString newText = hasChar && newCh ? QString::fromUcs4(&newCh, 1) : QString();
    QKeyEvent copy(QEvent::KeyPress, qtKey, ke->modifiers(), newText, ke->isAutoRepeat(), static_cast<ushort>(ke->count()));
    const QEvent* saved = g_forwardedKey;
    g_forwardedKey = &copy;
    QCoreApplication::sendEvent(target, &copy);
    g_forwardedKey = saved;
    return true;
}

// ---- lookups ------------------------------------------------------------------------------------

TCustomForm* GetParentForm(const TControl* control) {
    const TControl* c = control;
    while (c && c->Parent()) c = c->Parent();
    // Only the topmost control is tested, so a form placed inside another gives the outer one. A
    // null control, or a top that is not a form, gives nullptr.
    return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}

TWinControl* FindControl(HWND handle) {
    // Uses find because the index operator would add an empty entry for an unknown handle.
    auto it = Handles().find(handle);
    return it == Handles().end() ? nullptr : it->second;
}
