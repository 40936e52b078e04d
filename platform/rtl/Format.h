// Format and FormatFloat with the class library's directive and pattern syntax.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// One argument of Format's "array of const".
class TVarRec {
public:
    enum class Kind { Integer, Int64, Extended, String, Char, Boolean, Pointer };
    TVarRec(int v) : kind_(Kind::Integer), int_(v) {}
    TVarRec(unsigned v) : kind_(Kind::Int64), int_(v) {}
    TVarRec(long v) : kind_(Kind::Int64), int_(v) {}
    TVarRec(long long v) : kind_(Kind::Int64), int_(v) {}
    TVarRec(unsigned long v) : kind_(Kind::Int64), int_(static_cast<int64_t>(v)) {}
    TVarRec(double v) : kind_(Kind::Extended), float_(v) {}
    TVarRec(long double v) : kind_(Kind::Extended), float_(v) {}
    TVarRec(char v) : kind_(Kind::Char), str_(1, v) {}
    TVarRec(bool v) : kind_(Kind::Boolean), int_(v) {}
    TVarRec(const char* v) : kind_(Kind::String), str_(v ? v : "") {}
    TVarRec(std::string v) : kind_(Kind::String), str_(std::move(v)) {}
    TVarRec(std::string_view v) : kind_(Kind::String), str_(v) {}
    TVarRec(const void* v) : kind_(Kind::Pointer), int_(reinterpret_cast<intptr_t>(v)) {}

    Kind kind() const { return kind_; }
    int64_t asInt() const { return int_; }
    long double asFloat() const { return float_; }
    const std::string& asString() const { return str_; }

private:
    Kind kind_;
    int64_t int_ = 0;
    long double float_ = 0;
    std::string str_;
};

// Directives: %[index:][-][width][.prec](d|u|e|f|g|n|m|p|s|x), widths and precisions may be "*", "%%".
// A missing argument or one of the wrong kind raises EConvertError; surplus arguments are ignored.
std::string Format(std::string_view format, const std::vector<TVarRec>& args);
inline std::string Format(std::string_view format, std::initializer_list<TVarRec> args) {
    return Format(format, std::vector<TVarRec>(args));
}

// The fixed-point text of %.<decimals>f ("-2.68", "123456789.01"): the value's decimal digits,
// `significant` of them (1..18) or, for 0, 15 for a value that is a double and 18 for an extended, rounded
// half away from zero to `decimals` places (clamped to 0..18). No minus on a value that rounds to zero;
// "NAN", "INF", "-INF" for the non-finite. The one rounding rule of Format, FormatFloat and RoundFloat.
std::string FormatFixed(long double value, int decimals, int significant = 0);

// FormatFloat patterns: "0" digit, "#" optional digit, "." decimal point, "," thousands, E+/E-,
// quoted literals, up to three sections separated by ";" (positive;negative;zero).
std::string FormatFloat(std::string_view pattern, long double value);
