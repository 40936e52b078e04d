// The calculator's arithmetic.
#include "host/Calculator.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

TEST(CalculatorTest, Expressions) {
    struct Case {
        const char* expression;
        const char* value;
    } cases[] = {
        {"1+2*3", "7"},      {"(1+2)*3", "9"},   {"10/4", "2.5"},     {"-3+1", "-2"}, {" 2 * -(1.5) ", "-3"},
        {"0.1+0.2", "0.3"},  {"7", "7"},         {"8/2/2", "2"},      {"2-3-4", "-5"}, {"--1", "1"},
        {"1.25*4", "5"},     {"1/3", "0.3333333333"},
    };
    for (const Case& c : cases) EXPECT_EQ(CalcValueText(EvaluateExpression(c.expression)), c.value) << c.expression;
}

TEST(CalculatorTest, BadExpressionsRaise) {
    for (const char* e : {"", "1+", "(1", "1)", "a", "1/0", "1..2", "2*(3+(4)"})
        EXPECT_THROW(EvaluateExpression(e), EConvertError) << e;
    EXPECT_THROW(EvaluateExpression(std::string(1000, '(') + "1" + std::string(1000, ')')), EConvertError);
}

}  // namespace
