// The masked edit on screen: typing through key events, validation on leaving, Esc to abandon.
#include "platform/ui/Mask.h"

#include <QLineEdit>
#include <gtest/gtest.h>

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
