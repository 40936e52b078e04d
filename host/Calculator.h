// The calculator's arithmetic: numbers, + - * /, unary signs and parentheses, evaluated left to right
// with the usual precedence. Plain code, so that the dialog is only an adapter.
#pragma once
#include <string>

// Raises EConvertError for a malformed expression, a number beyond a double or a division by zero.
double EvaluateExpression(const std::string& expression);
// The value as the calculator writes it back: at most 10 decimals, no trailing zeros ("2.5", "-3", "0.1"),
// every digit of a large one; raises EConvertError for a value that is not finite.
std::string CalcValueText(double value);
