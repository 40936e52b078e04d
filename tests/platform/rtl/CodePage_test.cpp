// The code-page byte boundary: round trips, byte lengths, and undecodable pairs in the middle of
// GB and Big5 texts becoming "?" while the rest converts.
#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Taking ints lets a table write 0xD6 without a narrowing error; each value is cut to one char.
// Appending char by char also keeps a zero byte, which a C string literal would end at.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

TEST(CodePageTest, RoundTrips) {
    struct Case {
        int codePage;
        const char* utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {936, "中文", Bytes({0xD6, 0xD0, 0xCE, 0xC4})},
        {936, "a期b", Bytes({'a', 0xC6, 0xDA, 'b'})},
        {950, "中文", Bytes({0xA4, 0xA4, 0xA4, 0xE5})},
        {950, "國", Bytes({0xB0, 0xEA})},
        {1252, "café €", Bytes({'c', 'a', 'f', 0xE9, ' ', 0x80})},
        {437, "é", Bytes({0xE9})},
        {65001, "期间", "期间"},
        {936, "", ""},
    };
    for (const auto& c : cases) {
        // All three checks need text the code page can hold in full, because CodePageText goes
        // through the page's bytes and back. The empty row must give empty results both ways.
        EXPECT_EQ(ToCodePage(c.utf8, c.codePage), c.bytes) << c.codePage << " " << c.utf8;
        EXPECT_EQ(FromCodePage(c.bytes, c.codePage), c.utf8) << c.codePage << " " << c.utf8;
        CodePageText t = CodePageText::FromUtf8(c.utf8, c.codePage);
        EXPECT_EQ(t.ToUtf8(), c.utf8);
    }
}

TEST(CodePageTest, UndecodableBytesBecomeQuestionMarks) {
    struct Case {
        int codePage;
        std::string bytes;
        const char* utf8;
    };
    // How much is consumed per "?" matters. In the first row A3 C5 goes as a pair, so A4 E5 still
    // reads as 文; dropping only A3 would pair C5 with A4 and shift the rest. In the UTF-8 row C3
    // lacks its continuation byte and costs one "?", then ED A0 80, an encoded surrogate, costs
    // one for each of its three bytes.
    const Case cases[] = {
        // An undefined Big5 pair between two characters.
        {950, Bytes({0xA4, 0xA4, 0xA3, 0xC5, 0xA4, 0xE5}), "中?文"},
        // An undefined GB pair in the middle, and one at the end.
        {936, Bytes({0xD6, 0xD0, 0xA2, 0xA0, 0xCE, 0xC4}), "中?文"},
        {936, Bytes({0xD6, 0xD0, 0xD7, 0xFA}), "中?"},
        // A lead byte followed by a byte that cannot trail: only the lead byte is lost.
        {936, Bytes({0xD6, '1', 0xCE, 0xC4}), "?1文"},
        {950, Bytes({0xA4, '1', '2'}), "?12"},
        // A lead byte cut off at the end.
        {950, Bytes({'x', 0xA4}), "x?"},
        {936, Bytes({0xFF, 'z'}), "?z"},
        {1252, Bytes({'a', 0x81, 'b'}), "a?b"},
        {65001, Bytes({'a', 0xC3, 'b', 0xED, 0xA0, 0x80}), "a?b???"},
    };
    for (const auto& c : cases) EXPECT_EQ(FromCodePage(c.bytes, c.codePage), c.utf8) << c.codePage << " " << c.utf8;
}

TEST(CodePageTest, CharactersTheCodePageLacksBecomeQuestionMarks) {
    struct Case {
        int codePage;
        const char* utf8;
        std::string bytes;
    };
    // The unit lost differs by cause: 😀 is four well-formed bytes and becomes a single "?", while
    // the stray C3 is replaced alone so that the y after it survives.
    const Case cases[] = {
        {1252, "a中b", "a?b"},
        {950, "中😀文", Bytes({0xA4, 0xA4, '?', 0xA4, 0xE5})},
        {936, "x\xC3y", "x?y"},  // ill-formed UTF-8 in memory: one byte lost
        {936, "€", Bytes({0x80})},
    };
    for (const auto& c : cases) EXPECT_EQ(ToCodePage(c.utf8, c.codePage), c.bytes) << c.codePage << " " << c.utf8;
}

TEST(CodePageTest, ByteLengths) {
    struct Case {
        const char* utf8;
        int codePage;
        int bytes;
    };
    // Lengths count what a conversion would write, replacements included. Big5 has no 间, so "期间"
    // in 950 is 2 + 1 = 3 bytes, and "中😀" in 936 is likewise 2 + 1.
    const Case cases[] = {{"abc", 936, 3}, {"期间", 936, 4}, {"期间", 65001, 6}, {"期間a", 950, 5}, {"期间", 950, 3},
                          {"", 936, 0},     {"中😀", 936, 3}, {"é", 1252, 1}};
    for (const auto& c : cases) EXPECT_EQ(ByteLengthInCodePage(c.utf8, c.codePage), c.bytes) << c.utf8;
}

TEST(CodePageTest, UnknownCodePagesRaise) {
    for (int cp : {0, 932, 1250, -1}) {
        EXPECT_FALSE(IsSupportedCodePage(cp));
        EXPECT_THROW(ToCodePage("a", cp), EConvertError) << cp;
        EXPECT_THROW(FromCodePage("a", cp), EConvertError) << cp;
        // A refused page must leave the setting as it was: the next test starts by expecting 936
        // in the same process.
        EXPECT_THROW(SetSystemCodePage(cp), EConvertError) << cp;
    }
}

TEST(CodePageTest, SystemCodePageSetting) {
    EXPECT_EQ(SystemCodePage(), 936);
    SetSystemCodePage(950);
    EXPECT_EQ(SystemCodePage(), 950);
    // The setting is shared by the whole process, so the test puts 936 back for whatever runs
    // after it.
    SetSystemCodePage(936);
    EXPECT_EQ(SystemCodePage(), 936);
}

// The two functions use different brackets so that a result shows which direction of the codec
// ran.
std::string UpperCodec(std::string_view utf8) { return "<" + std::string(utf8) + ">"; }
std::string LowerCodec(std::string_view bytes) { return "[" + std::string(bytes) + "]"; }

TEST(CodePageTest, AModuleCodecTakesThePlaceOfOneCodePage) {
    // Registration keeps this very address, as the next check shows, so the codec is static and
    // outlives the test body.
    static const TCodePageCodec codec{&UpperCodec, &LowerCodec};
    SetCodePageCodec(950, &codec);
    EXPECT_EQ(GetCodePageCodec(950), &codec);
    EXPECT_EQ(ToCodePage("ab", 950), "<ab>");
    EXPECT_EQ(FromCodePage("ab", 950), "[ab]");
    // Two letters plus two brackets make 4: the length comes from the codec's output, not from the
    // built-in table.
    EXPECT_EQ(ByteLengthInCodePage("ab", 950), 4);
    EXPECT_EQ(PlatformToCodePage("ab", 950), "ab");  // what a codec wraps
    EXPECT_EQ(ToCodePage("ab", 936), "ab");          // other code pages untouched
    // Null takes the codec out again. Left in place, it would put brackets into the Big5
    // conversions of the concurrency test below.
    SetCodePageCodec(950, nullptr);
    EXPECT_EQ(ToCodePage("ab", 950), "ab");
    EXPECT_THROW(SetCodePageCodec(932, &codec), EConvertError);
}

TEST(CodePageTest, Utf8SequenceLengths) {
    struct Case {
        std::string s;
        size_t length;
    };
    // Zero means that no well-formed sequence starts here: a lone lead byte, the overlong C0 80,
    // the surrogate ED A0 80, F4 90 80 80 above U+10FFFF, a three-byte sequence cut short, or the
    // end of the text.
    const Case cases[] = {{"a", 1},         {"é", 2},           {"中", 3},           {"😀", 4},
                          {"\xC3", 0},      {"\xC0\x80", 0},    {"\xED\xA0\x80", 0}, {"\xF4\x90\x80\x80", 0},
                          {"\xE4\xB8", 0},  {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(Utf8SequenceLength(c.s, 0), c.length) << c.s;
}

TEST(CodePageTest, WholeTextsAreWellFormedOrNot) {
    struct Case {
        std::string s;
        bool valid;
    };
    // The literal "\xC0\xAF" "etc" is split because e is a hex digit and would otherwise be read
    // as part of the escape.
    const Case cases[] = {{"", true},           {"PERI07 会计期间 😀", true}, {std::string(60000, '\x80'), false},
                          {"abc\xE4\xB8", false}, {"\xC0\xAF" "etc", false},     {"中\xED\xA0\x80", false}};
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.s), c.valid) << c.s.substr(0, 20);
}

TEST(CodePageTest, AppendUtf8AtEachSequenceLength) {
    struct Case {
        char32_t cp;
        std::string utf8;
    };
    // The values sit on both sides of each length change: 0x7FF still fits two bytes as DF BF,
    // 0x800 is the first to need three, 0x10000 the first to need four.
    const Case cases[] = {{U'a', "a"},          {0x7F, "\x7F"},   {0x80, "\xC2\x80"},     {0x7FF, "\xDF\xBF"},
                          {0x800, "\xE0\xA0\x80"}, {U'中', "中"},     {0xFFFF, "\xEF\xBF\xBF"},
                          {0x10000, "\xF0\x90\x80\x80"}, {U'😀', "😀"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto& c : cases) {
        // Starting with "x" shows that the bytes are appended and earlier content is kept.
        std::string out = "x";
        AppendUtf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.utf8) << static_cast<uint32_t>(c.cp);
    }
}

TEST(CodePageTest, ConcurrentConversionsDoNotInterfere) {
    std::string gb = ToCodePage("会计期间设置", 936);
    std::string big5 = ToCodePage("會計期間設置", 950);
    std::vector<std::thread> threads;
    // Worker threads only count failures, atomically; the assertion itself stays on the main
    // thread.
    std::atomic<int> failures{0};
    // Odd threads decode GB and even ones Big5, so state shared between code pages would show up
    // as mixed text. The index is captured by value because the loop changes it while the threads
    // run.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 500; ++k) {
                bool ok = i % 2 ? FromCodePage(gb, 936) == "会计期间设置" : FromCodePage(big5, 950) == "會計期間設置";
                if (!ok) ++failures;
            }
        });
    // Joining comes first: the threads use locals by reference, and destroying a joinable
    // std::thread ends the process.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
