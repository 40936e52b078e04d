// The Big5 fix codec: its rows both ways, the switch and the system code page that decide whether it
// is installed, and what the module's conversions do while it is.
#include <gtest/gtest.h>

#include <memory>

#include "core/Big5Fix.h"
#include "platform/classes/Registry.h"
#include "platform/rtl/Rtl.h"

namespace {

// Builds raw byte strings from int values, so bytes above 0x7F can be written plainly in the case
// tables; the cast keeps the low eight bits of each.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// Encodes one character as two or three bytes by hand, so the expected text does not depend on the
// conversions under test. The argument has to lie from 0x80 to 0xFFFF: 0xA001 becomes EA 80 81.
std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(Big5FixRowsTest, PairsAndWideCharacters) {
    struct Case {
        int lead, trail;
        char32_t wide;  // 0: not a row of the fix
    };
    // The rows with trail 0x80 to 0xA0 fit 0xA000 + (trail - 0x80) * 0x100 + (lead - 0x80): C0 90
    // gives 0xB040. Those with lead 0xA3 fit 0xC101 + (trail - 0xC0), where A3 E0 is a hole.
    const Case cases[] = {
        {0x81, 0x80, 0xA001}, {0xFE, 0xA0, 0xC07E}, {0xFF, 0x80, 0xA07F}, {0xC0, 0x90, 0xB040},
        {0xA3, 0xC0, 0xC101}, {0xA3, 0xDF, 0xC120}, {0xA3, 0xE1, 0xC122}, {0xA3, 0xFE, 0xC13F},
        {0xA3, 0xE0, 0},      {0xA4, 0xA4, 0},      {0x80, 0x80, 0},      {0xA3, 0xBF, 0},
    };
    for (const auto& c : cases) {
        char32_t wide = 0;
        bool row = Big5FixPairToWide(static_cast<unsigned char>(c.lead), static_cast<unsigned char>(c.trail), wide);
        EXPECT_EQ(row, c.wide != 0) << std::hex << c.lead << " " << c.trail;
        // A pair without a row has no wide character to send back, so the return trip is checked
        // for real rows only.
        if (!row) continue;
        EXPECT_EQ(static_cast<unsigned>(wide), static_cast<unsigned>(c.wide));
        unsigned char l = 0, t = 0;
        ASSERT_TRUE(Big5FixWideToPair(wide, l, t));
        EXPECT_EQ(l, c.lead);
        EXPECT_EQ(t, c.trail);
    }
    unsigned char l, t;
    // 0xC100 and 0xC140 lie just outside the lead-0xA3 rows, 0xC121 is the place A3 E0 would have,
    // and 0xA000 would need lead 0x80.
    for (char32_t notRow : {0x9F01u, 0xC100u, 0xC121u, 0xC140u, 0xA000u, 0x4E2Du})
        EXPECT_FALSE(Big5FixWideToPair(notRow, l, t)) << std::hex << static_cast<unsigned>(notRow);
}

TEST(Big5FixCodecTest, ConversionsAroundThePlatformOnes) {
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    // The third case puts a row of the fix between ordinary pairs and a single byte, so a
    // conversion that loses its place in the text fails here.
    const Case cases[] = {
        {Bytes({0x81, 0x80}), Utf8(0xA001)},
        {Bytes({0xA3, 0xE1}), Utf8(0xC122)},
        {Bytes({0xA4, 0xA4, 0x81, 0x80, 'x', 0xA4, 0xE5}), "中" + Utf8(0xA001) + "x文"},
        {Bytes({0xFF, 0x80}), Utf8(0xA07F)},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MultiByteToWideCharFixed(c.bytes), c.utf8);
        EXPECT_EQ(WideCharToMultiByteFixed(c.utf8), c.bytes);
    }
    // Pairs outside the rows go to the platform's conversion as they are.
    for (std::string other : {Bytes({0xA3, 0xE0}), Bytes({0xA4, 0xA4, 0xA3, 0xE0}), Bytes({0xA4})})
        EXPECT_EQ(MultiByteToWideCharFixed(other), PlatformFromCodePage(other, 950));
}

class Big5FixSwitchTest : public ::testing::Test {
protected:
    // The codec and the system code page are set through free functions and outlast the fixture,
    // so both are put back even when an assertion ended the test early.
    void TearDown() override {
        RemoveWideCharFix();
        SetSystemCodePage(936);
    }
    void Registry(const std::string& values) {
        // The old override goes first; a plain assignment would build the new one while the old
        // one still stood, and destroy the old one last.
        guard_.reset();
        guard_ = std::make_unique<TRegistryOverride>(
            TRegistryHive::FromText(values.empty() ? "" : "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\n" + values));
    }
    std::unique_ptr<TRegistryOverride> guard_;
};

TEST_F(Big5FixSwitchTest, InstalledOnlyOnCodePage950WithTheSwitchOn) {
    struct Case {
        int systemCodePage;
        std::string values;  // "" no key at all
        bool on;
        bool installed;
    };
    // Only a zero, as text or as dword, turns the switch off. A missing key, a missing value and
    // the text "no" leave it on.
    const Case cases[] = {
        {950, "", true, true},
        {950, "ClientPath=/x\n", true, true},
        {950, "UseKBIG5=1\n", true, true},
        {950, "UseKBIG5=0\n", false, false},
        {950, "UseKBIG5=dword:00000000\n", false, false},
        {950, "UseKBIG5=no\n", true, true},
        {936, "", true, false},
        {936, "UseKBIG5=1\n", true, false},
    };
    for (const auto& c : cases) {
        Registry(c.values);
        SetSystemCodePage(c.systemCodePage);
        // The switch is read apart from the code page: on 936 it can be on while nothing gets
        // installed.
        EXPECT_EQ(UseKBig5Fix(), c.on) << c.values;
        InstallWideCharFix();
        EXPECT_EQ(WideCharFixInstalled(), c.installed) << c.systemCodePage << " " << c.values;
        EXPECT_EQ(GetCodePageCodec(950) != nullptr, c.installed);
        EXPECT_EQ(GetCodePageCodec(936), nullptr);
        // Also runs for cases that installed nothing, so removing without an install has to be
        // harmless.
        RemoveWideCharFix();
        EXPECT_FALSE(WideCharFixInstalled());
        EXPECT_EQ(GetCodePageCodec(950), nullptr);
    }
}

TEST_F(Big5FixSwitchTest, ModuleConversionsWhileInstalled) {
    Registry("");
    SetSystemCodePage(950);
    const std::string pair = Bytes({0x81, 0x80});
    // This has to come before the install. Lead 0x81 turns into a question mark and 0x80 into
    // U+0080, which is C2 80 in UTF-8.
    EXPECT_EQ(FromCodePage(pair, 950), "?\xC2\x80");  // without the fix the pair is lost
    InstallWideCharFix();
    ASSERT_TRUE(WideCharFixInstalled());
    EXPECT_EQ(FromCodePage(pair, 950), Utf8(0xA001));
    EXPECT_EQ(ToCodePage(FromCodePage(pair, 950), 950), pair);
    // The length counts code page bytes, two for the pair and one for the letter, not the four
    // bytes of the UTF-8 text.
    EXPECT_EQ(ByteLengthInCodePage(Utf8(0xA001) + "a", 950), 3);
    EXPECT_EQ(FromCodePage(Bytes({0xD6, 0xD0}), 936), "中");  // code page 936 is left alone
    EXPECT_EQ(ToCodePage("中", 936), Bytes({0xD6, 0xD0}));
}

TEST_F(Big5FixSwitchTest, RemovedEvenWhenTheSwitchChangedMeanwhile) {
    Registry("UseKBIG5=1\n");
    SetSystemCodePage(950);
    InstallWideCharFix();
    ASSERT_TRUE(WideCharFixInstalled());
    // Switch and code page now both speak against an install. Removal must not ask them again, or
    // the codec would stay behind.
    Registry("UseKBIG5=0\n");
    SetSystemCodePage(936);
    RemoveWideCharFix();
    EXPECT_FALSE(WideCharFixInstalled());
    EXPECT_EQ(GetCodePageCodec(950), nullptr);
}

}  // namespace
