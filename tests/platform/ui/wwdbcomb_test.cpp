// The data-aware combo box against a local client data set: the item that stores the field's value is
// shown, a pick writes the field, typed text waits for the exit, Esc drops it, and a box that cannot
// edit gives the field's value back.
#include "platform/ui/wwdbcomb.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "platform/db/DBClient.h"
#include "platform/ui/Forms.h"
#include "support/UiTestSupport.h"

class DBComboBoxTest : public ::testing::Test {
protected:
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TForm* form = new TForm(nullptr);
    TClientDataSet* ds = new TClientDataSet(form);
    TDataSource* src = new TDataSource(form);
    TwwDBComboBox* kind = new TwwDBComboBox(form);
    TwwDBComboBox* note = new TwwDBComboBox(form);
    int changes = 0;

    void SetUp() override {
        ds->FieldDefs().Add("KIND", TFieldType::ftString, 10);
        ds->FieldDefs().Add("NOTE", TFieldType::ftString, 20);
        ds->CreateDataSet();
        for (const char* k : {"P", "Y"}) {
            ds->Append();
            ds->FieldByName("KIND")->SetAsString(k);
            ds->FieldByName("NOTE")->SetAsString("备注");
            ds->Post();
        }
        ds->First();
        src->SetDataSet(ds);
        kind->SetParent(form);
        kind->SetStyle(csDropDownList);
        kind->SetMapList(true);
        kind->Items()->SetText("年度\tY\r\n期间\tP");
        kind->SetDataSource(src);
        kind->SetDataField("KIND");
        kind->OnChange = TNotifyEvent(this, &DBComboBoxTest::Changed);
        note->SetParent(form);
        note->SetTop(30);
        note->SetDataSource(src);
        note->SetDataField("NOTE");
        form->Show();  // focuses kind
    }
    void TearDown() override { delete form; }
    void Changed(TObject*) { ++changes; }
    std::string Field(const char* name) { return ds->FieldByName(name)->AsString(); }
};

TEST_F(DBComboBoxTest, ShowsTheItemThatStoresTheFieldValue) {
    EXPECT_EQ(kind->ItemIndex(), 1);
    EXPECT_EQ(kind->Text(), "期间");
    EXPECT_EQ(kind->Combo()->itemText(0), "年度");  // the stored part is never listed
    ds->Next();
    EXPECT_EQ(kind->Text(), "年度");
    // Without the map the shown part is what an item stores, and "Y" is no item's.
    kind->SetMapList(false);
    EXPECT_EQ(kind->ItemIndex(), -1);
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DBComboBoxTest, PickingAnItemWritesTheField) {
    ASSERT_TRUE(kind->Focused());
    PressKey(kind, Qt::Key_Up);
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(Field("KIND"), "Y");  // written at once, before the post
    EXPECT_EQ(kind->Text(), "年度");
    EXPECT_EQ(changes, 1);
    ds->Post();
    EXPECT_EQ(Field("KIND"), "Y");
}

TEST_F(DBComboBoxTest, WithoutMapListTheShownPartIsStored) {
    kind->SetMapList(false);
    kind->SetItemIndex(1);  // from code: nothing written
    EXPECT_EQ(ds->State(), dsBrowse);
    PressKey(kind, Qt::Key_Up);
    EXPECT_EQ(Field("KIND"), "年度");
}

TEST_F(DBComboBoxTest, ABoxThatCannotEditGivesTheFieldBack) {
    struct Case {
        const char* what;
        bool readOnly, autoEdit;
    };
    for (const Case& c : {Case{"read-only box", true, true}, Case{"no automatic edit", false, false}}) {
        SCOPED_TRACE(c.what);
        kind->SetReadOnly(c.readOnly);
        src->SetAutoEdit(c.autoEdit);
        PressKey(kind, Qt::Key_Up);
        EXPECT_EQ(ds->State(), dsBrowse);
        EXPECT_EQ(kind->Text(), "期间");
        EXPECT_EQ(Field("KIND"), "P");
        EXPECT_EQ(changes, 0);
        kind->SetReadOnly(false);
        src->SetAutoEdit(true);
    }
}

TEST_F(DBComboBoxTest, TypedTextWaitsForTheExitAndEscDropsIt) {
    note->SetFocus();
    note->Combo()->lineEdit()->end(false);
    TypeText(note, "X");
    EXPECT_EQ(note->Text(), "备注X");
    EXPECT_EQ(Field("NOTE"), "备注");  // not yet
    PressKey(note, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(note->Text(), "备注");
    note->Combo()->lineEdit()->end(false);
    TypeText(note, "Z");
    kind->SetFocus();
    EXPECT_EQ(Field("NOTE"), "备注Z");
    ds->Post();
    EXPECT_EQ(Field("NOTE"), "备注Z");
}

TEST_F(DBComboBoxTest, TypedTextNamingAnItemStoresWhatTheItemStores) {
    note->SetMapList(true);
    note->Items()->SetText("一月\t01\r\n二月\t02");
    note->SetFocus();
    ds->Edit();  // going into edit shows the record again: cleared after it
    note->Combo()->lineEdit()->clear();
    TypeText(note, "二月");
    ds->Post();  // the post takes what the box holds
    EXPECT_EQ(Field("NOTE"), "02");
    EXPECT_EQ(note->Text(), "二月");
}

TEST_F(DBComboBoxTest, RegisteredBesideTheComboBoxNotUnderIt) {
    const TClassInfo* cls = FindClass("TwwDBComboBox");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->InheritsFrom("TwwDBCustomComboBox"));
    EXPECT_TRUE(cls->InheritsFrom("TWinControl"));
    EXPECT_FALSE(cls->InheritsFrom("TComboBox"));
    for (const char* p : {"DataSource", "DataField", "Items", "ItemIndex", "Style", "MapList", "ReadOnly", "OnChange"})
        EXPECT_NE(cls->FindProperty(p), nullptr) << p;
    SetStrProp(kind, "DataField", "NOTE");
    EXPECT_EQ(kind->Field(), ds->FieldByName("NOTE"));
}
