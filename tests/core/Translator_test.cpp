// GB/Big5 translation: the table engine on bytes, the library translator and its load failures, the
// UTF-8 facade, and the agreement of the two translators over every pair.
#include <gtest/gtest.h>

#include <filesystem>

#include "TranslationTestRoot.h"
#include "core/Translator.h"
#include "platform/classes/MessageService.h"
#include "platform/rtl/Rtl.h"

namespace {

// Taking ints lets callers mix values above 0x7F and characters such as 'x' without casts, and a
// zero byte would be kept as well.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// Runs the table engine on tagged bytes. It never loads the table itself: the engine does so on
// the first conversion, so a test has to write its table file before calling this.
std::string GBToBig5Bytes(const std::string& gb) {
    CodePageText out;
    GBToBIG5Table(CodePageText{936, gb}, out);
    EXPECT_EQ(out.codePage, 950);
    return out.bytes;
}

std::string Big5ToGBBytes(const std::string& big5) {
    CodePageText out;
    BIG5ToGBTable(CodePageText{950, big5}, out);
    EXPECT_EQ(out.codePage, 936);
    return out.bytes;
}

// The expected result where the table has no usable entry: the platform's own conversion by way of
// Unicode. Computing it keeps the tests from fixing a system mapping by hand.
std::string SystemPair(const std::string& pair, int from, int to) { return ToCodePage(FromCodePage(pair, from), to); }

// Messages the table translator shows, recorded.
class TableTest : public ::testing::Test {
protected:
    // The loaded table is shared by the whole process. Releasing it before and after each test
    // makes the engine read this test's file and leaves nothing for the next one.
    void SetUp() override {
        ReleaseLanguageTable();
    }
    void TearDown() override { ReleaseLanguageTable(); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const TMessageRequest& r : boxes_.Shown()) texts.push_back(r.Text);
        return texts;
    }
    TTranslationTestRoot root_{false};
    TScriptedMessages boxes_;
    // Declared after boxes_, so the scope ends first, while the recorder it refers to still
    // exists.
    TMessageServiceScope scope_{boxes_};
};

TEST(IndexTest, FormulasAndPairs) {
    struct Case {
        int lead, trail, gbk, big5;
    };
    // GBK places run through four blocks: A1-F7 with trails from A1, 94 a row; 81-A0 with 191 a
    // row; AA-FE with trails 40-A0, 97 a row; then A8-A9 likewise. So B0 7F is 14290 + 6 * 97 + 63
    // = 14935. Big5 has 157 a row from lead A1, trails from A1 starting at 63: A5 50 is 4 * 157 +
    // 16. A pair outside the blocks gives -1.
    const Case cases[] = {
        {0xA1, 0xA1, 0, 63},          {0xA1, 0xAA, 9, 72},        {0xF7, 0xFE, 8177, 86 * 157 + 156},
        {0x81, 0x40, 8178, -1},       {0xA0, 0xFE, 14289, -1},    {0xAA, 0x40, 14290, 9 * 157},
        {0xFE, 0xA0, 22534, -1},      {0xA8, 0x40, 22535, 7 * 157}, {0xA9, 0xA0, 22728, -1},
        {0xA1, 0x40, -1, 0},          {0xB0, 0x7F, 14935, -1},    {0xAA, 0xA1, -1, 9 * 157 + 63},
        {0xA5, 0x50, -1, 4 * 157 + 16}, {0xFE, 0xFE, -1, 93 * 157 + 156},
    };
    for (const auto& c : cases) {
        auto l = static_cast<unsigned char>(c.lead), t = static_cast<unsigned char>(c.trail);
        EXPECT_EQ(GBKIndex(l, t), c.gbk) << std::hex << c.lead << " " << c.trail;
        EXPECT_EQ(BIG5Index(l, t), c.big5) << std::hex << c.lead << " " << c.trail;
    }
    // The last place plus one must equal the entry count, or the table and the formulas would
    // disagree about its length.
    EXPECT_EQ(GBKIndex(0xA9, 0xA0) + 1, LanguageGBEntryCount);
    EXPECT_EQ(BIG5Index(0xFE, 0xFE) + 1, LanguageBig5EntryCount);
    EXPECT_TRUE(IsGBKPair(Bytes({0xD6, 0xD0}), 0));
    // Trail 7F is no GBK pair, although the index formula keeps a place for it.
    EXPECT_FALSE(IsGBKPair(Bytes({0xD6, 0x7F}), 0));
    // A lead byte with nothing after it is not a pair, so the check has to mind the end of the
    // text.
    EXPECT_FALSE(IsGBKPair(Bytes({0xD6}), 0));
    EXPECT_FALSE(IsGBKPair(Bytes({0x80, 0xD0}), 0));
    // The Big5 pair test takes leads from 80, wider than the index, which starts at A1; such pairs
    // count as two bytes but have no table place.
    EXPECT_TRUE(IsBIG5Pair(Bytes({0x80, 0x40}), 0));
    EXPECT_FALSE(IsBIG5Pair(Bytes({0xA4, 0x80}), 0));
    EXPECT_FALSE(IsBIG5Pair(Bytes({0x7F, 0x40}), 0));
}

// A small table: 3 Big5 entries, 10 GB entries. GB entry 0 is A1A1, entry 9 is A1AA; entry 5 is zero.
const char* kSmallTable =
    "[BIG5]\r\n"
    "BIG5A140=$A1A1\r\n"
    "BIG5A141=$0000\r\n"
    "\r\n"
    "BIG5A142=$B0A1\r\n"
    "[GB]\r\n"
    "GB0=$A440\r\n"
    "GB1=$A441\r\n"
    "GB2=$A442\r\n"
    "GB3=$A443\r\n"
    "GB4=$A444\r\n"
    "GB5=$0000\r\n"
    "GB6=$A446\r\n"
    "   \r\n"
    "GB7=$A447\r\n"
    "GB8=$A448\r\n"
    "GB9=$A4E5\r\n";

TEST_F(TableTest, EngineOnBytes) {
    root_.WriteLanguageTable(kSmallTable);
    struct Case {
        const char* what;
        std::string gb;
        std::string big5;
    };
    // The table holds places 0 to 9. A1AB is place 10, one past the end, and D6D0 is 53 * 94 + 47
    // = 5029, so both go to the system conversion. A1A6 is place 5, whose zero code means no entry
    // and goes there too.
    const Case gbCases[] = {
        {"entry 0", Bytes({0xA1, 0xA1}), Bytes({0xA4, 0x40})},
        {"the last entry", Bytes({0xA1, 0xAA}), Bytes({0xA4, 0xE5})},
        {"index equal to the size", Bytes({0xA1, 0xAB}), SystemPair(Bytes({0xA1, 0xAB}), 936, 950)},
        {"a zero entry", Bytes({0xA1, 0xA6}), SystemPair(Bytes({0xA1, 0xA6}), 936, 950)},
        {"no index: system", Bytes({0xD6, 0xD0}), Bytes({0xA4, 0xA4})},
        {"a lone lead byte at the end", Bytes({'a', 0xA1, 0xA1, 0xD6}), Bytes({'a', 0xA4, 0x40, 0xD6})},
        {"the euro", Bytes({0x80, 'x'}), Bytes({0xA3, 0xE1, 'x'})},
        {"ASCII", "Peri07 ok", "Peri07 ok"},
        {"empty", "", ""},
    };
    for (const auto& c : gbCases) EXPECT_EQ(GBToBig5Bytes(c.gb), c.big5) << c.what;
    // The same struct read the other way: big5 is now the input and gb the expected text. A142 is
    // place 2 and gives B0A1, while B0EA is 15 * 157 + 73 + 63 = 2491, far beyond the three
    // entries.
    const Case big5Cases[] = {
        {"entry 0", Bytes({0xA1, 0xA1}), Bytes({0xA1, 0x40})},
        {"entry 2", Bytes({0xB0, 0xA1}), Bytes({0xA1, 0x42})},
        {"a zero entry", SystemPair(Bytes({0xA1, 0x41}), 950, 936), Bytes({0xA1, 0x41})},
        {"beyond the table: system", Bytes({0x87, 0xF8}), Bytes({0xB0, 0xEA})},  // GBK holds 國 itself
        {"a lone lead byte at the end", Bytes({0xA4}), Bytes({0xA4})},
        {"the euro", Bytes({0x80}), Bytes({0xA3, 0xE1})},
        {"ASCII", "abc", "abc"},
        {"empty", "", ""},
    };
    for (const auto& c : big5Cases) EXPECT_EQ(Big5ToGBBytes(c.big5), c.gb) << c.what;
    // The section headers, the empty line and the line of blanks take no place; counting them
    // would shift every later entry.
    EXPECT_EQ(LanguageBig5Count(), 3);
    EXPECT_EQ(LanguageGBCount(), 10);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TableTest, AStrayLineShiftsTheGBEntries) {
    // GB entries take their places by order, not by the number in their name, so GB0=$A440 ends up
    // in place 1, which belongs to A1A2.
    root_.WriteLanguageTable("BIG5=$A1A1\r\nstray=$A4A4\r\nGB0=$A440\r\nGB1=$A441\r\n");
    EXPECT_EQ(GBToBig5Bytes(Bytes({0xA1, 0xA1})), Bytes({0xA4, 0xA4}));  // entry 0 is the stray line
    EXPECT_EQ(GBToBig5Bytes(Bytes({0xA1, 0xA2})), Bytes({0xA4, 0x40}));
}

TEST_F(TableTest, MissingFileShowsOneMessagePerCallAndRetries) {
    // Two pairs in one call give one message: the load is tried once per call, not per character,
    // and the text is still converted by the system.
    EXPECT_EQ(GBToBig5Bytes(Bytes({0xD6, 0xD0, 0xCE, 0xC4})), Bytes({0xA4, 0xA4, 0xA4, 0xE5}));  // system
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can't find file Language !!"});
    EXPECT_EQ(Big5ToGBBytes(Bytes({0xA4, 0xA4})), Bytes({0xD6, 0xD0}));
    EXPECT_EQ(Messages().size(), 2u);
    // A failed search is not remembered, so the next call finds the new file without a release and
    // shows no further message.
    root_.WriteLanguageTable(kSmallTable);
    EXPECT_EQ(GBToBig5Bytes(Bytes({0xA1, 0xA1})), Bytes({0xA4, 0x40}));
    EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(TableTest, BadCodeRaisesAndKeepsTheEntriesBefore) {
    // The lower-case digit in GB1 is refused: codes take upper-case hexadecimal only.
    root_.WriteLanguageTable("BIG5=$A1A1\r\nGB0=$A440\r\nGB1=$a441\r\nGB2=$A442\r\n");
    EXPECT_THROW(GBToBig5Bytes(Bytes({0xA1, 0xA1})), EConvertError);
    // The count already covers all three GB lines although decoding stopped at the second.
    EXPECT_EQ(LanguageGBCount(), 3);
    // The second call does not raise, because the half-read table stays loaded. Place 0 was
    // decoded before the error; place 2 was never reached, so it still counts as no entry.
    EXPECT_EQ(GBToBig5Bytes(Bytes({0xA1, 0xA1})), Bytes({0xA4, 0x40}));                   // read before
    EXPECT_EQ(GBToBig5Bytes(Bytes({0xA1, 0xA3})), SystemPair(Bytes({0xA1, 0xA3}), 936, 950));  // unset
    for (const char* line : {"GB0=$A44", "GB0=", "GB0", "GB0=$A4G0"}) {
        // Without this release the table left by the failed load would stay in use and the next
        // bad line would never be read.
        ReleaseLanguageTable();
        root_.WriteLanguageTable(std::string("BIG5=$A1A1\r\n") + line + "\r\n");
        EXPECT_THROW(LoadLanguageTable(), EConvertError) << line;
    }
}

class TranslatorTest : public ::testing::Test {
protected:
    TTranslationTestRoot root_;
};

TEST_F(TranslatorTest, FacadeSimplifiedToTraditionalAndBack) {
    TTranslator t(root_.Root());
    struct Case {
        const char* gb;
        const char* big5;
    };
    const Case cases[] = {
        {"会计期间设置作业", "會計期間設置作業"},
        {"会计年度: 2024 第13期", "會計年度: 2024 第13期"},
        {"新增 更改 浏览", "新增 更改 瀏覽"},
        {"国", "國"},
        {"", ""},
        {"plain ASCII", "plain ASCII"},
    };
    // Each pair is checked in both directions, so the samples must be texts that come back
    // unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(t.GBToBIG5(c.gb), c.big5) << c.gb;
        EXPECT_EQ(t.BIG5ToGB(c.big5), c.gb) << c.big5;
    }
}

TEST_F(TranslatorTest, CharactersWithoutAMappingStayThemselves) {
    TTranslator t(root_.Root());
    struct Case {
        const char* in;
        const char* toBig5;
        const char* toGB;
    };
    const Case cases[] = {
        {"期间😀한", "期間😀한", "期间😀한"},  // emoji and Hangul exist in neither code page
        {"a?b", "a?b", "a?b"},                  // a real "?" stays a "?"
        {"€5", "€5", "€5"},
        {"\xC3(", "\xC3(", "\xC3("},            // an ill-formed byte is kept, not lost
    };
    // The input comes back unchanged in both directions. Text beyond the code page must not turn
    // into "?", and a "?" already in the input must not be mistaken for such a loss.
    for (const auto& c : cases) {
        EXPECT_EQ(t.GBToBIG5(c.in), c.toBig5) << c.in;
        EXPECT_EQ(t.BIG5ToGB(c.in), c.toGB) << c.in;
    }
}

TEST_F(TranslatorTest, ByteEngines) {
    TTranslator t(root_.Root());
    CodePageText out;
    // Five bytes become six: the single euro byte 80 turns into the pair A3 E1, so the output
    // cannot be sized from the input. The lone lead byte at the end is copied as it is.
    t.GBToBIG5(CodePageText{936, Bytes({0xB9, 0xFA, 'x', 0x80, 0xD6})}, out);
    EXPECT_EQ(out.codePage, 950);
    EXPECT_EQ(out.bytes, Bytes({0xB0, 0xEA, 'x', 0xA3, 0xE1, 0xD6}));
    // The same output object is used again, so the call must replace the earlier text and not
    // append to it.
    t.BIG5ToGB(CodePageText{950, Bytes({0xB0, 0xEA, 0xA3, 0xE1})}, out);
    EXPECT_EQ(out.bytes, Bytes({0xB9, 0xFA, 0x80}));
    EXPECT_EQ(t.LibraryPath(), root_.Path("Deviriredu.so"));
}

TEST(TranslatorLoadTest, FailuresRaiseThePartsTexts) {
    TTranslationTestRoot empty(false);
    // The library is loaded in the constructor, so the failure shows there; reaching ADD_FAILURE
    // means nothing was raised.
    try {
        TTranslator t(empty.Root());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Load Library " + empty.Path("Deviriredu.so") + " Error!");
    }
    // A relative folder is never searched.
    try {
        // The message then names the bare file, without the folder that was passed.
        TTranslator t("relative/folder");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Load Library Deviriredu.so Error!");
    }
    // A library without the entries: any shared object of the system under that name.
    std::string other;
    // The math library loads without trouble but lacks the translation entries, which brings the
    // constructor to its second failure. If several candidates exist, the last one is used.
    for (const char* candidate : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6", "/lib64/libm.so.6"})
        if (std::filesystem::exists(candidate)) other = candidate;
    // Only the rest is skipped; the two load failures above have been checked by now.
    if (other.empty()) GTEST_SKIP() << "no stand-in library without the entries";
    std::filesystem::copy_file(other, empty.Path("Deviriredu.so"));
    try {
        TTranslator t(empty.Root());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Get Library Procedure Address Error!");
    }
}

TEST(TranslatorLoadTest, DefaultFolderIsTheInstallationRoot) {
    // The root has to exist before the translator, whose default constructor finds its folder
    // through the registry setting the root puts in place.
    TTranslationTestRoot root;
    TTranslator t;
    EXPECT_EQ(t.LibraryPath(), root.Path("Deviriredu.so"));
    EXPECT_EQ(t.GBToBIG5("会计"), "會計");
}

// Every valid pair of both code pages: the table written by the tool gives what the library gives.
TEST_F(TableTest, GeneratedTableAgreesWithTheLibrary) {
    // This root overrides the registry setting of the fixture's own root, so the table engine
    // looks for its file here, next to the library it was made from.
    TTranslationTestRoot root;
    root.GenerateLanguageTable();
    TTranslator library(root.Root());
    // GBK allows 190 trail bytes and Big5 157. With the 126 leads from 81 to FE that makes 23940
    // and 19782 pairs.
    auto gbTrail = [](int t) { return t >= 0x40 && t <= 0xFE && t != 0x7F; };
    auto big5Trail = [](int t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); };
    for (int from : {936, 950}) {
        std::string all;
        // Big5 leads below A1 are included although they have no table place, so the fallback is
        // compared with the library as well.
        for (int l = 0x81; l <= 0xFE; ++l)
            for (int t = 0x40; t <= 0xFE; ++t)
                if (from == 936 ? gbTrail(t) : big5Trail(t)) {
                    all += static_cast<char>(l);
                    all += static_cast<char>(t);
                }
        CodePageText byLibrary, byTable;
        if (from == 936) {
            library.GBToBIG5(CodePageText{936, all}, byLibrary);
            GBToBIG5Table(CodePageText{936, all}, byTable);
        } else {
            library.BIG5ToGB(CodePageText{950, all}, byLibrary);
            BIG5ToGBTable(CodePageText{950, all}, byTable);
        }
        EXPECT_EQ(byTable.bytes.size(), byLibrary.bytes.size()) << from;
        int differences = 0;
        // Steps by whole pairs and stops after five differences, so that a broken table does not
        // flood the report.
        for (size_t i = 0; i + 1 < all.size() && differences < 5; i += 2) {
            std::string pair = all.substr(i, 2);
            CodePageText a, b;
            if (from == 936) {
                // Each pair is converted again by itself, because a difference in length would
                // shift everything after it in the whole texts.
                library.GBToBIG5(CodePageText{936, pair}, a);
                GBToBIG5Table(CodePageText{936, pair}, b);
            } else {
                library.BIG5ToGB(CodePageText{950, pair}, a);
                BIG5ToGBTable(CodePageText{950, pair}, b);
            }
            if (a.bytes != b.bytes) {
                ++differences;
                ADD_FAILURE() << from << ": pair " << IntToHex(static_cast<unsigned char>(pair[0]) << 8 | static_cast<unsigned char>(pair[1]), 4)
                              << " library " << a.bytes.size() << " table " << b.bytes.size();
            }
            if (byTable.bytes == byLibrary.bytes) break;  // whole texts agree: no need to look pair by pair
        }
        // Comparing the booleans keeps a failure from printing both texts, which run to tens of
        // thousands of bytes.
        EXPECT_EQ(byTable.bytes == byLibrary.bytes, true) << from;
    }
    // The generated file must fill every place, 14758 for Big5 and 22729 for GB; a shorter one
    // could still agree through the system fallback.
    EXPECT_EQ(LanguageBig5Count(), LanguageBig5EntryCount);
    EXPECT_EQ(LanguageGBCount(), LanguageGBEntryCount);
    EXPECT_TRUE(Messages().empty());
    // The UTF-8 facades agree on a sentence too.
    EXPECT_EQ(GBToBIG5Table("会计期间设置作业"), "會計期間設置作業");
    EXPECT_EQ(BIG5ToGBTable("會計期間設置作業"), "会计期间设置作业");
}

}  // namespace
