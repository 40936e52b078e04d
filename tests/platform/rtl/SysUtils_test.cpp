// String, number and path routines: the class library's rules, with the empty-pattern cases that
// must neither match nor loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

TEST(StrToIntTest, AcceptedTexts) {
    struct Case {
        const char* text;
        int expected;
    };
    // Leading blanks, a sign, and "$" or "0x" for hexadecimal are accepted, with the sign before
    // the prefix: "-$10" is -16. Hex digits fill the 32 bits, so "$FFFFFFFF" is -1. A leading zero
    // does not mean octal. The lowest value is written as -2147483647 - 1 because 2147483648 alone
    // does not fit an int.
    const Case cases[] = {
        {"0", 0},       {"42", 42},          {"-42", -42},          {"+7", 7},
        {"  12", 12},   {"$FF", 255},        {"0x1f", 31},          {"-$10", -16},
        {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"007", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.expected) << c.text;
}

TEST(StrToIntTest, RejectedTextsRaiseWithTheText) {
    // The near misses mark the limits: a trailing blank is refused although leading ones pass, a
    // tab is not a blank, a prefix or sign needs digits after it, and "$100000000" needs 33 bits.
    const char* cases[] = {"", " ", "12 ", "1 2", "abc", "1.5", "2147483648", "-2147483649", "$", "0x",
                           "--1", "+", "$100000000", "\t3"};
    for (const char* text : cases) {
        try {
            StrToInt(text);
            // Reached only when nothing was thrown; without it an accepted text would pass
            // unnoticed.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            // The message quotes the text as given, blanks included: "12 " yields "'12 ' is not a
            // valid integer value".
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid integer value");
        }
        // None of the texts could be read as -99, so getting it back proves that the default was
        // used.
        EXPECT_EQ(StrToIntDef(text, -99), -99) << text;
    }
}

TEST(StrToIntTest, Int64Range) {
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    // One above the largest 64-bit value falls back to the default instead of wrapping. The hex
    // form below does use all 64 bits, so sixteen F digits are -1.
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_THROW(StrToInt64("x"), EConvertError);
}

TEST(StrToFloatTest, AcceptedAndRejected) {
    struct Case {
        const char* text;
        bool ok;
        double expected;
    };
    // Unlike the integer routines, blanks at both ends are accepted. A digit is needed on one side
    // of the point at least, the separator is a point and never a comma, and both an overflowing
    // "1e999" and the word "nan" are refused.
    const Case cases[] = {
        {"1.5", true, 1.5},     {" -2.25 ", true, -2.25}, {"+3", true, 3},     {".5", true, 0.5},
        {"-.5", true, -0.5},    {"5.", true, 5},          {"1e3", true, 1000}, {"1.5E-2", true, 0.015},
        {"", false, 0},         {"abc", false, 0},        {"1,5", false, 0},   {"1.2.3", false, 0},
        {"e5", false, 0},       {"1e", false, 0},         {".", false, 0},     {"1e999", false, 0},
        {"nan", false, 0},      {"1 000", false, 0},
    };
    for (const auto& c : cases) {
        // No accepted row expects -1, so a call that returns true without storing a value is
        // caught.
        double v = -1;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(StrToFloatDef(c.text, 9), 9) << c.text;
        }
    }
    try {
        StrToFloat("1,5");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'1,5' is not a valid floating point value");
    }
}

TEST(FloatToStrTest, GeneralFormatWithFifteenDigits) {
    struct Case {
        double value;
        const char* expected;
    };
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as about
    // 0.30000000000000004 and prints as 0.3, and 1234567890.123456789 keeps ten digits before the
    // point and five after. A number with more than fifteen integer digits switches to the
    // exponent form, so 1e15 is "1E15" while 999999999999999 stays plain. Negative zero loses its
    // sign.
    const Case cases[] = {
        {0, "0"},        {0.1, "0.1"},        {-2.5, "-2.5"},        {1e20, "1E20"},
        {1e-5, "1E-5"},  {1.5e-7, "1.5E-7"},  {100, "100"},          {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},        {1234567890.123456789, "1234567890.12346"},
        {1e15, "1E15"},  {999999999999999.0, "999999999999999"},    {-0.0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;
}

TEST(IntToTextTest, IntToStrAndHex) {
    EXPECT_EQ(IntToStr(-12), "-12");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    // The second argument is a minimum width, not a limit: 255 is padded to "00FF", while -1 shows
    // all sixteen digits of its 64-bit pattern although 2 were asked for. Zero with width 0 still
    // gives one digit.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(0, 0), "0");
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
}

TEST(TextTest, TrimCaseAndCompare) {
    // Trimming removes control characters such as \x01 along with blanks, but only at the ends.
    EXPECT_EQ(Trim(" \t\r\nab c\x01 "), "ab c");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \n"), "  a");
    EXPECT_EQ(Trim("期间 "), "期间");
    EXPECT_EQ(UpperCase("abc期z"), "ABC期Z");
    EXPECT_EQ(LowerCase("ÄBC"), "Äbc");  // ASCII folding only
    EXPECT_TRUE(SameText("Peri07", "PERI07"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    // Ignoring case, c sorts before D. A plain byte comparison would give the opposite sign, since
    // 'a' (97) is above 'A' (65).
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    EXPECT_GT(CompareStr("a", "B"), 0);  // ordinal: 'a' after 'B'
    EXPECT_LT(CompareStr("ab", "abc"), 0);
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
}

TEST(PosCopyTest, PositionsAreOneBasedAndEmptyIsNeverFound) {
    struct Case {
        const char* sub;
        const char* s;
        int offset;
        int expected;
    };
    // Searching "aba" for "a" from offset 2 finds the third character and returns 3, counted from
    // the start of the text and not from the offset. Offsets of 0 or past the end give 0 and are
    // not clamped.
    const Case cases[] = {
        {"b", "abc", 1, 2}, {"abc", "abc", 1, 1}, {"x", "abc", 1, 0}, {"", "abc", 1, 0}, {"", "", 1, 0},
        {"a", "", 1, 0},    {"a", "aba", 2, 3},   {"a", "aba", 4, 0}, {"a", "aba", 0, 0}, {"abcd", "abc", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PosEx(c.sub, c.s, c.offset), c.expected) << c.sub << " in " << c.s << " from " << c.offset;
        // Pos takes no offset, so it can be compared only in the rows that start at 1.
        if (c.offset == 1) {
            EXPECT_EQ(Pos(c.sub, c.s), c.expected);
        }
    }
}

TEST(PosCopyTest, CopyDeleteInsertClamp) {
    struct Case {
        int index, count;
        const char* expected;
    };
    // An index below 1 counts as 1 and leaves the count alone: (-5, 1) gives "a", not an empty
    // text. A count past the end stops at the end.
    const Case copies[] = {{1, 2, "ab"}, {2, 100, "bcde"}, {0, 2, "ab"}, {-5, 1, "a"}, {6, 1, ""},
                           {3, 0, ""},   {3, -1, ""},      {5, 1, "e"}};
    for (const auto& c : copies) EXPECT_EQ(Copy("abcde", c.index, c.count), c.expected) << c.index << "," << c.count;
    EXPECT_EQ(Copy("abcde", 3), "cde");

    // Delete does not clamp its index as Copy does: 0 and 6 leave "abcde" untouched. Only the
    // count is cut, so (4, 10) removes "de".
    const Case deletes[] = {{2, 2, "ade"}, {4, 10, "abc"}, {0, 2, "abcde"}, {6, 1, "abcde"}, {1, 0, "abcde"}};
    for (const auto& c : deletes) {
        std::string s = "abcde";
        Delete(s, c.index, c.count);
        EXPECT_EQ(s, c.expected) << c.index << "," << c.count;
    }
    // Insert clamps at both ends: -1 puts the text in front and 99 appends it. The count field is
    // not used in these rows.
    const Case inserts[] = {{1, 0, "XYabc"}, {3, 0, "abXYc"}, {99, 0, "abcXY"}, {-1, 0, "XYabc"}};
    for (const auto& c : inserts) {
        std::string s = "abc";
        Insert("XY", s, c.index);
        EXPECT_EQ(s, c.expected) << c.index;
    }
}

TEST(StringReplaceTest, FlagsAndEmptyPattern) {
    struct Case {
        const char* s;
        const char* oldP;
        const char* newP;
        unsigned flags;
        const char* expected;
    };
    // Without rfReplaceAll only the first match changes. The search goes on behind each
    // replacement, so "aaa" with "aa" to "b" gives "ba", and "a" to "aa" gives six letters instead
    // of growing for ever.
    const Case cases[] = {
        {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
        {"a-b-c", "-", "+", 0, "a+b-c"},
        {"aXbxc", "x", "_", rfReplaceAll | rfIgnoreCase, "a_b_c"},
        {"aXbxc", "x", "_", rfReplaceAll, "aXb_c"},
        {"abc", "", "zz", rfReplaceAll, "abc"},  // an empty pattern replaces nothing (and must not loop)
        {"", "", "zz", rfReplaceAll, ""},
        {"aaa", "aa", "b", rfReplaceAll, "ba"},
        {"aaa", "a", "aa", rfReplaceAll, "aaaaaa"},
        {"期间期间", "间", "", rfReplaceAll, "期期"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringReplace(c.s, c.oldP, c.newP, c.flags), c.expected) << c.s << " / " << c.oldP;
}

TEST(PathTest, BothSeparators) {
    // Backslashes are separators on this platform too, and results come back with "/" only, even
    // where nothing else changes.
    EXPECT_EQ(NormalizePath("a\\b/c"), "a/b/c");
    EXPECT_EQ(ExtractFilePath("C:\\Qw\\Log\\x.log"), "C:/Qw/Log/");
    EXPECT_EQ(ExtractFilePath("x.log"), "");
    EXPECT_EQ(ExtractFileName("a\\b/c.txt"), "c.txt");
    // A dot in a folder name is no extension; of several dots in the file name only the last
    // counts.
    EXPECT_EQ(ExtractFileExt("a/b.c/d"), "");
    EXPECT_EQ(ExtractFileExt("a\\b.tar.gz"), ".gz");
    EXPECT_EQ(ChangeFileExt("a\\b.txt", ".ini"), "a/b.ini");
    EXPECT_EQ(ChangeFileExt("a/b", ".ini"), "a/b.ini");
    EXPECT_EQ(IncludeTrailingPathDelimiter("a\\b"), "a/b/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("a/b/"), "a/b/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("a\\b\\"), "a/b");
    // The root keeps its slash, since removing it would leave an empty path.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(PathTest, SanitizeFileNameComponent) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The result is always a single, non-empty path component. Each ".." and each separator
    // becomes one "_": "../../etc/passwd" turns into four of them, then "etc_passwd". A single dot
    // between letters stays, but a name that is only "." or empty becomes "_".
    const Case cases[] = {{"PERI07", "PERI07"}, {"../../etc/passwd", "____etc_passwd"}, {"a\\b", "a_b"},
                          {"..", "_"},          {".", "_"},                          {"", "_"},
                          {"a..b", "a_b"},      {"a.b", "a.b"},                      {"x\ny", "x_y"},
                          {"期间", "期间"}};
    for (const auto& c : cases) EXPECT_EQ(SanitizeFileNameComponent(c.in), c.out) << c.in;
    // The explicit length of 3 carries the zero byte; as a C string the text would stop after "a".
    EXPECT_EQ(SanitizeFileNameComponent(std::string("a\0b", 3)), "a_b");
}

// Gives each test a path that does not exist yet. SetUp only clears it, so a test has to create
// the folder itself, which lets the first one check how ForceDirectories makes every level.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart. Remains of an earlier
        // run with the same id are removed, as their modes would spoil the permission checks.
        root_ = std::filesystem::temp_directory_path() / ("rtl_test_" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    static unsigned Mode(const std::filesystem::path& p) {
        // The structure starts zeroed, so a path that stat cannot read does not compare against
        // random bits. Only the nine permission bits are returned.
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
    std::filesystem::path root_;
};

TEST_F(FolderTest, ForceDirectoriesCreatesUserOnlyFolders) {
    // Mixed separators on purpose. Root, a, b and c are all missing here, and the folders made on
    // the way must be as private as the last one.
    std::string deep = root_.string() + "\\a\\b/c";
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(root_.string() + "/a/b/c"));
    EXPECT_EQ(Mode(root_ / "a"), 0700u);
    EXPECT_EQ(Mode(root_ / "a/b/c"), 0700u);
    EXPECT_TRUE(ForceDirectories(deep));  // existing: still true
    EXPECT_FALSE(ForceDirectories(""));
    // FileExists answers for files only, so a folder gives false.
    EXPECT_FALSE(FileExists(root_.string() + "/a"));
}

TEST_F(FolderTest, ForceDirectoriesFailsThroughAFile) {
    ASSERT_TRUE(ForceDirectories(root_.string()));
    std::string file = root_.string() + "/f";
    FILE* f = fopen(file.c_str(), "w");
    // Fatal, because fclose must not be called with a null pointer.
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(ForceDirectories(file + "/sub"));
}

TEST_F(FolderTest, UserStateFolderUnderXdgStateHome) {
    const char* old = getenv("XDG_STATE_HOME");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("XDG_STATE_HOME", root_.c_str(), 1);
    std::string folder = UserStateFolder();
    EXPECT_EQ(folder, root_.string() + "/velmora/");
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_EQ(Mode(root_ / "velmora"), 0700u);
    // An unset variable is put back as unset, not as empty, so that later code in the process sees
    // the same environment as before.
    if (old) setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
}

// Links planted in the client's folders are never written through, and folders others may write are refused.
TEST_F(FolderTest, PrivateFilesAreNeverWrittenThroughALinkOrIntoAnOpenFolder) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(ForceDirectories((root_ / "own").string()));
    ASSERT_TRUE(ForceDirectories((root_ / "open").string()));
    // Replaces the folder's mode with 0770; group write access is enough for it to count as open.
    fs::permissions(root_ / "open", fs::perms::owner_all | fs::perms::group_all);
    const fs::path victim = root_ / "victim";
    // The temporary stream closes at the end of the statement, so "keep" is on disk before any
    // write is tried.
    std::ofstream(victim) << "keep";
    fs::create_symlink(root_ / "own", root_ / "linked");
    const std::string own = (root_ / "own").string() + "/";
    WritePrivateFile(own, "a.txt", "first");
    WritePrivateFile(own, "a.txt", "second");  // a plain file of this user is replaced
    std::ifstream in(root_ / "own/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
    EXPECT_EQ(Mode(root_ / "own/a.txt"), 0600u);
    // The write must leave no ".part" name behind; the b.txt row below shows that this name is
    // checked for links as well.
    EXPECT_FALSE(fs::exists(root_ / "own/a.txt.part"));

    // Root owns "/"; a root run hands a folder of its own to another account instead.
    const std::string foreign = ::getuid() == 0 ? (root_ / "foreign").string() : "/";
    if (::getuid() == 0) {
        ASSERT_TRUE(ForceDirectories(foreign));
        // Changing an owner needs root, hence the user test above. If it failed, the "another
        // account" row would find a folder of the current user, so the check is fatal.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    // Both links lead to the victim file: one sits at the intermediate name, one at the final
    // name. A write that followed either would replace "keep".
    fs::create_symlink(victim, root_ / "own/b.txt.part");
    fs::create_symlink(victim, root_ / "own/c.txt");
    struct Case { std::string folder, name, why; };
    // Each row breaks one rule, and its last field must occur in the message, so a refusal for the
    // wrong reason fails too. The "../f.txt" row would otherwise land one level above its folder.
    const Case cases[] = {
        {own, "b.txt", "is a link"},
        {own, "c.txt", "is a link"},
        {(root_ / "linked").string() + "/", "d.txt", "is a link"},
        {(root_ / "open").string(), "e.txt", "writable by others"},
        {own, "../f.txt", "no file name"},
        {foreign, "g.txt", "another account"},
    };
    for (const Case& c : cases) {
        try {
            WritePrivateFile(c.folder, c.name, "written");
            ADD_FAILURE() << c.folder << c.name << " was written";
        } catch (const EInOutError& e) {
            EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
        }
    }
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    // This path goes through the link, so it also shows that d.txt did not appear in the "own"
    // folder behind it.
    EXPECT_FALSE(fs::exists(root_ / "linked/d.txt"));
    EXPECT_FALSE(fs::exists(root_ / "open/e.txt"));

    // A private folder inside an open one. With one argument only the folder itself is judged and
    // the answer is empty, meaning no fault; with root_ as second argument the folders on the way
    // are judged too, and "open" is reported.
    ASSERT_TRUE(ForceDirectories((root_ / "open/in").string()));
    EXPECT_EQ(PrivateFolderFault((root_ / "own").string()), "");
    EXPECT_EQ(PrivateFolderFault((root_ / "open/in").string()), "");
    EXPECT_NE(PrivateFolderFault((root_ / "open/in").string(), root_.string()).find("open is writable"), std::string::npos);
    EXPECT_NE(PrivateFolderFault((root_ / "linked").string()).find("is a link"), std::string::npos);
    // A folder that does not exist is reported as text like any other fault, not thrown.
    EXPECT_NE(PrivateFolderFault((root_ / "missing").string()).find("cannot be read"), std::string::npos);
    EXPECT_NE(PrivateFolderFault(foreign).find("another account"), std::string::npos);
}

TEST(ApplicationFolderTest, EndsWithSeparator) {
    std::string f = ApplicationFolder();
    // Fatal, since back() on an empty string is undefined.
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), '/');
    EXPECT_TRUE(DirectoryExists(f));
}

}  // namespace
