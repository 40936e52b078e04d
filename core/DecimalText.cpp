/*
 * Turns number text into one canonical sign, whole part and fraction, then orders two such values
 * by length and character order alone. The comparison relies on the parser's stripping of zeros,
 * so values built by hand must keep that form.
 */
#include "core/DecimalText.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"

bool ParseDecimalText(const std::string& Text, bool AllowPoint, TDecimalText& Value) {
    const std::string s = Trim(Text);
    Value = TDecimalText{};
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) Value.negative = s[i++] == '-';
    bool point = false, digits = false;
    for (; i < s.size(); ++i) {
        const char ch = s[i];
        if (ch == '.' && AllowPoint && !point) {
            point = true;
        } else if (ch >= '0' && ch <= '9') {
            (point ? Value.fraction : Value.whole) += ch;
            digits = true;
        } else {
            return false;
        }
    }
    // Without a digit, "", "-" and "." fail, while ".5" and "5." pass.
    if (!digits) return false;
    Value.whole.erase(0, std::min(Value.whole.find_first_not_of('0'), Value.whole.size()));
    while (!Value.fraction.empty() && Value.fraction.back() == '0') Value.fraction.pop_back();
    if (Value.whole.empty() && Value.fraction.empty()) Value.negative = false;   // -0 is 0
    return true;
}

int CompareDecimalValues(const TDecimalText& A, const TDecimalText& B) {
    if (A.negative != B.negative) return A.negative ? -1 : 1;
    int m = 0;
    // With leading zeros gone, the longer whole part is larger: 10 beats 9, though character order
    // says otherwise.
    if (A.whole.size() != B.whole.size()) m = A.whole.size() < B.whole.size() ? -1 : 1;
    else if (int c = A.whole.compare(B.whole); c != 0) m = c < 0 ? -1 : 1;
    else if (int f = A.fraction.compare(B.fraction); f != 0) m = f < 0 ? -1 : 1;   // no trailing zeros
    return A.negative ? -m : m;
}
