// Glyph buttons and image lists: images cut from a glyph, groups of speed buttons, transparency.
#include "platform/ui/Buttons.h"

#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

namespace {
// A glyph of n images side by side, 4x2 each, image i filled with colours[i], bottom-left pixel of
// the whole glyph fuchsia (its transparent colour).
TBitmap Glyph(std::vector<TColor> colours) {
    TBitmap b(static_cast<int>(colours.size()) * 4, 2);
    for (size_t i = 0; i < colours.size(); ++i) {
        b.Canvas().Brush.Color = colours[i];
        b.Canvas().FillRect(Rect(static_cast<int>(i) * 4, 0, static_cast<int>(i) * 4 + 4, 2));
    }
    b.Canvas().SetPixel(0, 1, clFuchsia);
    return b;
}
}  // namespace

TEST(Buttons, GlyphImagesAreCutByNumGlyphs) {
    TBitmap g = Glyph({clRed, clBlue});
    QImage up = GlyphImage(g, 2, 0), disabled = GlyphImage(g, 2, 1);
    EXPECT_EQ(up.width(), 4);
    EXPECT_EQ(QColor(up.pixel(1, 0)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(up.pixel(0, 1)), 0);  // the transparent colour
    EXPECT_EQ(QColor(disabled.pixel(1, 0)), QColor(Qt::blue));
    EXPECT_EQ(GlyphImage(g, 1, 1).width(), 8);  // one image: the up image serves for every state
    EXPECT_TRUE(GlyphImage(TBitmap(), 1, 0).isNull());
}

TEST(Buttons, BitBtnShowsItsGlyph) {
    TForm form(nullptr);
    auto* b = new TBitBtn(&form);
    b->SetParent(&form);
    TBitmap g = Glyph({clRed, clBlue});
    b->SetGlyph(&g);
    b->SetNumGlyphs(2);
    EXPECT_EQ(b->Glyph()->Width(), 8);
    EXPECT_EQ(b->PushButton()->iconSize(), QSize(4, 2));
    EXPECT_FALSE(b->PushButton()->icon().isNull());
}

TEST(Buttons, SpeedButtonGroupsStayDownOneAtATime) {
    TForm form(nullptr);
    TSpeedButton* b[3];
    int clicks = 0;
    for (auto& x : b) {
        x = new TSpeedButton(&form);
        x->SetParent(&form);
        x->SetGroupIndex(1);
        x->OnClick = TNotifyEvent(x, "c", [&](TObject*) { ++clicks; });
    }
    b[0]->ToolButton()->click();
    b[1]->ToolButton()->click();
    EXPECT_FALSE(b[0]->Down());
    EXPECT_TRUE(b[1]->Down());
    b[1]->SetDown(false);  // the last one of a group stays down
    EXPECT_TRUE(b[1]->Down());
    b[1]->SetAllowAllUp(true);
    b[1]->ToolButton()->click();
    EXPECT_FALSE(b[1]->Down());
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(b[2]->Widget()->focusPolicy(), Qt::NoFocus);  // speed buttons never take the focus
}

TEST(ImageList, AddSplitsWideBitmapsAndKeepsTransparency) {
    TImageList list(nullptr);
    list.SetWidth(4);
    list.SetHeight(2);
    int changes = 0;
    list.OnChange = TNotifyEvent(&list, "c", [&](TObject*) { ++changes; });
    TBitmap strip = Glyph({clRed, clLime, clBlue});
    EXPECT_EQ(list.AddMasked(strip, clFuchsia), 0);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(qAlpha(list.Image(0).pixel(0, 1)), 0);
    EXPECT_EQ(QColor(list.Image(2).pixel(2, 0)), QColor(Qt::blue));
    TBitmap out;
    list.GetBitmap(1, out);
    EXPECT_EQ(out.Pixel(1, 0), clLime);
    TBitmap target(4, 2);
    target.Canvas().Brush.Color = clWhite;
    target.Canvas().FillRect(Rect(0, 0, 4, 2));
    list.Draw(target.Canvas(), 0, 0, 0);
    EXPECT_EQ(target.Pixel(0, 1), clWhite);  // transparent pixel leaves the picture
    EXPECT_EQ(target.Pixel(1, 0), clRed);
    EXPECT_THROW(list.Image(3), EInvalidOperation);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 2);
    list.SetWidth(8);  // a new size empties the list
    EXPECT_EQ(list.Count(), 0);
    EXPECT_GE(changes, 3);
}
