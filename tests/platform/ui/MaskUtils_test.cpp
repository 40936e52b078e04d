// The edit-mask engine without a window: parsing, formatting, typing, validation.
#include "platform/ui/MaskUtils.h"

#include <gtest/gtest.h>

// Most of these tests are tables of masks with expected results, run against TEditMask and
// FormatMaskText; the rest are short editing sessions on a TMaskEditor. A mask string has up to
// three fields parted by semicolons: the positions, whether literals belong to the saved text, and
// the blank character. TEditMask answers questions about single positions, and TMaskEditor adds
// the text, the cursor and the changed state on top of it. The editing tests therefore depend on
// the order of their calls, since each keystroke starts from the cursor the previous one left.
TEST(MaskUtils, FieldsOfTheMask) {
    struct Case {
        const char* mask;
        bool save;
        char32_t blank;
        // Counts text positions, not mask characters: case switches and the escaping backslash
        // take no room, so ">LL<ll" gives 4 and "\\;00" gives 3.
        int length;
    } cases[] = {
        {"9999/99/99;1;_", true, U'_', 10},
        {"9999/99/99;0;_", false, U'_', 10},
        {"0000;1; ", true, U' ', 4},
        {"000", true, U'_', 3},
        {"\\;00;0;*", false, U'*', 3},  // an escaped ";" is a literal, not the field separator
        {">LL<ll", true, U'_', 4},
        {"", true, U'_', 0},
    };
    for (const Case& c : cases) {
        TEditMask m(c.mask);
        EXPECT_EQ(m.SaveLiterals(), c.save) << c.mask;
        EXPECT_EQ(m.Blank(), c.blank) << c.mask;
        EXPECT_EQ(m.Length(), c.length) << c.mask;
        // The free function must agree with the parsed object, also for masks that leave the
        // second field out and so default to saving literals.
        EXPECT_EQ(MaskGetMaskSave(c.mask), c.save) << c.mask;
    }
}

TEST(MaskUtils, NineIsOptionalAndZeroRequired) {
    // The reverse of Qt's input masks: this is why the engine is our own.
    TEditMask m("09;0;_");
    EXPECT_TRUE(m.IsRequired(0));
    EXPECT_FALSE(m.IsRequired(1));
    int pos = -1;
    // Position 1 may stay blank, so "1_" passes; "_1" fails because the required position 0 is
    // empty, and pos reports that index.
    EXPECT_TRUE(m.Validate(U"1_", pos));
    EXPECT_FALSE(m.Validate(U"_1", pos));
    EXPECT_EQ(pos, 0);
}

TEST(MaskUtils, AcceptByPosition) {
    struct Case {
        const char* mask;
        int pos;
        char32_t in;
        // Holds the character as it will be stored, which may differ from the typed one (">L"
        // turns q into Q, while "><L" leaves case alone), or nullopt for a refusal. A literal
        // position accepts nothing, not even its own character; stepping over it is left to the
        // editor.
        std::optional<char32_t> out;
    } cases[] = {
        {"0", 0, U'5', U'5'},     {"0", 0, U'a', std::nullopt}, {"9", 0, U' ', std::nullopt},
        {"#", 0, U'-', U'-'},     {"#", 0, U'x', std::nullopt}, {"L", 0, U'q', U'q'},
        {">L", 0, U'q', U'Q'},    {"<L", 0, U'Q', U'q'},        {"><L", 0, U'q', U'q'},
        {"L", 0, U'7', std::nullopt}, {"A", 0, U'7', U'7'},     {"L", 0, U'期', U'期'},
        {"C", 0, U'%', U'%'},     {"0-0", 1, U'-', std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TEditMask(c.mask).Accept(c.pos, c.in), c.out) << c.mask << " " << c.pos;
}

TEST(MaskUtils, FormatMaskText) {
    struct Case {
        const char* mask;
        const char* value;
        const char* expected;
    } cases[] = {
        {"9999/99/99;0;_", "20240131", "2024/01/31"},
        {"9999/99/99;1;_", "2024/01/31", "2024/01/31"},
        {"9999/99/99;0;_", "2024", "2024/  /  "},
        {"!9999;0;_", "12", "  12"},         // "!": a short value fills the last positions
        {"000-0000;0;_", "1234567", "123-4567"},
        {">LLL;0;_", "abc", "ABC"},
        {"00;0;_", "a1", " 1"},              // a refused character leaves its position blank
        {"", "free text", "free text"},
    };
    // Unfilled positions come out as spaces even where the mask names "_" as its blank, so "2024"
    // becomes "2024/  /  ".
    for (const Case& c : cases) EXPECT_EQ(FormatMaskText(c.mask, c.value), c.expected) << c.mask;
}

TEST(MaskUtils, TextKeepsLiteralsOnlyWhenSaved) {
    TMaskEditor saved{TEditMask("9999/99/99;1;_")};
    saved.SetText("2024/01/31");
    EXPECT_EQ(saved.Text(), "2024/01/31");
    TMaskEditor bare{TEditMask("9999/99/99;0;_")};
    bare.SetText("20240131");
    EXPECT_EQ(bare.EditTextUtf8(), "2024/01/31");
    EXPECT_EQ(bare.Text(), "20240131");
    bare.SetText("2024");
    EXPECT_EQ(bare.EditTextUtf8(), "2024/__/__");
    // Ten positions less the two slashes leave eight characters, so the value keeps its width and
    // the missing month and day become four spaces.
    EXPECT_EQ(bare.Text(), "2024    ");  // blanks read as spaces
}

TEST(MaskUtils, SpaceAsBlankCharacter) {
    TMaskEditor e{TEditMask("9999/99;1; ")};
    EXPECT_EQ(e.EditTextUtf8(), "    /  ");
    // Six digits fill seven positions because the slash is passed over without being typed.
    for (char32_t c : std::u32string(U"202401")) EXPECT_TRUE(e.KeyChar(c));
    EXPECT_EQ(e.Text(), "2024/01");
}

class MaskEditorTest : public ::testing::Test {
protected:
    // Every digit here is required, unlike the masks built from 9, so a partly filled date fails
    // validation.
    TMaskEditor e{TEditMask("0000/00/00;1;_")};
    // Drops the result of KeyChar; a test that cares about a refusal calls KeyChar itself.
    void Type(const std::u32string& s) {
        for (char32_t c : s) e.KeyChar(c);
    }
};

TEST_F(MaskEditorTest, TypingSkipsLiterals) {
    Type(U"20240131");
    EXPECT_EQ(e.EditTextUtf8(), "2024/01/31");
    // Eight digits and two literals put the cursor at 10, one past the last position.
    EXPECT_EQ(e.Cursor(), 10);
    EXPECT_TRUE(e.Modified());
}

TEST_F(MaskEditorTest, TypingTheLiteralStepsOverIt) {
    Type(U"2024/");
    // The slash sits at index 4, so the cursor rests on 5 and the next two digits fill 5 and 6.
    EXPECT_EQ(e.Cursor(), 5);
    Type(U"01");
    EXPECT_EQ(e.EditTextUtf8(), "2024/01/__");
}

TEST_F(MaskEditorTest, RefusedCharacterChangesNothing) {
    Type(U"20");
    EXPECT_FALSE(e.KeyChar(U'x'));
    EXPECT_EQ(e.EditTextUtf8(), "20__/__/__");
    EXPECT_EQ(e.Cursor(), 2);
}

TEST_F(MaskEditorTest, FullTextRefusesMore) {
    Type(U"20240131");
    // No position is left at the cursor, and the last digit must not be overwritten.
    EXPECT_FALSE(e.KeyChar(U'9'));
    EXPECT_EQ(e.EditTextUtf8(), "2024/01/31");
}

TEST_F(MaskEditorTest, BackspaceAndDeleteBlankWithoutShifting) {
    Type(U"202401");
    e.Backspace();  // from after "01" over the literal to "1"
    EXPECT_EQ(e.EditTextUtf8(), "2024/0_/__");
    // The cursor stays on the position just blanked, so the next character typed would refill it.
    EXPECT_EQ(e.Cursor(), 6);
    e.SetCursor(0);
    e.Delete();
    EXPECT_EQ(e.EditTextUtf8(), "_024/0_/__");
    e.SetCursor(4);  // on the literal: delete blanks the next position
    e.Delete();
    EXPECT_EQ(e.EditTextUtf8(), "_024/__/__");
}

TEST_F(MaskEditorTest, TypingOverASelectionBlanksItFirst) {
    Type(U"20240131");
    // The selection covers indices 0 to 6, "2024/01". Its digits are blanked, its slash survives,
    // the 1 lands at index 0, and "31" beyond the selection is untouched.
    e.SetCursor(0, 7);
    EXPECT_TRUE(e.KeyChar(U'1'));
    EXPECT_EQ(e.EditTextUtf8(), "1___/__/31");
}

TEST_F(MaskEditorTest, ValidateOnlyAfterChanges) {
    EXPECT_NO_THROW(e.ValidateEdit());  // nothing typed, nothing to complain about
    Type(U"2024");
    try {
        e.ValidateEdit();
        FAIL() << "no error";
    } catch (const EDBEditError& ex) {
        EXPECT_STREQ(ex.what(), SMaskEditErr);
    }
    // A failed validation moves the cursor as well as throwing, so typing can go on at the gap:
    // "0131" then completes the date.
    EXPECT_EQ(e.Cursor(), 5);  // on the first unfilled required position
    Type(U"0131");
    EXPECT_NO_THROW(e.ValidateEdit());
}

TEST_F(MaskEditorTest, PasteTypesEachCharacter) {
    // The "-" and the "x" fit no position and are dropped one by one without ending the paste, so
    // the eight digits still land in order.
    e.Paste(U"2024-01x31");
    EXPECT_EQ(e.EditTextUtf8(), "2024/01/31");
}

TEST(MaskUtils, Utf8RoundTrip) {
    for (const char* s : {"", "abc", "会计期间", "€", "\xF0\x9F\x98\x80"}) EXPECT_EQ(Ucs4ToUtf8(Utf8ToUcs4(s)), s);
    // Each stray byte gives its own replacement character: two bytes in, two U+FFFD out.
    EXPECT_EQ(Utf8ToUcs4("\xE4\xBC"), std::u32string(2, U'\uFFFD'));  // a cut sequence
}
