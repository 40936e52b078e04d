// Decimal numbers kept as their digits, so that values of any length compare whole (never through a
// 32- or 64-bit value).
#pragma once

#include <string>

struct TDecimalText {
    bool negative = false;
    std::string whole;      // no leading zeros ("" is zero)
    std::string fraction;   // no trailing zeros
};

// Sign, digits and (when AllowPoint) one point, blanks around ignored; false when Text is no number.
bool ParseDecimalText(const std::string& Text, bool AllowPoint, TDecimalText& Value);
// -1, 0 or 1.
int CompareDecimalValues(const TDecimalText& A, const TDecimalText& B);
