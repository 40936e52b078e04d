// A recursive-descent evaluator for the calculator.
#include "host/Calculator.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/rtl/Exceptions.h"

namespace {

class TParser {
public:
    explicit TParser(const std::string& s) : s_(s) {}

    double Parse() {
        double v = Sum();
        Skip();
        if (pos_ != s_.size()) Fail();
        return v;
    }

private:
    void Skip() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool Take(char c) {
        Skip();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    [[noreturn]] void Fail() { throw EConvertError("'" + s_ + "' is not a valid expression"); }

    double Sum() {
        double v = Product();
        for (;;) {
            if (Take('+')) v += Product();
            else if (Take('-')) v -= Product();
            else return v;
        }
    }
    double Product() {
        double v = Unary();
        for (;;) {
            if (Take('*')) {
                v *= Unary();
            } else if (Take('/')) {
                double d = Unary();
                if (d == 0) throw EConvertError("Division by zero");
                v /= d;
            } else {
                return v;
            }
        }
    }
    double Unary() {
        // Signs are counted, not recursed into, so that a long run of them cannot exhaust the stack.
        bool negative = false;
        for (;;) {
            if (Take('-')) negative = !negative;
            else if (!Take('+')) break;
        }
        double v = Primary();
        return negative ? -v : v;
    }
    double Primary() {
        if (++depth_ > 64) Fail();  // a bound on nesting keeps a hostile text from exhausting the stack
        double v;
        if (Take('(')) {
            v = Sum();
            if (!Take(')')) Fail();
        } else {
            v = Number();
        }
        --depth_;
        return v;
    }
    double Number() {
        Skip();
        size_t start = pos_;
        bool digits = false, point = false;
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (std::isdigit(static_cast<unsigned char>(c))) digits = true;
            else if (c == '.' && !point) point = true;
            else break;
            ++pos_;
        }
        if (!digits) Fail();
        // Locale-free (Qt sets the C locale from the environment); a number too large for a double
        // is the calculator's error, not the standard library's.
        double v = 0;
        auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v);
        if (ec == std::errc::result_out_of_range) throw EConvertError("The number is out of range");
        if (ec != std::errc() || end != s_.data() + pos_) Fail();
        return v;
    }

    const std::string& s_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

double EvaluateExpression(const std::string& expression) { return TParser(expression).Parse(); }

std::string CalcValueText(double value) {
    if (!std::isfinite(value)) throw EConvertError("The result is out of range");
    // The shortest text that reads back as the value, unless it needs more than 10 decimals; so no
    // digits of the binary value's tail show. Room for the largest double; locale-free like the parser.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) throw EConvertError("The result is out of range");
    std::string s(buf, end);
    size_t point = s.find('.');
    if (point != std::string::npos && s.size() - point - 1 > 10) {
        auto [end10, ec10] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 10);
        if (ec10 != std::errc()) throw EConvertError("The result is out of range");
        s.assign(buf, end10);
    }
    if (s.find('.') == std::string::npos) return s == "-0" ? "0" : s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}
