// Format and FormatFloat with the class library's directive and pattern syntax, over a decimal-digit
// form of the value (15 significant digits for doubles, then rounding halves away from zero).
// Widths of %s count bytes in the system code page, as the single-byte-string original did.
#include "platform/rtl/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// value = 0.<digits> * 10^exponent; digits has no trailing zeros; empty digits is zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
    bool IsZero() const { return digits.empty(); }
};

// Significant digits the value carries: a double holds 15 reliable ones, an extended 18.
int NaturalPrecision(long double v) {
    // A double passed as long double survives the round trip and gets 15, while 0.1L loses bits in
    // the cast and gets 18. An extended that fits a double exactly, such as 0.5L, also takes 15.
    return static_cast<long double>(static_cast<double>(v)) == v ? 15 : 18;
}

// Correctly rounded to `sig` significant digits (sig 1..18), trailing zeros dropped.
Decimal ToDecimal(long double v, int sig) {
    Decimal d;
    // The sign is read before fabs removes it. signbit also sees negative zero, which the zero
    // branch below turns back into a plain unsigned zero.
    d.negative = std::signbit(v);
    v = std::fabs(v);
    if (v == 0) {
        d.negative = false;
        return d;
    }
    char buf[64];
    // Scientific form puts one digit before the point, so a precision of sig - 1 gives sig digits.
    // 123.456 with sig 6 becomes "1.23456e+02", from which the digits "123456" are collected
    // without the point.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, sig - 1);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    size_t e = s.find('e');
    for (char c : s.substr(0, e))
        if (c != '.') d.digits += c;
    int exp10 = 0;
    std::string_view es = s.substr(e + 1);
    // from_chars refuses a leading "+", so it is removed before the exponent is read.
    if (!es.empty() && es[0] == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);
    // The text has its point after the first digit and Decimal has it before, hence one more:
    // 1.23456e+02 is 0.123456 * 10^3.
    d.exponent = exp10 + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Keeps `keep` leading digits, rounding the rest half away from zero on the decimal digits.
void RoundDigits(Decimal& d, int keep) {
    // A negative count means that the value is below a tenth of the last place shown, so it cannot
    // round up. 0.0004 at 2 places has exponent -3 and keep -1, and becomes zero.
    if (keep < 0) {
        d.digits.clear();
    } else if (static_cast<size_t>(keep) < d.digits.size()) {
        // The digit is tested before resize drops it. With keep 0 it is the first digit: 0.005 at
        // 2 places has digits "5" and exponent -2, rounds up with nothing left to increment, and
        // becomes 0.01 through the insert below.
        bool up = d.digits[static_cast<size_t>(keep)] >= '5';
        d.digits.resize(static_cast<size_t>(keep));
        if (up) {
            // The carry runs left through the nines. 9.996 kept to 3 digits turns "999" into
            // "000", then gets a leading 1 and a higher exponent, which reads as 10 once the zeros
            // are trimmed.
            int i = keep - 1;
            while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                ++d.digits[static_cast<size_t>(i)];
            } else {
                d.digits.insert(d.digits.begin(), '1');
                ++d.exponent;
            }
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // Zero has one form, with no digits, no sign and exponent 0. IsZero, IntegerDigits and the
    // callers' minus tests depend on it.
    if (d.digits.empty()) {
        d.negative = false;
        d.exponent = 0;
    }
}

// The value rounded to `decimals` places after the point, from its `significant` decimal digits
// (0: the natural precision).
Decimal ToFixedDecimal(long double v, int decimals, int significant = 0) {
    Decimal d = ToDecimal(v, significant > 0 ? significant : NaturalPrecision(v));
    if (!d.IsZero()) {
        bool neg = d.negative;
        // Digits before the point plus the wanted decimals give the number of digits to keep.
        // 2.675 is stored slightly below that value, but its 15 digits read "2675", so with
        // exponent 1 and 2 decimals keep is 3 and the result is 2.68. Rounding the binary value
        // directly would give 2.67.
        RoundDigits(d, d.exponent + decimals);
        if (!d.IsZero()) d.negative = neg;
    }
    return d;
}

// Rounds in two steps, first to the natural precision and then half away from zero to `sig`, so
// the result agrees with ToFixedDecimal on halves. A `sig` at or above the natural precision adds
// no digits; callers that need a fixed length pad with zeros.
Decimal ToSignificantDecimal(long double v, int sig) {
    int natural = NaturalPrecision(v);
    Decimal d = ToDecimal(v, natural);
    if (sig < natural) {
        bool neg = d.negative;
        RoundDigits(d, sig);
        if (!d.IsZero()) d.negative = neg;
    }
    return d;
}

// The digits before the point, or an empty string for zero and for values below 1, so that each
// caller decides whether a "0" stands there. Dropped trailing zeros are put back: "12" with
// exponent 4 gives "1200".
std::string IntegerDigits(const Decimal& d) {
    if (d.exponent <= 0) return {};
    std::string s = d.digits.substr(0, std::min(d.digits.size(), static_cast<size_t>(d.exponent)));
    s.append(static_cast<size_t>(d.exponent) - s.size(), '0');
    return s;
}

// `count` fraction digits, padded with zeros.
std::string FractionDigits(const Decimal& d, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        // The index is negative for zeros between the point and the first digit. 0.05 has digits
        // "5" and exponent -1, so two places read positions -1 and 0 and give "05".
        int pos = d.exponent + i;  // index into digits
        s += (pos >= 0 && static_cast<size_t>(pos) < d.digits.size()) ? d.digits[static_cast<size_t>(pos)] : '0';
    }
    return s;
}

// Expects digits alone, since a sign would be counted as one. The comma depends on how many digits
// are left: "1234567" has 6 left after the 1 and 3 left after the 4, giving "1,234,567".
std::string GroupThousands(const std::string& digits) {
    std::string r;
    for (size_t i = 0; i < digits.size(); ++i) {
        r += digits[i];
        size_t left = digits.size() - i - 1;
        if (left > 0 && left % 3 == 0) r += ',';
    }
    return r;
}

// NaN has to be tested first, because it compares false with 0 and would come out as "INF".
std::string NonFinite(long double v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// Shared by %f, %n, %m and FormatFixed. Infinities and NaN leave before ToFixedDecimal, whose
// digit parsing expects a finite number.
std::string FixedText(long double v, int decimals, bool thousands, int significant = 0) {
    if (!std::isfinite(v)) return NonFinite(v);
    Decimal d = ToFixedDecimal(v, decimals, significant);
    std::string ip = IntegerDigits(d);
    // Values below 1 have no integer digits, and this form shows a zero before the point: "0.50".
    if (ip.empty()) ip = "0";
    std::string r = d.negative ? "-" : "";
    r += thousands ? GroupThousands(ip) : ip;
    if (decimals > 0) r += "." + FractionDigits(d, decimals);
    return r;
}

// Drops the sign, which the callers write themselves. A minimum of 0 means no padding.
std::string ExponentDigits(int exp, int minDigits) {
    std::string s = std::to_string(std::abs(exp));
    if (static_cast<int>(s.size()) < minDigits) s.insert(0, static_cast<size_t>(minDigits) - s.size(), '0');
    return s;
}

// "-d.ddd...E+ddd": `precision` digits in all, the exponent signed and at least three digits.
std::string ExponentText(long double v, int precision) {
    // 1234.5 with precision 5 has digits "12345" and exponent 4, and becomes "1.2345E+003". The
    // precision must be at least 1, because digits[0] is read below.
    if (!std::isfinite(v)) return NonFinite(v);
    Decimal d = ToSignificantDecimal(v, precision);
    std::string digits = d.digits;
    // Restores trailing zeros up to the requested length. For zero, which has no digits at all,
    // this also supplies the leading "0".
    digits.resize(static_cast<size_t>(precision), '0');
    int exp = d.IsZero() ? 0 : d.exponent - 1;
    std::string r = d.negative ? "-" : "";
    r += digits[0];
    if (precision > 1) r += "." + digits.substr(1);
    r += exp < 0 ? "E-" : "E+";
    r += ExponentDigits(exp, 3);
    return r;
}

// Shortest form in `precision` significant digits; scientific when the integer part has more digits
// than that or the value is below 0.0001 ("1E20", "1E-5").
std::string GeneralText(long double v, int precision) {
    if (!std::isfinite(v)) return NonFinite(v);
    Decimal d = ToSignificantDecimal(v, precision);
    if (d.IsZero()) return "0";
    std::string r = d.negative ? "-" : "";
    // Exponent -3 is the last one written in fixed form: 0.0001 stays "0.0001" and 0.00001 becomes
    // "1E-5". At precision 15, 1E14 has 15 integer digits and is written out, while 1E15 has 16
    // and turns scientific.
    if (d.exponent > precision || d.exponent < -3) {
        r += d.digits[0];
        if (d.digits.size() > 1) r += "." + d.digits.substr(1);
        int exp = d.exponent - 1;
        r += "E";
        if (exp < 0) r += "-";
        r += ExponentDigits(exp, 0);
        return r;
    }
    std::string ip = IntegerDigits(d);
    r += ip.empty() ? "0" : ip;
    // The number of digits that fall after the point. 0.0001 has one digit and exponent -3, which
    // makes 4 places; 1200 has two digits and exponent 4, which makes -2, so no point is written.
    int fraction = static_cast<int>(d.digits.size()) - d.exponent;
    if (fraction > 0) r += "." + FractionDigits(d, fraction);
    return r;
}

// ---- Format ----

class Formatter {
public:
    // Keeps a view and a reference, not copies, so the format text and the arguments must outlive
    // the object. The argument position is not reset, so one object serves one Run.
    Formatter(std::string_view format, const std::vector<TVarRec>& args) : format_(format), args_(args) {}

    // Copies literal text and hands over at each "%". Directive receives `i` by reference and
    // leaves it after the type letter, where copying resumes. A "%" at the end of the text reaches
    // Directive with nothing to read and raises EConvertError.
    std::string Run() {
        std::string out;
        size_t i = 0;
        while (i < format_.size()) {
            char c = format_[i];
            if (c != '%') {
                out += c;
                ++i;
                continue;
            }
            ++i;
            if (i < format_.size() && format_[i] == '%') {
                out += '%';
                ++i;
                continue;
            }
            out += Directive(i);
        }
        return out;
    }

private:
    // Being noreturn, it can end a branch of Convert that has no value to return.
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + std::string(format_) + "' invalid or incompatible with argument");
    }

    // An index prefix may set the position beyond the list. That is caught here, when an argument
    // is fetched, not where the index is read.
    const TVarRec& NextArg() {
        if (next_ >= args_.size())
            throw EConvertError("No argument for format '" + std::string(format_) + "'");
        return args_[next_++];
    }

    // A number or "*" (taken from the next Integer argument); -1 when absent.
    int Number(size_t& i) {
        if (i < format_.size() && format_[i] == '*') {
            ++i;
            const TVarRec& a = NextArg();
            // A "*" accepts the Integer kind alone; an Int64 argument raises even if its value is
            // small. The value may be negative: a width then pads nothing and a precision counts
            // as 0.
            if (a.kind() != TVarRec::Kind::Integer) Invalid();
            return static_cast<int>(a.asInt());
        }
        if (i >= format_.size() || format_[i] < '0' || format_[i] > '9') return -1;
        int64_t n = 0;
        while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
            n = n * 10 + (format_[i] - '0');
            // Tested at each digit, so a long run of digits raises before `n` can overflow and the
            // result fits an int.
            if (n > 0x7FFFFFF) Invalid();
            ++i;
        }
        return static_cast<int>(n);
    }

    // The pieces are read from left to right and each "*" consumes an argument on the way, so
    // "%*.*f" takes the width, then the precision, then the value.
    std::string Directive(size_t& i) {
        // %[index:][-][width][.prec]type; an index sets where the following arguments are taken from.
        size_t j = i;
        while (j < format_.size() && format_[j] >= '0' && format_[j] <= '9') ++j;
        // Leading digits may be an index or a width, and the ":" after them decides. `j` looks
        // ahead without moving `i`, so in "%10d" the digits are still there to be read as the
        // width.
        if (j < format_.size() && format_[j] == ':' ) {
            if (j == i) Invalid();
            // Indexes count from 0 and the position stays moved: "%1:s %s" prints the second and
            // the third argument.
            next_ = static_cast<size_t>(Number(i));
            ++i;
        } else if (j == i && j + 1 < format_.size() && format_[j] == '*' && format_[j + 1] == ':') {
            int n = Number(i);
            if (n < 0) Invalid();
            // Reading the "*" advanced the position by one; this replaces it with the index that
            // was read.
            next_ = static_cast<size_t>(n);
            ++i;
        }
        bool left = false;
        if (i < format_.size() && format_[i] == '-') {
            left = true;
            ++i;
        }
        int width = Number(i);
        int prec = -1;
        if (i < format_.size() && format_[i] == '.') {
            ++i;
            prec = Number(i);
            // A point with no number after it means precision 0, which differs from no point at
            // all, where -1 selects the type's default.
            if (prec < 0) prec = 0;
        }
        if (i >= format_.size()) Invalid();
        // Setting this bit lower-cases an ASCII letter, so "%D" and "%d" are the same directive.
        char type = static_cast<char>(format_[i] | 0x20);
        if (std::string_view("duxpsefgnm").find(type) == std::string_view::npos) Invalid();
        ++i;
        std::string text = Convert(type, prec);
        return Pad(text, width, left, type == 's');
    }

    // Boolean is left out although it also fills the integer field, so a bool given to %d, %u or
    // %x raises.
    static bool IsInteger(const TVarRec& a) {
        return a.kind() == TVarRec::Kind::Integer || a.kind() == TVarRec::Kind::Int64;
    }

    std::string Convert(char type, int prec) {
        const TVarRec& a = NextArg();
        switch (type) {
            case 'd': {
                if (!IsInteger(a)) Invalid();
                int64_t v = a.asInt();
                // The magnitude is computed unsigned because the lowest int64 has no positive
                // counterpart; it still gives 9223372036854775808.
                std::string digits = v < 0 ? std::to_string(static_cast<uint64_t>(0) - static_cast<uint64_t>(v))
                                           : std::to_string(v);
                // The precision is a minimum number of digits and the sign comes on top of it:
                // "%.3d" of -5 gives "-005".
                if (prec > static_cast<int>(digits.size())) digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
                return (v < 0 ? "-" : "") + digits;
            }
            case 'u': {
                if (!IsInteger(a)) Invalid();
                // An Integer is cut to 32 bits before widening, so -1 prints as 4294967295. An
                // Int64 of -1 prints as 18446744073709551615.
                uint64_t v = a.kind() == TVarRec::Kind::Integer ? static_cast<uint32_t>(a.asInt())
                                                                : static_cast<uint64_t>(a.asInt());
                std::string digits = std::to_string(v);
                if (prec > static_cast<int>(digits.size())) digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
                return digits;
            }
            case 'x': {
                if (!IsInteger(a)) Invalid();
                // Without the 32-bit step a negative Integer would be sign-extended and show 16
                // hex digits instead of 8.
                int64_t v = a.kind() == TVarRec::Kind::Integer ? static_cast<int64_t>(static_cast<uint32_t>(a.asInt()))
                                                               : a.asInt();
                return IntToHex(v, prec);
            }
            case 'p': {
                if (a.kind() != TVarRec::Kind::Pointer) Invalid();
                // At least 8 digits, whatever precision the directive carries; larger addresses
                // show all their digits.
                return IntToHex(a.asInt(), 8);
            }
            case 's': {
                std::string s;
                if (a.kind() == TVarRec::Kind::String || a.kind() == TVarRec::Kind::Char) s = a.asString();
                else Invalid();
                if (prec >= 0) s = TruncateBytes(s, prec);
                return s;
            }
            case 'e': case 'f': case 'g': case 'n': case 'm': {
                // Integers are not converted: Format("%f", {1}) raises, and the caller has to pass
                // 1.0.
                if (a.kind() != TVarRec::Kind::Extended) Invalid();
                long double v = a.asFloat();
                switch (type) {
                    // A precision that is absent or above 18 becomes 15, and 0 is raised to 1
                    // because the text needs a first digit.
                    case 'e': return ExponentText(v, prec < 0 || prec > 18 ? 15 : std::max(prec, 1));
                    case 'g': return GeneralText(v, prec < 0 || prec > 18 ? 15 : std::max(prec, 1));
                    case 'f': return FixedText(v, prec < 0 ? 2 : std::min(prec, 18), false);
                    default: return FixedText(v, prec < 0 ? 2 : std::min(prec, 18), true);  // n, m
                }
            }
            default:
                Invalid();
        }
    }

    // At most `limit` bytes of the system code page, never splitting a character.
    static std::string TruncateBytes(const std::string& s, int limit) {
        if (static_cast<int>(s.size()) <= limit) return s;  // UTF-8 never counts fewer bytes than a DBCS
        std::string r;
        int used = 0;
        for (size_t i = 0; i < s.size();) {
            size_t len = 1;
            unsigned char c = static_cast<unsigned char>(s[i]);
            // The lead byte of a UTF-8 character tells its length. Other bytes, including a stray
            // continuation byte, count as one, so the loop moves forward on malformed text too.
            if (c >= 0xF0) len = 4;
            else if (c >= 0xE0) len = 3;
            else if (c >= 0xC0) len = 2;
            // Text that ends inside a character must not be read past its end.
            len = std::min(len, s.size() - i);
            std::string_view ch(s.data() + i, len);
            int w = len == 1 ? 1 : ByteLengthInCodePage(ch, SystemCodePage());
            // A character goes in whole or not at all: with a limit of 3 and characters of two
            // bytes each, one is kept and one byte of the limit stays unused.
            if (used + w > limit) break;
            r.append(ch);
            used += w;
            i += len;
        }
        return r;
    }

    // Widens text but does not cut it. Strings are measured in system code page bytes, the unit
    // TruncateBytes uses, so width and precision agree; the other types yield ASCII, where size()
    // is the same count.
    static std::string Pad(const std::string& text, int width, bool left, bool isString) {
        if (width <= 0) return text;
        int len = isString ? ByteLengthInCodePage(text, SystemCodePage()) : static_cast<int>(text.size());
        if (len >= width) return text;
        std::string fill(static_cast<size_t>(width - len), ' ');
        return left ? text + fill : fill + text;
    }

    std::string_view format_;
    const std::vector<TVarRec>& args_;
    size_t next_ = 0;
};

// ---- FormatFloat ----

std::vector<std::string_view> SplitSections(std::string_view pattern) {
    // Semicolons inside quotes do not split. The rest of the pattern is added after the loop, so
    // there is at least one section even for an empty pattern, and FormatFloat can index the first
    // without a test. The views point into `pattern`.
    std::vector<std::string_view> sections;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
            if (sections.size() == 2) break;  // a third section runs to the end
        }
    }
    sections.push_back(pattern.substr(start));
    return sections;
}

struct SectionShape {
    int intPlaces = 0;       // digit placeholders before the point
    int minInt = 0;          // integer digits always shown (from the first "0")
    int fracPlaces = 0;      // placeholders after the point
    int minFrac = 0;         // fraction digits always shown (up to the last "0")
    bool thousands = false;
    bool scientific = false;
};

// Measures a section before anything is written, because RenderSection must know the number of
// placeholders to align digits on them. It has to read quotes and exponents the same way
// RenderSection does.
SectionShape Analyse(std::string_view s) {
    SectionShape shape;
    bool afterPoint = false;
    int firstZero = -1;
    char quote = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        switch (c) {
            case '"': case '\'': quote = c; break;
            case '0': case '#':
                if (afterPoint) {
                    ++shape.fracPlaces;
                    if (c == '0') shape.minFrac = shape.fracPlaces;
                } else {
                    // Stores how many placeholders stand before the first "0". In "#,##0.00" that
                    // is 3 of 4, so minInt becomes 1 and the three "#" before it stay optional.
                    if (c == '0' && firstZero < 0) firstZero = shape.intPlaces;
                    ++shape.intPlaces;
                }
                break;
            case '.': afterPoint = true; break;
            case ',': shape.thousands = true; break;
            case 'E': case 'e':
                // An "E" without a sign after it is literal text. The zeros after the sign are
                // skipped so that they are not counted as digit placeholders.
                if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                    shape.scientific = true;
                    i += 1;
                    while (i + 1 < s.size() && s[i + 1] == '0') ++i;
                }
                break;
            default: break;
        }
    }
    if (firstZero >= 0) shape.minInt = shape.intPlaces - firstZero;
    return shape;
}

// The digits a section shows for the value: integer part, fraction part, exponent.
struct SectionDigits {
    Decimal dec;
    std::string intDigits;
    std::string fracDigits;
    int exponent = 0;
};

SectionDigits Digitise(long double v, const SectionShape& shape) {
    SectionDigits sd;
    if (shape.scientific) {
        // The digit count is held within the 1 to 18 that ToDecimal accepts; placeholders beyond
        // 18 are filled with zeros below.
        int total = std::max(1, std::min(shape.intPlaces + shape.fracPlaces, 18));
        sd.dec = ToSignificantDecimal(v, total);
        // The mantissa takes as many integer digits as the pattern has places. 12345 in "0.00E+00"
        // has exponent 5 and one place, giving 1.23E+04; "00.0E+0" has two places, giving 12.3E+3.
        if (!sd.dec.IsZero()) sd.exponent = sd.dec.exponent - shape.intPlaces;
        std::string digits = sd.dec.digits;
        digits.resize(static_cast<size_t>(shape.intPlaces + shape.fracPlaces), '0');
        sd.intDigits = digits.substr(0, static_cast<size_t>(shape.intPlaces));
        sd.fracDigits = digits.substr(static_cast<size_t>(shape.intPlaces));
        // This matters for a zero value, whose integer part is all padding at this point. Once it
        // is removed, minInt alone decides how many zeros show.
        size_t nz = sd.intDigits.find_first_not_of('0');
        sd.intDigits = nz == std::string::npos ? std::string() : sd.intDigits.substr(nz);
    } else {
        sd.dec = ToFixedDecimal(v, shape.fracPlaces);
        sd.intDigits = IntegerDigits(sd.dec);
        sd.fracDigits = FractionDigits(sd.dec, shape.fracPlaces);
    }
    if (static_cast<int>(sd.intDigits.size()) < shape.minInt)
        sd.intDigits.insert(0, static_cast<size_t>(shape.minInt) - sd.intDigits.size(), '0');
    // Zeros are dropped down to the last "0" of the pattern: 2.5 in "0.0#" has fraction "50" and
    // keeps "5".
    while (static_cast<int>(sd.fracDigits.size()) > shape.minFrac && sd.fracDigits.back() == '0')
        sd.fracDigits.pop_back();
    return sd;
}

std::string RenderSection(std::string_view s, const SectionShape& shape, const SectionDigits& sd, bool minus) {
    std::string out = minus ? "-" : "";
    const std::string& ip = sd.intDigits;
    const int n = static_cast<int>(ip.size());
    int intSeen = 0;     // integer placeholders passed
    int fracSeen = 0;    // fraction placeholders passed
    bool afterPoint = false;
    bool intWritten = false;
    auto emitInt = [&](int from, int to) {  // digits [from, to) of ip, with grouping
        for (int k = from; k < to; ++k) {
            out += ip[static_cast<size_t>(k)];
            int left = n - k - 1;
            // Counts from the end of the whole integer part, so commas fall correctly even though
            // the digits are emitted in several calls.
            if (shape.thousands && left > 0 && left % 3 == 0) out += ',';
        }
    };
    auto emitAllIntIfNone = [&]() {
        // A pattern such as ".00" has no slot for the integer digits, so they are written just
        // before the point or exponent: 12.5 gives "12.50".
        if (!intWritten && shape.intPlaces == 0) {
            emitInt(0, n);
            intWritten = true;
        }
    };
    char quote = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
            else out += c;
            continue;
        }
        switch (c) {
            case '"': case '\'': quote = c; break;
            case '0': case '#':
                if (!afterPoint) {
                    // Right-align the integer digits on the placeholders; the first takes any surplus.
                    int first = n - (shape.intPlaces - intSeen);
                    // For 12345 in "00" the first slot writes the four digits 1234 and the second
                    // the 5. For 12 in "####" the end index of the first two slots is 0, so they
                    // write nothing and the last two write one digit each.
                    int from = intSeen == 0 ? 0 : std::max(first, 0);
                    int to = std::max(first + 1, 0);
                    if (to > from) emitInt(from, std::min(to, n));
                    ++intSeen;
                    intWritten = true;
                } else {
                    // Optional zeros were trimmed earlier, so slots beyond the remaining digits
                    // write nothing.
                    if (fracSeen < static_cast<int>(sd.fracDigits.size())) out += sd.fracDigits[static_cast<size_t>(fracSeen)];
                    ++fracSeen;
                }
                break;
            case '.':
                emitAllIntIfNone();
                // The point goes when no fraction digit is left: 3 in "0.##" gives "3". A second
                // point in the pattern is dropped.
                if (!afterPoint && !sd.fracDigits.empty()) out += '.';
                afterPoint = true;
                break;
            // Grouping was recorded for the whole section by Analyse, so the comma's own position
            // has no effect.
            case ',': break;
            case 'E': case 'e':
                if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                    emitAllIntIfNone();
                    // "E+" writes a sign for zero and positive exponents as well; "E-" writes one
                    // for negative exponents only.
                    bool always = s[i + 1] == '+';
                    int minDigits = 0;
                    i += 1;
                    while (i + 1 < s.size() && s[i + 1] == '0') ++i, ++minDigits;
                    out += c;
                    if (sd.exponent < 0) out += '-';
                    else if (always) out += '+';
                    out += ExponentDigits(sd.exponent, minDigits);
                } else {
                    out += c;
                }
                break;
            default: out += c; break;
        }
    }
    // A section made of literal text alone shows no digits, so a zero section such as "none" in
    // quotes prints just that word.
    return out;
}

}  // namespace

std::string Format(std::string_view format, const std::vector<TVarRec>& args) {
    return Formatter(format, args).Run();
}

std::string FormatFixed(long double value, int decimals, int significant) {
    return FixedText(value, std::clamp(decimals, 0, 18), false, significant <= 0 ? 0 : std::min(significant, 18));
}

std::string FormatFloat(std::string_view pattern, long double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    std::vector<std::string_view> sections = SplitSections(pattern);
    // Without a pattern the result is the general form in 15 significant digits, the same as a
    // plain %g.
    if (pattern.empty()) return GeneralText(value, 15);
    // Negative values take the second section when it is there and not empty; it writes no minus.
    size_t index = 0;
    if (value < 0 && sections.size() >= 2 && !sections[1].empty()) index = 1;
    SectionShape shape = Analyse(sections[index]);
    SectionDigits sd = Digitise(value, shape);
    // The test is on the rounded digits and not on the value, so 0.001 in a pattern with two
    // decimals also takes the zero section, and so does -0.001 after starting in the negative one.
    if (sd.dec.IsZero() && sections.size() >= 3 && !sections[2].empty()) {
        index = 2;
        // Placeholder counts belong to one section, so both the shape and the digits are worked
        // out again for the new one.
        shape = Analyse(sections[2]);
        sd = Digitise(0, shape);
    }
    // A value that rounds to zero writes no minus ("-0.00" is not a number the system shows).
    bool minus = index == 0 && sd.dec.negative && !sd.dec.IsZero();
    return RenderSection(sections[index], shape, sd, minus);
}
