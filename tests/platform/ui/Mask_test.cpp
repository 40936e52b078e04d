// The masked edit on screen: typing through key events, validation on leaving, Esc to abandon; pasted,
// dropped and composed text taken as typed; the caret of a click.
#include "platform/ui/Mask.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/Forms.h"
#include "support/UiTestSupport.h"

// Key events are sent to a TMaskEdit on a shown form, and the tests compare its masked text, its
// value and the QLineEdit beneath it. A second, plain edit gives the focus somewhere to go, which
// is what sets off validation. The fixture's mask has only optional digits, so a test that needs a
// failure sets a stricter one first.
class MaskEditTest : public ::testing::Test {
protected:
    TScriptedMessages messages;
    // Declared after messages because it refers to it: members are destroyed in reverse order, so
    // the scope ends while messages still exists.
    TMessageServiceScope scope{messages};
    TForm* form = new TForm(nullptr);
    TMaskEdit* date = new TMaskEdit(form);
    TEdit* other = new TEdit(form);
    void SetUp() override {
        date->SetParent(form);
        other->SetParent(form);
        date->SetEditMask("9999/99/99;1;_");
        form->Show();
    }
    // Both edits were created with the form as owner and are not deleted separately. This runs
    // before the members are destroyed, so the form goes while the message scope is still in
    // place.
    void TearDown() override { delete form; }
};

TEST_F(MaskEditTest, TypingFillsPositionsAndRefusesLetters) {
    EXPECT_EQ(form->ActiveControl(), date);
    TypeText(date, "2024x0131");
    EXPECT_EQ(date->EditText(), "2024/01/31");
    EXPECT_EQ(date->Text(), "2024/01/31");
    EXPECT_EQ(date->LineEdit()->text().toStdString(), "2024/01/31");
    PressKey(date, Qt::Key_Backspace, Qt::NoModifier, "\b");
    // The cursor stood at 10 after the last digit, so Backspace blanks index 9 and moves nothing
    // else.
    EXPECT_EQ(date->EditText(), "2024/01/3_");
    EXPECT_TRUE(date->Modified());
}

TEST_F(MaskEditTest, TextWithoutSavedLiterals) {
    date->SetEditMask("0000/00/00;0;_");
    date->SetText("20240131");
    EXPECT_EQ(date->EditText(), "2024/01/31");
    EXPECT_EQ(date->Text(), "20240131");
    // Removing the mask keeps the value without literals, not the "2024/01/31" that was on
    // display.
    date->SetEditMask("");
    EXPECT_EQ(date->Text(), "20240131");  // a plain edit keeps the text
}

TEST_F(MaskEditTest, LeavingIncompleteRequiredPositionsRaisesAndKeepsTheFocus) {
    date->SetEditMask("0000/00/00;1;_");
    TypeText(date, "2024");
    // Validation throws out of SetFocus itself, before the focus has moved, so date must still be
    // the active control afterwards.
    EXPECT_THROW(other->SetFocus(), EDBEditError);  // in the program the Qt boundary shows it
    EXPECT_EQ(form->ActiveControl(), date);
    EXPECT_TRUE(date->Focused());
    try {
        // The refused move does not clear the changed state, so validating again raises the same
        // error.
        date->ValidateEdit();
        FAIL();
    } catch (const EDBEditError& e) {
        EXPECT_STREQ(e.what(), SMaskEditErr);
    }
}

TEST_F(MaskEditTest, EscapeAbandonsTheChanges) {
    date->SetText("2023/12/31");
    // Leaving and coming back makes 2023/12/31 the text on entry, which is what Esc goes back to.
    other->SetFocus();
    date->SetFocus();
    TypeText(date, "1999");
    PressKey(date, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(date->Text(), "2023/12/31");
    EXPECT_FALSE(date->Modified());
}

// Text that comes other than by keys is typed: the control's key rule sees each character (here it
// drops the letters with the silent abort, as the year editor's does) and the mask places what is left,
// so "20a4" pasted, dropped or handed by an input method gives "204" in every way.
TEST_F(MaskEditTest, PastedDroppedAndComposedTextPassTheKeyRuleAndTheMask) {
    std::u32string ruled;
    date->OnKeyPress = TKeyPressEvent(this, "digitsOnly", [&](TObject*, TKeyChar& key) {
        if (key < 0x20) return;  // Ctrl+V reaches the edit
        ruled.push_back(key);
        if (key < U'0' || key > U'9') Abort();
    });
    QLineEdit* le = date->LineEdit();
    struct {
        const char* way;
        std::function<void()> deliver;
    } ways[] = {
        {"Ctrl+V",
         [&] {
             QApplication::clipboard()->setText("20a4");
             PressKey(date, Qt::Key_V, Qt::ControlModifier);
         }},
        {"the context menu's paste",
         [&] {
             QApplication::clipboard()->setText("20a4");
             bool pasted = false;
             QTimer::singleShot(0, [&] {
                 if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                     if (QAction* paste = menu->findChild<QAction*>("edit-paste")) {
                         pasted = true;
                         paste->trigger();
                     }
                     menu->close();
                 }
             });
             QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), le->mapToGlobal(QPoint(2, 2)));
             QApplication::sendEvent(le, &menu);
             EXPECT_TRUE(pasted) << "the menu has its paste";
         }},
        {"a drop", [&] { DropText(le, "20a4"); }},
        {"an input method",
         [&] {
             QInputMethodEvent composed;
             composed.setCommitString("20a4");
             QApplication::sendEvent(le, &composed);
         }},
    };
    date->SetEditMask("9999;1; ");
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        date->SetText("");
        le->setCursorPosition(0);
        ruled.clear();
        w.deliver();
        EXPECT_EQ(ruled, U"20a4");
        EXPECT_EQ(date->EditText(), "204 ");
        EXPECT_EQ(le->text().toStdString(), "204 ");
        EXPECT_TRUE(date->Modified());
    }
    // A pasted date's separators fall on the mask's own.
    date->OnKeyPress = {};
    date->SetEditMask("9999/99/99;1;_");
    date->SetText("");
    le->setCursorPosition(0);
    date->PasteText(U"2024/01/31");
    EXPECT_EQ(le->text().toStdString(), "2024/01/31");
}

// A click puts the caret where typing goes: into an empty mask at its first place, behind what was
// typed at the first place left; inside a filled text where it falls.
// A pasted text is taken only as far as a line edit can hold it, each character through the key rule.
TEST_F(MaskEditTest, APasteLargerThanALineCanHoldIsCut) {
    size_t ruled = 0;
    date->OnKeyPress = TKeyPressEvent(this, "counted", [&](TObject*, TKeyChar&) { ++ruled; });
    date->SetEditMask("");
    date->PasteText(std::u32string(100000, U'7'));
    EXPECT_EQ(date->LineEdit()->text().size(), 32767);
    EXPECT_EQ(ruled, 32767u);
}

TEST_F(MaskEditTest, AClickPutsTheCaretOnTheFirstPlaceToFill) {
    QLineEdit* le = date->LineEdit();
    auto clickAt = [&](int x) {
        const QPointF p(x, le->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, p, le->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(le, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, le->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(le, &release);
    };
    struct {
        const char* text;
        bool atTheEnd;   // clicked behind the text, else on its second character
        int caret;
    } cases[] = {{"", true, 0}, {"", false, 0}, {"20", true, 2}, {"2024/01/31", true, -1}, {"2024/01/31", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.atTheEnd ? " at the end" : " on the second character"));
        date->SetText(c.text);
        int x = le->width() - 3;
        for (int at = 0; !c.atTheEnd && at < le->width(); ++at)
            if (le->cursorPositionAt(QPoint(at, le->height() / 2)) == 1) {
                x = at;
                break;
            }
        clickAt(x);
        if (c.caret >= 0) EXPECT_EQ(le->cursorPosition(), c.caret);
        else EXPECT_EQ(le->cursorPosition(), le->text().size());
    }
    date->SetText("");
    clickAt(le->width() - 3);
    TypeText(date, "2024");
    EXPECT_EQ(date->EditText(), "2024/__/__");
}
