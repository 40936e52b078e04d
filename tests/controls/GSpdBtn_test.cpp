// The glyph button: pictures by number from the glyph library (the real one, and a source of our own
// for odd sizes and failures), the number as caption until a picture replaces it, errors in a box.
#include "controls/GSpdBtn.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/Forms.h"

namespace {

// A library whose pictures have a chosen size, or that fails to load or raises.
class TFakeGlyphs : public IGlyphSource {
public:
    int width = 16, height = 16;
    bool fails = false, raises = false;
    int loads = 0;
    // The limit for the range test: 20 is still a valid number, 21 is the first one beyond.
    int GetMaxBmpID() override { return 20; }
    bool LoadBmp(TBitmap& bitmap, int) override {
        // Counted before the failure branches, so loads that throw or return false are included.
        ++loads;
        if (raises) throw std::runtime_error("broken resource");
        if (fails) return false;
        // Only the size is set and nothing is drawn; the tests look at dimensions and emptiness,
        // not at pixels.
        bitmap.SetSize(width, height);
        return true;
    }
};

class GSpeedButtonTest : public ::testing::Test {
protected:
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TForm form{nullptr};
    // Owned by the form, so the fixture does not delete it.
    TGSpeedButton* button = new TGSpeedButton(&form);
};

// Replaces the glyph source for the length of a test. The base fixture is built first, so the
// button already exists when the source changes; what counts is the source in place when
// SetGlyphIndex runs.
class FakeGlyphsTest : public GSpeedButtonTest {
protected:
    TFakeGlyphs glyphs;
    TGlyphSourceScope source{glyphs};
};

}  // namespace

TEST_F(GSpeedButtonTest, APictureFromTheLibraryTakesThePlaceOfTheNumber) {
    EXPECT_EQ(button->GlyphIndex(), 0);
    button->SetGlyphIndex(8);
    EXPECT_EQ(button->Caption(), "");
    EXPECT_EQ(button->Glyph()->Width(), 16);
    EXPECT_EQ(button->Glyph()->Height(), 16);
    EXPECT_EQ(button->NumGlyphs(), 1);
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(FakeGlyphsTest, TheNumberOfGlyphsIsTheWidthOverTheHeight) {
    struct Case {
        int width, height, glyphs;
    };
    // Counts up because setting an unchanged number does nothing: with a fixed index the second
    // case would still see the first picture.
    int index = 1;
    // 64 / 16 = 4 and 48 / 24 = 2; the last case shows that the real height divides, as a fixed 16
    // would give 3.
    for (const Case& c : {Case{64, 16, 4}, Case{32, 16, 2}, Case{16, 16, 1}, Case{48, 24, 2}}) {
        SCOPED_TRACE(c.width);
        glyphs.width = c.width;
        glyphs.height = c.height;
        button->SetGlyphIndex(index++);
        EXPECT_EQ(button->NumGlyphs(), c.glyphs);
        EXPECT_EQ(button->Glyph()->Width(), c.width);
        EXPECT_EQ(button->Caption(), "");
    }
}

TEST_F(FakeGlyphsTest, ZeroOrANumberBeyondTheLibraryLeavesTheNumberAndNoGlyph) {
    for (int index : {0, 21}) {
        SCOPED_TRACE(index);
        // A picture is loaded first, so an empty glyph afterwards proves that it was removed and
        // not merely never set.
        button->SetGlyphIndex(5);
        ASSERT_FALSE(button->Glyph()->Empty());
        const int loads = glyphs.loads;
        button->SetGlyphIndex(index);
        EXPECT_EQ(button->Caption(), std::to_string(index));
        EXPECT_TRUE(button->Glyph()->Empty());
        EXPECT_EQ(glyphs.loads, loads);  // the library is not asked
    }
}

TEST_F(FakeGlyphsTest, AFailedLoadKeepsTheNumberAndNoOldPicture) {
    button->SetGlyphIndex(5);
    glyphs.fails = true;
    // 11 is within the limit, so the source is asked and returns false. Unlike an exception, that
    // failure shows no box.
    button->SetGlyphIndex(11);
    EXPECT_EQ(button->Caption(), "11");
    EXPECT_TRUE(button->Glyph()->Empty());
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(FakeGlyphsTest, AnErrorIsShownAndNotPassedOn) {
    glyphs.raises = true;
    EXPECT_NO_THROW(button->SetGlyphIndex(9));
    // The box carries a fixed text, not the exception's "broken resource". The number is kept in
    // spite of the error, so index and caption both stay at 9.
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text, "读取 BMP 发生错误");
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_EQ(messages.Last().Buttons, mbOKOnly);
    EXPECT_EQ(button->GlyphIndex(), 9);
    EXPECT_EQ(button->Caption(), "9");
}

TEST_F(FakeGlyphsTest, AnUnchangedNumberDoesNothing) {
    button->SetGlyphIndex(3);
    button->SetGlyphIndex(3);
    EXPECT_EQ(glyphs.loads, 1);
}

TEST_F(GSpeedButtonTest, PublishedForTheFormDefinitions) {
    // Set by property name, the way a form definition does it. The setter still runs, which is why
    // a picture is present afterwards.
    SetOrdProp(button, "GlyphIndex", 9);
    SetOrdProp(button, "HintIndex", 7);
    EXPECT_EQ(button->GlyphIndex(), 9);
    EXPECT_EQ(button->HintIndex, 7);
    EXPECT_FALSE(button->Glyph()->Empty());
}
