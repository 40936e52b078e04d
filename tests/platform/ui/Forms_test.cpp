// Forms on screen (offscreen): key preview, Tab and Enter, enter/exit chains, default and cancel
// buttons, ShowModal, closing, the lookup messages, and exceptions stopped at the Qt boundary.
#include "platform/ui/Forms.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "support/UiTestSupport.h"

namespace {

// Shows forms offscreen, sends them key, click and close events and checks which handlers run, in
// what order and what state is left. The fixture builds a new form for each test: an edit, a panel
// holding an inner edit, a second edit and two buttons with modal results. Enter and exit handlers
// write to one list on the form and the lookup overrides to another, so a test can compare a whole
// sequence at once. Tests set handlers and properties first, since showing the form already moves
// the focus. A scripted message service is in force throughout, so an error shown to the user ends
// up in a list.
class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner = nullptr) : TForm(owner) {
        SetBounds(0, 0, 300, 200);
        // The order of creation counts: Edit1 has to be the first tab stop, with the panel and its
        // inner edit following it.
        edit1 = Make<TEdit>("Edit1", this);
        panel = Make<TPanel>("Panel1", this);
        inner = Make<TEdit>("InnerEdit", panel);
        edit2 = Make<TEdit>("Edit2", this);
        ok = Make<TButton>("btnOK", this);
        ok->SetModalResult(mrOk);
        cancel = Make<TButton>("btnCancel", this);
        cancel->SetCancel(true);
        cancel->SetModalResult(mrCancel);
        SetKeyPreview(true);
        // The casts give the braced list one element type, as TEdit* and TPanel* alone would not
        // agree on one. The buttons are left out, so moving to a button logs only what was left.
        for (TWinControl* c : {static_cast<TWinControl*>(edit1), static_cast<TWinControl*>(panel),
                               static_cast<TWinControl*>(inner), static_cast<TWinControl*>(edit2)}) {
            // c is captured by value because the loop variable is gone by the time the handler
            // runs.
            c->OnEnter = TNotifyEvent(c, "enter", [this, c](TObject*) { log.push_back("enter " + c->Name()); });
            c->OnExit = TNotifyEvent(c, "exit", [this, c](TObject*) { log.push_back("exit " + c->Name()); });
        }
    }
    // Owner and parent differ on purpose: the form owns each control made here, while InnerEdit
    // stands on the panel.
    template <class T>
    T* Make(const char* name, TWinControl* parent) {
        T* c = new T(this);
        c->SetName(name);
        c->SetParent(parent);
        return c;
    }
    TEdit *edit1, *inner, *edit2;
    TPanel* panel;
    TButton *ok, *cancel;
    // Holds "enter <name>" and "exit <name>" in the order they happened. Show itself adds an
    // entry, so tests interested in later moves clear the list first.
    std::vector<std::string> log;
    std::vector<std::string> lookups;

protected:
    // m.Control is used without a null check, so the dispatch must drop a message whose control is
    // gone before it gets here.
    void UMF2Key(TLookupMessage& m) override { lookups.push_back("F2 " + m.Control->Name()); }
    void UMF3Key(TLookupMessage& m) override { lookups.push_back("F3 " + m.Control->Name()); }
    void UMF11Key(TLookupMessage& m) override { lookups.push_back("F11 " + m.Control->Name()); }
};

class FormTest : public ::testing::Test {
protected:
    // Declared before the scope that refers to it, so it is also destroyed after that scope.
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    // A plain pointer, because one test lets the form free itself and puts a new one here.
    TTestForm* form = new TTestForm;
    // Runs before the fixture's members are destroyed, so the form goes while the message service
    // is still in place.
    void TearDown() override { delete form; }
};

}  // namespace

TEST_F(FormTest, ShowFocusesTheFirstTabStop) {
    form->Show();
    EXPECT_TRUE(form->Active());
    EXPECT_EQ(form->ActiveControl(), form->edit1);
    EXPECT_TRUE(form->edit1->Focused());
    // One entry and no exit: nothing had the focus before.
    EXPECT_EQ(form->log, std::vector<std::string>{"enter Edit1"});
}

TEST_F(FormTest, KeyPreviewLetsTheFormSeeKeysFirst) {
    std::vector<std::string> seen;
    form->OnKeyDown = TKeyEvent(form, "fkd", [&](TObject* s, WORD& key, TShiftState) {
        // The "?" appears only if the sender is not the form, so the comparison below checks the
        // sender too.
        seen.push_back("form " + std::to_string(key) + (s == form ? "" : "?"));
    });
    form->edit1->OnKeyDown = TKeyEvent(form->edit1, "ekd", [&](TObject*, WORD& key, TShiftState shift) {
        seen.push_back("edit " + std::to_string(key) + (shift & ssCtrl ? " ctrl" : ""));
    });
    form->Show();
    PressKey(form->edit1, Qt::Key_F2);
    PressKey(form->edit1, Qt::Key_F5, Qt::ControlModifier);
    // The handlers get Windows virtual key codes, not Qt's: F2 is 113 and F5 is 116. The form
    // comes before the edit for each key.
    EXPECT_EQ(seen, (std::vector<std::string>{"form 113", "edit 113", "form 116", "edit 116 ctrl"}));
    seen.clear();
    // Without the preview the same form handler stays connected but no longer hears the edit's
    // keys.
    form->SetKeyPreview(false);
    PressKey(form->edit1, Qt::Key_F3);
    EXPECT_EQ(seen, std::vector<std::string>{"edit 114"});
}

TEST_F(FormTest, ClearedKeyDownDoesNotStopTheCharacter) {
    int editKeyDowns = 0;
    // A key set to 0 in the form's preview counts as handled, so the edit's own OnKeyDown is not
    // called.
    form->OnKeyDown = TKeyEvent(form, "fkd", [](TObject*, WORD& key, TShiftState) { key = 0; });
    form->edit1->OnKeyDown = TKeyEvent(form->edit1, "ekd", [&](TObject*, WORD&, TShiftState) { ++editKeyDowns; });
    form->Show();
    TypeText(form->edit1, "ab");
    EXPECT_EQ(editKeyDowns, 0);
    EXPECT_EQ(form->edit1->Text(), "ab");  // the platform still sends the character
}

TEST_F(FormTest, KeyPressMayChangeOrDropTheCharacter) {
    // The character is passed by reference. Of "axb期", a becomes A, x becomes 0 and is dropped,
    // and b and 期 pass unchanged, which leaves "Ab期".
    form->OnKeyPress = TKeyPressEvent(form, "fkp", [](TObject*, TKeyChar& key) {
        if (key == U'a') key = U'A';
        if (key == U'x') key = 0;
    });
    form->Show();
    TypeText(form->edit1, "axb期");
    EXPECT_EQ(form->edit1->Text(), "Ab期");
}

// Delete deletes and types nothing: the platform gives the key no character (X11 gives it DEL), so a
// key-press handler that refuses characters never sees it.
TEST_F(FormTest, DeleteCarriesNoCharacter) {
    std::vector<TKeyChar> pressed;
    form->edit1->OnKeyPress = TKeyPressEvent(form->edit1, "digits", [&](TObject*, TKeyChar& key) {
        // Recorded before the refusal, so a character sent by Delete would show up in the list
        // even though Abort stops it.
        pressed.push_back(key);
        if (key < U'0' || key > U'9') Abort();
    });
    form->Show();
    TypeText(form->edit1, "123");
    // Home puts the caret before the 1, so Delete has a character to remove and "123" becomes
    // "23".
    PressKey(form->edit1, Qt::Key_Home);
    PressKey(form->edit1, Qt::Key_Delete);
    EXPECT_EQ(form->edit1->Text(), "23");
    EXPECT_EQ(pressed, (std::vector<TKeyChar>{U'1', U'2', U'3'}));
}

TEST_F(FormTest, KeyDownMayChangeTheKey) {
    // F5 becomes Backspace on the way to the edit.
    form->OnKeyDown = TKeyEvent(form, "fkd", [](TObject*, WORD& key, TShiftState) {
        // "abc" becomes "ab" only if the edit acts on the changed code and not on the key Qt
        // delivered.
        if (key == VK_F5) key = VK_BACK;
    });
    form->Show();
    TypeText(form->edit1, "abc");
    PressKey(form->edit1, Qt::Key_F5);
    EXPECT_EQ(form->edit1->Text(), "ab");
}

TEST_F(FormTest, TabFollowsTabOrderAndEnterMovesWhenTheFormAsks) {
    form->edit2->SetTabOrder(0);  // edit2 before edit1 on the form
    form->Show();
    EXPECT_EQ(form->ActiveControl(), form->edit2);
    PressKey(form->edit2, Qt::Key_Tab);
    EXPECT_EQ(form->ActiveControl(), form->edit1);
    // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier still set.
    PressKey(form->edit1, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(form->ActiveControl(), form->edit2);

    form->OnKeyPress = TKeyPressEvent(form, "FormKeyPress", [this](TObject*, TKeyChar& key) {
        if (key == U'\r') {
            // With both parameters 0 the message moves the focus to the next control in tab order.
            form->Perform(WM_NEXTDLGCTL, 0, 0);
            // Clearing the character ends the Enter here, after the focus has already moved.
            key = 0;
        }
    });
    // The text "\r" has to be given, because the form's handler looks at the character and not at
    // the key code.
    PressKey(form->edit2, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(form->ActiveControl(), form->edit1);
    PressKey(form->edit1, Qt::Key_Return, Qt::NoModifier, "\r");
    // The panel comes after Edit1 but does not take the focus itself; the first edit inside it
    // does.
    EXPECT_EQ(form->ActiveControl(), form->inner);
    EXPECT_EQ(form->ModalResult(), mrNone);  // the key was taken before any default button
}

TEST_F(FormTest, EnterAndExitRunAlongTheParentChain) {
    form->Show();
    // Drops the "enter Edit1" that Show logged.
    form->log.clear();
    form->inner->SetFocus();
    // The old control is left first, then the new chain is entered from the outside in.
    EXPECT_EQ(form->log, (std::vector<std::string>{"exit Edit1", "enter Panel1", "enter InnerEdit"}));
    form->log.clear();
    form->edit2->SetFocus();
    // Leaving runs the other way, from the inside out, before Edit2 is entered.
    EXPECT_EQ(form->log, (std::vector<std::string>{"exit InnerEdit", "exit Panel1", "enter Edit2"}));
}

TEST_F(FormTest, ActiveControlBeforeShowIsOnlyRecorded) {
    form->SetActiveControl(form->edit2);
    EXPECT_TRUE(form->log.empty());
    form->Show();
    EXPECT_EQ(form->ActiveControl(), form->edit2);
    // Edit1, the usual first stop, is not entered on the way.
    EXPECT_EQ(form->log, std::vector<std::string>{"enter Edit2"});
}

TEST_F(FormTest, DefaultAndCancelButtons) {
    int okClicks = 0, cancelClicks = 0;
    // Only the default flag is set here; the constructor already made the other button the cancel
    // button. The form is not modal, so the buttons' modal results do not close it between the
    // steps.
    form->ok->SetDefault(true);
    form->ok->OnClick = TNotifyEvent(form->ok, "ok", [&](TObject*) { ++okClicks; });
    form->cancel->OnClick = TNotifyEvent(form->cancel, "c", [&](TObject*) { ++cancelClicks; });
    form->Show();
    PressKey(form->edit1, Qt::Key_Return, Qt::NoModifier, "\r");
    PressKey(form->edit1, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(cancelClicks, 1);
    form->cancel->SetFocus();  // Enter on a focused button clicks that button, not the default one
    PressKey(form->cancel, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(cancelClicks, 2);
    EXPECT_EQ(okClicks, 1);
}

TEST_F(FormTest, ShowModalEndsWithTheButtonsModalResult) {
    // Queued before the call because ShowModal does not return until the form ends; the timer
    // fires inside its event loop.
    QTimer::singleShot(0, [this] { form->ok->PushButton()->click(); });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->Modal());
    // A form that is already visible cannot be shown modally. Show has to succeed first for the
    // second call to be the one that throws.
    EXPECT_THROW(([this] {
                     form->Show();
                     form->ShowModal();
                 }()),
                 EInvalidOperation);
}

TEST_F(FormTest, CloseQueryCanKeepAModalFormOpen) {
    int asked = 0;
    // The first question makes asked 1 and refuses; the second makes it 2 and allows the close.
    form->OnCloseQuery = TCloseQueryEvent(form, "cq", [&](TObject*, bool& canClose) { canClose = ++asked > 1; });
    QTimer::singleShot(0, [this] {
        form->Close();  // refused
        // The second attempt waits for another turn of the modal loop, which shows that the
        // refused close left the loop running.
        QTimer::singleShot(0, [this] {
            EXPECT_TRUE(form->Visible());
            form->Close();
        });
    });
    // Closing without a modal result set ends the call with mrCancel.
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(asked, 2);
}

TEST_F(FormTest, CloseActions) {
    struct Case {
        TCloseAction action;
        bool visibleAfter;
    } cases[] = {{caNone, true}, {caHide, false}};
    // Each pass shows the form again and replaces the close handler, so a case does not depend on
    // how the one before ended.
    for (const Case& c : cases) {
        form->Show();
        form->OnClose = TCloseEvent(form, "close", [&](TObject*, TCloseAction& a) { a = c.action; });
        form->Close();
        EXPECT_EQ(form->Visible(), c.visibleAfter) << c.action;
    }
    // The close box goes the same way.
    form->Show();
    // The handler of the last case is still set and asks for caHide, so the event must hide the
    // form as Close did.
    QCloseEvent ev;
    QApplication::sendEvent(form->Window(), &ev);
    EXPECT_FALSE(form->Visible());
}

TEST_F(FormTest, CloseWithFreeReleasesTheFormAfterTheEvent) {
    bool destroyed = false;
    form->OnDestroy = TNotifyEvent(form, "d", [&](TObject*) { destroyed = true; });
    form->OnClose = TCloseEvent(form, "close", [](TObject*, TCloseAction& a) { a = caFree; });
    form->Show();
    // A reference that turns false once the form is destroyed, so the test can ask about it
    // without touching a freed pointer.
    TComponentRef<TForm> ref(form);
    form->Close();
    EXPECT_TRUE(ref);  // not while its handler may still run
    // The release is carried out when pending messages are handled, not inside Close.
    ProcessMessages();
    EXPECT_FALSE(ref);
    EXPECT_TRUE(destroyed);
    // The member still holds the address of the freed form, which TearDown would otherwise delete
    // a second time.
    form = new TTestForm;  // for TearDown
}

TEST_F(FormTest, LookupMessagesReachTheOwnerForm) {
    form->Show();
    // InnerEdit stands on the panel, so the message has to find its way past the panel to the
    // form.
    EXPECT_TRUE(SendLookupMessage(form->inner, UM_F2KEY));
    EXPECT_TRUE(SendLookupMessage(form->edit1, UM_F3KEY));
    // A message number without a handler is reported as not taken and leaves no entry in the list.
    EXPECT_FALSE(SendLookupMessage(form->edit1, UM_F4KEY + 100));
    // Sent as a plain message, the control travels as its window handle in the last parameter, and
    // 1 means it was handled.
    EXPECT_EQ(form->Perform(UM_F11KEY, 0, static_cast<LPARAM>(form->edit2->Handle())), 1);
    EXPECT_EQ(SendMessage(form->Handle(), UM_F2KEY, 0, static_cast<LPARAM>(form->edit1->Handle())), 1);
    EXPECT_EQ(form->lookups, (std::vector<std::string>{"F2 InnerEdit", "F3 Edit1", "F11 Edit2", "F2 Edit1"}));
}

TEST_F(FormTest, LookupForAGoneOrForeignControlDoesNothing) {
    TLookupMessage m;
    m.Msg = UM_F2KEY;
    m.Control.Reset(form->edit2);
    // The handle is read while the control exists, to be sent after it is gone.
    HWND stale = form->edit2->Handle();
    delete form->edit2;
    form->edit2 = nullptr;
    // The message's reference emptied itself when the edit was deleted, so there is no control
    // left to look up.
    EXPECT_FALSE(form->Perform(m));
    EXPECT_EQ(form->Perform(UM_F2KEY, 0, static_cast<LPARAM>(stale)), 0);

    TTestForm other;
    m.Control.Reset(other.edit1);
    EXPECT_FALSE(form->Perform(m));  // belongs to another form
    // No control has this handle, so nothing receives the message and the result is 0.
    EXPECT_EQ(SendMessage(12345, UM_F2KEY, 0, 0), 0);
    EXPECT_TRUE(form->lookups.empty());
}

TEST_F(FormTest, ExceptionsStopAtTheQtBoundary) {
    // Thrown from inside a Qt click, the exception has to be caught before it reaches Qt's code
    // and is then shown as an error message.
    form->ok->OnClick = TNotifyEvent(form->ok, "boom", [](TObject*) { throw EConvertError("'x' is not a valid integer value"); });
    form->cancel->OnClick = TNotifyEvent(form->cancel, "abort", [](TObject*) { Abort(); });
    form->Show();
    form->ok->PushButton()->click();
    // An ASSERT, because Last below needs an entry to return.
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text, "'x' is not a valid integer value");
    EXPECT_EQ(messages.Last().Type, mtError);
    form->cancel->PushButton()->click();
    EXPECT_EQ(messages.Shown().size(), 1u);  // the silent abort shows nothing
}

// An event whose handler raised (the silent abort included) is done with: Qt does not hand it on, so a
// refused character is not typed, a key does not reach the parents' and the form's handling a second
// time, and a close box whose close query raised leaves the window open.
TEST_F(FormTest, AnEventWhoseHandlerRaisedGoesNoFurther) {
    struct Case {
        int key;
        TEdit* TTestForm::*edit;   // whose key-down (a key without text) or key-press handler raises
    } cases[] = {{Qt::Key_A, &TTestForm::edit1}, {Qt::Key_F5, &TTestForm::inner}};
    int formKeys = 0;
    form->OnKeyDown = TKeyEvent(form, "fkd", [&](TObject*, WORD&, TShiftState) { ++formKeys; });
    form->Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TEdit* edit = form->*c.edit;
        edit->OnKeyDown = TKeyEvent(edit, "refuse", [](TObject*, WORD& key, TShiftState) {
            if (key == VK_F5) Abort();
        });
        edit->OnKeyPress = TKeyPressEvent(edit, "refuse", [](TObject*, TKeyChar&) { Abort(); });
        edit->SetFocus();
        formKeys = 0;
        PressKey(edit, c.key);
        // The form sees the key once in its preview. A second count would mean that the event went
        // on to the parents after the handler raised.
        EXPECT_EQ(formKeys, 1);
        EXPECT_EQ(edit->Text(), "");
    }
    form->OnCloseQuery = TCloseQueryEvent(form, "cq", [](TObject*, bool&) { throw EConvertError("not closable now"); });
    QCloseEvent ev;
    // The native window exists only because the form was shown above.
    ASSERT_NE(form->Window()->windowHandle(), nullptr);
    QApplication::sendEvent(form->Window()->windowHandle(), &ev);   // as the window system sends it
    EXPECT_FALSE(ev.isAccepted());
    EXPECT_TRUE(form->Window()->isVisible());
    EXPECT_TRUE(form->Visible());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text, "not closable now");
    // Removed so that the raising query cannot run again while the form is torn down.
    form->OnCloseQuery.Clear();
}

TEST_F(FormTest, CaptionIsTheWindowTitle) {
    form->SetCaption("会计期间设置");
    EXPECT_EQ(form->Window()->windowTitle().toStdString(), "会计期间设置");
    EXPECT_EQ(form->Caption(), "会计期间设置");
}

TEST_F(FormTest, OnCreateRunsOnceAndOnShowBeforeTheWindowAppears) {
    int created = 0;
    // Starts as true so that the check also fails if OnShow never runs.
    bool windowShownAtOnShow = true;
    form->OnCreate = TNotifyEvent(form, "c", [&](TObject*) { ++created; });
    form->OnShow = TNotifyEvent(form, "s", [&](TObject*) { windowShownAtOnShow = form->Window()->isVisible(); });
    form->DoCreate();
    // The second call is deliberate: it must not raise OnCreate again.
    form->DoCreate();
    form->Show();
    EXPECT_EQ(created, 1);
    EXPECT_FALSE(windowShownAtOnShow);
}

TEST_F(FormTest, HideAndWindowState) {
    std::vector<std::string> order;
    // Records whether the window was still visible when the handler ran, not merely that it ran.
    form->OnHide = TNotifyEvent(form, "h", [&](TObject*) { order.push_back(form->Window()->isVisible() ? "hide while shown" : "hide after"); });
    // Set before Show, so the form has to remember the state and apply it to the window.
    form->SetWindowState(wsMaximized);
    form->Show();
    EXPECT_TRUE(form->Window()->windowState() & Qt::WindowMaximized);
    form->Hide();
    EXPECT_EQ(order, std::vector<std::string>{"hide while shown"});  // OnHide before the window goes
    EXPECT_FALSE(form->Active());
    EXPECT_FALSE(form->edit1->Focused());
}

TEST_F(FormTest, AScrollBoxGrowsItsContentToTheFarthestChild) {
    auto* box = new TScrollBox(form);
    box->SetParent(form);
    box->SetBounds(0, 0, 200, 100);
    auto* near = new TCheckBox(form);
    near->SetParent(box);
    near->SetBounds(20, 5, 60, 17);
    EXPECT_EQ(near->Widget()->parentWidget(), box->ClientWidget()) << "children stand on the content area";
    box->UpdateScrollRange();
    EXPECT_GE(box->ClientWidget()->height(), 17);
    EXPECT_LE(box->ClientWidget()->height(), 100) << "no taller than the box while the children fit";
    auto* far = new TCheckBox(form);
    far->SetParent(box);
    // The box is 100 high and this child ends at 605 + 17 = 622, so the content has to grow past
    // the box to that height.
    far->SetBounds(20, 20 * 30 + 5, 60, 17);
    box->UpdateScrollRange();
    EXPECT_EQ(box->ClientWidget()->height(), 20 * 30 + 5 + 17) << "the content reaches the last child";
}
