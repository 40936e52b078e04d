// The message service: the escape answer, scripted answers and the platform box's flags.
#include "platform/ui/Dialogs.h"

#include <gtest/gtest.h>

// Checks the message functions without opening a real box, by putting a scripted service in place
// for the lifetime of a scope object. A test queues answers, calls a message function, then
// compares the returned result and the recorded text, type, buttons and default. Answers are used
// in the order they were queued, so they must be given before the call that consumes them.
TEST(Dialogs, EscapeAnswersCancelThenNoThenOk) {
    // The last two boxes have neither Cancel nor No, so the answer falls through to OK even though
    // they have no such button.
    struct Case {
        TMsgDlgButtons buttons;
        TMsgDlgBtn expected;
    } cases[] = {
        {mbYesNoCancel, mbCancel}, {mbOKCancel, mbCancel}, {mbYesNo, mbNo},
        {mbOKOnly, mbOK},          {mbAbortRetryIgnore, mbOK}, {MsgButtons({mbYes}), mbOK},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeButton(c.buttons), c.expected) << c.buttons;
}

class ScriptedMessagesTest : public ::testing::Test {
protected:
    TScriptedMessages script;
    TMessageServiceScope scope{script};
};

TEST_F(ScriptedMessagesTest, AnswersInOrderAndRecords) {
    script.Answer(mbNo);
    script.AnswerEscape();
    EXPECT_EQ(MessageDlg("保存吗?", mtConfirmation, mbYesNoCancel), mrNo);
    EXPECT_EQ(MessageDlg("再来", mtWarning, mbYesNo), mrNo);  // Esc without Cancel is No
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[0].Text, "保存吗?");
    EXPECT_EQ(script.Shown()[0].Type, mtConfirmation);
    EXPECT_EQ(script.Last().Buttons, mbYesNo);
    EXPECT_EQ(script.Unscripted(), 0);
}

TEST_F(ScriptedMessagesTest, AnswerThatTheBoxLacksIsAnError) {
    script.Answer(mbCancel);
    EXPECT_THROW(MessageDlg("?", mtConfirmation, mbYesNo), EScriptError);
}

TEST_F(ScriptedMessagesTest, UnscriptedBoxTakesItsDefaultAndIsCounted) {
    // With nothing queued the box answers with its default: the No passed here, and the only
    // button in the OK box below. Both count as unscripted.
    EXPECT_EQ(MessageDlgCaption("x", "标题", mtConfirmation, mbYesNo, mbNo), mrNo);
    EXPECT_EQ(script.Last().Caption, "标题");
    EXPECT_EQ(script.Last().DefaultButton, mbNo);
    EXPECT_EQ(MessageDlg("y", mtInformation, mbOKOnly), mrOk);
    EXPECT_EQ(script.Unscripted(), 2);
}

TEST_F(ScriptedMessagesTest, PlatformBoxFlags) {
    // The default-button flags go by position: the second of Yes and No is No, and the third of
    // Yes, No and Cancel is Cancel. Without such a flag the first button is the default.
    struct Case {
        unsigned flags;
        TMsgDlgBtn answer;
        int expected;
        TMsgDlgType type;
        TMsgDlgBtn defaultButton;
    } cases[] = {
        {MB_OK | MB_ICONERROR, mbOK, IDOK, mtError, mbOK},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, mbYes, IDYES, mtConfirmation, mbNo},
        {MB_OKCANCEL | MB_ICONWARNING, mbCancel, IDCANCEL, mtWarning, mbOK},
        {MB_YESNOCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON3, mbNo, IDNO, mtInformation, mbCancel},
    };
    for (const Case& c : cases) {
        script.Answer(c.answer);
        EXPECT_EQ(MessageBox("t", "Error!!", c.flags), c.expected);
        EXPECT_EQ(script.Last().Type, c.type);
        EXPECT_EQ(script.Last().DefaultButton, c.defaultButton);
        EXPECT_EQ(script.Last().Caption, "Error!!");
    }
}

TEST_F(ScriptedMessagesTest, ShowExceptionIsSilentForTheAbort) {
    ShowException(EAbort("Operation aborted"));
    EXPECT_TRUE(script.Shown().empty());
    ShowException(EConvertError("'x' is not a valid integer value"));
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Last().Type, mtError);
    EXPECT_EQ(script.Last().Text, "'x' is not a valid integer value");
}

TEST(Dialogs, ScopeRestoresThePreviousService) {
    TScriptedMessages outer, inner;
    // Scopes nest and unwind in reverse: when b ends at the inner brace, the service installed by
    // a is current again, so each service records one message.
    TMessageServiceScope a(outer);
    {
        TMessageServiceScope b(inner);
        ShowMessage("inner");
    }
    ShowMessage("outer");
    EXPECT_EQ(inner.Shown().size(), 1u);
    ASSERT_EQ(outer.Shown().size(), 1u);
    EXPECT_EQ(outer.Last().Text, "outer");
}
