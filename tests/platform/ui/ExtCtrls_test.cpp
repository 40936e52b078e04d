// Panels and images: a panel tells its resizes (not its moves, not while its definition is read); an
// image draws its picture, leaving the parent's colour where the picture is transparent.
#include "platform/ui/ExtCtrls.h"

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
    form.SetBounds(0, 0, 300, 200);
    panel->SetAlign(alTop);              // the parent's width reaches it through the alignment
    EXPECT_EQ(resizes, 2);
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
    EXPECT_EQ(FromQColor(panel->Grab().pixelColor(15, 15)), clLime);  // no picture, nothing drawn

    TBitmap picture(20, 20);
    picture.Canvas().Brush.Color = clRed;
    picture.Canvas().FillRect(Rect(0, 0, 20, 20));
    picture.Canvas().Brush.Color = clBlue;
    picture.Canvas().FillRect(Rect(0, 10, 20, 20));  // the bottom half: the bottom-left pixel's colour
    image->SetPicture(&picture);
    QImage opaque = panel->Grab();
    EXPECT_EQ(FromQColor(opaque.pixelColor(15, 12)), clRed);
    EXPECT_EQ(FromQColor(opaque.pixelColor(15, 25)), clBlue);
    image->SetTransparent(true);
    QImage transparent = panel->Grab();
    EXPECT_EQ(FromQColor(transparent.pixelColor(15, 12)), clRed);
    EXPECT_EQ(FromQColor(transparent.pixelColor(15, 25)), clLime);
}

}  // namespace
