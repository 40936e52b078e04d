// The data-aware edit against a local client data set: showing, typing into edit state, writing back,
// Esc, read-only sources and a field's edit mask.
#include "platform/ui/DBCtrls.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/DBClient.h"
#include "platform/ui/Forms.h"
#include "support/UiTestSupport.h"

// Drives two data-aware edits through a form, a data source and a one-record local data set, and
// checks what each step leaves in the edit, the data set state and the field. The record is posted
// before the edits are linked, so a test starts in browse state with the focus in the first edit.
// Typed text puts the data set into edit state, and reaches the field when the record is posted or
// the focus moves on.
class DBEditTest : public ::testing::Test {
protected:
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TForm* form = new TForm(nullptr);
    TClientDataSet* ds = new TClientDataSet(form);
    TDataSource* src = new TDataSource(form);
    TDBEdit* name = new TDBEdit(form);
    TDBEdit* start = new TDBEdit(form);
    void SetUp() override {
        ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
        ds->FieldDefs().Add("MH003", TFieldType::ftString, 8);
        ds->CreateDataSet();
        ds->Append();
        ds->FieldByName("NAME")->SetAsString("一月");
        ds->FieldByName("MH003")->SetAsString("20240101");
        ds->Post();
        src->SetDataSet(ds);
        for (TDBEdit* e : {name, start}) {
            e->SetParent(form);
            e->SetDataSource(src);
        }
        name->SetDataField("NAME");
        // The 0 between the semicolons keeps the slashes out of the stored value: 20240101 is
        // shown as 2024/01/01 while Text stays eight characters.
        ds->FieldByName("MH003")->SetEditMask("0000/00/00;0;_");
        start->SetDataField("MH003");
        form->Show();  // focuses name
    }
    // The form owns the data set, the source and both edits, so this one delete frees them; the
    // raw pointers must not be used afterwards.
    void TearDown() override { delete form; }
};

TEST_F(DBEditTest, ShowsTheFieldAndWritesTypingBack) {
    EXPECT_EQ(name->Text(), "一月");
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_TRUE(name->LineEdit()->isReadOnly());  // until the user types
    // Drops a selection and puts the caret last, so the X is appended to the text instead of
    // replacing it.
    name->LineEdit()->end(false);
    TypeText(name, "X");
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(name->Text(), "一月X");
    ds->Post();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "一月X");
}

TEST_F(DBEditTest, LeavingTheEditWritesItsText) {
    name->LineEdit()->end(false);
    TypeText(name, "Z");
    start->SetFocus();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "一月Z");
    EXPECT_EQ(start->EditText(), "2024/01/01");  // the field's mask
    EXPECT_EQ(start->Text(), "20240101");
}

TEST_F(DBEditTest, EscapeAbandonsTheTyping) {
    name->LineEdit()->end(false);
    TypeText(name, "Q");
    PressKey(name, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(name->Text(), "一月");
    // Posting writes what is still pending, so the unchanged field shows that Esc dropped the Q
    // and did not merely hide it.
    ds->Post();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "一月");
}

TEST_F(DBEditTest, NoTypingIntoAReadOnlySource) {
    src->SetAutoEdit(false);
    TypeText(name, "X");
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(name->Text(), "一月");
    // With automatic editing back on, the edit's own read-only flag is all that can stop the X.
    src->SetAutoEdit(true);
    name->SetReadOnly(true);
    TypeText(name, "X");
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DBEditTest, RecordChangesShowTheNewValue) {
    ds->Append();
    ds->FieldByName("NAME")->SetAsString("二月");
    ds->Post();
    EXPECT_EQ(name->Text(), "二月");
    ds->First();
    EXPECT_EQ(name->Text(), "一月");
    name->SetDataField("");
    EXPECT_EQ(name->Text(), "");
    delete src;
    src = nullptr;
    EXPECT_EQ(name->DataSource(), nullptr);
}

// A masked edit's widget shows the current record's value after every move and change of the data set,
// as Qt draws it; while the user works in it, the same text is not set again, so a selection stays for
// the key that puts the record into edit.
TEST_F(DBEditTest, AMaskedEditShowsEachRecordAndKeepsTheSelectionWhileTyping) {
    ds->Append();
    ds->FieldByName("NAME")->SetAsString("二月");
    ds->FieldByName("MH003")->SetAsString("20240201");
    ds->Post();
    struct {
        const char* step;
        std::function<void()> run;
        const char* shown;
    } steps[] = {
        {"append", [] {}, "2024/02/01"},
        {"first", [&] { ds->First(); }, "2024/01/01"},
        {"next", [&] { ds->Next(); }, "2024/02/01"},
        {"a value set", [&] {
             ds->Edit();
             ds->FieldByName("MH003")->SetAsString("20240215");
             ds->Post();
         }, "2024/02/15"},
        {"cleared", [&] {
             ds->Edit();
             ds->FieldByName("MH003")->Clear();
         }, "____/__/__"},
        {"cancelled", [&] { ds->Cancel(); }, "2024/02/15"},
        {"deleted", [&] { ds->Delete(); }, "2024/01/01"},
    };
    for (const auto& s : steps) {
        s.run();
        EXPECT_EQ(start->LineEdit()->text().toStdString(), s.shown) << s.step;
        EXPECT_EQ(start->LineEdit()->displayText().toStdString(), s.shown) << s.step;
    }
    start->SetFocus();
    start->LineEdit()->setSelection(5, 2);  // the month
    TypeText(start, "0");
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(start->LineEdit()->text().toStdString(), "2024/0_/01");
}
