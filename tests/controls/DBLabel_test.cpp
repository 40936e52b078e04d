// TDBLabel on a form offscreen: the position table with its clamp, the caption from a data-aware edit's
// field, a control without data properties, a second label refused with its message, and a label placed
// by a form definition.
#include "controls/DBLabel.h"

#include <gtest/gtest.h>

#include "platform/classes/FormReader.h"
#include "platform/db/DBClient.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Forms.h"

namespace {

class DBLabelTest : public ::testing::Test {
protected:
    // Messages are recorded here instead of being shown. The scope below refers to this object, so
    // it must be declared after it; both outlive the form, which TearDown deletes first.
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TForm* form = new TForm(nullptr);
    void TearDown() override { delete form; }

    TEdit* Edit(int left, int top, int width, int height) {
        auto* e = new TEdit(form);
        e->SetParent(form);
        e->SetBounds(left, top, width, height);
        return e;
    }
    // A label of a fixed size, so that positions do not depend on the font.
    TDBLabel* Label(int width, int height) {
        auto* l = new TDBLabel(form);
        l->SetParent(form);
        l->SetAutoSize(false);
        l->SetBounds(0, 0, width, height);
        return l;
    }
};

TEST_F(DBLabelTest, PositionBesideTheControl) {
    struct Case {
        TPos pos;
        int editLeft, editTop, editHeight, labelWidth, labelHeight;
        int left, top;
    } cases[] = {
        {psLeft, 98, 32, 21, 36, 13, 58, 36},      // 32 + 10 - 6
        {psRight, 98, 32, 21, 36, 13, 223, 36},    // 98 + 121 + 4
        {psTop, 98, 32, 21, 36, 13, 98, 15},       // 32 - 13 - 4
        {psBottom, 98, 32, 21, 36, 13, 98, 57},    // 32 + 21 + 4
        {psLeft, 10, 32, 21, 50, 13, 0, 36},       // 10 - 50 - 4 becomes 0
        {psTop, 98, 5, 21, 36, 13, 98, 0},         // 5 - 13 - 4 becomes 0
    };
    for (const Case& c : cases) {
        // The row number comes from the distance between c and the start of the table, which works
        // only because the loop takes c by reference.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        TEdit* edit = Edit(c.editLeft, c.editTop, 121, c.editHeight);
        TDBLabel* label = Label(c.labelWidth, c.labelHeight);
        // The side is set before the control is attached, so attaching alone has to place the
        // label.
        label->SetPos(c.pos);
        label->SetFocusControl(edit);
        EXPECT_EQ(label->Left(), c.left);
        EXPECT_EQ(label->Top(), c.top);
        // The clamp moves the label without narrowing it: in the fifth case it keeps its 50 pixels
        // from 0 and runs over the edit that starts at 10.
        EXPECT_EQ(label->Width(), c.labelWidth);
        delete label;
        delete edit;
    }
}

TEST_F(DBLabelTest, SettersRefreshAndAutoAlignOffLeavesTheLabel) {
    TEdit* edit = Edit(98, 32, 121, 21);
    TDBLabel* label = Label(36, 13);
    label->SetFocusControl(edit);
    label->SetGap(10);
    // The label stands at the left by default, so the new gap gives 98 - 36 - 10 = 52. Below the
    // edit it gives 32 + 21 + 10 = 63.
    EXPECT_EQ(label->Left(), 52);
    label->SetPos(psBottom);
    EXPECT_EQ(label->Top(), 63);
    label->SetAutoAlign(false);
    label->SetPos(psRight);
    EXPECT_EQ(label->Left(), 98);   // no longer placed
    // The side chosen while aligning was off has been kept; switching it on again applies it at
    // once: 98 + 121 + 10 = 229.
    label->SetAutoAlign(true);
    EXPECT_EQ(label->Left(), 229);
}

TEST_F(DBLabelTest, CaptionFromTheEditedField) {
    auto* ds = new TClientDataSet(form);
    ds->FieldDefs().Add("MG002", TFieldType::ftString, 20);
    // Builds the fields from the definitions, so it must come after FieldDefs().Add and before
    // FieldByName.
    ds->CreateDataSet();
    ds->FieldByName("MG002")->SetDisplayLabel("方案名");
    auto* source = new TDataSource(form);
    source->SetDataSet(ds);
    auto* edit = new TDBEdit(form);
    edit->SetParent(form);
    edit->SetBounds(98, 32, 121, 21);
    edit->SetDataSource(source);
    edit->SetDataField("MG002");

    auto* label = new TDBLabel(form);
    label->SetParent(form);
    EXPECT_EQ(label->Caption(), "挂靠标签");
    // Switched off before attaching, so the default caption survives SetFocusControl. Switching it
    // on below then fetches the caption from the control already attached, through its data source
    // and field name to the field's display label.
    label->SetAutoCaption(false);
    label->SetFocusControl(edit);
    EXPECT_EQ(label->Caption(), "挂靠标签");
    label->SetAutoCaption(true);
    EXPECT_EQ(label->Caption(), "方案名");
    // The caption comes first: the auto-sized label is placed with its new width.
    EXPECT_EQ(label->Left(), 98 - label->Width() - 4);

    // No such field, or a source without a data set: the caption stays.
    label->SetCaption("x");
    // "x" differs from both the default caption and the display label, so a caption replaced by
    // either would show.
    edit->SetDataField("NOPE");
    label->SetAutoCaption(true);
    EXPECT_EQ(label->Caption(), "x");
    // The field name is made valid again, so in the second half the missing data set is the only
    // reason for the caption to stay.
    edit->SetDataField("MG002");
    source->SetDataSet(nullptr);
    label->SetAutoCaption(true);
    EXPECT_EQ(label->Caption(), "x");
}

TEST_F(DBLabelTest, ControlWithoutDataPropertiesKeepsTheCaption) {
    TEdit* edit = Edit(98, 32, 121, 21);
    TDBLabel* label = Label(36, 13);
    label->SetCaption("名称");
    // A plain TEdit offers no field to read a caption from. The label still attaches to it; just
    // the caption is left alone.
    label->SetFocusControl(edit);
    EXPECT_EQ(label->Caption(), "名称");
    EXPECT_EQ(label->FocusControl(), edit);
}

TEST_F(DBLabelTest, SecondLabelOnTheSameControlIsRefused) {
    TEdit* edit = Edit(98, 32, 121, 21);
    TDBLabel* first = Label(36, 13);
    TDBLabel* second = Label(36, 13);
    first->SetFocusControl(edit);
    second->SetFocusControl(edit);
    // An assertion that stops the test, because the lines below read the last message and need one
    // to exist.
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text, "不能同时有两个 DBLabel 指到同一个 Control.");
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_EQ(messages.Last().Buttons, mbOKOnly);
    EXPECT_EQ(second->FocusControl(), nullptr);
    // The refused label is neither attached nor placed, so it keeps the 0 it was created with.
    EXPECT_EQ(second->Left(), 0);

    // The same control again: refused silently, nothing refreshed.
    first->SetBounds(1, 1, 36, 13);
    // A refresh would move the label back to 98 - 36 - 4 = 58, so a Left of 1 proves that none
    // took place.
    first->SetFocusControl(edit);
    EXPECT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(first->Left(), 1);

    // Once the first lets go, the second may attach; a label with no parent is never refused.
    first->SetFocusControl(nullptr);
    second->SetFocusControl(edit);
    EXPECT_EQ(second->FocusControl(), edit);
    auto* orphan = new TDBLabel(form);
    // The second label still holds this edit here, so the missing parent is what lets the
    // attachment through. The form owns the orphan and frees it in TearDown.
    orphan->SetFocusControl(edit);
    EXPECT_EQ(orphan->FocusControl(), edit);
    EXPECT_EQ(messages.Shown().size(), 1u);
}

TEST_F(DBLabelTest, PlacedByAFormDefinition) {
    // Must run before the text is read, since the reader creates the label from its class name.
    RegisterDBLabelClasses();
    ReadComponentText(form, R"(object frmScheme: TForm
  object edtName: TEdit
    Left = 98
    Top = 32
    Width = 121
    Height = 21
  end
  object lblName: TDBLabel
    AutoSize = False
    Width = 36
    Height = 13
    Caption = '方案名'
    Gap = 4
    Pos = psLeft
    FocusControl = edtName
  end
end
)", "frmScheme.form");
    auto* label = dynamic_cast<TDBLabel*>(form->FindComponent("lblName"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->FocusControl(), form->FindComponent("edtName"));
    // AutoCaption is on here, yet the caption from the definition stays, because edtName is a
    // plain edit without a field.
    EXPECT_EQ(label->Caption(), "方案名");
    EXPECT_EQ(label->Left(), 58);
    EXPECT_EQ(label->Top(), 36);
    EXPECT_EQ(GetEnumProp(label, "Pos"), "psLeft");
    EXPECT_EQ(GetOrdProp(label, "Gap"), 4);
    EXPECT_TRUE(GetOrdProp(label, "AutoCaption") && GetOrdProp(label, "AutoAlign"));
}

}  // namespace
