// The module's check-box pictures and confirmation stamps: size, look, transparent colour and the error
// for other names.
#include "controls/QwBitmaps.h"

#include <gtest/gtest.h>

TEST(QwBitmaps, TheThreeCheckBoxPictures) {
    struct Case {
        const char* name;
        TColor tick;  // centre of the tick
        TColor well;  // inside the box, off the tick
    } cases[] = {
        {"CHECKED", ColorToRGB(clWindowText), ColorToRGB(clWindow)},
        {"UNCHECKED", ColorToRGB(clWindow), ColorToRGB(clWindow)},
        {"GRAYED", ColorToRGB(clBtnShadow), ColorToRGB(clBtnFace)},
        {"checked", ColorToRGB(clWindowText), ColorToRGB(clWindow)},  // names ignore case
    };
    for (const Case& c : cases) {
        TBitmap b = LoadModuleBitmap(c.name);
        ASSERT_EQ(b.Width(), 13) << c.name;
        ASSERT_EQ(b.Height(), 13) << c.name;
        EXPECT_EQ(b.Pixel(6, 7), c.tick) << c.name;
        EXPECT_EQ(b.Pixel(4, 3), c.well) << c.name;
        EXPECT_EQ(b.Pixel(0, 0), ColorToRGB(clBtnShadow)) << c.name;  // the sunken frame
        // The transparent colour is one the picture never uses, so a transparent draw keeps the frame.
        EXPECT_TRUE(b.Transparent);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_NE(b.Pixel(x, y), b.TransparentColor()) << c.name << x << "," << y;
    }
}

TEST(QwBitmaps, AnyOtherNameIsAMissingResource) {
    for (const char* name : {"CHECK", "UNCHECK", "", "CONFIRMED"}) {
        try {
            LoadModuleBitmap(name);
            ADD_FAILURE() << name;
        } catch (const EResNotFound& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Resource ") + name + " not found");
        }
    }
}

TEST(QwBitmaps, TheThreeStampsAreRingsOfTheirOwnOnATransparentGround) {
    const TBitmap confirm = LoadModuleBitmap("confirm"), nogood = LoadModuleBitmap("NOGOOD"), invalid = LoadModuleBitmap("INVALID");
    for (const TBitmap* b : {&confirm, &nogood, &invalid}) {
        EXPECT_EQ(b->Width(), 49);
        EXPECT_EQ(b->Height(), 48);
        EXPECT_TRUE(b->Transparent);
        EXPECT_EQ(b->Pixel(0, 0), b->TransparentColor()) << "the corners show through";
        EXPECT_EQ(b->Pixel(48, 47), b->TransparentColor());
        EXPECT_NE(b->Pixel(24, 2), b->TransparentColor()) << "the ring";
        EXPECT_NE(b->Pixel(2, 24), b->TransparentColor()) << "the ring";
    }
    EXPECT_NE(confirm.Image(), nogood.Image());
    EXPECT_NE(nogood.Image(), invalid.Image());
    EXPECT_NE(confirm.Image(), invalid.Image());
}
