// Colour rules: reading the colour-management document, taking rule texts apart, matching conditions
// against a colour record, and colouring controls and grid cells.
#include "core/ColorManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "core/DecimalText.h"
#include "core/LibStrs.h"
#include "core/LibXml.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr const char* kLogTag = "ColorManager";
constexpr const char* kBadXml = "颜色管理xml格式错误";
// What the document and the conditions may hold; past these the input is refused, not walked.
constexpr int kMaxComponents = 1000;
// The count starts afresh for each component, whereas the limit on components spans the whole
// document.
constexpr int kMaxConditions = 1000;
// Measured in bytes and checked before the text is cut into tokens.
constexpr size_t kMaxConditionLength = 8000;
// Parentheses and NOT both use up depth, and depth 64 itself is still accepted: 64 nested
// parentheses pass and the 65th is refused. The bound keeps the recursive evaluator from
// exhausting the stack.
constexpr int kMaxDepth = 64;
// The 1000th value of an IN list is accepted and the 1001st refused.
constexpr int kMaxInList = 1000;
// Distinct rule errors logged per set of colour components: painting repeats them on every cell.
constexpr size_t kMaxLoggedErrors = 100;

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Leading blanks stay, because they matter when texts are compared; just the padding at the end
// goes.
std::string RightTrimmed(std::string s) {
    while (!s.empty() && IsAsciiSpace(s.back())) s.pop_back();
    return s;
}

// ---- dates ---------------------------------------------------------------------------------------------

bool AllDigits(const std::string& s, size_t from, size_t count) {
    // A range past the end gives false rather than an error, so ParseDateText can probe positions
    // without testing the length first.
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Call it after AllDigits has accepted the same range: std::stoi raises on a text without digits.
// The callers pass at most four digits, so the result can't overflow.
int Digits(const std::string& s, size_t from, size_t count) { return std::stoi(s.substr(from, count)); }

// "yyyymmdd", "yyyy-mm-dd" or "yyyy/mm/dd", optionally followed by " hh:nn[:ss[.zzz]]".
bool ParseDateText(const std::string& text, TDateTime& value) {
    const std::string s = Trim(text);
    size_t i = 0;
    int y = 0, m = 0, d = 0;
    // The eight digits must end the text or be followed by a blank. "20240131" and "20240131
    // 08:30" pass, while a ninth digit falls through to the second form and fails there, as its
    // fifth character is no separator.
    if (AllDigits(s, 0, 8) && (s.size() == 8 || s[8] == ' ')) {
        y = Digits(s, 0, 4), m = Digits(s, 4, 2), d = Digits(s, 6, 2);
        i = 8;
    } else if (AllDigits(s, 0, 4) && s.size() >= 10 && (s[4] == '-' || s[4] == '/') && s[7] == s[4] &&
               AllDigits(s, 5, 2) && AllDigits(s, 8, 2)) {
        // Both separators have to be the same character, so "2024-01/31" doesn't get here.
        y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
        i = 10;
    } else {
        return false;
    }
    // This refuses days the calendar lacks, such as 30 February. From here on value holds the
    // date, even if a malformed time makes the function return false later, so a caller may use it
    // only after true.
    if (!TryEncodeDate(y, m, d, value)) return false;
    // A date without a time is left as it stands, which is how it compares with date fields that
    // carry a time.
    if (i == s.size()) return true;
    std::string t = Trim(s.substr(i));
    int hh = 0, nn = 0, ss = 0, zzz = 0;
    // The order of the tests matters: the length is checked before the characters at positions 2
    // to 4 are read.
    if (!AllDigits(t, 0, 2) || t.size() < 5 || t[2] != ':' || !AllDigits(t, 3, 2)) return false;
    hh = Digits(t, 0, 2), nn = Digits(t, 3, 2);
    // k stands behind the part already read. For "08:30:15.250" it is 5 after the minutes and 8
    // after the seconds, and 8 + 4 equals the length 12, so nothing may follow the three digits of
    // the fraction.
    size_t k = 5;
    if (k < t.size()) {
        if (t[k] != ':' || !AllDigits(t, k + 1, 2)) return false;
        ss = Digits(t, k + 1, 2);
        k += 3;
        if (k < t.size()) {
            if (t[k] != '.' || !AllDigits(t, k + 1, 3) || k + 4 != t.size()) return false;
            zzz = Digits(t, k + 1, 3);
        }
    }
    TDateTime time = 0;
    if (!TryEncodeTime(hh, nn, ss, zzz, time)) return false;
    value += time;
    return true;
}

// ---- the condition grammar --------------------------------------------------------------------------------

enum class TTruth { False, True, Unknown };

// Unknown stays Unknown under NOT. A comparison with a null column therefore doesn't turn into a
// match by being negated.
TTruth Not(TTruth t) { return t == TTruth::True ? TTruth::False : t == TTruth::False ? TTruth::True : TTruth::Unknown; }
// False outweighs Unknown, because one false side settles an AND whatever the other would be.
TTruth And(TTruth a, TTruth b) {
    if (a == TTruth::False || b == TTruth::False) return TTruth::False;
    return a == TTruth::Unknown || b == TTruth::Unknown ? TTruth::Unknown : TTruth::True;
}
// True outweighs Unknown, the mirror image of And.
TTruth Or(TTruth a, TTruth b) {
    if (a == TTruth::True || b == TTruth::True) return TTruth::True;
    return a == TTruth::Unknown || b == TTruth::Unknown ? TTruth::Unknown : TTruth::False;
}
TTruth FromBool(bool b) { return b ? TTruth::True : TTruth::False; }

// A token list ends with exactly one tkEnd token, which the parser uses as its stop mark.
struct TToken {
    enum TKind { tkEnd, tkName, tkNumber, tkText, tkSymbol } Kind = tkEnd;
    std::string Text;   // names as written (last part of a qualified name), symbols, literal values
    std::string Upper;  // names and symbols upper-cased
    // Zero-based byte offset in the condition; Unexpected adds 1 when it reports it.
    size_t Pos = 0;
};

// Errors in a condition leave through here as EColorRuleError. RuleTextOf catches that type, logs
// it and goes on with the next condition, so another exception type would end the search instead.
[[noreturn]] void Refuse(const std::string& condition, const std::string& why) {
    throw EColorRuleError("colour condition \"" + condition + "\": " + why);
}

// Evaluates a condition while parsing it, without building a tree. The constructor turns the text
// into tokens; then Expression, Conjunction, Negation and Predicate call one another in order of
// binding, OR weakest, and columns are fetched through the lookup as they are met. An object
// serves for one Run, since pos_ isn't set back.
class TConditionEvaluator {
public:
    TConditionEvaluator(const std::string& text, const TColorValueLookup& lookup) : text_(text), lookup_(lookup) {
        // The message quotes the first 40 bytes, so an oversized condition doesn't end up whole in
        // the log.
        if (text.size() > kMaxConditionLength) Refuse(text.substr(0, 40) + "...", "longer than the limit");
        Tokenize();
    }

    bool Run() {
        TTruth t = Expression(0);
        // Without this test a leftover such as the B in "A = 1 B" would be ignored and the first
        // part would decide alone.
        if (Peek().Kind != TToken::tkEnd) Unexpected("the end of the condition");
        // Unknown counts as no match here, and not before: inside the condition it has to stay
        // distinct from False for NOT to work.
        return t == TTruth::True;
    }

private:
    void Tokenize() {
        const std::string& s = text_;
        size_t i = 0;
        while (true) {
            while (i < s.size() && IsAsciiSpace(s[i])) ++i;
            TToken t;
            t.Pos = i;
            if (i >= s.size()) {
                // The end token is stored too, with the text's length as its position, so Peek has
                // something to return when the input runs out.
                tokens_.push_back(t);
                return;
            }
            const char c = s[i];
            // N'...' is read as a text just like '...'. The quote has to follow the N directly;
            // otherwise the N starts an ordinary name such as NAME.
            if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'')) {
                if (c != '\'') ++i;
                ++i;
                std::string value;
                while (true) {
                    if (i >= s.size()) Refuse(text_, "a text is not closed");
                    // Two quotes in a row stand for one quote inside the text: 'it''s' gives it's.
                    // A single quote closes it.
                    if (s[i] == '\'') {
                        if (i + 1 < s.size() && s[i + 1] == '\'') {
                            value += '\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += s[i++];
                }
                t.Kind = TToken::tkText;
                t.Text = value;
            } else if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
                // The run takes digits and points without counting the points; ParseDecimalText
                // decides below whether the result is a number. A sign is a token of its own and
                // is joined to the number in Operand.
                size_t b = i;
                while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
                t.Kind = TToken::tkNumber;
                t.Text = s.substr(b, i - b);
                TDecimalText d;
                if (!ParseDecimalText(t.Text, true, d)) Refuse(text_, "\"" + t.Text + "\" is no number");
            } else if (IsNameStart(c)) {
                // A column, qualified or not ("MG001", "PERMG.MG001", "$$PERMG.MG001", "db..PERMG.[MG001]"):
                // the last part names it.
                std::string last;
                // Each part overwrites last, so the final one remains. "db..PERMG.[MG001]" sets
                // db, then PERMG, then MG001, with the run of points skipped in between. The
                // qualifiers aren't checked against anything.
                while (i < s.size()) {
                    if (s[i] == '[') {
                        size_t e = s.find(']', i);
                        if (e == std::string::npos) Refuse(text_, "a bracketed name is not closed");
                        // Between brackets any character but the closing bracket belongs to the
                        // name, including blanks and leading digits.
                        last = s.substr(i + 1, e - i - 1);
                        i = e + 1;
                    } else if (IsNameStart(s[i])) {
                        size_t b = i;
                        while (i < s.size() && (IsNameStart(s[i]) || (s[i] >= '0' && s[i] <= '9'))) ++i;
                        last = s.substr(b, i - b);
                    } else {
                        break;
                    }
                    if (i < s.size() && s[i] == '.') {
                        while (i < s.size() && s[i] == '.') ++i;
                        continue;
                    }
                    break;
                }
                t.Kind = TToken::tkName;
                t.Text = last;
                // The upper-cased form serves to recognise keywords; the lookup is given the name
                // as written.
                t.Upper = UpperCase(last);
            } else {
                // The two-character symbols stand first because the first hit wins. With "<" ahead
                // of "<=", the condition "A <= 5" would be split into "<" and "=" and then
                // refused.
                static const char* const symbols[] = {"<>", "!=", "<=", ">=", "=", "<", ">", "(", ")", ",", "-", "+"};
                bool found = false;
                for (const char* sym : symbols) {
                    size_t n = std::char_traits<char>::length(sym);
                    if (s.compare(i, n, sym) == 0) {
                        t.Kind = TToken::tkSymbol;
                        t.Text = t.Upper = sym;
                        i += n;
                        found = true;
                        break;
                    }
                }
                if (!found) Refuse(text_, std::string("unexpected character '") + c + "'");
            }
            tokens_.push_back(t);
        }
    }

    // Bytes from 0x80 up count as letters, so column names in Chinese characters need no brackets.
    // Digits are missing here since a name can't start with one; Tokenize accepts them from the
    // second character on.
    static bool IsNameStart(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c == '#' || c == '@' ||
               c == '[' || static_cast<unsigned char>(c) >= 0x80;
    }

    // Looking past the last token gives the end token again, so callers may look ahead without
    // checking how much is left.
    const TToken& Peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    // Returns a copy and stays on the end token once it is reached.
    TToken Next() {
        TToken t = Peek();
        if (pos_ < tokens_.size() - 1) ++pos_;
        return t;
    }
    // The test of the kind keeps a quoted 'AND' from being taken for the keyword.
    bool IsWord(const char* word, size_t ahead = 0) const {
        return Peek(ahead).Kind == TToken::tkName && Peek(ahead).Upper == word;
    }
    bool IsSymbol(const char* sym) const { return Peek().Kind == TToken::tkSymbol && Peek().Text == sym; }
    void Expect(const char* sym) {
        if (!IsSymbol(sym)) Unexpected(std::string("\"") + sym + "\"");
        Next();
    }
    [[noreturn]] void Unexpected(const std::string& what) const {
        const TToken& t = Peek();
        Refuse(text_, "expected " + what + " at position " + std::to_string(t.Pos + 1) +
                          (t.Kind == TToken::tkEnd ? " (the end)" : " (\"" + t.Text + "\")"));
    }
    // These words can't serve as column names in an operand; NULL is dealt with by Operand before
    // it asks here.
    static bool IsKeyword(const std::string& upper) {
        static const std::set<std::string> words = {"AND", "OR", "NOT", "LIKE", "IN", "IS", "NULL", "BETWEEN"};
        return words.count(upper) > 0;
    }

    // Handles OR, the weakest operator: "A = 1 OR B = 2 AND C = 3" groups the last two comparisons
    // first.
    TTruth Expression(int depth) {
        if (depth > kMaxDepth) Refuse(text_, "nested too deeply");
        TTruth t = Conjunction(depth);
        while (IsWord("OR")) {
            Next();
            // The right side is evaluated even when t is already True. It has to be, as evaluating
            // is also what moves past its tokens; a missing column there is therefore refused in
            // either case.
            t = Or(t, Conjunction(depth));
        }
        return t;
    }

    TTruth Conjunction(int depth) {
        TTruth t = Negation(depth);
        while (IsWord("AND")) {
            Next();
            // As with OR, the right side is read and evaluated even after a False.
            t = And(t, Negation(depth));
        }
        return t;
    }

    // NOT binds more tightly than AND but takes in a whole comparison: "NOT A = 1 AND B = 2"
    // negates just A = 1.
    TTruth Negation(int depth) {
        if (IsWord("NOT")) {
            Next();
            // A chain of NOTs recurses here without passing through Expression, so the depth needs
            // its own check.
            if (depth + 1 > kMaxDepth) Refuse(text_, "nested too deeply");
            return Not(Negation(depth + 1));
        }
        return Predicate(depth);
    }

    // A parenthesis opens a nested condition unless what follows the matching one continues a comparison.
    TTruth Predicate(int depth) {
        if (IsSymbol("(")) {
            Next();
            TTruth t = Expression(depth + 1);
            Expect(")");
            return t;
        }
        TColorValue lhs = Operand();
        bool negated = false;
        // Two words are examined before anything is consumed, because NOT after an operand has a
        // meaning just ahead of LIKE, IN or BETWEEN. In "A NOT = 1" it stays unread and is
        // reported as unexpected.
        if (IsWord("NOT") && (IsWord("LIKE", 1) || IsWord("IN", 1) || IsWord("BETWEEN", 1))) {
            Next();
            negated = true;
        }
        TTruth t;
        if (IsWord("LIKE")) {
            Next();
            t = Like(lhs, Operand());
        } else if (IsWord("IN")) {
            Next();
            Expect("(");
            // The list is a chain of ORs beginning with False. 5 IN (3, NULL, 5) goes False,
            // Unknown, True. 5 IN (3, NULL) ends Unknown, and so does its NOT IN, so neither
            // matches.
            t = TTruth::False;
            for (int n = 0;; ++n) {
                if (n >= kMaxInList) Refuse(text_, "more than " + std::to_string(kMaxInList) + " values in a list");
                // Values after a hit are still read and compared, so one that can't be compared
                // refuses the condition even if an earlier one was equal.
                t = Or(t, Compare(lhs, Operand(), [](int c) { return c == 0; }));
                if (!IsSymbol(",")) break;
                Next();
            }
            Expect(")");
        } else if (IsWord("BETWEEN")) {
            Next();
            TColorValue low = Operand();
            // This AND belongs to BETWEEN and is consumed here, before Conjunction can take it for
            // the operator. In "A BETWEEN 1 AND 5 AND B = 2" the second AND is the one that joins
            // conditions.
            if (!IsWord("AND")) Unexpected("AND");
            Next();
            TColorValue high = Operand();
            // Both bounds are included. A null bound doesn't always leave the result open: 7
            // BETWEEN NULL AND 5 is Unknown AND False, hence False, and NOT BETWEEN is then True.
            t = And(Compare(lhs, low, [](int c) { return c >= 0; }), Compare(lhs, high, [](int c) { return c <= 0; }));
        } else if (IsWord("IS")) {
            if (negated) Unexpected("LIKE, IN or BETWEEN");
            Next();
            bool isNot = false;
            if (IsWord("NOT")) {
                Next();
                isNot = true;
            }
            if (!IsWord("NULL")) Unexpected("NULL");
            Next();
            // The one predicate that gives a definite answer for null. For a null operand, IS NULL
            // compares true with false and is True; IS NOT NULL compares true with true and is
            // False.
            return FromBool((lhs.Kind == TColorValue::vkNull) != isNot);
        } else if (Peek().Kind == TToken::tkSymbol) {
            if (negated) Unexpected("LIKE, IN or BETWEEN");
            const std::string op = Next().Text;
            TColorValue rhs = Operand();
            if (op == "=") return Compare(lhs, rhs, [](int c) { return c == 0; });
            if (op == "<>" || op == "!=") return Compare(lhs, rhs, [](int c) { return c != 0; });
            if (op == "<") return Compare(lhs, rhs, [](int c) { return c < 0; });
            if (op == ">") return Compare(lhs, rhs, [](int c) { return c > 0; });
            if (op == "<=") return Compare(lhs, rhs, [](int c) { return c <= 0; });
            if (op == ">=") return Compare(lhs, rhs, [](int c) { return c >= 0; });
            Refuse(text_, "operator \"" + op + "\" is no comparison");
        } else {
            Unexpected("a comparison, LIKE, IN, BETWEEN or IS NULL");
        }
        // The negation works on three values, so an Unknown from a null operand stays Unknown for
        // NOT LIKE, NOT IN and NOT BETWEEN.
        return negated ? Not(t) : t;
    }

    // Reads one value. The fresh TColorValue stands for null, which is why the keyword NULL
    // returns it untouched.
    TColorValue Operand() {
        TColorValue v;
        if (IsSymbol("-") || IsSymbol("+")) {
            const bool minus = Next().Text == "-";
            // A sign is accepted before a number but not before a column: "-5" is a value,
            // "-MG001" is refused.
            if (Peek().Kind != TToken::tkNumber) Unexpected("a number after the sign");
            v.Kind = TColorValue::vkNumber;
            // A plus sign is dropped and a minus becomes part of the number's text.
            v.Text = (minus ? "-" : "") + Next().Text;
            return v;
        }
        const TToken t = Next();
        switch (t.Kind) {
            case TToken::tkNumber:
                v.Kind = TColorValue::vkNumber;
                v.Text = t.Text;
                return v;
            case TToken::tkText:
                v.Kind = TColorValue::vkText;
                v.Text = t.Text;
                return v;
            case TToken::tkName:
                if (t.Upper == "NULL") return v;
                if (IsKeyword(t.Upper)) break;
                // A column the lookup doesn't know is an error, unlike one that holds null, which
                // makes comparisons Unknown. Without a lookup, columns are refused altogether.
                if (!lookup_ || !lookup_(t.Text, v)) Refuse(text_, "no column " + t.Text);
                return v;
            default:
                break;
        }
        --pos_;
        Unexpected("a column, a text or a number");
    }

    template <class Test>
    TTruth Compare(const TColorValue& a, const TColorValue& b, Test test) const {
        // Null is settled before Order sees the values, so comparing null with a text that is no
        // number or date gives Unknown instead of an error.
        if (a.Kind == TColorValue::vkNull || b.Kind == TColorValue::vkNull) return TTruth::Unknown;
        return FromBool(test(Order(a, b)));
    }

    // The kind of one side decides how both are read: a date on either side asks for dates,
    // otherwise a number asks for numbers, otherwise both are texts. The text '10' is thus greater
    // than the number 9 but less than the text '9'.
    int Order(const TColorValue& a, const TColorValue& b) const {
        using K = TColorValue;
        if (a.Kind == K::vkDate || b.Kind == K::vkDate) {
            TDateTime x = 0, y = 0;
            // The message quotes the side that isn't a date by kind, since that is the one that
            // failed to convert.
            if (!DateOf(a, x) || !DateOf(b, y)) Refuse(text_, "\"" + (a.Kind == K::vkDate ? b.Text : a.Text) + "\" is no date");
            return x < y ? -1 : x > y ? 1 : 0;
        }
        if (a.Kind == K::vkNumber || b.Kind == K::vkNumber) {
            TDecimalText x, y;
            // A text compared with a number has to be a number itself; 'abc' = 1 refuses the
            // condition rather than being False.
            if (!ParseDecimalText(a.Text, true, x)) Refuse(text_, "\"" + a.Text + "\" is no number");
            if (!ParseDecimalText(b.Text, true, y)) Refuse(text_, "\"" + b.Text + "\" is no number");
            return CompareDecimalValues(x, y);
        }
        // Texts compare ordinally, the trailing blanks of fixed-width columns left out.
        int c = RightTrimmed(a.Text).compare(RightTrimmed(b.Text));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }

    // Accepts dates and texts that ParseDateText can read. A number is no date, so 20240131
    // without quotes can't be compared with a date field while '20240131' can.
    static bool DateOf(const TColorValue& v, TDateTime& d) {
        if (v.Kind == TColorValue::vkDate) {
            d = v.Date;
            return true;
        }
        return v.Kind == TColorValue::vkText && ParseDateText(v.Text, d);
    }

    TTruth Like(const TColorValue& value, const TColorValue& pattern) const {
        if (value.Kind == TColorValue::vkNull || pattern.Kind == TColorValue::vkNull) return TTruth::Unknown;
        // A date value carries its Date and leaves Text empty, so matching it would compare an
        // empty text with the pattern. Numbers do have a text and are allowed: 12 LIKE '1%' is
        // True.
        if (value.Kind == TColorValue::vkDate || pattern.Kind == TColorValue::vkDate)
            Refuse(text_, "LIKE takes texts, not dates");
        return FromBool(LikeMatch(value.Text, pattern.Text));
    }

    // % any run, _ one character; letters of ASCII ignore case, as the server's LIKE does.
    static bool LikeMatch(const std::string& s, const std::string& p) {
        // Splits UTF-8 text into whole characters by the lead byte, 0xC0 for two bytes, 0xE0 for
        // three and 0xF0 for four. Without it "_" would match a single byte, a third of most
        // Chinese characters.
        auto chars = [](const std::string& t) {
            std::vector<std::string> out;
            for (size_t i = 0; i < t.size();) {
                size_t n = 1;
                unsigned char c = static_cast<unsigned char>(t[i]);
                if (c >= 0xF0) n = 4; else if (c >= 0xE0) n = 3; else if (c >= 0xC0) n = 2;
                // substr stops at the end of the text, so a character cut short there doesn't read
                // past it.
                out.push_back(UpperCase(t.substr(i, n)));
                i += n;
            }
            return out;
        };
        const std::vector<std::string> S = chars(s), P = chars(p);
        // star remembers the last % of the pattern and mark the text position from which the rest
        // is being tried. With "ABCB" and "%B", the first B matches but the pattern ends too
        // early; mark moves on to C and then to the last B, where both run out together.
        size_t si = 0, pi = 0, star = std::string::npos, mark = 0;
        while (si < S.size()) {
            if (pi < P.size() && (P[pi] == "_" || P[pi] == S[si])) {
                ++si, ++pi;
            } else if (pi < P.size() && P[pi] == "%") {
                star = pi++;
                mark = si;
            } else if (star != std::string::npos) {
                // Lets the last % swallow one more character and tries the rest again. Going back
                // to an earlier % isn't needed, as the last one can take up the same characters.
                pi = star + 1;
                si = ++mark;
            } else {
                return false;
            }
        }
        while (pi < P.size() && P[pi] == "%") ++pi;
        // The text is used up at this point; the match holds if nothing but % signs was left of
        // the pattern.
        return pi == P.size();
    }

    // Text and lookup are held by reference, so both have to outlive the evaluator.
    // MatchColorCondition keeps to this by creating and running it in one expression.
    const std::string& text_;
    const TColorValueLookup& lookup_;
    std::vector<TToken> tokens_;
    size_t pos_ = 0;
};

// A colour text of a condition that would run into the next key of the composed rule is kept out of it.
std::string RulePart(const std::string& text) {
    // "invalid" is chosen to fail later: TryRuleColor can't read it, so ParseColorRule raises. A
    // colour "255;bold=Y" is thereby refused instead of switching on bold.
    return text.find_first_of(";=") == std::string::npos ? text : std::string("invalid");
}

// Goes by the registered class name, so descendants count as grids too. No component, or one
// without class information, is not a grid.
bool IsGrid(const TComponent* c) {
    const TClassInfo* info = c ? ClassInfoOfObject(c) : nullptr;
    return info && info->InheritsFrom("TwwDBGrid");
}

// ApplyColorRule needs both properties; a control with just one of them is left as it is.
bool HasColorAndFont(const TComponent* c) {
    const TPropInfo* color = c ? GetPropInfo(c, "Color") : nullptr;
    return color && IsOrdinalKind(color->Kind()) && GetControlFont(c);
}

void LogRuleError(const std::string& text) { WriteAlertLog(kLogTag, text, "D"); }

}  // namespace

// ---- rule texts ------------------------------------------------------------------------------------

void ColorRuleValue(const std::string& Rule, const std::string& Key, std::string& Value) {
    // For "bkcolor=255;colorx=0;msg=late;" and the key "colorx" the value is "0". Value is emptied
    // first, so a missing key can't leave the caller with the result of the previous one.
    Value.clear();
    if (Key.empty()) return;
    // The marker is case-sensitive, sought at any position, and the first hit wins. A new key must
    // therefore not end in the name of another: "color" would be found inside "bkcolor".
    const std::string marker = Key + "=";
    size_t at = Rule.find(marker);
    if (at == std::string::npos) return;
    at += marker.size();
    // The last value may do without its semicolon and then runs to the end.
    size_t end = Rule.find(';', at);
    Value = Rule.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A lone quote counts as an empty value.
    if (Value == "'") Value.clear();
}

TColor InvertColor(TColor Color) {
    // Works on the three channels one by one: red (255, 0, 0) becomes cyan (0, 255, 255).
    return RGB(255 - GetRValue(Color), 255 - GetGValue(Color), 255 - GetBValue(Color));
}

bool TryRuleColor(const std::string& Text, TColor& Color) {
    const std::string s = Trim(Text);
    int64_t v = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (s.empty()) return false;
    // std::from_chars takes a minus but no plus, so the plus is skipped by hand.
    if (*first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, v);
    // The whole text has to be a decimal number; "255x" and "$FF" are refused, and Color keeps its
    // old value.
    if (ec != std::errc() || ptr != last) return false;
    // Signed and unsigned spellings of the same 32 bits are both accepted: -2147483643 and
    // 2147483653 give the same colour.
    if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX)) return false;
    Color = static_cast<TColor>(static_cast<uint32_t>(v));
    return true;
}

// A key that is missing or empty leaves its Has flag false, so an empty rule is valid and asks for
// no colour. A colour that is present but unreadable raises instead.
TColorRule ParseColorRule(const std::string& Rule) {
    TColorRule r;
    std::string v;
    ColorRuleValue(Rule, "bkcolor", v);
    if (!v.empty()) {
        if (!TryRuleColor(v, r.BkColor)) throw EColorRuleError("colour rule \"" + Rule + "\": bkcolor " + v + " is no colour");
        r.HasBkColor = true;
    }
    ColorRuleValue(Rule, "colorx", v);
    if (!v.empty()) {
        if (!TryRuleColor(v, r.ColorX)) throw EColorRuleError("colour rule \"" + Rule + "\": colorx " + v + " is no colour");
        r.HasColorX = true;
    }
    ColorRuleValue(Rule, "bold", v);
    // Just a capital "Y" switches it on; other values count as no and aren't reported.
    r.Bold = v == "Y";
    ColorRuleValue(Rule, "italic", v);
    r.Italic = v == "Y";
    return r;
}

// ---- conditions ----------------------------------------------------------------------------------------

bool MatchColorCondition(const std::string& Condition, const TColorValueLookup& Lookup) {
    // A blank condition is an error, not one that fits every record.
    if (Trim(Condition).empty()) throw EColorRuleError("colour condition is empty");
    return TConditionEvaluator(Condition, Lookup).Run();
}

int CompareDecimalTexts(const std::string& A, const std::string& B) {
    TDecimalText a, b;
    if (!ParseDecimalText(A, true, a)) throw EColorRuleError("\"" + A + "\" is no number");
    if (!ParseDecimalText(B, true, b)) throw EColorRuleError("\"" + B + "\" is no number");
    return CompareDecimalValues(a, b);
}

// A missing field and a null value both come back as null, which the conditions treat as Unknown.
TColorValue FieldColorValue(const TField* Field) {
    TColorValue v;
    if (!Field || Field->IsNull()) return v;
    switch (Field->DataType()) {
        case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftLargeint:
        case TFieldType::ftAutoInc:
            v.Kind = TColorValue::vkNumber;
            v.Text = std::to_string(Field->AsLargeInt());
            break;
        case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftBCD: {
            const double d = Field->AsFloat();
            // Infinity and NaN have no decimal text, so they are passed on as null.
            if (!std::isfinite(d)) return v;
            char buf[400];
            // The fixed format gives the shortest digits that read back as the same double,
            // without an exponent: 0.1 becomes "0.1", not a long binary fraction. The largest
            // double has 309 digits before the point, and the smallest ones stay well under 400
            // characters too.
            auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
            if (ec != std::errc()) return v;
            v.Kind = TColorValue::vkNumber;
            v.Text.assign(buf, ptr);
            break;
        }
        case TFieldType::ftBoolean:
            v.Kind = TColorValue::vkNumber;
            // Conditions have no words for true and false, so a boolean column is compared with 1
            // or 0.
            v.Text = Field->AsBoolean() ? "1" : "0";
            break;
        case TFieldType::ftDate: case TFieldType::ftTime: case TFieldType::ftDateTime:
            // Text stays empty for dates, which is why Like refuses them.
            v.Kind = TColorValue::vkDate;
            v.Date = Field->AsDateTime();
            break;
        default:
            v.Kind = TColorValue::vkText;
            v.Text = Field->AsString();
            break;
    }
    return v;
}

TColorValueLookup DataSetColorLookup(const TDataSet* DataSet) {
    // Captures the pointer, not the record: the data set has to outlive the lookup, and a call
    // reads whatever record is current at that moment.
    return [DataSet](const std::string& name, TColorValue& value) {
        TField* f = DataSet ? DataSet->FindField(name) : nullptr;
        if (!f) return false;
        value = FieldColorValue(f);
        return true;
    };
}

// ---- collections ------------------------------------------------------------------------------------------

void TColorCondition::Assign(const TPersistent* source) {
    auto* s = dynamic_cast<const TColorCondition*>(source);
    if (!s) {
        TCollectionItem::Assign(source);
        return;
    }
    Value = s->Value;
    ColorX = s->ColorX;
    BkColor = s->BkColor;
    Msg = s->Msg;
    Selected = s->Selected;
}

std::string TColorCondition::RuleText() const {
    std::string msg = Msg;
    // A semicolon in the message would end it early and let the rest pass for further keys; "a;b"
    // becomes "a,b".
    std::replace(msg.begin(), msg.end(), ';', ',');
    // Writes the form ParseColorRule reads, for example "bkcolor=255;colorx=0;msg=late;". It adds
    // no bold or italic key.
    return "bkcolor=" + RulePart(BkColor) + ";colorx=" + RulePart(ColorX) + ";msg=" + msg + ";";
}

TColorConditions::TColorConditions() : TTypedCollection<TColorCondition>("TColorCondition") {}

TColorComponent::TColorComponent(TCollection* collection) : TCollectionItem(collection) {}

TColorComponents::TColorComponents(TComponent* Owner) : TTypedCollection<TColorComponent>("TColorComponent"), owner_(Owner) {}

std::unique_ptr<TColorComponents> TColorComponents::CreateFromXml(TComponent* Owner, const std::string& Section,
                                                                   const std::string& Xml) {
    TXmlDocument doc;
    // A document that can't be used raises rather than giving an empty collection. Errors further
    // down raise as well, and the half-filled result is released with its unique_ptr.
    if (!doc.LoadXml(Xml) || !doc.DocumentElement()) throw EColorRuleError(kBadXml);
    auto result = std::make_unique<TColorComponents>(Owner);
    // In the section "body" a component's name is a column of the grid gdBody1; in the other
    // sections it is a control on the owner.
    const bool body = Section == "body";
    int components = 0;
    // //colormanager/<Section>/component[@enable="Y"] in document order; the section name is compared
    // while walking, never pasted into a path.
    std::vector<pugi::xml_node> managers;
    for (const pugi::xpath_node& x : doc.DocumentElement().select_nodes("//colormanager")) managers.push_back(x.node());
    for (const pugi::xml_node& manager : managers)
        for (pugi::xml_node section : manager.children(Section.c_str()))
            for (pugi::xml_node c : section.children("component")) {
                // The comparison is exact. Disabled components are skipped before counting, so
                // they don't use up the limit.
                if (std::string(c.attribute("enable").value()) != "Y") continue;
                if (++components > kMaxComponents) throw EColorRuleError(kBadXml);
                TColorComponent* item = result->Add();
                item->Name = c.attribute("name").value();
                TComponent* control = nullptr;
                // Inside "body" the name gdBody1 means the grid as a whole; its FieldName stays
                // empty, which is how GetCellColors tells it from a column's item.
                if (!body || item->Name == "gdBody1") {
                    control = Owner ? Owner->FindComponent(item->Name) : nullptr;
                } else {
                    control = Owner ? Owner->FindComponent("gdBody1") : nullptr;
                    item->FieldName = item->Name;
                }
                // The control may be null when the owner has no component of that name. The item
                // is kept, and the colouring methods pass over it.
                item->SetControl(control);
                int conditions = 0;
                for (pugi::xml_node k : c.children("condition")) {
                    if (++conditions > kMaxConditions) throw EColorRuleError(kBadXml);
                    pugi::xml_attribute value = k.attribute("value"), colorx = k.attribute("colorx"),
                                        bkcolor = k.attribute("bkcolor");
                    // The three attributes must be present but may be empty; msg may be missing
                    // and then reads as empty.
                    if (!value || !colorx || !bkcolor)
                        throw EColorRuleError(kBadXml + std::string(": condition of ") + item->Name +
                                              " without value, colorx or bkcolor");
                    TColorCondition* cond = item->Conditions().Add();
                    cond->Value = value.value();
                    cond->ColorX = colorx.value();
                    cond->BkColor = bkcolor.value();
                    cond->Msg = k.attribute("msg").value();
                }
            }
    return result;
}

// Returns the first item that fits, or null. Items whose control wasn't found are passed over, and
// an empty FieldName finds the item for the control as a whole.
TColorComponent* TColorComponents::FindByComponent(const std::string& ControlName, const std::string& FieldName) const {
    for (int i = 0; i < Count(); ++i) {
        TColorComponent* item = Items(i);
        if (item->Control() && item->Control()->Name() == ControlName && item->FieldName == FieldName) return item;
    }
    return nullptr;
}

// Looks at the column name alone, whatever control the item belongs to. An empty name would find
// an item that has no column, so GetCellColors rules that out before asking.
TColorComponent* TColorComponents::FindByField(const std::string& FieldName) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->FieldName == FieldName) return Items(i);
    return nullptr;
}

// Has to run before rules are applied: ApplyColorRule decides by SavedColor whether the background
// may change, and falls back on the saved look when a rule fails. Saving after colouring would
// make the rule's colours the control's own.
void TColorComponents::SaveColors() {
    for (int i = 0; i < Count(); ++i)
        if (!IsGrid(Items(i)->Control())) SaveControlColors(Items(i));
}

void TColorComponents::RestoreColors() {
    for (int i = 0; i < Count(); ++i)
        if (!IsGrid(Items(i)->Control())) RestoreControlColors(Items(i));
}

std::string TColorComponents::RuleTextOf(const TColorComponent& Item, TDataSet* ColorData, const std::string& Column) const {
    if (!ColorData) return {};
    // A field named after the column outranks the conditions, even when it is empty; its text is
    // then the rule as it stands.
    if (TField* f = ColorData->FindField(Column)) return f->AsString();
    const TColorValueLookup lookup = DataSetColorLookup(ColorData);
    const TColorConditions& conditions = Item.Conditions();
    for (int i = 0; i < conditions.Count(); ++i) {
        const TColorCondition* c = conditions.Items(i);
        try {
            // Conditions are tried in their stored order and the first match decides, so a narrow
            // condition has to stand before a broad one.
            if (MatchColorCondition(c->Value, lookup)) return c->RuleText();
        } catch (const EColorRuleError& e) {
            // One condition that does not parse takes no colour; the next ones still may.
            LogOnce(e.what());
        }
    }
    return {};
}

void TColorComponents::LogOnce(const std::string& Text) const {
    // The size is tested before inserting, so the set stops growing at the limit; new texts after
    // that are dropped without a log entry.
    if (logged_.size() >= kMaxLoggedErrors || !logged_.insert(Text).second) return;
    LogRuleError(Text);
}

// ColorData must not be null and should stand on the wanted record, since nothing here moves it.
// SaveColors comes first.
void TColorComponents::ApplyRecordColors(TDataSet* ColorData) {
    for (int i = 0; i < Count(); ++i) {
        TColorComponent* item = Items(i);
        TComponent* control = item->Control();
        // A grid takes its colours cell by cell while it draws.
        if (!control || IsGrid(control)) continue;
        // Neither a colour field nor a condition means the item could never get a colour. The
        // exception ends the loop, so the controls before this one are already coloured and those
        // after it are not.
        if (!ColorData->FindField(control->Name()) && item->Conditions().Count() == 0)
            throw EColorRuleError("colour data has no field " + control->Name());
        ApplyColorRule(item, RuleTextOf(*item, ColorData, control->Name()));
    }
}

// Called for a cell being drawn. False means that some item failed and was logged; true also
// covers the cell that gets no colour. Locating the record moves the current position of
// ColorData.
bool TColorComponents::GetCellColors(TComponent* Grid, TField* Field, TBrush* Brush, TFont* Font, TDataSet* ColorData,
                                     const OleVariant& KeyValues, const std::string& KeyFieldList) {
    if (!Grid || !Field || !Brush || !Font || !ColorData || !ColorData->Active()) return true;
    bool result = true;
    const std::string cellField = Field->Name();
    // An item for this very column takes precedence over the item for the whole grid, which is
    // skipped below.
    const bool fieldHasItem = !cellField.empty() && FindByField(cellField);
    // The record is sought at most once per cell, and not until an item applies, as Locate would
    // otherwise run for every uncoloured cell. If it raises, tried is already set and the
    // remaining items find located false.
    bool tried = false, located = false;
    for (int i = 0; i < Count(); ++i) {
        TColorComponent* item = Items(i);
        if (item->Control() != Grid) continue;
        try {
            std::string column;
            if (!item->FieldName.empty()) {
                if (item->FieldName != cellField) continue;
                column = item->FieldName;
            } else {
                if (fieldHasItem) continue;
                // ApplyRecordColors raises in this situation; while drawing, the item is passed
                // over.
                if (!ColorData->FindField(Grid->Name()) && item->Conditions().Count() == 0) continue;
                column = Grid->Name();
            }
            if (!tried) {
                tried = true;
                // Locate expects field names separated by semicolons: "MG001,MG002" becomes
                // "MG001;MG002", with KeyValues in the same order.
                located = ColorData->Locate(StrReplaceAll(KeyFieldList, ",", ";", false), KeyValues);
            }
            if (!located) continue;
            const std::string rule = RuleTextOf(*item, ColorData, column);
            // Without a rule, brush and font keep what the grid gave them.
            if (Trim(rule).empty()) continue;
            const TColorRule r = ParseColorRule(rule);
            if (r.HasBkColor) Brush->SetColor(r.BkColor);
            if (r.HasColorX) Font->SetColor(r.ColorX);
            // Bold and italic are added to the style the cell already has, whereas ApplyColorRule
            // starts from a plain style.
            TFontStyles style = Font->Style();
            if (r.Bold) style |= fsBold;
            if (r.Italic) style |= fsItalic;
            Font->SetStyle(style);
            // Text in the colour of its background would be invisible. The test follows both
            // assignments and also covers a rule that set just one of the colours.
            if (Brush->Color() == Font->Color()) Font->SetColor(InvertColor(Font->Color()));
        } catch (const std::exception& e) {
            // Painting goes on: the item is skipped, the reason logged once.
            result = false;
            LogOnce(e.what());
        }
    }
    return result;
}

// Expects SaveControlColors to have run for the item. An empty rule clears the font style but
// leaves the colours alone, so colours from an earlier record stay until RestoreColors is called.
void ApplyColorRule(TColorComponent* Item, const std::string& Rule) {
    TComponent* control = Item ? Item->Control() : nullptr;
    if (!HasColorAndFont(control)) return;
    TColorRule r;
    try {
        r = ParseColorRule(Rule);
    } catch (const EColorRuleError& e) {
        LogRuleError(e.what());
        RestoreControlColors(Item);
        return;
    }
    TFont* font = GetControlFont(control);
    try {
        font->SetStyle(0);
        const TColor own = Item->SavedColor;
        // The background changes just for controls whose saved colour is one of these three; one
        // with a distinctive colour of its own keeps it and takes the rest of the rule. The saved
        // colour is tested because the current one may come from an earlier rule.
        if (r.HasBkColor && (own == clWhite || own == clWindow || own == clHighlightText)) SetControlColor(control, r.BkColor);
        if (r.HasColorX) {
            font->SetColor(r.ColorX);
            // Compared after the background was set, so it holds against the colour now showing,
            // be it the rule's or the control's own.
            if (GetControlColor(control) == font->Color()) font->SetColor(InvertColor(font->Color()));
        }
        TFontStyles style = 0;
        if (r.Bold) style |= fsBold;
        if (r.Italic) style |= fsItalic;
        font->SetStyle(style);
    } catch (const std::exception& e) {
        // The control's own font colour comes back with the white background, so the text stays readable.
        LogRuleError(e.what());
        SetControlColor(control, clWhite);
        font->SetStyle(0);
        font->SetColor(Item->SavedFont.Color());
    }
}

// ---- per control --------------------------------------------------------------------------------------------

TColor GetControlColor(const TComponent* Control) {
    // Reading a property can raise; for the caller a control with an unreadable colour is the same
    // as one without a Color property.
    try {
        const TPropInfo* p = Control ? GetPropInfo(Control, "Color") : nullptr;
        if (p && IsOrdinalKind(p->Kind())) return static_cast<TColor>(GetOrdProp(Control, "Color"));
    } catch (const std::exception&) {
        // Unreadable is white, as the rules expect of a control without a colour of its own.
    }
    return clWhite;
}

// Null when there is no Font property, when it isn't an object, or when the object is no TFont.
// The font belongs to the control, so changes to it show there directly.
TFont* GetControlFont(const TComponent* Control) {
    const TPropInfo* p = Control ? GetPropInfo(Control, "Font") : nullptr;
    if (!p || p->Kind() != tkClass) return nullptr;
    return dynamic_cast<TFont*>(GetObjectProp(Control, "Font"));
}

void SetControlColor(TComponent* Control, TColor Color) {
    const TPropInfo* p = Control ? GetPropInfo(Control, "Color") : nullptr;
    if (p && IsOrdinalKind(p->Kind())) SetOrdProp(Control, "Color", Color);
}

void SetControlFontLook(TComponent* Control, const TFont& Font) {
    if (TFont* f = GetControlFont(Control)) {
        // Colour and style are what the rules change, so the typeface and size of the control are
        // left alone.
        f->SetColor(Font.Color());
        f->SetStyle(Font.Style());
    }
}

void SaveControlColors(TColorComponent* Item) {
    TComponent* c = Item ? Item->Control() : nullptr;
    if (!c) return;
    if (TFont* f = GetControlFont(c)) {
        Item->SavedFont.SetColor(f->Color());
        Item->SavedFont.SetStyle(f->Style());
    }
    // Without a Color property this stores white, the fallback of GetControlColor.
    Item->SavedColor = GetControlColor(c);
}

// Writes back what SaveControlColors stored. Without an earlier save it would put the initial
// values of SavedFont and SavedColor on the control.
void RestoreControlColors(TColorComponent* Item) {
    TComponent* c = Item ? Item->Control() : nullptr;
    if (!c) return;
    SetControlFontLook(c, Item->SavedFont);
    SetControlColor(c, Item->SavedColor);
}

QW_REGISTER_CLASS(TColorCondition, TCollectionItem) {}
QW_REGISTER_CLASS(TColorConditions, TCollection) {}
QW_REGISTER_CLASS(TColorComponent, TCollectionItem) {}

