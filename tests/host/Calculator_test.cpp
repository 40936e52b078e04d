// The calculator's arithmetic.
#include "host/Calculator.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

// Rows run in one loop, with the expression itself printed on a mismatch. Results are compared as
// text, so 0.1+0.2 must be written as 0.3, and 8/2/2 giving 2 shows that equal operators group
// from the left.
TEST(CalculatorTest, Expressions) {
    struct Case {
        const char* expression;
        const char* value;
    } cases[] = {
        {"1+2*3", "7"},      {"(1+2)*3", "9"},   {"10/4", "2.5"},     {"-3+1", "-2"}, {" 2 * -(1.5) ", "-3"},
        {"0.1+0.2", "0.3"},  {"7", "7"},         {"8/2/2", "2"},      {"2-3-4", "-5"}, {"--1", "1"},
        {"1.25*4", "5"},     {"1/3", "0.3333333333"}, {".5+5.", "5.5"}, {"-+-2", "2"},
        {"1e3", nullptr},
    };
    for (const Case& c : cases) {
        // A null value marks an expression that must raise: 1e3 is not read as 1000.
        if (!c.value) {
            EXPECT_THROW(EvaluateExpression(c.expression), EConvertError) << c.expression;
            continue;
        }
        EXPECT_EQ(CalcValueText(EvaluateExpression(c.expression)), c.value) << c.expression;
    }
}

TEST(CalculatorTest, LargeValuesAreWrittenInFullOrRefused) {
    // Every digit of a large result, not the first sixty-odd characters of it.
    EXPECT_EQ(CalcValueText(EvaluateExpression("1073741824*1099511627776")), "1180591620717411303424");  // 2^70
    // 1e300 has 301 digits before the point, so the length shows that neither an exponent form nor
    // a cut-off text came back.
    EXPECT_EQ(CalcValueText(1e300).size(), 301u);
    // A number beyond a double is the calculator's error, as is a result beyond one.
    EXPECT_THROW(EvaluateExpression("1" + std::string(400, '0')), EConvertError);
    // Both factors fit a double, but their product, 1e600, does not.
    EXPECT_THROW(CalcValueText(EvaluateExpression("1" + std::string(300, '0') + "*1" + std::string(300, '0'))),
                 EConvertError);
}

TEST(CalculatorTest, LongRunsOfSignsDoNotExhaustTheStack) {
    // An even run of minus signs cancels out and an odd one negates.
    EXPECT_EQ(CalcValueText(EvaluateExpression(std::string(2000000, '-') + "1")), "1");
    EXPECT_EQ(CalcValueText(EvaluateExpression(std::string(2000001, '-') + "1")), "-1");
}

TEST(CalculatorTest, BadExpressionsRaise) {
    for (const char* e : {"", "1+", "(1", "1)", "a", "1/0", "1..2", "2*(3+(4)"})
        EXPECT_THROW(EvaluateExpression(e), EConvertError) << e;
    // The brackets balance, so it is their depth that raises.
    EXPECT_THROW(EvaluateExpression(std::string(1000, '(') + "1" + std::string(1000, ')')), EConvertError);
}

}  // namespace
