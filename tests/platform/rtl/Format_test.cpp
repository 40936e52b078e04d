// Format directives and FormatFloat patterns against the class library's outputs, errors included.
#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

// The C++ type of each argument decides its kind: 42 is an integer, 42LL a 64-bit one, 1.5 a float
// and 'x' a character. Change a literal's type and the row tests something else.
struct FormatCase {
    const char* format;
    std::vector<TVarRec> args;
    const char* expected;
};

// An index also moves the position for what follows: in "%1:s %0:s %s", the last directive comes
// after argument 0 and so takes argument 1, "b". A star takes its number from the argument before
// the value, so {4, 7} prints 7 with four digits. Surplus arguments are ignored.
TEST(FormatTest, Directives) {
    // Precision pads with zeros before width pads with blanks: "%6.3d" turns 5 into "005", then "
    // 005". Hex of -1 has 8 digits for an int and 16 for a long long. The double 2.675 lies
    // slightly below its decimal form, so rounding the binary value would give 2.67; rounding its
    // 15 decimal digits gives 2.68. Rounding comes before grouping, so 999.999 becomes "1,000.00".
    const FormatCase cases[] = {
        {"%s-%s", {"a", std::string("b")}, "a-b"},
        {"%s", {'x'}, "x"},
        {"%d", {42}, "42"},
        {"%d", {-42}, "-42"},
        {"%d", {static_cast<long long>(-9223372036854775807LL - 1)}, "-9223372036854775808"},
        {"%.2d", {7}, "07"},
        {"%.3d", {7}, "007"},
        {"%.3d", {-7}, "-007"},
        {"%.3d", {12345}, "12345"},
        {"%.*d", {4, 7}, "0007"},
        {"%5d|", {42}, "   42|"},
        {"%-5d|", {42}, "42   |"},
        {"%*d|", {4, 1}, "   1|"},
        {"%6.3d", {5}, "   005"},
        {"%u", {-1}, "4294967295"},
        {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%x", {-1LL}, "FFFFFFFFFFFFFFFF"},
        {"%f", {1.5}, "1.50"},
        {"%.3f", {2.0}, "2.000"},
        {"%.0f", {2.5}, "3"},
        {"%.2f", {2.675}, "2.68"},        // halves away from zero on the decimal digits
        {"%.2f", {-2.675}, "-2.68"},
        {"%.2f", {-0.001}, "0.00"},        // no negative zero
        {"%.1f", {0.05}, "0.1"},
        {"%8.2f|", {3.14159}, "    3.14|"},
        {"%g", {0.1}, "0.1"},
        {"%g", {1e20}, "1E20"},
        {"%g", {1e-5}, "1E-5"},
        {"%g", {0.0001}, "0.0001"},
        {"%g", {123456789012345.0}, "123456789012345"},
        {"%g", {1234567890123456.0}, "1.23456789012346E15"},
        {"%.3g", {3.14159}, "3.14"},
        {"%g", {0.0}, "0"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%.0n", {-1234.5}, "-1,235"},
        {"%n", {999.999}, "1,000.00"},
        {"%m", {1234.5}, "1,234.50"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%.3e", {-0.00012345}, "-1.23E-004"},
        {"%e", {0.0}, "0.00000000000000E+000"},
        {"100%%", {}, "100%"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%0:s%0:s", {"x"}, "xx"},
        {"%.2s", {"abcdef"}, "ab"},
        {"[%4s][%-4s]", {"ab", "cd"}, "[  ab][cd  ]"},
        {"%s", {"a", "surplus", 3}, "a"},
        {"no directives", {}, "no directives"},
        {"%p", {reinterpret_cast<const void*>(0x1F)}, "0000001F"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTest, StringWidthsCountSystemCodePageBytes) {
    // The expected blanks hold for 936 only, so another code page left set by an earlier test
    // stops this one at once. With a precision of 3 bytes, the second character would need bytes 3
    // and 4, so it is dropped whole.
    ASSERT_EQ(SystemCodePage(), 936);
    // Each Chinese character is two bytes in 936: "期间" fills four columns.
    EXPECT_EQ(Format("[%6s]", {"期间"}), "[  期间]");
    EXPECT_EQ(Format("[%-5s]", {"期"}), "[期   ]");
    // Precision never splits a character.
    EXPECT_EQ(Format("%.3s", {"期间"}), "期");
}

TEST(FormatTest, ErrorsRaiseConvertError) {
    struct Case {
        const char* format;
        std::vector<TVarRec> args;
        const char* message;
    };
    // Arguments are not converted between kinds: an integer is refused for %f and %g, a float for
    // %d and %x, and a boolean for %s. Callers have to pass 1.0, not 1, for a float directive. The
    // message quotes the whole format string, not just the directive that failed.
    const Case cases[] = {
        {"%d", {}, "No argument for format '%d'"},
        {"%s %s", {"a"}, "No argument for format '%s %s'"},
        {"%2:s", {"a"}, "No argument for format '%2:s'"},
        {"%d", {"12"}, "Format '%d' invalid or incompatible with argument"},
        {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
        {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
        {"%g", {7LL}, "Format '%g' invalid or incompatible with argument"},
        {"%s", {3}, "Format '%s' invalid or incompatible with argument"},
        {"%s", {true}, "Format '%s' invalid or incompatible with argument"},
        {"%x", {1.0}, "Format '%x' invalid or incompatible with argument"},
        {"%*d", {"w", 1}, "Format '%*d' invalid or incompatible with argument"},
        {"%q", {1}, "Format '%q' invalid or incompatible with argument"},
        {"abc%", {1}, "Format 'abc%' invalid or incompatible with argument"},
        {"%5", {1}, "Format '%5' invalid or incompatible with argument"},
    };
    for (const auto& c : cases) {
        try {
            Format(c.format, c.args);
            // Without this line a format that raises nothing would pass, since the message is
            // compared only in the catch block.
            ADD_FAILURE() << "no error for " << c.format;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.format;
        }
    }
}

TEST(FormatFloatTest, Patterns) {
    struct Case {
        const char* pattern;
        long double value;
        const char* expected;
    };
    // "0" forces a digit and "#" drops it when not needed, so "#.##" prints 0 as an empty string.
    // Sections go positive, negative, zero. The negative one prints no minus of its own: -5.5
    // gives "(5.50)"; left empty, it falls back to the first section with a minus. A value that
    // rounds to zero, such as 0.001 at two decimals, takes the zero section. A semicolon inside
    // quotes does not split sections.
    const Case cases[] = {
        {"#,##0.00", 1234.5, "1,234.50"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0.00", 0.005, "0.01"},
        {"#,##0.00", -0.004, "0.00"},
        {"#,##0", 999.5, "1,000"},
        {"0.000", 3.14159, "3.142"},
        {"0.000", 2.0005, "2.001"},
        {"0.00", 2.675, "2.68"},
        {"0.00", 1.005, "1.01"},
        {"0.00", -2.675, "-2.68"},
        {"#.##", 0, ""},
        {"#.##", 1, "1"},
        {"#.##", 1.5, "1.5"},
        {"#.##", 0.25, ".25"},
        {"0.##", 0.25, "0.25"},
        {"000", 7, "007"},
        {"000", 12345, "12345"},
        {"#", 0.4, ""},
        {"0", 0.5, "1"},
        {"0", -0.5, "-1"},
        {".00", 12.5, "12.50"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.00E+00", 0.00012345, "1.23E-04"},
        {"0.0E-0", 1234.5, "1.2E3"},
        {"0.0E-0", 0.0012, "1.2E-3"},
        {"0.0e+00", 0, "0.0e+00"},
        {"\"USD\" #,##0.00", 12.3, "USD 12.30"},
        {"0.0 'kg'", 2.25, "2.3 kg"},
        {"0.00;(0.00)", -5.5, "(5.50)"},
        {"0.00;(0.00)", 5.5, "5.50"},
        {"0.00;(0.00);\"zero\"", 0, "zero"},
        {"0.00;(0.00);\"zero\"", 0.001, "zero"},
        {"0.00;;\"zero\"", -1, "-1.00"},
        {"0.00;\"a;b\"", -1, "a;b"},
        {"", 1.5, "1.5"},
        {"", 1e20, "1E20"},
        {"0.00000000000000000000", 1.0L / 3, "0.33333333333333333300"},
        {"0.0000000000000000", 1.0 / 3, "0.3333333333333330"},
    };
    // The last two rows differ only in the type that was divided. A double widened to long double
    // keeps 15 significant digits and an extended value 18, with zeros filling the rest of the
    // pattern. The extended row needs a platform whose long double is wider than double.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected) << c.pattern << " of " << static_cast<double>(c.value);
}

}  // namespace

// The fixed-point routine Format's %f and the module's RoundFloat share.
TEST(FormatFixedTest, RoundsTheDecimalDigitsHalfAwayFromZero) {
    // A significant count of 0 leaves the number of digits to the routine: 15 for a value that
    // came from a double, 18 for a true extended.
    struct Case {
        long double value;
        int decimals;
        int significant;
        const char* expected;
    };
    // Significant digits are rounded first, decimals second: 1234567.891 at 3 digits becomes
    // 1230000, then gets its one decimal. Halves go away from zero and not to the even digit, so
    // 33554432.5 gives 33554433.
    const Case cases[] = {
        {123456789.005, 2, 0, "123456789.01"},
        {-50000000.125, 2, 0, "-50000000.13"},
        {33554432.5, 0, 0, "33554433"},
        {2.675, 2, 15, "2.68"},
        {-0.004, 2, 0, "0.00"},                 // no minus on a zero
        {0.125, 5, 0, "0.12500"},
        {1.5, -3, 0, "2"},                      // decimals clamped to 0..18
        {0.1, 30, 0, "0.100000000000000000"},
        {1234567.891, 1, 3, "1230000.0"},       // three significant digits first
        {(long double)(1.0 / 3.0), 17, 0, "0.33333333333333300"},  // a double's 15 digits
        {1.0L / 3.0L, 17, 0, "0.33333333333333333"},               // an extended's 18
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.significant), c.expected) << c.expected;
    // Values that are not finite have no digits to round, so they come out as words whatever the
    // decimals.
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity(), 2), "INF");
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2), "NAN");
}
