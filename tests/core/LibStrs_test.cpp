// Tests of the module's free routines and the alert log, as tables of cases per routine.
// The alert log is written under a temporary installation root given through the registry stand-in.
#include "core/LibStrs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <regex>
#include <sstream>

#include "platform/classes/Registry.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"

namespace fs = std::filesystem;

namespace {

// Gives a whole-day value with no time fraction, so a time can be added to it: D(2024, 3, 1) +
// 0.75 is 18:00 on the same day. Whole days are exact in a double, which is why the date tests can
// compare them with EXPECT_EQ.
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Opens in binary mode so that the \r\n line ends of the log reach the caller unchanged. A file
// that cannot be opened gives an empty string, the same as an empty file, so callers check the
// write's own answer first.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- texts and tokens -----------------------------------------------------------------------------

TEST(LibStrsText, PadLeftAndRight) {
    // args holds the total width and, optionally, the fill as a character code: {3, 48} pads "7"
    // with two characters of code 48, "0", to give "007". Without a second number the fill is a
    // blank, and without any number the text stays as it is. A text already at or over the width
    // is not cut.
    struct Case { std::string s; std::vector<int> args; std::string left, right; };
    const Case cases[] = {
        {"7", {3, 48}, "007", "700"},
        {"1234", {3}, "1234", "1234"},
        {"ab", {4}, "  ab", "ab  "},
        {"", {2, 'x'}, "xx", "xx"},
        {"中", {4}, "  中", "中  "},  // two bytes in code page 936
        {"a", {}, "a", "a"},
        {"abc", {3, '0'}, "abc", "abc"},
    };
    // Both routines get the same arguments, so a row shows that they differ just in the side the
    // fill goes to. For "中" at width 4 the fill is 4 - 2 = 2 blanks; counting characters instead
    // of bytes would add three.
    for (const Case& c : cases) {
        EXPECT_EQ(PadLeft(c.s, c.args), c.left) << c.s;
        EXPECT_EQ(PadRight(c.s, c.args), c.right) << c.s;
    }
}

TEST(LibStrsText, GetToken) {
    // Tokens count from 1, and an index below 1 or past the last token answers an empty text. So
    // does an empty token between or after delimiters, which means the result alone cannot tell
    // "a;" at 2 (an empty token) from "a;b" at 3 (no token). The delimiter is matched as one whole
    // string, and an empty one leaves the text as a single token.
    struct Case { std::string s, delimiter; int index; std::string expected; };
    const Case cases[] = {
        {"a;b", ";", 1, "a"},        {"a;b", ";", 2, "b"},       {"a;b", ";", 3, ""},
        {"a||b||c", "||", 3, "c"},   {"a||b||c", "||", 4, ""},   {"a||b||c", "||", 2, "b"},
        {"a;", ";", 2, ""},          {"a;;c", ";", 2, ""},       {"a;;c", ";", 3, "c"},
        {"a;b", ";", 0, ""},         {"a;b", ";", -1, ""},       {"", ";", 1, ""},
        {"abc", "", 1, "abc"},       {"abc", "", 2, ""},         {"xFROMy", "FROM", 2, "y"},
        {"k=v", "=", 2, "v"},        {"a\tb", "\t", 2, "b"},     {"a\x03" "b", "\x03", 2, "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetToken(c.s, c.delimiter, c.index), c.expected) << c.s << " " << c.index;
}

TEST(LibStrsText, GetTokenCount) {
    // The count is the number of delimiter hits plus one, except that an empty text has none. Hits
    // are looked for at every position: "|||" holds "||" at positions 0 and 1, hence 2 + 1 = 3. A
    // trailing delimiter adds an empty last token, so "a,b," counts 3.
    struct Case { std::string s, delimiter; int expected; };
    const Case cases[] = {
        {"", ",", 0},     {"a", ",", 1},      {"a,b,", ",", 3},  {"a,b", ",", 2},
        {"|||", "||", 3},  // overlapping hits count twice
        {"a#b#c", "#", 3}, {"abc", "", 1},   {"a#xb#x", "#x", 3}, {"##", "#", 3},
        {"x#x#", "x#", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTokenCount(c.s, c.delimiter), c.expected) << c.s << " by " << c.delimiter;
}

TEST(LibStrsText, SplitHead) {
    // The cut is at the first delimiter, so "a=b=c" leaves "b=c" for the next call. If the
    // delimiter is absent or empty, the whole text becomes the head and the rest is empty, which
    // lets a caller loop until nothing is left.
    struct Case { std::string s, delimiter, head, rest; };
    const Case cases[] = {
        {"a=b=c", "=", "a", "b=c"}, {"abc", "=", "abc", ""}, {"abc", "", "abc", ""},
        {"=x", "=", "", "x"},       {"a||b", "||", "a", "b"}, {"", ";", "", ""},
    };
    for (const Case& c : cases) {
        // SplitHead changes its first argument, so it works on a copy of the row's text. The head
        // starts as "old" so that a call which forgets to set it is noticed in the rows that
        // expect an empty head.
        std::string s = c.s, head = "old";
        SplitHead(s, c.delimiter, head);
        EXPECT_EQ(head, c.head) << c.s;
        EXPECT_EQ(s, c.rest) << c.s;
    }
}

TEST(LibStrsText, StrReplaceAll) {
    // Replacement repeats until no old text is left: "xaaay" with "aa" to "a" becomes "xaay" and
    // then "xay", and "aabb" without "ab" becomes "ab" and then nothing. A new text that contains
    // the old one would make that endless, so it gets a single pass. trim works on the result even
    // if nothing was replaced, as " x " to "x" shows.
    struct Case { std::string s, oldText, newText; bool trim; std::string expected; };
    const Case cases[] = {
        {"aabb", "ab", "", false, ""},  // occurrences formed by a replacement go too
        {"a-b-c", "-", "+", false, "a+b+c"},
        {"Ab", "ab", "AB", false, "Ab"},  // equal ignoring case: nothing replaced
        {" x ", "y", "z", true, "x"},
        {" x ", "y", "z", false, " x "},
        {"abc", "", "z", false, "abc"},  // an empty old text is never found
        {"aXa", "a", "aa", false, "aaXaa"},  // new text holding the old one: one pass, and it ends
        {"k=v=w", "=", "$EQUAL$", false, "k$EQUAL$v$EQUAL$w"},
        {"xaaay", "aa", "a", false, "xay"},
    };
    for (const Case& c : cases) EXPECT_EQ(StrReplaceAll(c.s, c.oldText, c.newText, c.trim), c.expected) << c.s;
}

TEST(LibStrsText, FormatIntZero) {
    // The width counts digits and not the sign, so -7 at width 3 takes four characters. A width
    // that is too small, zero or negative cuts nothing. INT64_MIN is here because its magnitude
    // does not fit in int64_t, so simply negating the value before formatting would overflow.
    struct Case { int width; int64_t value; std::string expected; };
    const Case cases[] = {
        {3, 7, "007"}, {3, -7, "-007"}, {0, 5, "5"}, {2, 123, "123"}, {4, 0, "0000"},
        {1, INT64_MIN, "-9223372036854775808"}, {-3, 42, "42"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatIntZero(c.width, c.value), c.expected) << c.value;
}

// ---- dates ----------------------------------------------------------------------------------------

TEST(LibStrsDates, DateToStrByKind) {
    // Kinds 1, 2 and 3 put the year, the month and the day first. Kinds 4 and 5 count years from
    // 1911, so 2024 becomes 113; they differ for years below 100, where 2010 is "99" under kind 4
    // and "099" under kind 5. Date 0 and unknown kinds give an empty text. Just the first
    // character of the separator is used, so "-." writes "-".
    struct Case { int kind; std::string sep; TDateTime value; std::string expected; };
    const Case cases[] = {
        {1, "/", D(2024, 3, 1), "2024/03/01"}, {2, "/", D(2024, 3, 1), "03/01/2024"},
        {3, "/", D(2024, 3, 1), "01/03/2024"}, {4, "/", D(2024, 3, 1), "113/03/01"},
        {5, "/", D(2024, 3, 1), "113/03/01"},  {4, "/", D(2010, 3, 1), "99/03/01"},
        {5, "/", D(2010, 3, 1), "099/03/01"},  {1, "", D(2024, 3, 1), "20240301"},
        {1, "/", 0, ""},                       {6, "/", D(2024, 3, 1), ""},
        {0, "/", D(2024, 3, 1), ""},           {1, "-.", D(2024, 3, 1), "2024-03-01"},
        {1, "/", D(2024, 3, 1) + 0.75, "2024/03/01"},
        {1, "年", D(2024, 3, 1), "2024年03年01"},  // the separator is one whole character
    };
    for (const Case& c : cases) EXPECT_EQ(DateToStrByKind(c.kind, c.sep, c.value), c.expected) << c.kind;
}

TEST(LibStrsDates, DateTimeToStrByKind) {
    // The minute, second and millisecond are small on purpose: 5, 9 and 7 must come out as 05, 09
    // and 007, so a lost leading zero shows.
    TDateTime t = D(2024, 3, 1) + EncodeTime(13, 5, 9, 7);
    // The date part follows the same kinds as DateToStrByKind, and the time follows after one
    // blank, with a colon before the milliseconds too. Value 0 gives an empty text, not a midnight
    // time, and an unknown kind gives an empty text as well.
    struct Case { int kind; TDateTime value; std::string expected; };
    const Case cases[] = {
        {1, t, "2024/03/01 13:05:09:007"}, {2, t, "03/01/2024 13:05:09:007"}, {3, t, "01/03/2024 13:05:09:007"},
        {4, t, "113/03/01 13:05:09:007"},  {5, t, "113/03/01 13:05:09:007"},  {1, 0, ""},
        {9, t, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DateTimeToStrByKind(c.kind, "/", c.value), c.expected) << c.kind;
}

TEST(LibStrsDates, StrToDateByKind) {
    // 0 is the answer for every text that is refused: a blank text, a wrong number of parts,
    // letters, month 13, year 0, an empty delimiter or an unknown kind. Only the day may run over:
    // "113/2/30" is February 2024 with 29 days, so day 30 becomes 1 March. Blanks around the parts
    // are ignored.
    struct Case { std::string text; int kind; std::string delimiter; TDateTime expected; };
    const Case cases[] = {
        {"113/2/30", 5, "/", D(2024, 3, 1)},  // the day rolls over the month's end
        {"0/1/1", 1, "/", 0},
        {"2024/3/1", 6, "/", 0},
        {"2024/02/31", 1, "/", D(2024, 3, 2)},
        {"3/1/2024", 2, "/", D(2024, 3, 1)},
        {"1/3/2024", 3, "/", D(2024, 3, 1)},
        {"113/3/1", 4, "/", D(2024, 3, 1)},
        {"  ", 1, "/", 0},
        {"2024/13/1", 1, "/", 0},
        {"a/b/c", 1, "/", 0},
        {" 2024 / 3 / 1 ", 1, "/", D(2024, 3, 1)},
        {"2024-3-1", 1, "", 0},
        {"2024/3", 1, "/", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StrToDateByKind(c.text, c.kind, c.delimiter), c.expected) << c.text;
}

TEST(LibStrsDates, DateStrToYMD) {
    // The answer is text, and a refusal is "0" instead of an empty string. With an empty delimiter
    // the trimmed text is taken as it stands. An unknown kind is read year first, where
    // StrToDateByKind refuses it. Kinds 4 and 5 add 1911 to the year, but a two-digit year under
    // kind 1 gets no century: 24 becomes "0024".
    struct Case { std::string text; int kind; std::string delimiter; std::string expected; };
    const Case cases[] = {
        {"3/1/2024", 2, "/", "20240301"},  {"20240230", 1, "", "20240230"},  // not checked here
        {"abc", 1, "/", "0"},              {"", 1, "/", "0"},
        {"113/3/1", 4, "/", "20240301"},   {"113/3/1", 5, "/", "20240301"},
        {"1/3/2024", 3, "/", "20240301"},  {"2024/3/1", 9, "/", "20240301"},
        {"2024/0/1", 1, "/", "0"},         {" 20240301 ", 1, "", "20240301"},
        {"24/3/1", 1, "/", "00240301"},
    };
    for (const Case& c : cases) EXPECT_EQ(DateStrToYMD(c.text, c.kind, c.delimiter), c.expected) << c.text;
}

TEST(LibStrsDates, YMDToDateAndIsValidYMD) {
    // The two routines answer different questions, so neither can replace the other. An empty text
    // is valid although its date is 0, and 17521231 has a proper date but is not valid. Code that
    // needs a real date has to check for the empty text as well.
    struct Case { std::string ymd; TDateTime date; bool valid; };
    const Case cases[] = {
        {"", 0, true},
        {"20240229", D(2024, 2, 29), true},
        {"20230229", 0, false},
        {"17521231", D(1752, 12, 31), false},  // before the storage range
        {"17530101", D(1753, 1, 1), true},
        {"99991231", D(9999, 12, 31), true},
        {"2024022", 0, false},
        {"202402290", 0, false},
        {"00000101", 0, false},
        {"20240100", 0, false},
        {"2024 101", D(2024, 1, 1), false},  // reads as a date, but is not eight digits
        {"2024-1-1", 0, false},
        {"abcdefgh", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(YMDToDate(c.ymd), c.date) << c.ymd;
        EXPECT_EQ(IsValidYMD(c.ymd), c.valid) << c.ymd;
    }
    // Both texts are eight characters long, but hold something other than digits. $7E8 is 2024 in
    // hexadecimal, so a number parser that takes a sign or a "$" prefix could read them as dates;
    // the check has to look at the characters themselves.
    EXPECT_FALSE(IsValidYMD("+2024101"));
    EXPECT_FALSE(IsValidYMD("$7E80101"));
}

TEST(LibStrsDates, DateAddYMD) {
    // Months keep the day where they can and otherwise fall back to the month's last day: 20240131
    // plus one month is 20240229. The part's letter ignores case. The value may be a text of
    // either string type or a date, while a plain number, Null, date 0 or a short text gives an
    // empty answer. So does a result outside the years 1 to 9999, such as one month after
    // 99991201.
    struct Case { OleVariant value; std::string part; int count; std::string expected; };
    const Case cases[] = {
        {"20240131", "M", 1, "20240229"},  {"20230131", "M", 1, "20230228"},
        {"20241215", "M", 1, "20250115"},  {"20240115", "M", -1, "20231215"},
        {"20240229", "Y", 1, "20240229"},  {"20240229", "Y", 4, "20280229"},
        {"20240301", "D", -1, "20240229"}, {"20241231", "D", 1, "20250101"},
        {"20240101", "D", 27, "20240128"}, {"20240131", "m", 1, "20240229"},
        {"20240101", "W", 1, ""},          {"20240101", "", 1, ""},
        {"", "D", 1, ""},                  {"2024", "D", 1, ""},
        {OleVariant(5), "D", 1, ""},       {OleVariant::Null(), "D", 1, ""},
        {OleVariant::FromDate(D(2024, 1, 31)), "M", 1, "20240229"},
        {OleVariant::FromDate(0), "D", 1, ""},
        {OleVariant::AnsiText("20240110"), "D", 5, "20240115"},
        {"99991201", "M", 1, ""},          {"00010115", "M", -1, ""},
        {"20241130", "M", -12, "20231130"}, {"20240331", "M", -1, "20240229"},
        {"20240101", "Y", 8000, ""},       {"99991231", "D", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateAddYMD(c.value, c.part, c.count), c.expected) << VarToStr(c.value) << " " << c.part << c.count;
}

TEST(LibStrsDates, YMDHMSToDateTime) {
    // The text is eight digits of date, two each of hour, minute and second, and three of
    // milliseconds. Eight zeros as the date mean a time alone, so that row gives just the day
    // fraction. A bad month or hour turns the whole value into 0, not just its own part, and a
    // text that ends after the date means midnight.
    struct Case { std::string text; TDateTime expected; };
    const Case cases[] = {
        {"20240301130509007", D(2024, 3, 1) + EncodeTime(13, 5, 9, 7)},
        {"00000000130509007", EncodeTime(13, 5, 9, 7)},
        {"20241301000000000", 0},
        {"20240301250000000", 0},
        {"20240301", D(2024, 3, 1)},
        {"", 0},
    };
    // The expected values are sums of a day number and a fraction, so the comparison allows for
    // the last bits of a double.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(YMDHMSToDateTime(c.text), c.expected) << c.text;
}

// Before 1899-12-30 the day count is negative while the fraction still counts forward as the time of
// day: 1899-12-29 12:00 is -(1 + 0.5), not -1 + 0.5 (which is 1899-12-30 12:00).
TEST(LibStrsDates, YMDHMSToDateTimeAroundTheEpoch) {
    // On negative days the time is subtracted from the day number: 28 December 1899 is -2, and
    // 18:00 makes it -2.75. The year 1 row adds a single millisecond, about 1.2e-8 of a day, to a
    // day number near -693593. Doubles are about 1.2e-10 apart there, so losing the millisecond
    // still fails the comparison.
    struct Case { std::string text; TDateTime expected; };
    const Case cases[] = {
        {"18991229120000000", -1.5},
        {"18991229000000000", -1.0},
        {"18991229060000000", -1.25},
        {"18991228180000000", -2.75},
        {"18991230000000000", 0.0},
        {"18991230060000000", 0.25},
        {"18991231120000000", 1.5},
        {"19000101180000000", 2.75},
        {"18000101063000000", D(1800, 1, 1) - EncodeTime(6, 30, 0, 0)},
        {"17530101235959999", D(1753, 1, 1) - EncodeTime(23, 59, 59, 999)},
        {"00010101000000001", D(1, 1, 1) - EncodeTime(0, 0, 0, 1)},
        {"20240301130509007", D(2024, 3, 1) + EncodeTime(13, 5, 9, 7)},
    };
    for (const Case& c : cases) {
        TDateTime value = YMDHMSToDateTime(c.text);
        EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
        // Decoding gives back the date and the time of the text.
        int y, m, d, h, n, s, ms;
        // Both decoders get the same signed value. For -1.25 the date must come from the whole
        // part, -1, and the time from the size of the fraction, 0.25, which is 06:00. Rounding
        // down to -2 would give the day before.
        DecodeDate(value, y, m, d);
        DecodeTime(value, h, n, s, ms);
        // The widths 4, 2, 2, 2, 2, 2 and 3 add up to the 17 digits of the input, so the rebuilt
        // text can be compared with it directly and the message shows which part went wrong.
        std::string back = FormatIntZero(4, y) + FormatIntZero(2, m) + FormatIntZero(2, d) + FormatIntZero(2, h) +
                           FormatIntZero(2, n) + FormatIntZero(2, s) + FormatIntZero(3, ms);
        EXPECT_EQ(back, c.text);
    }
}

TEST(LibStrsDates, SecondsToTimeStr) {
    // Hours have at least four digits and grow when needed, and a minus stands before the whole
    // text: -61 is one minute and one second with the sign in front. INT64_MIN has a magnitude
    // that int64_t cannot hold. It splits into 2562047788015215 hours and 1808 seconds, which is
    // 30:08.
    struct Case { int64_t seconds; std::string expected; };
    const Case cases[] = {
        {0, "0000:00:00"}, {3661, "0001:01:01"}, {-61, "-0000:01:01"}, {360000, "0100:00:00"},
        {36000000, "10000:00:00"}, {59, "0000:00:59"},
        {INT64_MIN, "-2562047788015215:30:08"},
    };
    for (const Case& c : cases) EXPECT_EQ(SecondsToTimeStr(c.seconds), c.expected) << c.seconds;
}

TEST(LibStrsDates, TimeStrAdd) {
    // The result is t1 plus sign times t2, given both as seconds and as text: 3600 - 1800 = 1800
    // and "0000:30:00". Refused input gives 0 seconds with "000:00:00". Those three hour digits
    // are what sets it apart from a computed time, which has at least four. "::123456" has the
    // right length and number of colons, so just the check of its fields can refuse it.
    struct Case { std::string t1, t2; int sign; long long seconds; std::string text; };
    const Case cases[] = {
        {"01:00:00", "00:30:00", -1, 1800, "0000:30:00"},
        {"01:00:00", "00:30:00", 1, 5400, "0001:30:00"},
        {"00:00:00", "01:00:00", -1, -3600, "-0001:00:00"},
        {"100:00:00", "00:00:01", 1, 360001, "0100:00:01"},
        {" 01:00:00 ", "00:00:00", 1, 3600, "0001:00:00"},
        {"01:00:00", "1:00:00", 1, 0, "000:00:00"},      // seven characters
        {"01:00:00", "00:3a:00", 1, 0, "000:00:00"},     // a letter
        {"01:00:00", "00:30:00", 2, 0, "000:00:00"},     // a sign other than +1 or -1
        {"01:00:00:00", "00:00:00", 1, 0, "000:00:00"},  // three colons
        {"::123456", "00:00:00", 1, 0, "000:00:00"},     // an empty field is no number
        {"99999999999999999999:00:00", "00:00:00", 1, 0, "000:00:00"},
    };
    for (const Case& c : cases) {
        OleVariant r = TimeStrAdd(c.t1, c.t2, c.sign);
        // Stops the test if no array came back, since the indexing below needs one. Element 0
        // holds the seconds and element 1 the text.
        ASSERT_TRUE(r.IsArray());
        EXPECT_EQ(r[0].AsInt64(), c.seconds) << c.t1 << " " << c.t2;
        EXPECT_EQ(r[1].AsString(), c.text) << c.t1 << " " << c.t2;
    }
}

// ---- numbers --------------------------------------------------------------------------------------

TEST(LibStrsNumbers, RoundFloat) {
    // The number of decimals comes first and the value second. A double cannot hold 1.005 exactly
    // and keeps a slightly smaller number, so rounding the stored value strictly would give 1.0;
    // the expected 1.01 follows the decimal digits as written. Negative values mirror the positive
    // ones.
    struct Case { int digits; double x; double expected; };
    const Case cases[] = {
        {2, 2.675, 2.68}, {2, -2.675, -2.68}, {0, 0.5, 1},          {0, -0.5, -1},
        {2, 1.005, 1.01}, {3, 1234.56789, 1234.568}, {2, 1e20, 1e20}, {0, 2.4999, 2},
        {2, 0.125, 0.13}, {-1, 2.5, 3},  // decimals below 0 are taken as 0
    };
    for (const Case& c : cases) EXPECT_EQ(RoundFloat(c.digits, c.x), c.expected) << c.x << " to " << c.digits;
    // -0.0 equals 0.0 in a comparison, so the sign bit has to be tested separately. A negative
    // zero would otherwise show up as "-0" once the result is formatted.
    for (double x : {-0.001, 0.0, -0.0, -1e-13}) {
        double r = RoundFloat(2, x);
        EXPECT_EQ(r, 0.0) << x;
        EXPECT_FALSE(std::signbit(r)) << x;
    }
}

// Halves go away from zero at every magnitude: the value's decimal digits (15 significant) are rounded,
// not its binary form, which from 2^25 on has no room left for the nudge that used to tip a half.
TEST(LibStrsNumbers, RoundFloatHalvesAtEveryMagnitude) {
    // Neighbouring halves are paired to expose rounding to even: that rule would turn 33554432.5
    // into 33554432 but 33554433.5 into 33554434, while here both go up. For 123456789.005 the 15
    // significant digits are 123456789.005000, which still show the half. The last group lies just
    // beside a half and guards against rounding up too eagerly.
    struct Case { int digits; double x; double expected; };
    const Case cases[] = {
        // small magnitudes
        {0, 0.5, 1},           {0, 1.5, 2},           {0, 2.5, 3},            {0, -2.5, -3},
        {1, 0.05, 0.1},        {1, -0.05, -0.1},      {1, 0.25, 0.3},         {1, 0.35, 0.4},
        {2, 0.285, 0.29},      {2, 1.115, 1.12},      {2, -1.115, -1.12},     {2, 0.005, 0.01},
        {3, 0.0005, 0.001},    {3, 1.0005, 1.001},    {3, -2.0005, -2.001},   {3, 0.0004999, 0},
        {4, 0.00005, 0.0001},  {4, 1.00005, 1.0001},  {4, -0.00015, -0.0002}, {4, 1.23444, 1.2344},
        // 2^25 and beyond, where every second half used to go the wrong way
        {2, 123456789.005, 123456789.01},   {2, -123456789.005, -123456789.01},
        {2, 50000000.125, 50000000.13},     {2, -50000000.125, -50000000.13},
        {2, 33554432.125, 33554432.13},     {2, 33554432.115, 33554432.12},
        {0, 33554432.5, 33554433},          {0, -33554432.5, -33554433},
        {0, 33554433.5, 33554434},          {0, 123456789012.5, 123456789013},
        {1, 33554432.25, 33554432.3},       {1, -33554432.25, -33554432.3},
        {1, 50000000.05, 50000000.1},       {1, 1234567890.45, 1234567890.5},
        {3, 1234567.0005, 1234567.001},     {3, -98765432.0125, -98765432.013},
        {4, 12345678.00005, 12345678.0001}, {4, -33554432.00125, -33554432.0013},
        {2, 99999999.995, 100000000},       {0, 999999999999.5, 1000000000000},
        // not halves: unchanged by the rule
        {2, 50000000.124, 50000000.12},     {2, 123456789.0049, 123456789},
        {0, 33554432.4999, 33554432},       {2, 1e15, 1e15},
        {4, 9.9e-5, 0.0001},                {4, 4.9e-5, 0},
    };
    for (const Case& c : cases) {
        // The result must be the very double that the expected literal stands for, so no tolerance
        // is used. The message prints 17 digits, enough to tell two neighbouring doubles apart.
        double r = RoundFloat(c.digits, c.x);
        EXPECT_EQ(r, c.expected) << std::setprecision(17) << c.x << " to " << c.digits << " gave " << r;
    }
}

TEST(LibStrsNumbers, RoundFloatEdges) {
    // A value that rounds to zero answers +0, whatever the digits.
    struct Zero { int digits; double x; };
    // Apart from the last one, each value lies just under half a unit of its last decimal, for
    // instance -0.04 with one decimal. It is negative so that the sign could survive the rounding.
    const Zero zeros[] = {{0, -0.4}, {1, -0.04}, {2, -0.004}, {3, -0.0004}, {4, -0.00004}, {0, -1e-300}};
    for (const Zero& z : zeros) {
        double r = RoundFloat(z.digits, z.x);
        EXPECT_EQ(r, 0.0) << z.x << " to " << z.digits;
        EXPECT_FALSE(std::signbit(r)) << z.x << " to " << z.digits;
    }
    // Non-finite values pass through.
    EXPECT_TRUE(std::isnan(RoundFloat(2, std::numeric_limits<double>::quiet_NaN())));
    // Infinities equal themselves, so EXPECT_EQ works here, whereas NaN above needs std::isnan
    // because it equals nothing.
    EXPECT_EQ(RoundFloat(2, std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_EQ(RoundFloat(2, -std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
    // Digits are clamped to 0..18.
    EXPECT_EQ(RoundFloat(-5, 12.5), 13);
    // 40 decimals count as 18. Neither 0.1 nor -2.675 has that many, so both must come back bit
    // for bit and not with noise from scaling.
    EXPECT_EQ(RoundFloat(40, 0.1), 0.1);
    EXPECT_EQ(RoundFloat(18, -2.675), -2.675);
    // The largest values have no fraction to round and stay what they are.
    EXPECT_EQ(RoundFloat(2, std::numeric_limits<double>::max()), std::numeric_limits<double>::max());
    // -1e300 times 100 still fits in a double, while the largest value times 100 would be
    // infinite, so the two lines cover scaling with and without an overflow.
    EXPECT_EQ(RoundFloat(2, -1e300), -1e300);
}

TEST(LibStrsNumbers, CompareFloat) {
    // The answer is -1, 0 or 1, with a fixed tolerance that lies between 1e-11 and 1e-9. It
    // absorbs the error of 0.1 + 0.2, which is not exactly 0.3 in binary. The tolerance does not
    // grow with the values.
    struct Case { double a, b; int expected; };
    const Case cases[] = {
        {0.1 + 0.2, 0.3, 0}, {1, 2, -1}, {2, 1, 1}, {1e-11, 0, 0}, {1e-9, 0, 1}, {-1e-9, 0, -1}, {-2.5, -2.5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareFloat(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// ---- variants and code pages ------------------------------------------------------------------------

TEST(LibStrsVariants, SmallHelpers) {
    EXPECT_EQ(IIF(true, 1, 2).AsInteger(), 1);
    EXPECT_EQ(IIF(false, 1, 2).AsInteger(), 2);
    // An unassigned variant and Null both count as no value. An empty string and the number 0 are
    // values, so a caller that wants to catch those needs its own test.
    EXPECT_TRUE(VarIsNullOrEmpty(OleVariant()));
    EXPECT_TRUE(VarIsNullOrEmpty(OleVariant::Null()));
    EXPECT_FALSE(VarIsNullOrEmpty(OleVariant("")));
    EXPECT_FALSE(VarIsNullOrEmpty(OleVariant(0)));
}

TEST(LibStrsVariants, WideToCodePage) {
    struct Case { std::string text; int codePage; std::string expected; };
    const Case cases[] = {
        {"abc", 936, "abc"}, {"中文", 936, "中文"}, {"中文", 1252, "??"}, {"臺灣", 950, "臺灣"},
        {"中", 0, "中"},      // the system code page (936)
        {"中", 12345, "中"},  // unknown: the system's default conversion
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToCodePage(c.text, c.codePage), c.expected) << c.codePage;
        // Converts the expected text and not the original, since a "?" cannot be turned back into
        // the lost character. What is left after the first conversion must pass through unchanged.
        EXPECT_EQ(CodePageToWide(c.expected, c.codePage), c.expected);
    }
}

TEST(LibStrsVariants, VariantWideToCodePageConvertsStringsOnly) {
    OleVariant r;
    VariantWideToCodePage(OleVariant("中文"), 936, r);
    EXPECT_EQ(r.VarType(), varString);
    EXPECT_EQ(r.AsString(), "中文");

    // r still holds the string from above, or the result of the previous round. The type check
    // therefore also shows that each call replaces the old content instead of leaving it when
    // there is nothing to convert.
    for (const OleVariant& v : {OleVariant::Null(), OleVariant(), OleVariant(42)}) {
        VariantWideToCodePage(v, 936, r);
        EXPECT_EQ(r.VarType(), v.VarType());
    }

    // One dimension: nested arrays are walked.
    OleVariant nested = OleVariant::ArrayOf({OleVariant("a"), OleVariant(1)});
    // The strings at both levels change type while the integer and the double keep theirs, so the
    // walk must rebuild the inner array as well as the outer one.
    VariantWideToCodePage(OleVariant::ArrayOf({OleVariant("x"), nested, OleVariant(2.5)}), 936, r);
    EXPECT_EQ(r[0].VarType(), varString);
    EXPECT_EQ(r[1][0].VarType(), varString);
    EXPECT_EQ(r[1][1].VarType(), varInteger);
    EXPECT_EQ(r[2].VarType(), varDouble);

    // Two dimensions: only the elements, not arrays inside them.
    OleVariant grid = OleVariant::CreateArray({{0, 1}, {1, 2}});
    // The bounds run from 0 to 1 and from 1 to 2, so {0, 1} is the first element and {1, 2} the
    // last. Code that assumes every dimension starts at 0 would miss one of them.
    grid.PutElement({0, 1}, OleVariant("中"));
    grid.PutElement({1, 2}, OleVariant::ArrayOf({OleVariant("deep")}));
    // Code page 1252 has no such character, so the "?" below proves that the text was converted
    // and not just given another type. The inner "deep" keeps its wide type, which shows that it
    // was left alone.
    VariantWideToCodePage(grid, 1252, r);
    EXPECT_EQ(r.GetElement({0, 1}).VarType(), varString);
    EXPECT_EQ(r.GetElement({0, 1}).AsString(), "?");
    EXPECT_EQ(r.GetElement({1, 2})[0].VarType(), varOleStr);
}

TEST(LibStrsVariants, VariantCodePageToWide) {
    OleVariant r;
    // The reverse direction turns byte strings into wide ones and follows the same array rule:
    // strings inside change type, other values do not.
    VariantCodePageToWide(OleVariant::AnsiText("中文"), 936, r);
    EXPECT_EQ(r.VarType(), varOleStr);
    EXPECT_EQ(r.AsString(), "中文");
    VariantCodePageToWide(OleVariant::ArrayOf({OleVariant::AnsiText("a"), OleVariant(3)}), 936, r);
    EXPECT_EQ(r[0].VarType(), varOleStr);
    EXPECT_EQ(r[1].VarType(), varInteger);
}

// ---- other ----------------------------------------------------------------------------------------

TEST(LibStrsOther, SqlLiteral) {
    // Text is put in quotes with each inner quote doubled, so "' or 1=1 --" opens with three: the
    // enclosing one and the doubled one. A number is trimmed and written without quotes, so
    // nothing but its strict form keeps other SQL out of the statement.
    struct Case { std::string text; bool numeric; std::string expected; };
    const Case cases[] = {
        {"2024", false, "'2024'"},          {"O'Brien", false, "'O''Brien'"},
        {"' or 1=1 --", false, "''' or 1=1 --'"}, {"", false, "''"},
        {"12", true, "12"},                 {" -3.25 ", true, "-3.25"},
        {"0", true, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(SqlLiteral(c.text, c.numeric), c.expected) << c.text;
    // Together with the good rows these fix the number format: an optional single minus, digits,
    // and a point only with digits on both sides. Exponents, hexadecimal, a decimal comma and an
    // empty text are refused with an exception, not changed into something else.
    for (const char* bad : {"", "-", "1.", ".5", "1e5", "1 or 1=1", "0x10", "1,5", "--1"})
        EXPECT_THROW(SqlLiteral(bad, true), EConvertError) << bad;
    // The length is given because a plain literal would end at the zero byte and pass just "a". A
    // text with a zero byte is refused even in the quoted form.
    EXPECT_THROW(SqlLiteral(std::string("a\0b", 3), false), EConvertError);
}

TEST(LibStrsOther, IsLocalHostAddress) {
    // The address is compared as exact text. Names are not resolved, blanks are not trimmed, and
    // other addresses of the 127 range do not count.
    struct Case { std::string address; bool local; };
    const Case cases[] = {{"127.0.0.1", true}, {"localhost", false}, {" 127.0.0.1", false}, {"127.0.0.2", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsLocalHostAddress(c.address), c.local) << c.address;
}

TEST(LibStrsOther, GetButtonCaption) {
    // Names match with their exact case, and an unknown one comes back unchanged, so a button
    // never loses its text. The & marks the letter that works as the shortcut key.
    struct Case { std::string name, caption; };
    const Case cases[] = {
        {"Yes", "是(&Y)"},     {"No", "否(&N)"},         {"OK", "确定"},         {"Cancel", "取消"},
        {"Abort", "中断(&A)"}, {"Retry", "重试(&R)"},    {"Ignore", "忽略(&I)"}, {"All", "全部(&A)"},
        {"NoToAll", "全否(&o)"}, {"YesToAll", "全是(&A)"}, {"Help", "帮助(&H)"},
        {"yes", "yes"},        {"Close", "Close"},       {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetButtonCaption(c.name), c.caption) << c.name;
}

// ---- alert log --------------------------------------------------------------------------------------

TEST(LibStrsAlertLog, FileName) {
    // The period decides how much of the date goes into the name: eight digits for D, six for M
    // and four for Y, with lower case "d" and an empty period treated as D. A tag that already has
    // a dot, such as "trace.txt", gets no ".log" at the end.
    struct Case { std::string tag, period; TDateTime day; std::string expected; };
    const Case cases[] = {
        {"libstrs", "D", D(2024, 3, 5), "Alert_libstrs_20240305.log"},
        {"trace.txt", "D", D(2024, 3, 5), "Alert_trace.txt_20240305"},
        {"libstrs", "M", D(2024, 1, 15), "Alert_libstrs_202401.log"},
        {"libstrs", "M", D(2024, 2, 15), "Alert_libstrs_202402.log"},
        {"libstrs", "Y", D(2024, 2, 15), "Alert_libstrs_2024.log"},
        {"libstrs", "d", D(2024, 3, 5), "Alert_libstrs_20240305.log"},
        {"libstrs", "", D(2024, 3, 5), "Alert_libstrs_20240305.log"},
        {"保存失败", "D", D(2024, 3, 5), "Alert_保存失败_20240305.log"},
        {"Class knlRadical-311", "D", D(2024, 3, 5), "Alert_Class knlRadical-311_20240305.log"},
    };
    for (const Case& c : cases) EXPECT_EQ(AlertLogFileName(c.tag, c.period, c.day), c.expected) << c.tag;
    // The replacement characters are deliberately left open. What matters is that the name stays a
    // single path component, so neither kind of slash nor ".." may remain in it.
    for (std::string tag : {"../../etc/passwd", "a/b", "a\\b", ".."}) {
        std::string name = AlertLogFileName(tag, "D", D(2024, 3, 5));
        EXPECT_EQ(name.find('/'), std::string::npos) << tag;
        EXPECT_EQ(name.find('\\'), std::string::npos) << tag;
        EXPECT_EQ(name.find(".."), std::string::npos) << tag;
    }
}

// Gives every test its own folder and keeps the alert log away from the user's real one. Tests
// that need an installation root call UseRoot; without it no registry data is found and the log
// goes to the state folder.
class AlertLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("alertlog-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A leftover folder would hold old log lines, and because the log is appended to, the
        // match on the whole file would then fail.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        ::setenv("QW_REGISTRY_FILE", (dir_ / "no-registry").c_str(), 1);  // never the user's own
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the links made by
    // some tests cannot take other folders along.
    void TearDown() override { fs::remove_all(dir_); }

    // Writes both values in the text form of a registry key. An empty argument still creates the
    // value, just without content, which GetInstallRoot must treat like a missing one.
    void UseRoot(const std::string& clientPath, const std::string& serverPath = "") {
        guard_.reset();  // guards nest: the old one goes before the new one comes
        guard_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(
            "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" + clientPath + "\nServerPath=" + serverPath + "\n"));
    }
    // Builds the name with the same function as the routine under test, so these tests check the
    // place of the file and leave the name itself to the FileName table. The date is read at the
    // time of the call, so writing and checking have to happen on the same day.
    fs::path TodayFile(const fs::path& root, const std::string& tag) const {
        return root / "Log" / AlertLogFileName(tag, "D", Date());
    }

    fs::path dir_;
    std::unique_ptr<TRegistryOverride> guard_;
};

TEST_F(AlertLogTest, AppendsTimeStampedLines) {
    UseRoot((dir_ / "client").string());
    ASSERT_TRUE(WriteAlertLog("libstrs", "LINE[2735] boom", "D"));
    // An empty text still writes a line with its time stamp, and the second write must add to the
    // file, not replace it.
    ASSERT_TRUE(WriteAlertLog("libstrs", "", "D"));
    std::string text = ReadAll(TodayFile(dir_ / "client", "libstrs"));
    // The two raw strings join into one pattern, and regex_match has to cover the whole file, so
    // an extra line, a missing \r or a lost first entry fails.
    std::regex line(R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3}\] LINE\[2735\] boom\r\n)"
                    R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3}\] \r\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    struct stat st {};
    ASSERT_EQ(::stat(TodayFile(dir_ / "client", "libstrs").c_str(), &st), 0);
    // The mask keeps just the permission bits. The log can be read and written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AlertLogTest, RootFallsBackToServerPathThenStateFolder) {
    UseRoot("", (dir_ / "server").string());
    EXPECT_EQ(GetInstallRoot(), (dir_ / "server").string());
    ASSERT_TRUE(WriteAlertLog("x", "t", "D"));
    EXPECT_TRUE(fs::exists(TodayFile(dir_ / "server", "x")));

    guard_.reset();
    // An empty hive has no key at all, which differs from a key with empty values. The root is
    // then empty, but writing still succeeds because WriteAlertLog falls back to the folder under
    // XDG_STATE_HOME.
    guard_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(""));
    EXPECT_EQ(GetInstallRoot(), "");
    ASSERT_TRUE(WriteAlertLog("x", "t", "D"));
    fs::path state = dir_ / "state" / "velmora";
    EXPECT_TRUE(fs::exists(TodayFile(state, "x")));
    struct stat st {};
    ASSERT_EQ(::stat((state / "Log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AlertLogTest, InstallRootTable) {
    // ClientPath wins over ServerPath, and a value that is not text, such as a dword, counts as
    // missing. Only the machine-wide key is read: the same key under the current user gives no
    // root.
    struct Case { std::string hive; std::string root; };
    const Case cases[] = {
        {"[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=/c\nServerPath=/s\n", "/c"},
        {"[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nServerPath=/s\n", "/s"},
        {"[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=dword:00000001\nServerPath=/s\n", "/s"},
        {"[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\n", ""},
        {"[HKEY_CURRENT_USER\\Software\\QWK\\Velmora]\nClientPath=/c\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so each override is gone before the next is made. The
        // fixture's own guard is not set in this test.
        TRegistryOverride guard(TRegistryHive::FromText(c.hive));
        EXPECT_EQ(GetInstallRoot(), c.root) << c.hive;
    }
}

TEST_F(AlertLogTest, BackslashesInTheRootAreSeparators) {
    std::string root = (dir_ / "client").string();
    std::string windowsStyle = root;
    // Every slash is turned round, the leading one included, and UseRoot adds a trailing one. The
    // log must still end up in the folder that the plain path names.
    for (char& ch : windowsStyle)
        if (ch == '/') ch = '\\';
    UseRoot(windowsStyle + "\\");
    ASSERT_TRUE(WriteAlertLog("tag", "t", "D"));
    EXPECT_TRUE(fs::exists(TodayFile(root, "tag")));
}

TEST_F(AlertLogTest, TextIsWrittenInTheSystemCodePage) {
    UseRoot((dir_ / "client").string());
    ASSERT_TRUE(WriteAlertLog("cp", "保存失败", "D"));
    std::string text = ReadAll(TodayFile(dir_ / "client", "cp"));
    // Compares raw bytes, since ReadAll converts nothing. A search is enough because the time
    // stamp stands before the text.
    EXPECT_NE(text.find(ToCodePage("保存失败", SystemCodePage())), std::string::npos);
}

TEST_F(AlertLogTest, RefusesLinksAndReportsFailure) {
    fs::path root = dir_ / "client";
    UseRoot(root.string());
    fs::create_directories(root / "Log");
    fs::path target = dir_ / "victim";
    { std::ofstream(target) << "keep"; }
    // The link carries exactly the name of today's log file, so the write would go through it into
    // the target if links were followed. That is also why the Log folder has to exist beforehand.
    fs::create_symlink(target, TodayFile(root, "link"));
    EXPECT_FALSE(WriteAlertLog("link", "x", "D"));
    EXPECT_EQ(ReadAll(target), "keep");

    // The log folder itself reached through a link.
    fs::path other = dir_ / "other";
    fs::create_directories(other / "elsewhere");
    fs::create_symlink(other / "elsewhere", other / "Log");
    UseRoot(other.string());
    EXPECT_FALSE(WriteAlertLog("x", "x", "D"));
    // A refusal that came after creating the file would still leave something behind the link, so
    // the folder must also be empty.
    EXPECT_TRUE(fs::is_empty(other / "elsewhere"));

    // A file where the folder should be: false, nothing raised.
    fs::path blocked = dir_ / "blocked";
    fs::create_directories(blocked);
    { std::ofstream(blocked / "Log") << "file"; }
    UseRoot(blocked.string());
    // An exception here would fail the test too, so this line covers both halves of the rule: the
    // caller gets false and nothing else.
    EXPECT_FALSE(WriteAlertLog("x", "x", "D"));
}

TEST_F(AlertLogTest, TagCannotLeaveTheLogFolder) {
    fs::path root = dir_ / "client";
    UseRoot(root.string());
    // The tag is changed, not refused: the write succeeds. Two levels up from the Log folder is
    // the test's own folder, so that is where an escaped file is looked for.
    ASSERT_TRUE(WriteAlertLog("../../escape", "x", "D"));
    EXPECT_FALSE(fs::exists(dir_ / AlertLogFileName("escape", "D", Date())));
    // Counts the regular files, each adding 1, to show that the entry did land in the Log folder
    // and that it is the only one there.
    int files = 0;
    for (auto& entry : fs::directory_iterator(root / "Log")) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

}  // namespace
