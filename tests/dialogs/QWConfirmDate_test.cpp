// The confirmation-date dialog over the accounting-period screen (a header/body screen): its definition,
// Prepare, typing a date in place, the checks on leaving the edit and on OK, the date picker on F2, and
// the screen's confirm command asking the date through it before the transaction server is called.
#include "dialogs/QWConfirmDate.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <filesystem>
#include <fstream>

#include "controls/QwkEdit.h"
#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "periods/Peri07CF.h"
#include "platform/net/TxnServer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// Every test opens its own accounting-period screen and drives the dialog over it. What a test
// registers outside the fixture object has to be undone here, because the dialog factory and the
// COM class would otherwise still be in place when the next test starts.
class ConfirmDateTest : public TScreenTest {
protected:
    void SetUp() override { RegisterConfirmDateDialog(); }
    void TearDown() override {
        // Runs after each test, also after those that registered no transaction server, so a test
        // need not clean up when an assertion ends it early.
        TfrmDouble::SetConfirmDateDialogFactory(nullptr);
        UnregisterComClass(kTxnServerProgId);
    }
    // The dialog over the screen (which frees it), shown without its modal loop.
    TQWConfirmDateForm* ShownDialog(TfrmPeri07& s) {
        // release() hands the dialog over to the screen; deleting it through the returned pointer
        // as well would free it twice. The cast is needed because the tests reach for the form's
        // controls, not just its dialog interface.
        auto* d = dynamic_cast<TQWConfirmDateForm*>(CreateConfirmDateDialogFor(s).release());
        d->Show();
        // Activation arrives through the event loop, so Show() alone is not enough for tests that
        // go on to move the focus.
        ProcessUntil([&] { return d->Active(); });
        return d;
    }
};

TEST_F(ConfirmDateTest, TheDefinitionAndPrepare) {
    auto s = OpenScreen<TfrmPeri07>();
    TQWConfirmDateForm* d = ShownDialog(*s);
    EXPECT_EQ(d->Caption(), s->Caption()) << "the screen's caption";
    EXPECT_EQ(d->ClientWidth(), 281);
    EXPECT_EQ(d->ClientHeight(), 183);
    EXPECT_TRUE(d->ShowHint());
    EXPECT_EQ(d->lbl01->FocusControl(), d->edDate01);
    EXPECT_EQ(d->edDate01->Hint(), "[F2]日期快手");
    EXPECT_EQ(d->edDate01->Color(), static_cast<TColor>(0xAFFFFF));
    EXPECT_EQ(d->btn01->F2Control(), d->edDate01);
    EXPECT_EQ(d->btn01->GlyphIndex(), 9);
    EXPECT_EQ(d->btn01->Hint(), "日期快手");
    EXPECT_EQ(d->btnOK->ModalResult(), mrOk);
    EXPECT_TRUE(d->btnCancel->Cancel());
    EXPECT_EQ(d->btnCancel->ModalResult(), mrCancel);

    // Mode, date and caption go into Prepare; text and label are what it must leave behind, a null
    // text standing for today. Mode "0" turns 20240105 into 2024/01/05, while the malformed
    // 2024011x gives an empty edit. The label gets 审核 in front unless the caption already has it:
    // 单据日期 becomes 审核单据日期, but 审核日期 stays as it is.
    struct Case {
        const char *mode, *date, *caption, *text, *label;
    } cases[] = {
        {"1", "20240105", "审核日期", nullptr, "审核日期"},   // today, whatever the date
        {"0", "20240105", "单据日期", "2024/01/05", "审核单据日期"},
        {"", "2024011x", "日期", "", "审核日期"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        d->Prepare(c.mode, c.date, c.caption);
        EXPECT_EQ(d->edDate01->Text(), c.text ? std::string(c.text) : DateToStrByKind(1, "/", Date()));
        EXPECT_EQ(d->lbl01->Caption(), c.label);
        // The three captions differ in width and the same dialog is prepared again for each, so
        // these sums hold only if Prepare lays out the row anew every time, from the label to the
        // edit to the button.
        EXPECT_EQ(d->edDate01->Left(), d->lbl01->Left() + d->lbl01->Width() + 5);
        EXPECT_EQ(d->edDate01->Top(), d->lbl01->Top() - 3);
        EXPECT_EQ(d->btn01->Left(), d->edDate01->Left() + d->edDate01->Width() + 2);
        EXPECT_EQ(d->btn01->Top(), d->edDate01->Top());
        EXPECT_EQ(d->btnOK->Caption(), "确定");
        EXPECT_EQ(d->btnCancel->Caption(), "取消");
    }
}

// The language file exists for both passes, yet only the current build takes its captions from it;
// the older one keeps the built-in texts and adds pictures to the buttons.
TEST_F(ConfirmDateTest, ButtonCaptionsAndPicturesByBuild) {
    const std::filesystem::path folder = env.Root() / "MultiLanguage" / "CHS";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the screen opens.
    std::ofstream(folder / "TQWConfirmDateForm.Lng") << "<TQWConfirmDateForm><btnOK Msg=\"好\"/><btnCancel Msg=\"不\"/></TQWConfirmDateForm>";
    auto s = OpenScreen<TfrmPeri07>();
    struct Case {
        const char* build;
        TBuildFeatures features;
        const char *ok, *cancel;
        bool pictures;   // OK with two images of its own, Cancel of the standard cancel kind
    } cases[] = {{"current", CurrentBuildFeatures(), "好", "不", false}, {"older", OlderBuildFeatures(), "确定", "取消", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // Set before the dialog is made, so that its creation and Prepare both run under the same
        // features; the object lives for one pass of the loop.
        TBuildFeaturesScope build(c.features);
        TQWConfirmDateForm* d = ShownDialog(*s);
        d->Prepare("0", "20240105", "单据日期");
        EXPECT_EQ(d->btnOK->Caption(), c.ok);
        EXPECT_EQ(d->btnCancel->Caption(), c.cancel);
        EXPECT_EQ(d->btnOK->Glyph()->Empty(), !c.pictures);
        EXPECT_EQ(d->btnCancel->Kind(), c.pictures ? bkCancel : bkCustom);
        EXPECT_EQ(d->btnCancel->Glyph()->Empty(), !c.pictures);
        EXPECT_EQ(d->btnCancel->ModalResult(), mrCancel);
        if (c.pictures) {
            ASSERT_EQ(d->btnOK->NumGlyphs(), 2);
            // Two square images lie side by side in one bitmap: at a height of 18 the width would
            // have to be 36. The next check compares the left one with the right one.
            EXPECT_EQ(d->btnOK->Glyph()->Width(), 2 * d->btnOK->Glyph()->Height());
            EXPECT_NE(GlyphImage(*d->btnOK->Glyph(), 2, 0), GlyphImage(*d->btnOK->Glyph(), 2, 1)) << "a disabled image of its own";
        }
        // Freed inside the pass, so the next build creates a dialog of its own and the screen does
        // not hold two at once.
        d->Free();
    }
}

// The steps build on each other: each one starts from the text and caret position the previous one
// left, so reordering them changes the expected values.
TEST_F(ConfirmDateTest, TheDateIsTypedInPlace) {
    auto s = OpenScreen<TfrmPeri07>();
    TQWConfirmDateForm* d = ShownDialog(*s);
    d->Prepare("0", "", "日期");
    d->edDate01->SetFocus();
    ProcessMessages();
    ASSERT_EQ(d->edDate01->Text(), "");
    TypeText(d->edDate01, "20240105");
    EXPECT_EQ(d->edDate01->Text(), "2024/01/05");
    // Eight typed digits make ten characters, because the separators at positions 4 and 7 are put
    // in along the way.
    EXPECT_EQ(d->edDate01->SelStart(), 10);
    TypeText(d->edDate01, "9x");
    EXPECT_EQ(d->edDate01->Text(), "2024/01/05") << "at the end a digit does nothing; letters never";
    // Each Backspace blanks a character instead of removing it: the first clears the 5 at position
    // 9, the second the 0 at position 8, and the text keeps its ten characters.
    PressKey(d->edDate01, Qt::Key_Backspace, Qt::NoModifier, QString("\b"));
    PressKey(d->edDate01, Qt::Key_Backspace, Qt::NoModifier, QString("\b"));
    EXPECT_EQ(d->edDate01->Text(), "2024/01/  ");
    PressKey(d->edDate01, Qt::Key_Backspace, Qt::NoModifier, QString("\b"));
    EXPECT_EQ(d->edDate01->Text(), "2024/01/  ") << "the separator stays";
    EXPECT_EQ(d->edDate01->SelStart(), 7);
    // The caret stands at 7, on the second separator, so the digit lands at position 8 and the
    // caret ends at 9.
    TypeText(d->edDate01, "2");
    EXPECT_EQ(d->edDate01->Text(), "2024/01/2 ") << "a digit on the separator goes past it";
    EXPECT_EQ(d->edDate01->SelStart(), 9);
    d->edDate01->SetSelStart(8);
    PressKey(d->edDate01, Qt::Key_Delete);
    EXPECT_EQ(d->edDate01->Text(), "2024/01/2 ") << "Delete is ignored";
    d->edDate01->SetSelStart(0);
    PressKey(d->edDate01, Qt::Key_Backspace, Qt::NoModifier, QString("\b"));
    EXPECT_EQ(d->edDate01->Text(), "2024/01/2 ") << "nothing before the start";
    EXPECT_EQ(d->edDate01->SelStart(), 0);
    // The dollar sign is a shortcut that replaces the whole text with today's date, wherever the
    // caret is.
    TypeText(d->edDate01, "$");
    EXPECT_EQ(d->edDate01->Text(), DateToStrByKind(1, "/", Date()));
    // F2: the date picker, its answer in the display form.
    pickers->texts.push_back("20240220");
    WORD key = VK_F2;
    d->HandleF2Key(key, d->edDate01);
    EXPECT_EQ(d->edDate01->Text(), "2024/02/20");
    ASSERT_FALSE(pickers->asked.empty());
    // Only the kind of picker is compared, not what the entry says after it.
    EXPECT_EQ(pickers->asked.back().substr(0, 4), "date");
}

TEST_F(ConfirmDateTest, LeavingTheEditChecksTheDateUnlessForCancel) {
    auto s = OpenScreen<TfrmPeri07>();
    TQWConfirmDateForm* d = ShownDialog(*s);
    d->Prepare("0", "", "日期");
    d->edDate01->SetFocus();
    ProcessMessages();
    // Month 13 gets through the typing, which looks at single characters; it is the check on
    // leaving the edit that refuses it.
    TypeText(d->edDate01, "20241305");
    // To Cancel: no check.
    d->btnCancel->SetFocus();
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    EXPECT_EQ(d->ActiveControl(), d->btnCancel);
    // Anywhere else: E/000005, and the edit keeps the focus.
    d->edDate01->SetFocus();
    // The answer is queued first because the message box opens inside SetFocus, which could not
    // return without one.
    messages.Answer(mbOK);
    EXPECT_THROW(d->btnOK->SetFocus(), EAbort);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_NE(LastText().find("日期格式错误"), std::string::npos) << LastText();
    EXPECT_EQ(d->ActiveControl(), d->edDate01);
    // A valid one passes.
    d->edDate01->SetText("2024/12/05");
    // The count after this stays at one, the message from the refused attempt above.
    d->btnOK->SetFocus();
    EXPECT_EQ(messages.Shown().size(), 1u);
}

TEST_F(ConfirmDateTest, OkNeedsADateAndKeepsItInStorageForm) {
    auto s = OpenScreen<TfrmPeri07>();
    // Created without ShownDialog, since Execute has to show the dialog itself and run its modal
    // loop.
    auto* d = dynamic_cast<TQWConfirmDateForm*>(CreateConfirmDateDialogFor(*s).release());
    IConfirmDateDialog* dialog = d;
    d->Prepare("0", "", "日期");
    int tries = 0;
    // Held in a named std::function because it schedules itself again. Capturing by reference
    // works as Execute does not return before the dialog closes, so the locals outlive both runs.
    std::function<void()> step = [&] {
        ProcessUntil([&] { return d->Showing(); });
        if (++tries == 1) {
            messages.Answer(mbOK);
            d->btnOK->Click();   // an empty edit: E/000003, still open
            // Queued rather than called directly, so the modal loop gets to act on the first
            // click, and could close the dialog, before the second run looks at it.
            QTimer::singleShot(0, step);
            return;
        }
        EXPECT_TRUE(d->Showing()) << "stayed open";
        d->edDate01->SetText("2024/01/05");
        d->btnOK->Click();
    };
    QTimer::singleShot(0, step);
    // Blocks until the dialog closes; the timer set just before fires inside this call.
    EXPECT_EQ(dialog->Execute(), mrOk);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_NE(LastText().find("审核日期 不可为空"), std::string::npos) << LastText();
    EXPECT_EQ(dialog->AcceptedDate(), "20240105");
}

TEST_F(ConfirmDateTest, TheConfirmCommandAsksTheDateAndSendsIt) {
    auto s = OpenScreen<TfrmPeri07>();
    Show(*s);
    auto server = std::make_shared<TRecordingDispatch>();
    server->Answer("DoIt2", OleVariant(true));
    // The factory hands out the same recorder each time, so the calls of all the confirm commands
    // below add up in one place.
    RegisterComClass(kTxnServerProgId, [server] { return server; });
    s->ConfirmDateFieldName = "MG002";
    s->Brokers()->SetSysParam("SYS025", "0");
    TQWConfirmDateForm* seen = nullptr;
    // Has to be called before the confirm command, which blocks in the dialog's modal loop. The
    // date and the button choice are captured by value, since these parameters are gone by the
    // time the timer fires.
    auto answer = [&](const char* date, bool ok) {
        QTimer::singleShot(0, [&, date, ok] {
            auto* d = dynamic_cast<TQWConfirmDateForm*>(s->FindComponent("QWConfirmDateForm"));
            // A failed assertion leaves only this lambda, not the test; that is why the pointer is
            // checked again after the command returns.
            ASSERT_NE(d, nullptr);
            ProcessUntil([&] { return d->Showing(); });
            EXPECT_TRUE(d->Modal());
            seen = d;
            d->edDate01->SetText(date);
            (ok ? d->btnOK : d->btnCancel)->Click();
        });
    };
    answer("2024/03/09", true);
    s->miConfirmClick(nullptr);
    ASSERT_NE(seen, nullptr);
    // Six bytes are the two characters 审核, at three bytes each in UTF-8.
    EXPECT_EQ(seen->lbl01->Caption().substr(0, 6), "审核") << seen->lbl01->Caption();
    auto calls = server->CallsTo("DoIt2");
    ASSERT_EQ(calls.size(), 1u);
    // The call's first argument is a nested array: its element 5 is an array again, and element 6
    // of that carries the date, in storage form without separators.
    const OleVariant detail = calls[0].args.at(0).GetElement({5});
    EXPECT_EQ(VarToStr(detail.GetElement({6})), "20240309") << "the chosen date";
    // The screen keeps the dialog; cancelled, nothing is sent.
    TQWConfirmDateForm* first = seen;
    answer("2024/03/10", false);
    s->miConfirmClick(nullptr);
    EXPECT_EQ(seen, first);
    EXPECT_EQ(server->CallsTo("DoIt2").size(), 1u);
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    // Without a date field there is nothing to prepare: said so, nothing sent.
    s->ConfirmDateFieldName.clear();
    messages.Answer(mbOK);
    s->miConfirmClick(nullptr);
    EXPECT_EQ(LastText(), "There is no ConfirmDate !");
    EXPECT_EQ(server->CallsTo("DoIt2").size(), 1u);
}

}  // namespace
