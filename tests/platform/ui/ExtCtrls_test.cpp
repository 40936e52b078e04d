// Panels and images: a panel tells its resizes (not its moves, not while its definition is read); an
// image draws its picture, leaving the parent's colour where the picture is transparent.
#include "platform/ui/ExtCtrls.h"

#include <QGroupBox>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"

namespace {

TEST(Panel, OnResizeFiresForANewSizeOnly) {
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    int resizes = 0;
    panel->OnResize = TNotifyEvent(&form, "r", [&](TObject*) { ++resizes; });
    panel->SetBounds(0, 0, 100, 40);
    EXPECT_EQ(resizes, 1);
    panel->SetBounds(10, 10, 100, 40);  // a move
    EXPECT_EQ(resizes, 1);
    // The panel is still 100 wide here. Aligning it to the top stretches it to the form's width, a
    // new size, so the count goes from 1 to 2.
    form.SetBounds(0, 0, 300, 200);
    panel->SetAlign(alTop);              // the parent's width reaches it through the alignment
    EXPECT_EQ(resizes, 2);
    // In the loading state even a real change of height, 40 to 60, raises no event.
    panel->SetComponentState(csLoading);
    panel->SetHeight(60);
    EXPECT_EQ(resizes, 2);
}

TEST(Image, DrawsItsPictureAndLeavesTheTransparentColourToTheParent) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 100, 100);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBevelOuter(bvNone);
    panel->SetBounds(0, 0, 60, 60);
    panel->SetColor(clLime);
    auto* image = new TImage(&form);
    image->SetParent(panel);
    image->SetBounds(10, 10, 20, 20);
    // The image covers 10 to 30 in both directions, so this point lies inside it and the lime seen
    // is the panel's.
    EXPECT_EQ(FromQColor(panel->Grab().pixelColor(15, 15)), clLime);  // no picture, nothing drawn

    // The same size as the image control, so picture and control pixels match one to one, without
    // scaling.
    TBitmap picture(20, 20);
    picture.Canvas().Brush.Color = clRed;
    picture.Canvas().FillRect(Rect(0, 0, 20, 20));
    picture.Canvas().Brush.Color = clBlue;
    picture.Canvas().FillRect(Rect(0, 10, 20, 20));  // the bottom half: the bottom-left pixel's colour
    image->SetPicture(&picture);
    QImage opaque = panel->Grab();
    // Offset by the image's position, panel point (15, 12) is picture pixel (5, 2) in the red
    // half, and (15, 25) is (5, 15) in the blue half.
    EXPECT_EQ(FromQColor(opaque.pixelColor(15, 12)), clRed);
    EXPECT_EQ(FromQColor(opaque.pixelColor(15, 25)), clBlue);
    image->SetTransparent(true);
    QImage transparent = panel->Grab();
    EXPECT_EQ(FromQColor(transparent.pixelColor(15, 12)), clRed);
    EXPECT_EQ(FromQColor(transparent.pixelColor(15, 25)), clLime);
}

TEST(RadioGroup, ItemIndexButtonsColumnsAndClicks) {
    TForm form(nullptr);
    auto* group = new TRadioGroup(&form);
    group->SetParent(&form);
    group->SetBounds(0, 0, 140, 44);
    group->SetCaption("条件关系");
    std::vector<int> clicks;
    // Reads the index inside the event, which shows that the new choice is already in place when
    // the handler runs.
    group->OnClick = TNotifyEvent(&form, "c", [&](TObject*) { clicks.push_back(group->ItemIndex()); });
    group->Items()->Add("AND");
    group->Items()->Add("OR");
    EXPECT_EQ(group->ItemIndex(), -1);
    ASSERT_NE(group->Button(1), nullptr);
    EXPECT_EQ(group->GroupBox()->title().toStdString(), "条件关系");
    group->SetItemIndex(0);
    group->SetItemIndex(0);   // unchanged: no second click
    EXPECT_EQ(clicks, std::vector<int>{0});
    EXPECT_TRUE(group->Button(0)->isChecked());
    // Goes through the Qt button as a mouse click would, so the group has to learn of the change
    // from the button.
    group->Button(1)->click();   // the user picks OR
    EXPECT_EQ(group->ItemIndex(), 1);
    EXPECT_FALSE(group->Button(0)->isChecked());
    group->Button(1)->click();   // the checked one stays checked
    EXPECT_TRUE(group->Button(1)->isChecked());
    EXPECT_EQ(clicks, (std::vector<int>{0, 1}));
    // There are two items, so 5 names none of them and the index becomes -1 instead of being held
    // at the last item.
    group->SetItemIndex(5);
    EXPECT_EQ(group->ItemIndex(), -1) << "out of range is none";
    // Two columns put the buttons side by side on one line; a single column stacks them.
    group->SetColumns(2);
    EXPECT_GT(group->Button(1)->x(), group->Button(0)->x());
    EXPECT_EQ(group->Button(1)->y(), group->Button(0)->y());
    group->SetColumns(1);
    EXPECT_GT(group->Button(1)->y(), group->Button(0)->y());
    group->SetEnabled(false);
    EXPECT_FALSE(group->Button(0)->isEnabled());
    clicks.clear();
    group->SetComponentState(csLoading);
    // The index goes from -1 to 1, a real change that would otherwise raise OnClick, so the
    // silence is due to the loading state.
    group->SetItemIndex(1);
    EXPECT_TRUE(clicks.empty()) << "a definition being read only stores it";
}

}  // namespace
