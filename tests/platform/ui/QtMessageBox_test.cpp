// The real message box over QMessageBox, answered by a script the way a user would answer it: a button,
// Esc, or the window's close box.
#include <gtest/gtest.h>

#include "platform/ui/Dialogs.h"
#include "tests/platform/ui/support/QtBoxScript.h"

namespace {

// Requests go to a TQtMessageService, which opens a real QMessageBox, while a TQtBoxScript answers
// it and records what it showed. The answers must be queued before Show is called, because Show
// returns only once the box is closed. The tests then compare the returned modal result with the
// expected one and read the script's record of texts, buttons and defaults. The last test goes
// through MessageDlg instead, to cover the service installed for the whole program.
TMessageRequest Request(TMsgDlgButtons buttons, TMsgDlgBtn defaultButton = mbOK) {
    TMessageRequest r;
    r.Text = "保存修改吗?";
    r.Type = mtConfirmation;
    r.Buttons = buttons;
    r.DefaultButton = defaultButton;
    return r;
}

TEST(QtMessageBox, PressedButtonGivesItsResult) {
    struct Case {
        TMsgDlgButtons buttons;
        TMsgDlgBtn press;
        TModalResult expected;
    } cases[] = {
        {mbYesNoCancel, mbNo, mrNo},
        {mbYesNoCancel, mbYes, mrYes},
        {mbOKCancel, mbCancel, mrCancel},
        {MsgButtons({mbYes, mbNo, mbCancel, mbYesToAll}), mbYesToAll, mrYesToAll},
        {mbAbortRetryIgnore, mbRetry, mrRetry},
    };
    TQtMessageService service;
    for (const Case& c : cases) {
        // A new script for each row starts the record and the queue from empty, so the checks for
        // one box shown and no answer pending hold per row.
        TQtBoxScript script;
        script.Answer(c.press);
        EXPECT_EQ(service.Show(Request(c.buttons)), c.expected) << c.buttons;
        EXPECT_EQ(script.Shown().size(), 1u);
        EXPECT_EQ(script.Pending(), 0);
    }
}

TEST(QtMessageBox, EscapeAndTheCloseBoxAnswerCancelElseNoElseOk) {
    // Cancel wins over No when both are offered. With neither, the result is mrOk even if the box
    // has no OK button: a lone Yes gives mrOk, not mrYes.
    struct Case {
        TMsgDlgButtons buttons;
        TModalResult expected;
    } cases[] = {
        {mbYesNoCancel, mrCancel}, {mbOKCancel, mrCancel},          {mbYesNo, mrNo},
        {mbOKOnly, mrOk},          {mbAbortRetryIgnore, mrOk},      {MsgButtons({mbYes}), mrOk},
        {MsgButtons({mbYes, mbNo, mbCancel, mbYesToAll}), mrCancel},
    };
    TQtMessageService service;
    for (const Case& c : cases) {
        TQtBoxScript script;
        // Answers are used in the order they were queued: Esc closes the first box, the close box
        // the second.
        script.AnswerEscape();
        script.AnswerCloseBox();
        EXPECT_EQ(service.Show(Request(c.buttons)), c.expected) << "Esc " << c.buttons;
        EXPECT_EQ(service.Show(Request(c.buttons)), c.expected) << "close box " << c.buttons;
        EXPECT_EQ(script.Shown().size(), 2u);
    }
}

TEST(QtMessageBox, ShowsTextCaptionButtonsAndDefault) {
    TQtMessageService service;
    TQtBoxScript script;
    TMessageRequest r = Request(mbYesNoCancel, mbNo);
    // Cancel is left out on purpose of the comparison below: a button without an entry keeps its
    // standard text.
    r.ButtonCaptions = {{mbYes, "是"}, {mbNo, "否"}};
    // No answer is queued in this test, so each box closes through its default button.
    service.Show(r);
    r.Caption = "会计期间";
    r.Buttons = mbAbortRetryIgnore;  // Esc answers OK here, through a button the box does not show
    r.DefaultButton = mbRetry;
    service.Show(r);
    // Stops the test here if a box is missing, since the code below indexes both records.
    ASSERT_EQ(script.Shown().size(), 2u);
    const auto& first = script.Shown()[0];
    EXPECT_EQ(first.Text, "保存修改吗?");
    EXPECT_EQ(first.Caption, "Confirm");  // no caption: the dialog type's
    EXPECT_EQ(first.Buttons, (std::vector<TMsgDlgBtn>{mbYes, mbNo, mbCancel}));
    EXPECT_EQ(first.ButtonTexts, (std::vector<std::string>{"是", "否", "Cancel"}));
    ASSERT_TRUE(first.HasDefault);
    EXPECT_EQ(first.DefaultButton, mbNo);
    const auto& second = script.Shown()[1];
    EXPECT_EQ(second.Caption, "会计期间");
    // The extra button that stands in for Esc must not appear in this list.
    EXPECT_EQ(second.Buttons, (std::vector<TMsgDlgBtn>{mbAbort, mbRetry, mbIgnore}));
    EXPECT_EQ(second.DefaultButton, mbRetry);
}

TEST(QtMessageBox, UnscriptedBoxTakesItsDefaultAndIsCounted) {
    TQtMessageService service;
    TQtBoxScript script;
    // With nothing queued the box answers with its default, No here and the helper's OK in the
    // next call, and both are counted as unscripted.
    EXPECT_EQ(service.Show(Request(mbYesNo, mbNo)), mrNo);
    EXPECT_EQ(service.Show(Request(mbOKOnly)), mrOk);
    EXPECT_EQ(script.Unscripted(), 2);
}

TEST(QtMessageBox, InstalledAsTheDefaultServiceForTheProgram) {
    // Sets state shared by the whole program, unlike the local service objects above, so the end
    // of the test has to take it back.
    InstallQtMessageService();
    TQtBoxScript script;
    script.Answer(mbYes);
    // No service is passed in: the call has to reach the Qt box through the installed default, and
    // the script's record proves that it did.
    EXPECT_EQ(MessageDlg("继续吗?", mtConfirmation, mbYesNo), mrYes);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Text, "继续吗?");
    SetDefaultMessageService(nullptr);
}

}  // namespace
