// The combo-dialog editor against a local client data set: its button takes the focus and raises the
// dialog event, a disabled editor raises nothing, the drop-down style writes typed text on leaving,
// and the list style takes no typing.
#include "platform/ui/wwdbdlg.h"

#include <QAction>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "platform/db/DBClient.h"
#include "platform/ui/Forms.h"
#include "support/UiTestSupport.h"

namespace {

// Ties a dialog editor to a client data set of one record and puts a plain edit beside it, so that
// focus has somewhere else to go. SetUp posts the record before linking the source, then shows the
// form, because focus can move only among shown controls. The dialog handler notes its sender and
// whether the editor had the focus at that moment. The tests press the button or type, move the
// focus away, and compare the field, the text and the data set's state.
class DBComboDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds->FieldDefs().Add("MH004", TFieldType::ftString, 20);
        ds->CreateDataSet();
        ds->Append();
        ds->FieldByName("MH004")->SetAsString("20300131");
        ds->Post();
        src->SetDataSet(ds);
        form->SetBounds(0, 0, 300, 100);
        other->SetParent(form);
        editor->SetParent(form);
        editor->SetDataSource(src);
        editor->SetDataField("MH004");
        editor->OnCustomDlg = TNotifyEvent(form, "dlg", [this](TObject* sender) {
            dialogs.push_back(sender);
            focusedAtDialog = editor->Focused();
        });
        form->Show();
        QApplication::processEvents();
    }
    void TearDown() override { delete form; }

    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TForm* form = new TForm(nullptr);
    TClientDataSet* ds = new TClientDataSet(form);
    TDataSource* src = new TDataSource(form);
    TEdit* other = new TEdit(form);
    TwwDBComboDlg* editor = new TwwDBComboDlg(form);
    std::vector<TObject*> dialogs;
    bool focusedAtDialog = false;
};

TEST_F(DBComboDlgTest, TheButtonFocusesTheEditorAndRaisesTheDialog) {
    other->SetFocus();
    editor->Button()->trigger();
    // Stops the test here if nothing was raised, since the next line reads the first entry.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], editor);
    EXPECT_TRUE(focusedAtDialog);
    editor->SetEnabled(false);
    EXPECT_FALSE(editor->Button()->isEnabled());
    // Called directly, this goes around the disabled action, so the editor itself has to refuse;
    // the count stays at 1.
    editor->ButtonClick();
    EXPECT_EQ(dialogs.size(), 1u);
    editor->SetEnabled(true);
    editor->SetShowButton(false);
    EXPECT_FALSE(editor->Button()->isVisible());
}

TEST_F(DBComboDlgTest, TypedTextIsWrittenOnLeavingUnlessTheStyleIsAList) {
    editor->SetFocus();
    // Puts the cursor at the end, so that "5" is appended to 20300131 and not inserted elsewhere.
    editor->LineEdit()->end(false);
    TypeText(editor, "5");
    other->SetFocus();
    EXPECT_EQ(ds->FieldByName("MH004")->AsString(), "203001315");

    // Drops the pending edit: the field is 20300131 again and the data set is back in browse
    // state, which the second half relies on.
    ds->Cancel();
    editor->SetStyle(csDropDownList);
    editor->SetFocus();
    editor->LineEdit()->end(false);
    TypeText(editor, "1");
    // Deleting has to be refused like typing; otherwise the text would have lost or gained a
    // character.
    PressKey(editor, Qt::Key_Backspace);
    other->SetFocus();
    EXPECT_EQ(editor->Text(), "20300131");
    EXPECT_EQ(ds->State(), dsBrowse);   // no key put the record into edit
}

}  // namespace
