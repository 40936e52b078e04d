// Controls as the class library has them, over Qt widgets: a parent apart from the owner, the
// control's own Enabled and Visible flags (a control on a hidden page stays Visible), fonts and colours
// taken from the parent while ParentFont/ParentColor hold, bounds with alignment, virtual-key codes and
// shift states, the tab order, and the focus rules (enter/exit along the parent chain, key preview by
// the form). The widget is an adapter: every rule here works on the control's own fields.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/classes/Classes.h"
#include "platform/classes/ComponentRef.h"
#include "platform/classes/Events.h"
#include "platform/classes/TypInfo.h"
#include "platform/ui/Graphics.h"

using WORD = uint16_t;
using HWND = uintptr_t;  // the window handle: a number that names a window control while it lives

// Virtual-key codes.
enum : WORD {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SELECT = 0x29, VK_PRINT = 0x2A,
    VK_EXECUTE = 0x2B, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
    VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9,
    VK_F10, VK_F11, VK_F12, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
};

enum TShiftStateFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
using TKeyChar = char32_t;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
QW_ENUM_TYPE(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient)
QW_ENUM_TYPE(TAlignment, taLeftJustify, taRightJustify, taCenter)
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
QW_ENUM_TYPE(TBiDiMode, bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly)

class TControl;
class TWinControl;
class TCustomForm;
class TPopupMenu;

using TKeyEvent = TEvent<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = TEvent<void(TObject* Sender, TKeyChar& Key)>;
using TMouseEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// Qt's keys as virtual keys and back; 0 for a key with no virtual code.
WORD VirtualKeyFromQt(int qtKey, bool keypad);
int QtKeyFromVirtualKey(WORD key);
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
Qt::KeyboardModifiers QtModifiersFromShift(TShiftState shift);
// A shortcut value as the class library keeps it: the virtual key plus scShift/scCtrl/scAlt.
enum : unsigned { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0 };
using TShortCut = unsigned;
TShortCut ShortCut(WORD key, TShiftState shift);
std::string ShortCutToText(TShortCut shortCut);   // "Ctrl+S", "F2", "" for none
TShortCut TextToShortCut(const std::string& text);  // 0 when not understood

class TQtBridge;

class TControl : public TComponent {
public:
    // The control takes the widget; it is deleted with the control.
    TControl(TComponent* owner, QWidget* widget);
    ~TControl() override;
    std::string ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    virtual int ClientWidth() const { return width_; }
    virtual int ClientHeight() const { return height_; }
    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    // The control's own flags; whether it can be seen or used also depends on its parents.
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible along the whole parent chain up to a shown form.
    virtual bool Showing() const;

    std::string Caption() const { return GetText(); }
    void SetCaption(const std::string& caption) { SetText(caption); }
    std::string Text() const { return GetText(); }
    void SetText(const std::string& text);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool show);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool v);

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool v);
    // The control's own font object; a change to it clears ParentFont.
    TFont* Font() { return &font_; }
    const TFont* Font() const { return &font_; }
    void SetFont(const TFont* font) { font_.Assign(font); }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);

    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu);

    // A form definition nests a control in its parent window control.
    void SetParentComponent(TComponent* value) override;
    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }

    TNotifyEvent OnClick, OnDblClick;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    virtual void Click();
    virtual void DblClick();
    // The platform's dialog character: an accelerator offered to every control of the form until one
    // takes it (true). A window control passes it on to its children.
    virtual bool DialogChar(TKeyChar key);

    QWidget* Widget() const { return widget_; }
    // Paints the control into a picture (tests read colours and glyphs from it).
    QImage Grab() const;

    // The widget carries the component name as its object name, so a running screen's controls can
    // be found by name from outside (tests, accessibility tools).
    void SetName(const std::string& name) override;

    // Self-drawn controls: Paint draws on Canvas() while the widget paints (the canvas starts each
    // paint with the control's font and colour); Invalidate asks for a paint, Repaint paints now.
    TCanvas* Canvas() { return &canvas_; }
    // How Paint takes part in the widget's painting: not at all, in place of the widget's own, or
    // over what the widget painted (a caption drawn over the system's button).
    enum class TPaintMode { None, Replace, Over };
    void Invalidate();
    void Repaint();

protected:
    // The size changed (not while the definition is read): the panels and pages fire OnResize.
    virtual void Resize() {}
    virtual TPaintMode PaintMode() const { return TPaintMode::None; }
    virtual void Paint() {}
    // The text the control stores; adapters write it into their widget.
    virtual std::string GetText() const { return text_; }
    virtual void TextChanged() {}
    virtual void FontChanged();
    virtual void ColorChanged();
    // Entry point for the widget's events; true when the event was consumed.
    virtual bool QtEvent(QObject* watched, QEvent* event);
    // Labels, panels and edits fire OnClick on a left release inside them; buttons click themselves.
    virtual bool ClickOnMouseUp() const { return true; }
    // Puts another Qt widget of the control (the edit inside a combo box) under the same event routing.
    void Bridge(QWidget* inner);
    void Notification(TComponent* component, TOperation operation) override;
    virtual void ApplyShowState();
    void ParentChanged();
    // The flag alone, for containers that show their children themselves (page controls).
    void SetVisibleFlag(bool visible) { visible_ = visible; }

    std::string text_;

private:
    friend class TWinControl;
    friend class TCustomForm;
    friend class TQtBridge;
    QPointer<QWidget> widget_;
    TQtBridge* bridge_ = nullptr;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    bool enabled_ = true;
    bool visible_ = true;
    std::string hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    TColor color_ = clBtnFace;
    bool parentColor_ = false;
    TFont font_;
    bool parentFont_ = true;
    bool fontSyncing_ = false;
    void FontObjectChanged(TObject*);
    void TakeParentFont();
    TPopupMenu* popupMenu_ = nullptr;
    bool mouseDownInside_ = false;
    bool PaintEvent(QEvent* event);
    QImage canvasImage_;  // stays empty: the canvas draws only through the widget's painter
    TCanvas canvas_{&canvasImage_};
    bool painting_ = false;
};

class TWinControl : public TControl {
public:
    TWinControl(TComponent* owner, QWidget* widget);
    ~TWinControl() override;
    std::string ClassName() const override { return "TWinControl"; }

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const;
    bool ContainsControl(const TControl* control) const;  // anywhere below

    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v) { tabStop_ = v; }
    int TabOrder() const;  // -1 without a parent
    void SetTabOrder(int order);
    // The parent chain up to the form is visible and enabled.
    virtual bool CanFocus() const;
    // Raises EInvalidOperation "Cannot focus a disabled or invisible window" when it cannot.
    virtual void SetFocus();
    bool Focused() const;

    TNotifyEvent OnEnter, OnExit;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // The window controls below this one in tab order, depth first (a container before its children).
    void GetTabOrderList(std::vector<TWinControl*>& list) const;
    TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent) const;
    void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);
    HWND Handle() const { return handle_; }
    void AlignControls();
    // The widget children are placed on (a scroll area's viewport, a form's central widget).
    virtual QWidget* ClientWidget() const { return Widget(); }

    // Key handling as the platform dispatches it, with the form's preview first; tests and the grid
    // call them directly. A handler clears Key (or the character) to consume it.
    void DoKeyDown(WORD& key, TShiftState shift);
    void DoKeyUp(WORD& key, TShiftState shift);
    void DoKeyPress(TKeyChar& key);
    virtual void KeyDown(WORD& key, TShiftState shift);
    virtual void KeyUp(WORD& key, TShiftState shift);
    virtual void KeyPress(TKeyChar& key);
    // Whether the control takes the key itself instead of leaving it to the form (Tab moves the
    // focus, Enter and Esc press the default and cancel buttons).
    virtual bool WantsKey(WORD key) const;
    // Whether typed characters are the control's input; a character that is not (a focused button)
    // is offered to the form's controls as an accelerator, as one typed with Alt always is.
    virtual bool WantsCharacters() const { return true; }
    bool DialogChar(TKeyChar key) override;
    // Enter and Esc offered to every window control of the form (default and cancel buttons);
    // true when the control took the key.
    virtual bool DialogKeyFor(WORD key, const TWinControl* focused);

protected:
    virtual void DoEnter();
    virtual void DoExit();
    // A child control came or is about to go (its widget is already in place or still there).
    virtual void ChildAdded(TControl*) {}
    virtual void ChildRemoved(TControl*) {}
    bool QtEvent(QObject* watched, QEvent* event) override;
    void FontChanged() override;
    void ColorChanged() override;

private:
    friend class TControl;
    friend class TCustomForm;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    bool HandleKeyPress(QObject* watched, QEvent* event);
    std::vector<TControl*> controls_;
    std::vector<TWinControl*> tabList_;
    bool tabStop_ = false;
    HWND handle_ = 0;
};

// Another name for a control with its own window and no behaviour of its own.
class TCustomControl : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TCustomControl"; }
};

// A control without a window of its own (labels, speed buttons, images): it never takes the focus.
class TGraphicControl : public TControl {
public:
    using TControl::TControl;
    std::string ClassName() const override { return "TGraphicControl"; }
};

// Whether key is the accelerator that "&" marks in caption (letters ignore case; "&&" is a plain "&").
bool IsAccel(TKeyChar key, const std::string& caption);
// Keeps the controls' class registrations in the program; every control calls it.
void RegisterUiClasses();
// The form that a control stands on (walking the parents), or nullptr.
TCustomForm* GetParentForm(const TControl* control);
// The window control that a handle names while it lives, or nullptr.
TWinControl* FindControl(HWND handle);
// Runs code called from Qt: the silent abort is dropped, any other exception is shown through the
// message service, so nothing unwinds through Qt's event loop.
template <class F>
void QwGuard(F&& f) noexcept;
void QwShowCaught();  // the catch half of QwGuard, for use inside catch (...)

template <class F>
void QwGuard(F&& f) noexcept {
    try {
        f();
    } catch (...) {
        QwShowCaught();
    }
}

extern const char* const SCannotFocus;    // "Cannot focus a disabled or invisible window"
extern const char* const SParentRequired; // "Control '%s' has no parent window"
