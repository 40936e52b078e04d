// The glyph library: a picture for every number the system's forms use, each a row of square states
// on its transparent background, all different; other numbers have none.
#include "controls/ZiRivO5.h"

#include <gtest/gtest.h>

#include <map>

TEST(ZiRivO5Test, EverySystemGlyphIsARowOfSquareStatesOnItsBackground) {
    std::map<int, QImage> seen;
    for (int index : {8, 9, 11, 28, 29, 30, 31, 39}) {
        SCOPED_TRACE(index);
        TBitmap glyph;
        ASSERT_TRUE(LoadBmp(glyph, index));
        ASSERT_EQ(glyph.Height(), 16);
        EXPECT_EQ(glyph.Width() % glyph.Height(), 0);
        EXPECT_TRUE(glyph.Transparent);
        const TColor background = glyph.TransparentColor();
        int drawn = 0;
        for (int y = 0; y < glyph.Height(); ++y)
            for (int x = 0; x < glyph.Width(); ++x) drawn += glyph.Pixel(x, y) != background;
        EXPECT_GE(drawn, 20);                             // a picture, not a dot
        EXPECT_LT(drawn, glyph.Width() * glyph.Height());  // with a background to see through
        for (const auto& [other, image] : seen) EXPECT_NE(glyph.Image(), image) << "same picture as " << other;
        seen[index] = glyph.Image();
        EXPECT_LE(index, GetMaxBmpID());
    }
    EXPECT_EQ(GetMaxBmpID(), 39);
}

TEST(ZiRivO5Test, NumbersWithoutAPictureLeaveTheBitmapAlone) {
    for (int index : {-1, 0, 1, 10, 27, 32, 40}) {
        SCOPED_TRACE(index);
        TBitmap bitmap(3, 3);
        EXPECT_FALSE(LoadBmp(bitmap, index));
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.Pixel(0, 0), clWhite);
    }
}
