// A recursive-descent evaluator for the calculator.
#include "host/Calculator.h"

#include <cctype>
#include <cmath>
#include <cstdio>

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
        if (Take('-')) return -Unary();
        if (Take('+')) return Unary();
        return Primary();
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
        return std::stod(s_.substr(start, pos_ - start));
    }

    const std::string& s_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

double EvaluateExpression(const std::string& expression) { return TParser(expression).Parse(); }

std::string CalcValueText(double value) {
    if (!std::isfinite(value)) throw EConvertError("The result is out of range");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10f", value);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}
