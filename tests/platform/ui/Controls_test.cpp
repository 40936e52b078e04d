// Controls without the form's key routing: key codes, flags, fonts and their colours, alignment, tab
// order, guards.
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <gtest/gtest.h>

#include "platform/ui/Clipbrd.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"
#include "support/UiTestSupport.h"

// The keypad flag settles keys that exist twice: Key_5 gives '5' from the main row and VK_NUMPAD0
// + 5 from the keypad. A key without a mapping, here the comma, answers 0.
TEST(Controls, VirtualKeysFromQt) {
    struct Case {
        int qt;
        bool keypad;
        WORD vk;
    } cases[] = {
        {Qt::Key_F2, false, VK_F2},      {Qt::Key_F11, false, VK_F11}, {Qt::Key_Return, false, VK_RETURN},
        {Qt::Key_Enter, true, VK_RETURN}, {Qt::Key_Escape, false, VK_ESCAPE}, {Qt::Key_Tab, false, VK_TAB},
        {Qt::Key_Backtab, false, VK_TAB}, {Qt::Key_A, false, 'A'},         {Qt::Key_5, false, '5'},
        {Qt::Key_5, true, VK_NUMPAD0 + 5}, {Qt::Key_Delete, false, VK_DELETE}, {Qt::Key_PageDown, false, VK_NEXT},
        {Qt::Key_Plus, true, VK_ADD},    {Qt::Key_Comma, false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromQt(c.qt, c.keypad), c.vk) << c.qt;
    // The round trip starts from the virtual key because the other direction loses information:
    // Return and Enter both become VK_RETURN, Tab and Backtab both VK_TAB.
    for (WORD vk : {WORD(VK_F4), WORD('Q'), WORD(VK_HOME), WORD(VK_BACK)})
        EXPECT_EQ(VirtualKeyFromQt(QtKeyFromVirtualKey(vk), false), vk);
}

// Both directions run over the same table, so text and value must be exact inverses. The modifiers
// have a fixed order in the text, Shift before Ctrl, whatever order the flags are combined in.
TEST(Controls, ShortCutTexts) {
    struct Case {
        TShortCut s;
        const char* text;
    } cases[] = {
        {ShortCut('S', ssCtrl), "Ctrl+S"}, {ShortCut(VK_F2, 0), "F2"}, {ShortCut(VK_DELETE, ssShift | ssCtrl), "Shift+Ctrl+Del"},
        {ShortCut(VK_RETURN, ssAlt), "Alt+Enter"}, {0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortCutToText(c.s), c.text);
        EXPECT_EQ(TextToShortCut(c.text), c.s) << c.text;
    }
}

// A form with a panel, two edits and a button directly on it, and a third edit inside the panel.
// The form owns them all, while the parents are set separately in SetUp.
class ControlTree : public ::testing::Test {
protected:
    TForm* form = new TForm(nullptr);
    TPanel* panel = new TPanel(form);
    TEdit* a = new TEdit(form);
    TEdit* b = new TEdit(form);
    TEdit* inner = new TEdit(form);
    TButton* button = new TButton(form);
    // The order of these calls is the tab order the tests rely on: among the form's children panel
    // is 0, a is 1, b is 2 and button is 3. inner counts within the panel, so its place between
    // the calls for a and b does not matter.
    void SetUp() override {
        panel->SetParent(form);
        a->SetParent(form);
        inner->SetParent(panel);
        b->SetParent(form);
        button->SetParent(form);
    }
    // Deleting the owner frees the controls too, so the raw pointers need no delete of their own.
    // A test may delete a control earlier, since it then leaves the form's component list.
    void TearDown() override { delete form; }
};

// Visible and Enabled report the control's own flag, whereas CanFocus also needs the parents to be
// visible and enabled. Hiding or disabling the panel therefore changes inner's CanFocus and leaves
// its flags alone.
TEST_F(ControlTree, OwnFlagsApartFromTheParents) {
    panel->SetVisible(false);
    EXPECT_TRUE(inner->Visible());  // its own flag
    EXPECT_FALSE(inner->CanFocus());
    panel->SetVisible(true);
    panel->SetEnabled(false);
    EXPECT_TRUE(inner->Enabled());
    EXPECT_FALSE(inner->CanFocus());
    panel->SetEnabled(true);
    EXPECT_TRUE(inner->CanFocus());
    TEdit loose(nullptr);
    EXPECT_FALSE(loose.CanFocus());  // no form
}

TEST_F(ControlTree, SetFocusRefusesWhatCannotTakeIt) {
    b->SetEnabled(false);
    try {
        b->SetFocus();
        // Reached when SetFocus returns normally. FAIL records the failure and returns from the
        // test; it does not throw, so the handler below cannot swallow it.
        FAIL();
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), SCannotFocus);
    }
    // The form is a windowed control itself, yet it cannot be its own active control.
    EXPECT_THROW(form->SetActiveControl(form), EInvalidOperation);
    // Declared before foreign, so that the edit is destroyed first, while its owner and parent
    // still exists.
    TForm other(nullptr);
    TEdit foreign(&other);
    foreign.SetParent(&other);
    EXPECT_THROW(form->SetActiveControl(&foreign), EInvalidOperation);
}

TEST_F(ControlTree, TabOrderWalksDepthFirst) {
    std::vector<TWinControl*> list;
    form->GetTabOrderList(list);
    // The list holds all five controls, including the panel, which is no tab stop: filtering is
    // left to FindNextControl. A container comes directly before its own children, hence inner
    // ahead of a.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], panel);
    EXPECT_EQ(list[1], inner);
    EXPECT_EQ(list[2], a);
    // Positions are relative to the siblings under one parent. Moving b to 0 pushes the panel from
    // 0 to 1.
    b->SetTabOrder(0);
    EXPECT_EQ(b->TabOrder(), 0);
    EXPECT_EQ(panel->TabOrder(), 1);
    // The form has four direct children, so the last position is 3; inner belongs to the panel and
    // is not counted.
    b->SetTabOrder(99);  // beyond the end: last
    EXPECT_EQ(b->TabOrder(), 3);
}

TEST_F(ControlTree, FindNextControlSkipsWhatCannotTakeTheFocus) {
    // Order: panel (no tab stop), inner, a, b, button.
    struct Case {
        TWinControl* from;
        bool forward;
        TWinControl* expected;
    } cases[] = {
        {inner, true, a}, {a, true, b}, {button, true, inner}, {inner, false, button}, {nullptr, true, inner},
    };
    // The search wraps at both ends. Forward from button it passes the panel and stops at inner;
    // backward from inner it passes the panel and ends at button. A null start begins at the front
    // of the order.
    for (const Case& c : cases) EXPECT_EQ(form->FindNextControl(c.from, c.forward, true, false), c.expected);
    b->SetEnabled(false);
    EXPECT_EQ(form->FindNextControl(a, true, true, false), button);
    // Hiding the panel takes inner out as well, so the wrap from button now goes on to a.
    panel->SetVisible(false);
    EXPECT_EQ(form->FindNextControl(button, true, true, false), a);
}

TEST_F(ControlTree, ParentFontFollowsUntilTheControlHasItsOwn) {
    form->Font()->SetName("宋体");
    form->Font()->SetHeight(-13);
    EXPECT_EQ(inner->Font()->Name(), "宋体");  // through the panel
    EXPECT_TRUE(inner->ParentFont());
    // Changing any part of its own font detaches a from the parent's. It keeps the values it had
    // at that moment, so its height stays -13 when the form goes to -20.
    a->Font()->SetStyle(fsBold);
    EXPECT_FALSE(a->ParentFont());
    form->Font()->SetHeight(-20);
    EXPECT_EQ(inner->Font()->Height(), -20);
    EXPECT_EQ(a->Font()->Height(), -13);
    // Going back to the parent's font replaces the whole font, so the bold style set above is lost
    // along with the old height.
    a->SetParentFont(true);
    EXPECT_EQ(a->Font()->Height(), -20);
    EXPECT_EQ(a->Font()->Style(), 0u);
}

// A font colour is the text colour of the enabled control only: disabled (by itself or through its
// parent), the widget draws its text in the style's disabled text colour, and enabled again in the
// font colour.
TEST_F(ControlTree, AFontColourLeavesTheDisabledTextColourToTheStyle) {
    auto* label = new TLabel(form);
    label->SetParent(form);
    struct Case {
        const char* what;
        TControl* control;
        TControl* disabled;  // the control whose Enabled is switched off
        QPalette::ColorRole role;
    } cases[] = {
        {"edit", a, a, QPalette::Text},
        {"button", button, button, QPalette::ButtonText},
        {"label", label, label, QPalette::WindowText},
        {"edit on a disabled panel", inner, panel, QPalette::Text},
    };
    const QColor red = ToQColor(clRed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* w = c.control->Widget();
        // The expected colour is read from the running style instead of being written down, so the
        // test holds under whichever style is in use.
        const QColor styleDisabled = w->style()->standardPalette().color(QPalette::Disabled, c.role);
        // If the style's disabled colour were red, the checks below could not tell it from the
        // font colour.
        ASSERT_NE(styleDisabled, red);
        // Setting inner's own font here would end its ParentFont, and the case would no longer
        // cover a colour that arrives through the panel.
        if (c.control == inner) panel->Font()->SetColor(clRed);  // the edit takes its parent's font
        else c.control->Font()->SetColor(clRed);
        EXPECT_EQ(c.control->Font()->Color(), clRed);
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            EXPECT_EQ(w->palette().color(g, c.role), red) << g;
        // Without a group, the palette answers for the widget's current state, which is the colour
        // it draws with. The same call gives the disabled colour once the widget is disabled.
        EXPECT_EQ(w->palette().color(c.role), red) << "enabled, as drawn";
        // For inner this disables the panel, and Qt passes the state down: the edit's widget
        // reports disabled although its own flag is untouched.
        c.disabled->SetEnabled(false);
        EXPECT_FALSE(w->isEnabled());
        EXPECT_EQ(w->palette().color(QPalette::Disabled, c.role), styleDisabled);
        EXPECT_EQ(w->palette().color(c.role), styleDisabled) << "disabled, as drawn";
        // A font change while disabled keeps it so.
        c.control->Font()->SetColor(clBlue);
        EXPECT_EQ(w->palette().color(c.role), styleDisabled);
        // Red is put back before enabling, so the last check also shows that a colour set while
        // disabled takes effect afterwards.
        c.control->Font()->SetColor(clRed);
        c.disabled->SetEnabled(true);
        EXPECT_EQ(w->palette().color(c.role), red) << "enabled again";
    }
}

TEST_F(ControlTree, AlignLaysOutInTheClassLibraryOrder) {
    form->SetBounds(0, 0, 300, 200);
    TPanel* top = new TPanel(form);
    // The height is set before the alignment because alTop and alBottom keep a control's height
    // and stretch its width to the form's.
    top->SetHeight(30);
    top->SetParent(form);
    top->SetAlign(alTop);
    TPanel* bottom = new TPanel(form);
    bottom->SetHeight(20);
    bottom->SetParent(form);
    bottom->SetAlign(alBottom);
    TPanel* client = new TPanel(form);
    client->SetParent(form);
    client->SetAlign(alClient);
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 30));
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 180, 300, 200));
    // The client panel gets what the edges leave: from 30 below the top panel to 200 - 20 = 180
    // above the bottom one. The fixture's own controls have no alignment and take no space.
    EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 300, 180));
    // A hidden control gives up its strip, so the client's lower edge moves from 180 to 200.
    // Neither this nor the resize below needs an explicit call to lay out again.
    bottom->SetVisible(false);
    EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 300, 200));
    form->SetBounds(0, 0, 400, 300);
    EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 400, 300));
}

TEST_F(ControlTree, ParentIsNotOwner) {
    EXPECT_EQ(inner->Owner(), form);
    EXPECT_EQ(inner->Parent(), panel);
    EXPECT_EQ(GetParentForm(inner), form);
    // A control may not become its own ancestor, directly or, as with sub below, through one of
    // its descendants.
    EXPECT_THROW(panel->SetParent(panel), EInvalidOperation);
    TPanel* sub = new TPanel(form);
    sub->SetParent(panel);
    EXPECT_THROW(panel->SetParent(sub), EInvalidOperation);
}

// inner is owned by the form but dies with its parent. The count drops by two, for panel and
// inner, so TearDown does not free them again. The guard shows the death without touching the
// freed pointer.
TEST_F(ControlTree, FreeingAParentFreesItsControls) {
    TComponentRef<TEdit> ref(inner);
    int before = form->ComponentCount();
    delete panel;
    EXPECT_FALSE(ref);
    EXPECT_EQ(form->ComponentCount(), before - 2);
}

// A copied guard watches the component in its own right, so both are emptied by the one delete.
// Reset on a guard that is already empty has no effect.
TEST(Controls, GuardEmptiesWhenTheComponentDies) {
    auto* c = new TComponent(nullptr);
    TComponentRef<TComponent> r1(c);
    TComponentRef<TComponent> r2 = r1;
    EXPECT_EQ(r2.Get(), c);
    delete c;
    EXPECT_FALSE(r1);
    EXPECT_FALSE(r2);
    r1.Reset();
    EXPECT_FALSE(r1);
}

TEST(Controls, HandleNamesTheControlWhileItLives) {
    auto* e = new TEdit(nullptr);
    // The handle is taken while the edit lives and serves afterwards purely as a lookup key;
    // FindControl then answers null instead of a dangling pointer.
    HWND h = e->Handle();
    EXPECT_EQ(FindControl(h), e);
    delete e;
    EXPECT_EQ(FindControl(h), nullptr);
}

TEST_F(ControlTree, MouseEventsAndClickOnRelease) {
    std::vector<std::string> log;
    panel->OnMouseDown = TMouseEvent(panel, "d", [&](TObject*, TMouseButton mouseButton, TShiftState s, int x, int y) {
        log.push_back("down " + std::to_string(mouseButton) + (s & ssCtrl ? " ctrl " : " ") + std::to_string(x) + "," + std::to_string(y));
    });
    panel->OnMouseUp = TMouseEvent(panel, "u", [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("up"); });
    panel->OnClick = TNotifyEvent(panel, "c", [&](TObject*) { log.push_back("click"); });
    panel->OnDblClick = TNotifyEvent(panel, "dc", [&](TObject*) { log.push_back("dblclick"); });
    // sendEvent delivers synchronously, so the handlers have written to the log by the time send
    // returns. Positions are relative to the panel's widget.
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButton mouseButton, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, pos, panel->Widget()->mapToGlobal(pos), mouseButton, mouseButton, mods);
        QApplication::sendEvent(panel->Widget(), &e);
    };
    send(QEvent::MouseButtonPress, {5, 6}, Qt::LeftButton, Qt::ControlModifier);
    send(QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton);
    send(QEvent::MouseButtonPress, {5, 6}, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {5, 6}, Qt::RightButton);  // only the left button clicks
    send(QEvent::MouseButtonPress, {5, 6}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {500, 6}, Qt::LeftButton);  // released outside: no click
    // A double click reports OnDblClick first and then a mouse down. No release is sent here, so
    // the log ends without an "up".
    send(QEvent::MouseButtonDblClick, {5, 6}, Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"down 0 ctrl 5,6", "up", "click", "down 1 5,6", "up", "down 0 5,6", "up",
                                             "dblclick", "down 0 5,6"}));
}

// ---- paint path, names, cursor, clipboard ----------------------------------------------------------

namespace {
// Fills its client area and draws a frame: stands for any self-drawn control.
class TSwatch : public TCustomControl {
public:
    explicit TSwatch(TComponent* owner, TPaintMode mode) : TCustomControl(owner, new QWidget), mode_(mode) {}
    int paints = 0;
    TColor fill = clRed;

protected:
    // The mode decides whether Paint is called at all, as the two tests with Replace and None
    // show.
    TPaintMode PaintMode() const override { return mode_; }
    void Paint() override {
        ++paints;
        Canvas()->Brush.Color = fill;
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
        Canvas()->Pen.Color = clBlue;
        // The line lies on the last pixel row, Height() - 1. In a control 10 high that is row 9,
        // where the test expects blue, with the fill colour above it.
        Canvas()->MoveTo(0, Height() - 1);
        Canvas()->LineTo(Width(), Height() - 1);
    }

private:
    TPaintMode mode_;
};
}  // namespace

TEST(PaintPath, PaintDrawsOnTheWidgetAndInvalidateRepaints) {
    TForm form(nullptr);
    auto* swatch = new TSwatch(&form, TSwatch::TPaintMode::Replace);
    swatch->SetParent(&form);
    swatch->SetBounds(0, 0, 20, 10);
    QImage first = swatch->Grab();
    EXPECT_EQ(FromQColor(first.pixelColor(5, 3)), clRed);
    EXPECT_EQ(FromQColor(first.pixelColor(5, 9)), clBlue);
    // The number of paints behind one Grab is not fixed, so the test asks for at least one.
    EXPECT_GE(swatch->paints, 1);
    swatch->fill = clLime;
    // fill is a plain field, and assigning it tells the control nothing; Invalidate is what
    // requests the repaint.
    swatch->Invalidate();
    EXPECT_EQ(FromQColor(swatch->Grab().pixelColor(5, 3)), clLime);
    // Outside a paint the canvas has no device: drawing does nothing and reads answer no colour.
    swatch->Canvas()->FillRect(Rect(0, 0, 5, 5));
    EXPECT_EQ(swatch->Canvas()->Pixel(1, 1), clNone);
}

TEST(PaintPath, WithoutAPaintModeTheWidgetPaintsAlone) {
    TForm form(nullptr);
    auto* swatch = new TSwatch(&form, TSwatch::TPaintMode::None);
    swatch->SetParent(&form);
    swatch->SetBounds(0, 0, 20, 10);
    swatch->Grab();
    EXPECT_EQ(swatch->paints, 0);
}

TEST(PaintPath, TheWidgetCarriesTheComponentName) {
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetName("edMG001");
    EXPECT_EQ(edit->Widget()->objectName().toStdString(), "edMG001");
    // The component name doubles as Qt's object name, so Qt's own search finds the edit below the
    // form's widget.
    EXPECT_EQ(form.Widget()->findChild<QWidget*>("edMG001"), edit->Widget());
}

TEST(ScreenCursor, AScopePutsThePreviousCursorBackAlsoOnAnException) {
    // The cursor is state of the whole application, so a leftover from elsewhere would make the
    // checks below meaningless.
    ASSERT_EQ(Screen()->Cursor(), crDefault);
    try {
        // Unwinding destroys the scope before the handler runs, and that is where the previous
        // cursor comes back.
        TScreenCursorScope busy(crHourGlass);
        EXPECT_EQ(Screen()->Cursor(), crHourGlass);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        throw std::runtime_error("long run failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Screen()->Cursor(), crDefault);
    // Null means that Qt's stack of override cursors is empty again, not merely that a default
    // cursor lies on top of it.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ClipboardText, RoundTrips) {
    // Tabs, the CR LF pair and non-ASCII text must come back unchanged, since they separate the
    // cells and rows of copied tables.
    Clipboard()->SetAsText("MH001\t会计年度\r\n2024\t01");
    EXPECT_EQ(Clipboard()->AsText(), "MH001\t会计年度\r\n2024\t01");
    Clipboard()->Clear();
    EXPECT_FALSE(Clipboard()->HasText());
}

// ---- accelerators ------------------------------------------------------------------------------------

TEST(Accelerators, IsAccelFindsTheMarkedCharacter) {
    // A doubled ampersand is a literal one and marks nothing: in "a&&b&c" the accelerator is c,
    // not b. A trailing single ampersand marks nothing either, and letter case is ignored.
    struct Case {
        TKeyChar key;
        const char* caption;
        bool accel;
    } cases[] = {
        {U'n', "保存后继续录入下一笔(&N)", true}, {U'N', "&next", true}, {U'x', "&next", false},
        {U'b', "a&&b", false},                   {U'c', "a&&b&c", true}, {U'&', "a&&b", false},
        {U'n', "next", false},                   {U'n', "next&", false}, {U'向', "&向上", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAccel(c.key, c.caption), c.accel) << c.caption;
}

namespace {
// Takes its accelerator and records every dialog character it is offered.
class TAccelSpy : public TCustomControl {
public:
    explicit TAccelSpy(TComponent* owner) : TCustomControl(owner, new QWidget) {}
    std::vector<TKeyChar> offered;
    // The character is recorded before the answer, so refused ones count too. Returning true takes
    // the character.
    bool DialogChar(TKeyChar key) override {
        offered.push_back(key);
        return IsAccel(key, Caption());
    }
};
}  // namespace

TEST_F(ControlTree, AltWithACharacterIsOfferedToTheFormsControls) {
    auto* spy = new TAccelSpy(form);
    spy->SetParent(panel);  // nested: the offer walks down the parents
    spy->SetCaption("&Go");
    // The keys below go to the focused control, so the form has to be shown before the edit can
    // receive the focus.
    form->Show();
    a->SetFocus();
    PressKey(a, Qt::Key_G, Qt::AltModifier, "g");
    ASSERT_EQ(spy->offered, std::vector<TKeyChar>{U'g'});
    EXPECT_EQ(a->Text(), "");  // taken: the edit never sees the character
    PressKey(a, Qt::Key_X, Qt::AltModifier, kNoKeyText);  // no text with the key: the letter stands in
    EXPECT_EQ(spy->offered.back(), U'X');
    TypeText(a, "g");  // an edit takes its characters
    // Still the two offers made with Alt: a plain character typed into an edit is not offered to
    // the other controls.
    EXPECT_EQ(spy->offered.size(), 2u);
    EXPECT_EQ(a->Text(), "g");
    button->SetFocus();  // a button has no use for them: they are accelerators
    TypeText(button, "g");
    EXPECT_EQ(spy->offered.size(), 3u);
}
