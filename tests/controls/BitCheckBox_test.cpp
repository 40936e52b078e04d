// TBitCheckBox and TFDbCheckBox: the toggle cycle, clicks, space and the accelerator, image counts,
// painting (disabled look, images, transparent colour, caption place) and the field rules.
#include "controls/BitCheckBox.h"

#include <gtest/gtest.h>

#include "controls/QwBitmaps.h"
#include "platform/db/DBClient.h"
#include "platform/ui/Forms.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

// A picture of n images side by side, each 16 x 16 in its own colour, the bottom-left pixel magenta
// (the transparent colour of a loaded glyph).
TBitmap Strip(std::initializer_list<TColor> colours) {
    // Width follows from the number of colours, so one colour gives 16 x 16 and two give 32 x 16.
    // That ratio is what the box reads its image count from when the strip is set as a glyph.
    TBitmap b(static_cast<int>(colours.size()) * 16, 16);
    int x = 0;
    for (TColor c : colours) {
        b.Canvas().Brush.Color = c;
        b.Canvas().FillRect(Rect(x, 0, x + 16, 16));
        x += 16;
    }
    // Set after the fills, which would otherwise paint over it. Only the first image gets this
    // pixel.
    b.Canvas().SetPixel(0, 15, clFuchsia);
    return b;
}

// Counts the pixels of one colour inside area. QRect's right() and bottom() are the last pixels
// inside, hence the <= in both loops. The wanted colour goes through ColorToRGB because callers
// pass system colours such as clGrayText, which must be resolved before they can equal a painted
// pixel.
int Count(const QImage& picture, const QRect& area, TColor colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (FromQColor(picture.pixelColor(x, y)) == ColorToRGB(colour)) ++n;
    return n;
}

}  // namespace

class BitCheckBoxTest : public ::testing::Test {
protected:
    // The form comes first because the controls below take it as owner in their initialisers.
    // Being owned, they are freed with it, so TearDown deletes nothing else.
    TForm* form = new TForm(nullptr);
    TBitCheckBox* box = new TBitCheckBox(form);
    TEdit* other = new TEdit(form);
    int clicks = 0;
    void SetUp() override {
        box->SetParent(form);
        // The &C makes Alt+C the accelerator that the keyboard test presses.
        box->SetCaption("启用颜色管理(&C)");
        // The painting test relies on this size: a 16 pixel image in a height of 20 starts at y =
        // 2, and the caption area runs from x = 20 to 159.
        box->SetBounds(0, 0, 160, 20);
        other->SetParent(form);
        other->SetTop(40);
        box->OnClick = TNotifyEvent(this, "click", [this](TObject*) { ++clicks; });
    }
    void TearDown() override { delete form; }
};

TEST_F(BitCheckBoxTest, Construction) {
    // A box without an owner or any setup, since the fixture's own box already has its bounds and
    // caption changed.
    TBitCheckBox fresh(nullptr);
    EXPECT_EQ(fresh.Width(), 97);
    EXPECT_EQ(fresh.Height(), 17);
    EXPECT_TRUE(fresh.TabStop());
    EXPECT_EQ(fresh.State(), cbUnchecked);
    EXPECT_EQ(fresh.Alignment(), taRightJustify);
    EXPECT_EQ(fresh.CheckedGlyph()->Image(), LoadModuleBitmap("CHECKED").Image());
    EXPECT_EQ(fresh.GrayedGlyph()->Image(), LoadModuleBitmap("GRAYED").Image());
    // With at least one image per picture, a sum of 3 means exactly one for each.
    EXPECT_EQ(fresh.CheckedNumGlyphs() + fresh.UncheckedNumGlyphs() + fresh.GrayedNumGlyphs(), 3);
}

TEST_F(BitCheckBoxTest, ClicksRunTheToggleCycle) {
    struct Case {
        bool allowGrayed;
        std::vector<TCheckBoxState> states;
    } cases[] = {
        {true, {cbGrayed, cbChecked, cbUnchecked}},
        {false, {cbChecked, cbUnchecked, cbChecked}},
    };
    for (const Case& c : cases) {
        // Both rows start from unchecked, so the expected lists read as the first, second and
        // third click. With grayed allowed it comes between unchecked and checked; without it the
        // third click is already back at checked.
        box->SetState(cbUnchecked);
        box->SetAllowGrayed(c.allowGrayed);
        clicks = 0;
        std::vector<TCheckBoxState> seen;
        for (int i = 0; i < 3; ++i) {
            box->Click();
            seen.push_back(box->State());
        }
        EXPECT_EQ(seen, c.states) << c.allowGrayed;
        EXPECT_EQ(clicks, 3);
    }
    // Clearing Checked has to take the box out of grayed too, not only out of checked.
    box->SetState(cbGrayed);
    box->SetChecked(false);
    EXPECT_EQ(box->State(), cbUnchecked);
}

TEST_F(BitCheckBoxTest, SpaceClicksAndTheAcceleratorTogglesWithoutAClick) {
    // The form must be showing before a control on it can take the focus.
    form->Show();
    box->SetFocus();
    PressKey(box, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(clicks, 1);

    other->SetFocus();
    // The key goes to the edit, which has the focus, so the box can only react if the accelerator
    // is passed on to it. It then takes the focus and goes from checked, left by the space key, to
    // unchecked.
    PressKey(other, Qt::Key_C, Qt::AltModifier, "c");
    EXPECT_TRUE(box->Focused());
    EXPECT_EQ(box->State(), cbUnchecked);
    EXPECT_EQ(clicks, 1);  // no click event
    // The accelerator used the character up, so the edit received none.
    EXPECT_EQ(other->Text(), "");

    // A disabled box does not take its accelerator: the character goes on to the edit.
    other->SetFocus();
    box->SetEnabled(false);
    PressKey(other, Qt::Key_C, Qt::AltModifier, "c");
    EXPECT_EQ(box->State(), cbUnchecked);
    EXPECT_TRUE(other->Focused());
}

TEST_F(BitCheckBoxTest, ImageCountsFollowThePicture) {
    // A width that is a whole multiple of the height gives the count, held to 1 or 2: 48 / 16 = 3
    // becomes 2, while 20 x 16 does not divide evenly and counts as one image. An empty picture
    // also counts as one.
    struct Case {
        int width, height, count;
    } cases[] = {{32, 16, 2}, {48, 16, 2}, {16, 16, 1}, {20, 16, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        // Back to 1 first, so a count of 2 must come from this row's picture and not from the row
        // before.
        box->SetCheckedNumGlyphs(1);
        TBitmap picture(c.width, c.height);
        box->SetCheckedGlyph(&picture);
        EXPECT_EQ(box->CheckedNumGlyphs(), c.count) << c.width << "x" << c.height;
        EXPECT_EQ(box->CheckedGlyph()->Width(), c.width);
    }
    TBitmap wide(32, 16);
    box->SetUncheckedGlyph(&wide);
    EXPECT_EQ(box->UncheckedNumGlyphs(), 2);
    box->SetUncheckedGlyph(nullptr);  // none: the resource picture again
    EXPECT_EQ(box->UncheckedGlyph()->Width(), 13);
    EXPECT_EQ(box->UncheckedNumGlyphs(), 1);
    // A count set by hand is held to the same range: 0 is raised to 1 and 7 lowered to 2.
    box->SetGrayedNumGlyphs(0);
    EXPECT_EQ(box->GrayedNumGlyphs(), 1);
    box->SetGrayedNumGlyphs(7);
    EXPECT_EQ(box->GrayedNumGlyphs(), 2);
}

TEST_F(BitCheckBoxTest, PaintsTheStatesImageAndTheDisabledLook) {
    // Red is the image for the enabled look and blue the one for the disabled look, so a single
    // pixel tells which was drawn.
    TBitmap two = Strip({clRed, clBlue});
    box->SetCheckedGlyph(&two);
    box->SetChecked(true);
    const QPoint inGlyph(8, 2 + 8);  // (20 - 16) / 2 = 2 from the top
    QImage enabled = box->Grab();
    EXPECT_EQ(FromQColor(enabled.pixelColor(inGlyph)), clRed);
    EXPECT_EQ(FromQColor(enabled.pixelColor(0, 2 + 15)), ColorToRGB(box->Color()));  // transparent colour left out
    // No gray text while enabled, so the gray found after disabling comes from the disabled look.
    EXPECT_EQ(Count(enabled, QRect(20, 0, 140, 20), clGrayText), 0);

    box->SetEnabled(false);
    QImage disabled = box->Grab();
    EXPECT_EQ(FromQColor(disabled.pixelColor(inGlyph)), clBlue);  // the second image
    const QRect caption(16 + 4, 0, 140, 20);
    EXPECT_GT(Count(disabled, caption, clGrayText), 0);
    EXPECT_GT(Count(disabled, caption, clBtnHighlight), 0);  // Ctl3D: embossed
    box->SetCtl3D(false);
    EXPECT_EQ(Count(box->Grab(), caption, clBtnHighlight), 0);

    TBitmap one = Strip({clRed});
    box->SetCheckedGlyph(&one);
    // The box is still disabled here; with a second image this pixel would be blue.
    EXPECT_EQ(FromQColor(box->Grab().pixelColor(inGlyph)), clRed);  // one image serves both looks

    box->SetAlignment(taLeftJustify);  // the image at the right edge, the caption from the left
    QImage right = box->Grab();
    // The image now covers x = 144 to 159, so 152 is near its middle.
    EXPECT_EQ(FromQColor(right.pixelColor(160 - 8, 10)), clRed);
    EXPECT_NE(FromQColor(right.pixelColor(8, 10)), clRed);
}

TEST(BitCheckBoxCaption, RectangleBesideTheImage) {
    // Worked from the first row: left is 13 + 4 = 17, right is 17 + 40 = 57, and the bottom lies
    // 12 + 3 below the top. A height of 30 gives a top of (30 - 12) / 2 - 2 = 7. In the last row
    // the top would be -2 and the right edge 117, and both are cut to the client area.
    struct Case {
        TAlignment alignment;
        int w, captionWidth, captionHeight, clientWidth, clientHeight;
        TRect expected;
    } cases[] = {
        {taRightJustify, 13, 40, 12, 97, 17, Rect(17, 0, 57, 15)},   // (17 - 12) / 2 - 2 = 0
        {taLeftJustify, 13, 40, 12, 97, 17, Rect(1, 0, 41, 15)},
        {taRightJustify, 13, 40, 12, 97, 30, Rect(17, 7, 57, 22)},
        {taRightJustify, 13, 100, 16, 97, 17, Rect(17, 0, 97, 17)},  // cut to the client area
    };
    for (const Case& c : cases)
        EXPECT_EQ(TBitCheckBox::CaptionRect(c.alignment, c.w, c.captionWidth, c.captionHeight, c.clientWidth, c.clientHeight),
                  c.expected);
}

TEST(BitCheckBoxValues, AlternativesSplitAtSemicolons) {
    // Order is kept, which matters because the first alternative is the one written to the field.
    // Text without a semicolon comes back as a list of one.
    EXPECT_EQ(SplitCheckValues("Y;1;T"), (std::vector<std::string>{"Y", "1", "T"}));
    EXPECT_EQ(SplitCheckValues("Y"), std::vector<std::string>{"Y"});
    EXPECT_EQ(SplitCheckValues(""), std::vector<std::string>{""});
}

// ---- TFDbCheckBox ------------------------------------------------------------------------------

class FDbCheckBoxTest : public ::testing::Test {
protected:
    TScriptedMessages messages;
    // Declared after messages, which it refers to, so it is destroyed before them.
    TMessageServiceScope scope{messages};
    TForm* form = new TForm(nullptr);
    TClientDataSet* ds = new TClientDataSet(form);
    TDataSource* src = new TDataSource(form);
    TFDbCheckBox* box = new TFDbCheckBox(form);
    TEdit* other = new TEdit(form);
    void SetUp() override {
        ds->FieldDefs().Add("CONFIRMED", TFieldType::ftString, 4);
        ds->FieldDefs().Add("ACTIVE", TFieldType::ftBoolean, 0);
        ds->CreateDataSet();
        ds->Append();
        ds->FieldByName("CONFIRMED")->SetAsString("N");
        ds->FieldByName("ACTIVE")->SetAsBoolean(true);
        ds->Post();
        ds->FieldByName("CONFIRMED")->SetDisplayLabel("确认码");
        src->SetDataSet(ds);
        box->SetParent(form);
        other->SetParent(form);
        other->SetTop(40);
        box->SetDataSource(src);
        box->SetDataField("CONFIRMED");
    }
    // Stores a value through the data set alone, so the box can only learn of it through its data
    // link. The data set is back in browse state afterwards.
    void SetStored(const char* field, const OleVariant& value) {
        ds->Edit();
        ds->FieldByName(field)->SetValue(value);
        ds->Post();
    }
    void TearDown() override { delete form; }
};

TEST_F(FDbCheckBoxTest, FieldToState) {
    // Matching ignores case and accepts any listed alternative. A value in neither list shows as
    // grayed, but null shows as unchecked.
    struct Case {
        const char* checked;
        OleVariant stored;
        TCheckBoxState state;
    } cases[] = {
        {"Y", "Y", cbChecked},   {"Y", "y", cbChecked},    {"Y", "n", cbUnchecked}, {"Y", "X", cbGrayed},
        {"Y", OleVariant::Null(), cbUnchecked}, {"Y;1", "1", cbChecked}, {"Y;1", "Y", cbChecked}, {"Y;1", "T", cbGrayed},
    };
    for (const Case& c : cases) {
        box->SetValueChecked(c.checked);
        SetStored("CONFIRMED", c.stored);
        EXPECT_EQ(box->State(), c.state) << c.checked << " " << c.stored.AsString();
    }
    // A Boolean field decides the state by itself: ValueChecked is still "Y;1" at this point.
    box->SetDataField("ACTIVE");
    EXPECT_TRUE(box->Checked());
    box->SetDataField("");
    EXPECT_EQ(box->State(), cbUnchecked);
}

TEST_F(FDbCheckBoxTest, StateToField) {
    box->SetValueChecked("Y;1");
    box->SetValueUnchecked("N;0");
    // The second alternative for unchecked is stored, so the later "N" shows that writing uses the
    // first one and does not restore what was there.
    SetStored("CONFIRMED", "0");
    ASSERT_EQ(box->State(), cbUnchecked);
    box->Toggle();
    EXPECT_EQ(ds->State(), dsEdit);  // toggling put the data set into edit
    ds->Post();
    EXPECT_EQ(ds->FieldByName("CONFIRMED")->AsString(), "Y");  // the first alternative
    box->Toggle();
    ds->Post();
    EXPECT_EQ(ds->FieldByName("CONFIRMED")->AsString(), "N");

    box->SetAllowGrayed(true);
    box->Toggle();  // unchecked -> grayed
    ds->Post();
    // Grayed is stored as null.
    EXPECT_TRUE(ds->FieldByName("CONFIRMED")->IsNull());

    box->SetDataField("ACTIVE");
    box->Toggle();
    ds->Post();
    EXPECT_FALSE(ds->FieldByName("ACTIVE")->AsBoolean());
}

TEST_F(FDbCheckBoxTest, AReadOnlyLinkLeavesTheState) {
    box->SetReadOnly(true);
    ds->Edit();  // even while the data set edits
    box->Toggle();
    EXPECT_EQ(box->State(), cbUnchecked);
    // Back to browse, so that the last check can show that a refused click did not start an edit.
    ds->Cancel();
    box->SetReadOnly(false);
    // The link is writable again here; now the field itself refuses the change.
    ds->FieldByName("CONFIRMED")->SetReadOnly(true);
    box->Click();
    EXPECT_EQ(box->State(), cbUnchecked);
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(FDbCheckBoxTest, EscapeResetsAndLeavingWritesTheRecord) {
    form->Show();
    box->SetFocus();
    PressKey(box, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(box->Checked());
    PressKey(box, Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1B)));
    EXPECT_EQ(box->State(), cbUnchecked);  // back to the field's "N"

    PressKey(box, Qt::Key_Space, Qt::NoModifier, " ");
    other->SetFocus();
    EXPECT_EQ(ds->FieldByName("CONFIRMED")->AsString(), "Y");  // written on leaving, not yet posted
    EXPECT_EQ(ds->State(), dsEdit);
}

TEST_F(FDbCheckBoxTest, AWriteThatFailsKeepsTheFocus) {
    form->Show();
    box->SetFocus();
    ds->FieldByName("CONFIRMED")->OnSetText =
        TFieldSetTextEvent(this, "refuse", [](TField*, const std::string&) { throw EDatabaseError("refused"); });
    // Checks the box without raising, because the value is not written to the field until the
    // focus leaves.
    box->Click();
    // Leaving triggers the write, and its exception comes out of SetFocus before the focus has
    // moved.
    EXPECT_THROW(other->SetFocus(), EDatabaseError);
    EXPECT_TRUE(box->Focused());
}

TEST_F(FDbCheckBoxTest, AutoCaptionAndTheDataSourceGoing) {
    box->SetCaption("x");
    // Switching it on takes the field's display label at once, replacing "x".
    box->SetAutoCaption(true);
    EXPECT_EQ(box->Caption(), "确认码");
    box->SetCaption("y");
    box->SetDataField("ACTIVE");  // linking later leaves the caption
    EXPECT_EQ(box->Caption(), "y");
    EXPECT_EQ(&box->DataLink(), &box->DataLink());
    // The box was checked through ACTIVE, so the fall to unchecked shows that it noticed the
    // source going. An owned component leaves its owner's list when deleted, so the form does not
    // free it again.
    delete src;
    EXPECT_EQ(box->DataSource(), nullptr);
    EXPECT_EQ(box->State(), cbUnchecked);
}

TEST(BitCheckBoxClasses, AreRegisteredWithTheirPublishedProperties) {
    TForm form(nullptr);
    // Created by class name, as a form loader would do it; the form owns the box and frees it at
    // the end of the test.
    auto* box = dynamic_cast<TFDbCheckBox*>(GetClass("TFDbCheckBox")->CreateComponent(&form));
    ASSERT_NE(box, nullptr);
    SetPropValue(box, "ValueChecked", "T;1");
    SetPropValue(box, "AllowGrayed", true);
    // An enumeration property takes the name of its value as text.
    SetPropValue(box, "State", "cbGrayed");
    SetPropValue(box, "GrayedNumGlyphs", 2);
    EXPECT_EQ(box->ValueChecked(), "T;1");
    EXPECT_EQ(box->State(), cbGrayed);
    EXPECT_EQ(box->GrayedNumGlyphs(), 2);
    EXPECT_EQ(GetObjectProp(box, "CheckedGlyph"), box->CheckedGlyph());
    // For these only the presence of the property is checked, not its value.
    for (const char* name : {"DataSource", "DataField", "ReadOnly", "ValueUnchecked", "AutoCaption", "Caption", "Alignment",
                             "Ctl3D", "Checked", "UncheckedGlyph", "OnClick", "OnKeyPress"})
        EXPECT_NE(GetPropInfo(box, name), nullptr) << name;
}
