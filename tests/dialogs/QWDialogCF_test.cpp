// The dialog base over the accounting-period screen: the screen's conventions at creation, F2 and the
// lookup buttons' messages, Enter, the blank date texts, the date picker, the lookup window and the
// validator's checks.
#include "dialogs/QWDialogCF.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "core/Brokers.h"
#include "periods/Peri07CF.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

// A dialog with a code edit and its label, a name edit and label, and a memo; it records its F2.
class TProbeDialog : public TfrmQWDialog {
public:
    explicit TProbeDialog(TComponent* owner) : TfrmQWDialog(owner) {}
    std::string ClassName() const override { return "TProbeDialog"; }
    void HandleF2Key(WORD& Key, TWinControl* Control) override {
        // Recorded before the base handler runs, so a test can check both that the request arrived
        // and what the base did with it.
        f2.push_back(Control);
        TfrmQWDialog::HandleF2Key(Key, Control);
    }
    TEdit* edtCode = nullptr;
    TEdit* edtName = nullptr;
    TLabel* lblName = nullptr;
    TMemo* mmoNote = nullptr;
    std::vector<TWinControl*> f2;
};

// Ties the object names used in the definition below to the members, which is how the pointers get
// filled when the dialog is loaded. The label lblCode has no member, as the tests only need its
// caption.
QW_REGISTER_CLASS(TProbeDialog, TfrmQWDialog) {
    c.Field("edtCode", &TProbeDialog::edtCode);
    c.Field("edtName", &TProbeDialog::edtName);
    c.Field("lblName", &TProbeDialog::lblName);
    c.Field("mmoNote", &TProbeDialog::mmoNote);
}

namespace {

// A namespace-scope object, so the definition is registered before any test runs. The root is
// inherited: what is not set here, such as the client size, comes from the base dialog's
// definition. FocusControl on lblCode is what links the caption 会计年度 to the code edit.
const TFormResourceRegistration kProbeDialogDefinition("ProbeDialog.form", R"(inherited frmProbeDialog: TProbeDialog
  Caption = 'design caption'
  object lblCode: TLabel
    Left = 8
    Top = 10
    Caption = '会计年度'
    FocusControl = edtCode
  end
  object edtCode: TEdit
    Left = 80
    Top = 8
    TabOrder = 0
  end
  object edtName: TEdit
    Left = 80
    Top = 40
    TabOrder = 1
  end
  object lblName: TLabel
    Left = 80
    Top = 70
  end
  object mmoNote: TMemo
    Left = 80
    Top = 100
    TabOrder = 2
  end
end
)");

// Gives each test a fresh screen with a probe dialog on it. The dialog is not shown here, since
// the tests on texts, pickers and checks work on it without a window being active.
class QWDialogTest : public TScreenTest {
protected:
    void SetUp() override {
        // Stored before the screen opens; 2031 is the year the validator test expects to find,
        // while 1999 is left out on purpose to be refused.
        AddYears({"2031"});
        screen = OpenScreen<TfrmPeri07>();
        dialog = new TProbeDialog(screen.get());
        // Called by hand because C++ has no hook that runs after the constructor of the most
        // derived class; without it the dialog would miss the setup the first test checks.
        dialog->AfterConstruction();
    }
    void Shown() {
        dialog->Show();
        ProcessUntil([&] { return dialog->Active(); });
    }
    std::unique_ptr<TfrmPeri07> screen;
    TProbeDialog* dialog = nullptr;   // owned by the screen
};

TEST_F(QWDialogTest, CreationTakesTheScreensConventions) {
    EXPECT_EQ(dialog->Brokers, screen->Brokers());
    EXPECT_EQ(dialog->DateKind, screen->DateFormatKind);
    EXPECT_EQ(dialog->DateSeparator, "/");
    EXPECT_EQ(dialog->Caption(), screen->Caption());
    // The probe's definition sets no size, so these numbers can only come from the base.
    EXPECT_EQ(dialog->ClientWidth(), 394);
    EXPECT_EQ(dialog->ClientHeight(), 322);
    EXPECT_TRUE(dialog->KeyPreview());
    // Made without a screen the dialog keeps its defaults.
    std::unique_ptr<TProbeDialog> lone(new TProbeDialog(nullptr));
    lone->AfterConstruction();
    EXPECT_EQ(lone->Brokers, nullptr);
    EXPECT_EQ(lone->Caption(), "design caption");
}

TEST_F(QWDialogTest, LookupKeysAndMessagesReachTheDialog) {
    Shown();
    dialog->edtName->SetFocus();
    ProcessMessages();
    // Sent to the edit, not to the dialog: the form sees the key first through its key preview and
    // passes the focused control on to HandleF2Key.
    PressKey(dialog->edtName, Qt::Key_F2);
    ASSERT_EQ(dialog->f2.size(), 1u);
    EXPECT_EQ(dialog->f2[0], dialog->edtName);
    EXPECT_EQ(dialog->ActiveControl(), dialog->edtName) << "the base only focuses the control";
    // A lookup button of the dialog: its message goes to the dialog's handler, not the screen's.
    EXPECT_TRUE(SendLookupMessage(dialog->edtName, UM_F2KEY));
    ASSERT_EQ(dialog->f2.size(), 2u);
    EXPECT_EQ(dialog->f2[1], dialog->edtName);
    EXPECT_TRUE(pickers->asked.empty()) << "the screen's F2 would have opened a picker";
    // F3 in the base focuses the control the message names.
    EXPECT_TRUE(SendLookupMessage(dialog->edtCode, UM_F3KEY));
    EXPECT_EQ(dialog->ActiveControl(), dialog->edtCode);
}

TEST_F(QWDialogTest, EnterMovesOnExceptInAMemo) {
    Shown();
    dialog->edtCode->SetFocus();
    ProcessMessages();
    PressKey(dialog->edtCode, Qt::Key_Return, Qt::NoModifier, "\r");
    // The next control by tab order, from 0 to 1; the labels take no part.
    EXPECT_EQ(dialog->ActiveControl(), dialog->edtName);
    dialog->mmoNote->SetFocus();
    ProcessMessages();
    TypeText(dialog->mmoNote, "ab");
    PressKey(dialog->mmoNote, Qt::Key_Return, Qt::NoModifier, "\r");
    TypeText(dialog->mmoNote, "c");
    EXPECT_EQ(dialog->ActiveControl(), dialog->mmoNote);
    // Enter stayed in the memo and split the text into "ab" and "c".
    EXPECT_EQ(dialog->mmoNote->Lines()->Count(), 2) << dialog->mmoNote->Text();
}

TEST_F(QWDialogTest, BlankDateTexts) {
    // Blanks stand for the digits, so the kind decides the group widths: 4-2-2 for kind 1, 2-2-4
    // for 2 and 3, 2-2-2 for 4 and 3-2-2 for 5. Kind 9 has no first group at all, and its text
    // starts with the separator.
    struct Case {
        int kind;
        const char* separator;
        const char* text;
    } cases[] = {
        {1, "/", "    /  /  "}, {2, "/", "  /  /    "}, {3, "-", "  -  -    "},
        {4, "/", "  /  /  "},   {5, ".", "   .  .  "},   {9, "/", "/  /  "},
    };
    for (const Case& c : cases) {
        dialog->SetDateKind(c.kind);
        dialog->SetDateSeparator(c.separator);
        std::string text;
        dialog->GetBlankDateText(text);
        EXPECT_EQ(text, c.text) << c.kind;
    }
}

TEST_F(QWDialogTest, DatePickerOpensOnTheEditsDateOrToday) {
    const std::string today = FormatDateTime("yyyymmdd", Date());
    struct Case {
        // Text that is no date, or none, opens the picker on today; a real date is understood in
        // storage form and in display form alike, so 2024/03/05 opens it on 20240305.
        const char* text;
        std::string opened;
    } cases[] = {{"abc", today}, {"", today}, {"20240229", "20240229"}, {"2024/03/05", "20240305"}};
    for (const Case& c : cases) {
        // Cleared on every pass so that the size and the first entry checked below belong to this
        // case alone.
        pickers->asked.clear();
        pickers->texts.push_back("20250107");
        dialog->edtCode->SetText(c.text);
        dialog->PickDate(dialog->edtCode);
        ASSERT_EQ(pickers->asked.size(), 1u) << c.text;
        EXPECT_EQ(pickers->asked[0], "date " + c.opened) << c.text;
        EXPECT_EQ(dialog->edtCode->Text(), "2025/01/07");
    }
    // An empty optional plays the user closing the picker without choosing; the edit must keep the
    // date from the last case.
    pickers->texts.push_back(std::nullopt);
    dialog->PickDate(dialog->edtCode);
    EXPECT_EQ(dialog->edtCode->Text(), "2025/01/07") << "no answer changes nothing";
}

TEST_F(QWDialogTest, LookupWindowFillsTheControls) {
    dialog->edtName->SetText("abc");
    pickers->texts.push_back("2044");
    // Takes a list of controls, the first of which also supplies the search text; PickValue
    // further down is the form for a single control.
    dialog->PickValues({dialog->edtName, dialog->lblName}, "XTABLE", "01", OleVariant());
    ASSERT_FALSE(pickers->asked.empty());
    EXPECT_EQ(pickers->asked.back(), "text XTABLE abc") << "the first control's text is the search text";
    EXPECT_EQ(dialog->edtName->Text(), "2044");
    pickers->texts.push_back(std::nullopt);
    dialog->PickValue(dialog->edtName, "XTABLE", "01", OleVariant());
    EXPECT_EQ(dialog->edtName->Text(), "2044") << "nothing chosen changes nothing";
}

TEST_F(QWDialogTest, VerifyValueAsksTheValidatorAndFillsOrComplains) {
    std::string caption;
    // The edit has no caption of its own, so the text comes from the label whose FocusControl
    // points at it. The validator's message below uses the same name for the field.
    dialog->GetControlCaption(dialog->edtCode, caption);
    EXPECT_EQ(caption, "会计年度");
    dialog->GetControlCaption(dialog->lblName, caption);
    EXPECT_EQ(caption, "") << "a label's own caption, empty here";

    dialog->edtCode->SetText("");
    EXPECT_TRUE(dialog->VerifyValue({dialog->edtCode}, "NOSUCH", "99", OleVariant(), "E"))
        << "an empty edit is not checked (an unknown check would fail)";
    dialog->edtCode->SetText("2031");
    // The first control gives the value to check, and the ones after it receive what was found:
    // the year goes into the edit's text and 20310101 into the label's caption.
    EXPECT_TRUE(dialog->VerifyValue({dialog->edtCode, dialog->edtName, dialog->lblName}, "PERMG", "01", OleVariant(" "), "E"));
    EXPECT_EQ(dialog->edtName->Text(), "2031");
    EXPECT_EQ(dialog->lblName->Caption(), "20310101");
    EXPECT_TRUE(messages.Shown().empty());

    // A marker text, to show that a refused value leaves the other controls untouched.
    dialog->edtName->SetText("keep");
    dialog->edtCode->SetText("1999");
    EXPECT_FALSE(dialog->VerifyValue({dialog->edtCode, dialog->edtName}, "PERMG", "01", OleVariant(), "E"));
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_NE(LastText().find("会计年度"), std::string::npos) << LastText();
    EXPECT_EQ(dialog->edtName->Text(), "keep");
    // Emptied so that the last check can expect no message at all.
    messages.Clear();
    // The result is still false: the severity decides only whether the user is told, so a caller
    // has to look at the return value.
    EXPECT_FALSE(dialog->VerifyValue({dialog->edtCode}, "PERMG", "01", OleVariant("2031x"), "N"));
    EXPECT_TRUE(messages.Shown().empty()) << "another severity shows nothing";
}

}  // namespace
