// Parser and compiler of the restricted condition dialect (see ConditionCompiler.h). A recursive
// descent over tokens; the only backtracking is at "(", which may open a value or a nested condition.
// Client statements reuse it: their FROM clause is read first so that the select list knows its tables.
#include "appserver/ConditionCompiler.h"

#include <cctype>
#include <map>

#include "platform/rtl/Rtl.h"

namespace {

constexpr size_t kMaxText = 32768;
constexpr size_t kMaxTokens = 4096;
// Counts Deeper guards, not brackets: a bracketed value takes two levels, one in ValueExpr and one
// in Factor.
constexpr int kMaxDepth = 48;
constexpr size_t kMaxInItems = 500;
constexpr size_t kMaxTables = 8;
constexpr size_t kMaxSelectItems = 200;
constexpr int64_t kMaxTop = 100000;

// DotDot is a kind of its own because it marks a database prefix, as in DEMO..ORDERS, where a
// single Dot joins table and column. Star serves as multiplication, as COUNT(*) and as the select
// list's "all columns".
enum class Tok { Ident, Number, String, Op, LParen, RParen, Comma, Dot, DotDot, Dollars, Star, End };

struct Token {
    Tok kind;
    std::string text;   // identifiers upper-cased in `upper`
    // Keywords and names are compared through this field. It stays empty for text literals, so the
    // literal 'LIKE' cannot pass for the word LIKE.
    std::string upper;
    // Zero-based byte offset into the text; Refuse adds one for the message.
    size_t pos;
};

// Every refusal of the lexer and the parser leaves through here. CompileStatement recognizes the
// message by its opening words, so a change to them has to be made there too.
[[noreturn]] void Refuse(const std::string& why, size_t pos) {
    throw EConditionError("condition not accepted: " + why + " at position " + IntToStr(static_cast<int64_t>(pos + 1)));
}

// Splits the whole text into tokens before any parsing and refuses every character the dialect
// does not know. The result always ends with an End token, on which the parser's lookahead relies.
std::vector<Token> Lex(const std::string& s) {
    if (s.size() > kMaxText) Refuse("text too long", 0);
    std::vector<Token> out;
    size_t i = 0;
    auto push = [&](Tok k, std::string t, size_t p) {
        if (out.size() >= kMaxTokens) Refuse("too many terms", p);
        std::string u = UpperCase(t);
        out.push_back({k, std::move(t), std::move(u), p});
    };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            size_t b = i;
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
            push(Tok::Ident, s.substr(b, i - b), b);
        } else if (std::isdigit(c)) {
            size_t b = i;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            // The point belongs to the number only when a digit follows it: "1.5" is one token,
            // while "1." is a number and a Dot.
            if (i + 1 < s.size() && s[i] == '.' && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
                ++i;
                while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            // Without this "12abc" would fall apart into the number 12 and a name, which a select
            // list would read as a value with an alias.
            if (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                Refuse("malformed number", b);
            push(Tok::Number, s.substr(b, i - b), b);
        } else if (c == '\'') {
            size_t b = i++;
            std::string v;
            for (;;) {
                if (i >= s.size()) Refuse("unterminated text literal", b);
                // A doubled quote stands for one quote inside the literal: 'it''s' becomes the
                // text it's. A single one ends the literal.
                if (s[i] == '\'') {
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        v += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (s[i] == '\0') Refuse("NUL character", i);
                v += s[i++];
            }
            // Added without push so that its upper field stays empty. The test after adding allows
            // the same 4096 tokens as push does before adding.
            out.push_back({Tok::String, v, "", b});
            if (out.size() > kMaxTokens) Refuse("too many terms", b);
        } else if (c == '(') {
            push(Tok::LParen, "(", i++);
        } else if (c == ')') {
            push(Tok::RParen, ")", i++);
        } else if (c == ',') {
            push(Tok::Comma, ",", i++);
        } else if (c == '*') {
            push(Tok::Star, "*", i++);
        } else if (c == '.') {
            if (i + 1 < s.size() && s[i + 1] == '.') {
                push(Tok::DotDot, "..", i);
                i += 2;
            } else {
                push(Tok::Dot, ".", i++);
            }
        } else if (c == '$') {
            if (i + 1 < s.size() && s[i + 1] == '$') {
                push(Tok::Dollars, "$$", i);
                i += 2;
            } else {
                Refuse("character '$' not allowed", i);
            }
        } else if (c == '<' || c == '>' || c == '!' || c == '=') {
            size_t b = i;
            std::string op(1, static_cast<char>(c));
            ++i;
            // Takes a second character for "<=", ">=", "!=" and "<>". It also joins "==", only for
            // the next line to refuse it by name.
            if (i < s.size() && (s[i] == '=' || (c == '<' && s[i] == '>'))) op += s[i++];
            if (op == "!" || op == "==" ) Refuse("operator '" + op + "' not allowed", b);
            push(Tok::Op, op, b);
        } else if (c == '+') {
            push(Tok::Op, "+", i++);
        } else if (c == '/') {
            // Comment openers are refused here and at "-", since a lone "/" or "-" is an operator.
            // As a result "5--3" is not accepted, while "5 - -3" is.
            if (i + 1 < s.size() && s[i + 1] == '*') Refuse("comments not allowed", i);
            push(Tok::Op, "/", i++);
        } else if (c == '-') {
            if (i + 1 < s.size() && s[i + 1] == '-') Refuse("comments not allowed", i);
            push(Tok::Op, "-", i++);
        } else {
            if (c == ';') Refuse("a second statement is not allowed", i);
            if (c == '|' && i + 1 < s.size() && s[i + 1] == '|') Refuse("'||' is not this server's concatenation", i);
            // Control characters and bytes outside ASCII are shown by their code, which keeps the
            // message printable.
            std::string shown = c < 0x20 || c >= 0x7F ? "character code " + IntToStr(c) : std::string("character '") + static_cast<char>(c) + "'";
            Refuse(shown + " not allowed", i);
        }
    }
    // Added directly, past the token limit, so that a text with exactly the largest number of
    // terms still gets its end mark.
    out.push_back({Tok::End, "", "", s.size()});
    return out;
}

// Words that may not serve as table, alias or unqualified column names. LEFT is among them and yet
// works as a function, because Factor looks for a following "(" before it tries a column.
bool IsKeyword(const std::string& u) {
    static const char* const words[] = {"AND", "OR", "NOT", "LIKE", "IN", "IS", "NULL", "SELECT", "FROM",
                                        "WHERE", "ASC", "DESC", "UNION", "EXISTS", "BETWEEN", "ESCAPE",
                                        "AS", "ON", "BY", "TOP", "DISTINCT", "JOIN", "LEFT", "RIGHT", "INNER",
                                        "OUTER", "CROSS", "FULL", "GROUP", "ORDER", "HAVING", "WITH", "DELETE",
                                        "UPDATE", "INSERT", "INTO", "SET", "VALUES", "LIMIT", "OFFSET"};
    for (auto w : words)
        if (u == w) return true;
    return false;
}

// Tracked for the sake of "+", which joins texts but adds numbers. Any marks a value whose type is
// not known, such as the result of MAX.
enum class VType { Text, Number, Any };

// A piece of SQL that can stand as an operand: compound expressions come already bracketed, so
// callers join pieces without thinking about precedence.
struct Value {
    std::string sql;
    VType type = VType::Any;
};

struct Alias {
    std::string name;   // upper case
    const TTableDef* table;
};

// Reads the tokens once by recursive descent and writes SQL as it goes. Names are looked up in the
// schema and written quoted, and literals become parameters, so the client's text is rebuilt
// rather than passed on. One object serves one text: the position, the parameters and the scopes
// are never reset.
class Parser {
public:
    Parser(std::vector<Token> toks, const TQueryScope& scope) : t_(std::move(toks)), scope_(scope) {
        // The outermost scope. For conditions it holds the head table under its own name, so the
        // SQL that takes in the result must know the table by that name; for statements FromClause
        // or Delete fills it.
        scopes_.push_back({});
        if (scope.head) scopes_.back().push_back({UpperCase(scope.head->name), scope.head});
    }

    // Client statements: parameters are numbered, since parts are compiled out of their text order.
    TCompiledStatement Statement(const TStatementScope& scope) {
        // Set before anything is parsed: it switches Bind to numbered parameters and supplies the
        // table lists and the company.
        statement_ = &scope;
        TCompiledStatement out;
        if (IsWord("SELECT")) {
            out.sql = Select();
        } else if (IsWord("DELETE")) {
            out.sql = Delete();
            out.reads = false;
        } else if (IsWord("UPDATE") || IsWord("INSERT")) {
            Refuse("only SELECT and DELETE statements are accepted", Cur().pos);
        } else {
            Unexpected("SELECT or DELETE");
        }
        // Whatever follows a complete statement is refused here, for instance a UNION.
        Expect(Tok::End, "end of the statement");
        out.params = std::move(params_);
        return out;
    }

    // Parameters are plain "?" marks in this mode, so they have to be bound in the order of the
    // returned list.
    TCompiledSql Condition() {
        std::string sql = Or();
        Expect(Tok::End, "end of condition");
        return {sql, std::move(params_)};
    }

    TCompiledSql OrderBy() {
        std::string sql;
        for (;;) {
            // Each item is a full expression. A number here becomes a bound value, not a column
            // position; positions are known only to OrderItems.
            Value v = ValueExpr();
            sql += v.sql;
            if (Is(Tok::Ident) && (Cur().upper == "ASC" || Cur().upper == "DESC")) {
                sql += " " + Cur().upper;
                ++p_;
            }
            if (!Is(Tok::Comma)) break;
            ++p_;
            sql += ", ";
        }
        Expect(Tok::End, "end of the order list");
        return {sql, std::move(params_)};
    }

private:
    const Token& Cur() const { return t_[p_]; }
    // Looking past the end yields the End token, so callers can test two tokens ahead without
    // checking the length.
    const Token& Peek(size_t ahead) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
    bool Is(Tok k) const { return Cur().kind == k; }
    bool IsWord(const char* w) const { return Cur().kind == Tok::Ident && Cur().upper == w; }
    void Expect(Tok k, const char* what) {
        if (!Is(k)) Unexpected(what);
        ++p_;
    }
    void ExpectWord(const char* w) {
        if (!IsWord(w)) Unexpected(w);
        ++p_;
    }
    [[noreturn]] void Unexpected(const std::string& wanted) const {
        const Token& c = Cur();
        // Text literals are not repeated in the message, only named as such.
        std::string got = c.kind == Tok::End ? "end of text" : c.kind == Tok::String ? "a text literal" : "'" + c.text + "'";
        Refuse("expected " + wanted + ", found " + got, c.pos);
    }

    // Limits the recursion, which would otherwise be as deep as the client's text wants. Once
    // built, the guard gives its level back when its scope ends, by return or by exception.
    struct Deeper {
        Parser& p;
        explicit Deeper(Parser& parser) : p(parser) {
            if (++p.depth_ > kMaxDepth) Refuse("nested too deeply", p.Cur().pos);
        }
        ~Deeper() { --p.depth_; }
    };

    // The only way a value gets into the SQL: it is stored and a mark is returned in its place.
    // Unnumbered marks work for conditions because their SQL keeps the order of the text; a
    // rewrite of a function that swaps its arguments would break that.
    std::string Bind(OleVariant v) {
        params_.push_back(std::move(v));
        return statement_ ? "?" + IntToStr(static_cast<int64_t>(params_.size())) : "?";
    }

    // Or, And and Not follow SQL's own precedence, and the output needs no added brackets since
    // SQLite groups it the same way.
    std::string Or() {
        Deeper d(*this);
        std::string s = And();
        while (IsWord("OR")) {
            ++p_;
            s += " OR " + And();
        }
        return s;
    }
    std::string And() {
        std::string s = Not();
        while (IsWord("AND")) {
            ++p_;
            s += " AND " + Not();
        }
        return s;
    }
    std::string Not() {
        if (IsWord("NOT")) {
            // NOT calls itself without passing through Or, so a long row of NOTs needs its own
            // guard.
            Deeper d(*this);
            ++p_;
            return "NOT " + Not();
        }
        return Predicate();
    }

    std::string Predicate() {
        if (Is(Tok::LParen) && !(Peek(1).kind == Tok::Ident && Peek(1).upper == "SELECT")) {
            // "(" opens either a value ("(a + b) = c") or a nested condition; try the value first.
            size_t save = p_;
            // The failed attempt may already have bound literals. They are dropped on a retry, or
            // the list would hold values that no mark in the SQL refers to.
            size_t saveParams = params_.size();
            try {
                // For "(a = 1 OR b = 2)" this fails at the "=", where the value's ")" is expected,
                // and the text is read again as a nested condition. If that fails too, its error
                // is the one reported.
                return Comparison();
            } catch (const EConditionError&) {
                p_ = save;
                params_.resize(saveParams);
            }
            Deeper d(*this);
            ++p_;
            std::string inner = Or();
            Expect(Tok::RParen, "')'");
            return "(" + inner + ")";
        }
        return Comparison();
    }

    std::string Comparison() {
        Value lhs = ValueExpr();
        if (Is(Tok::Op) && (Cur().text == "=" || Cur().text == "<>" || Cur().text == "!=" || Cur().text == "<" ||
                            Cur().text == ">" || Cur().text == "<=" || Cur().text == ">=")) {
            std::string op = Cur().text == "!=" ? "<>" : Cur().text;
            ++p_;
            Value rhs = ValueExpr();
            return lhs.sql + " " + op + " " + rhs.sql;
        }
        bool negated = false;
        // NOT is taken only together with the LIKE or IN behind it; before any other word it stays
        // put and ends in the error below.
        if (IsWord("NOT") && (Peek(1).upper == "LIKE" || Peek(1).upper == "IN")) {
            negated = true;
            ++p_;
        }
        if (IsWord("LIKE")) {
            ++p_;
            Value rhs = ValueExpr();
            return lhs.sql + (negated ? " NOT LIKE " : " LIKE ") + rhs.sql;
        }
        if (IsWord("IN")) {
            ++p_;
            Expect(Tok::LParen, "'(' after IN");
            std::string list;
            size_t n = 0;
            for (;;) {
                // Each item becomes a parameter of its own, and the 501st is refused.
                if (++n > kMaxInItems) Refuse("too many IN items", Cur().pos);
                // Only literals are accepted in the list, so neither columns nor a sub-query can
                // stand there.
                list += (n > 1 ? ", " : "") + Literal();
                if (!Is(Tok::Comma)) break;
                ++p_;
            }
            Expect(Tok::RParen, "')' closing the IN list");
            return lhs.sql + (negated ? " NOT IN (" : " IN (") + list + ")";
        }
        if (IsWord("IS")) {
            ++p_;
            bool isNot = false;
            if (IsWord("NOT")) {
                isNot = true;
                ++p_;
            }
            ExpectWord("NULL");
            return lhs.sql + (isNot ? " IS NOT NULL" : " IS NULL");
        }
        Unexpected("a comparison, LIKE, IN or IS NULL");
    }

    // A sign is accepted before a number only. It is made part of the value, so -5 is bound as one
    // negative number.
    std::string Literal() {
        bool minus = false;
        if (Is(Tok::Op) && Cur().text == "-") {
            minus = true;
            ++p_;
        }
        if (Is(Tok::String) && !minus) {
            std::string v = Cur().text;
            ++p_;
            return Bind(OleVariant(v));
        }
        if (Is(Tok::Number)) {
            std::string v = (minus ? "-" : "") + Cur().text;
            ++p_;
            return Bind(NumberValue(v));
        }
        Unexpected("a literal");
    }

    OleVariant NumberValue(const std::string& text) {
        if (text.find('.') == std::string::npos) {
            int64_t v = 0;
            // A whole number too large for 64 bits is not refused but goes on to become a
            // floating-point value.
            if (TryStrToInt64(text, v)) return OleVariant(static_cast<long long>(v));
        }
        double d = 0;
        if (!TryStrToFloat(text, d)) Refuse("malformed number", Cur().pos);
        return OleVariant(d);
    }

    Value ValueExpr() {
        Deeper d(*this);
        Value v = Term();
        // A run of one kind of operator is written flat: long concatenations would otherwise nest
        // deeper than SQLite's parser allows.
        std::string run;
        VType runType = VType::Any;
        auto close = [&] {
            if (!run.empty()) v = {"(" + run + ")", runType};
            run.clear();
        };
        while (Is(Tok::Op) && (Cur().text == "+" || Cur().text == "-")) {
            std::string op = Cur().text;
            ++p_;
            Value r = Term();
            // "+" joins texts as soon as an operand or the run so far is known to be text;
            // otherwise it adds. "-" is always arithmetic.
            bool text = op == "+" && (v.type == VType::Text || r.type == VType::Text || (!run.empty() && runType == VType::Text));
            VType type = text ? VType::Text : VType::Number;
            // A change of kind brackets what was read so far and makes it the first operand of a
            // new run: 1 + 2 + 'x' becomes ((? + ?) || ?), while 'a' + 'b' + 'c' stays one flat (?
            // || ? || ?).
            if (!run.empty() && type != runType) close();
            if (run.empty()) {
                run = v.sql;
                runType = type;
            }
            run += (text ? " || " : " " + op + " ") + r.sql;
        }
        close();
        return v;
    }

    // Binds tighter than "+" and "-" because ValueExpr takes whole terms. Each step is bracketed
    // from the left: a / b * c becomes ((a / b) * c).
    Value Term() {
        Value v = Factor();
        while ((Is(Tok::Star)) || (Is(Tok::Op) && Cur().text == "/")) {
            std::string op = Cur().text;
            ++p_;
            Value r = Factor();
            v = {"(" + v.sql + " " + op + " " + r.sql + ")", VType::Number};
        }
        return v;
    }

    Value Factor() {
        Deeper d(*this);
        // The reference stays good while the position moves on, as the token list does not change
        // during parsing.
        const Token& c = Cur();
        switch (c.kind) {
        case Tok::String: {
            ++p_;
            return {Bind(OleVariant(c.text)), VType::Text};
        }
        case Tok::Number: {
            std::string text = c.text;
            OleVariant v = NumberValue(text);
            ++p_;
            return {Bind(v), VType::Number};
        }
        case Tok::Op:
            if (c.text == "-") {
                ++p_;
                // Calls itself for repeated signs and writes brackets, so that - -1 does not turn
                // into "--", which starts a comment in SQL.
                Value f = Factor();
                return {"(-" + f.sql + ")", VType::Number};
            }
            Unexpected("a value");
        case Tok::LParen: {
            // Only a SELECT directly behind the bracket makes a sub-query; every other "(" here
            // opens a bracketed value.
            if (Peek(1).kind == Tok::Ident && Peek(1).upper == "SELECT") return SubQuery();
            ++p_;
            Value v = ValueExpr();
            Expect(Tok::RParen, "')'");
            return {"(" + v.sql + ")", v.type};
        }
        case Tok::Dollars:
        case Tok::Ident:
            // A name followed by "(" is always a function, whether or not a column has that name.
            if (c.kind == Tok::Ident && Peek(1).kind == Tok::LParen) return Function();
            return Column();
        default:
            Unexpected("a value");
        }
    }

    // Accepts a fixed list of functions and maps each to its SQLite form; names outside the list
    // are refused, even when SQLite knows them.
    Value Function() {
        std::string name = Cur().upper;
        size_t pos = Cur().pos;
        ++p_;
        Expect(Tok::LParen, "'('");
        // Branches off before the arguments are read, since "*", DISTINCT and "AS" are not part of
        // an ordinary argument list.
        if (name == "COUNT" || name == "MAX" || name == "MIN" || name == "SUM" || name == "AVG") return Aggregate(name, pos);
        if (name == "CAST") return Cast(pos);
        std::vector<Value> args;
        if (!Is(Tok::RParen)) {
            for (;;) {
                args.push_back(ValueExpr());
                if (!Is(Tok::Comma)) break;
                ++p_;
            }
        }
        Expect(Tok::RParen, "')' closing the function");
        auto need = [&](size_t lo, size_t hi) {
            if (args.size() < lo || args.size() > hi) Refuse("wrong number of arguments to " + name, pos);
        };
        auto join = [&]() {
            std::string s;
            for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i].sql;
            return s;
        };
        if (name == "SUBSTRING" || name == "SUBSTR") {
            need(3, 3);
            return {"substr(" + join() + ")", VType::Text};
        }
        if (name == "UPPER" || name == "LOWER" || name == "LTRIM" || name == "RTRIM") {
            need(1, 1);
            return {LowerCase(name) + "(" + join() + ")", VType::Text};
        }
        if (name == "RPAD") {
            need(2, 3);
            // qw_rpad is not built into SQLite, so the connection that runs the result must have
            // it registered.
            return {"qw_rpad(" + join() + ")", VType::Text};
        }
        if (name == "LEFT") {
            need(2, 2);
            // LEFT(name, 3) becomes substr(name, 1, 3). The 1 is written directly, which leaves
            // the parameters in the order of the arguments.
            return {"substr(" + args[0].sql + ", 1, " + args[1].sql + ")", VType::Text};
        }
        if (name == "LEN") {
            need(1, 1);
            // Trailing blanks do not count for LEN, so 'ab  ' has length 2, whereas SQLite's
            // length alone would give 4.
            return {"length(rtrim(" + args[0].sql + "))", VType::Number};
        }
        if (name == "ISNULL") {
            need(2, 2);
            // Takes the type of the first argument, so ISNULL(Name, '') + 'x' joins texts when
            // Name is a text column.
            return {"ifnull(" + join() + ")", args[0].type};
        }
        Refuse("function " + name + " is not allowed", pos);
    }

    // CAST(value AS VARCHAR[(n)] | NVARCHAR[(n)] | CHAR[(n)] | NCHAR[(n)] | TEXT): a value compared as text,
    // as the query dialog compares number columns with LIKE.
    Value Cast(size_t pos) {
        Value v = ValueExpr();
        ExpectWord("AS");
        if (!Is(Tok::Ident)) Unexpected("a type");
        const std::string type = Cur().upper;
        ++p_;
        if (type == "VARCHAR" || type == "NVARCHAR" || type == "CHAR" || type == "NCHAR") {
            if (Is(Tok::LParen)) {
                ++p_;
                int64_t length = 0;
                // The length is checked but not passed on: every accepted type becomes plain TEXT
                // in the SQL.
                if (!Is(Tok::Number) || !TryStrToInt64(Cur().text, length) || length < 1 || length > 8000)
                    Unexpected("a length from 1 to 8000");
                ++p_;
                Expect(Tok::RParen, "')' after the length");
            }
        } else if (type != "TEXT") {
            Refuse("type " + type + " is not allowed in CAST", pos);
        }
        Expect(Tok::RParen, "')' closing CAST");
        // Marked as text, so a number column cast this way is joined by "+" instead of added.
        return {"CAST(" + v.sql + " AS TEXT)", VType::Text};
    }

    // [db.. | $$] table
    const TTableDef* TableRef(std::string& written) {
        if (Is(Tok::Dollars)) {
            ++p_;
        } else if (Is(Tok::Ident) && Peek(1).kind == Tok::DotDot) {
            // The prefix may only name the session's own database. It is then dropped, since the
            // SQL runs within that database.
            if (!SameText(Cur().text, scope_.databaseName)) Refuse("database " + Cur().text + " is not this session's", Cur().pos);
            p_ += 2;
        }
        if (!Is(Tok::Ident) || IsKeyword(Cur().upper)) Unexpected("a table name");
        written = Cur().upper;
        ++p_;
        // An unknown name is not refused here; TableItem, Delete and SubQuery compare the result
        // with the tables they accept.
        return FindTableDef(written);
    }

    Value Column() {
        size_t pos = Cur().pos;
        // Tells apart the two spellings: a prefix means that a table name must follow, while
        // otherwise the first name may be the column or its table.
        bool prefixed = Is(Tok::Dollars) || (Is(Tok::Ident) && Peek(1).kind == Tok::DotDot);
        std::string qualifier, column;
        if (prefixed) {
            std::string written;
            // Called for reading past the prefix and table; which table is meant is decided below
            // by comparing the written name with the names in scope.
            TableRef(written);
            qualifier = written;
            Expect(Tok::Dot, "'.' after the table");
            if (!Is(Tok::Ident)) Unexpected("a column name");
            column = Cur().text;
            ++p_;
        } else {
            if (!Is(Tok::Ident) || IsKeyword(Cur().upper)) Unexpected("a value");
            column = Cur().text;
            ++p_;
            if (Is(Tok::Dot)) {
                ++p_;
                if (!Is(Tok::Ident)) Unexpected("a column name");
                qualifier = UpperCase(column);
                column = Cur().text;
                ++p_;
            }
        }
        // Innermost scope first, as SQL resolves names.
        for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
            for (auto& a : *s) {
                // A qualifier has to match the alias once one is given: after "FROM ORDERS o" the
                // column is found as o.X but not as ORDERS.X.
                if (!qualifier.empty() && qualifier != a.name) continue;
                // A qualified name settles on the first table that matches and is refused if the
                // column is missing there. An unqualified one moves on through the tables and then
                // to the outer scope.
                const TColumnDef* col = a.table->Find(column);
                if (!col) {
                    if (!qualifier.empty()) Refuse("column " + column + " is not a column of " + a.table->name, pos);
                    continue;
                }
                // Kept for Select, which uses it to tell a bare column from an expression. The
                // name is the schema's spelling, not the client's.
                lastColumn_ = col->name;
                lastColumnSql_ = QuoteIdent(a.name) + "." + QuoteIdent(col->name);
                return {lastColumnSql_, col->kind == TColumnKind::Text ? VType::Text : VType::Number};
            }
        }
        if (!qualifier.empty()) Refuse("table " + qualifier + " is not part of this query", pos);
        Refuse("column " + column + " is not a column of this query's tables", pos);
    }

    // (select count(*) FROM [db..|$$]BODY [alias] where <condition>)
    Value SubQuery() {
        size_t pos = Cur().pos;
        if (!scope_.body) Refuse("a sub-query is not allowed here", pos);
        // Only a sub-query adds a second scope, so more than one means that parsing is already
        // inside one.
        if (scopes_.size() > 1) Refuse("nested sub-queries are not allowed", pos);
        Deeper d(*this);
        Expect(Tok::LParen, "'('");
        ExpectWord("SELECT");
        ExpectWord("COUNT");
        Expect(Tok::LParen, "'(' after COUNT");
        Expect(Tok::Star, "'*'");
        Expect(Tok::RParen, "')'");
        ExpectWord("FROM");
        std::string written;
        const TTableDef* table = TableRef(written);
        // Comparing definitions instead of names covers an unknown table as well.
        if (table != scope_.body) Refuse("the sub-query may only count " + scope_.body->name, pos);
        // Without an alias the table goes by the name as written, so the column lookup works the
        // same way in both cases.
        std::string alias = written;
        if (Is(Tok::Ident) && !IsKeyword(Cur().upper)) {
            alias = Cur().upper;
            ++p_;
        }
        ExpectWord("WHERE");
        // Popped also when the where clause fails, so that a retry at an outer "(" starts clean.
        struct ScopeGuard {
            std::vector<std::vector<Alias>>& scopes;
            ~ScopeGuard() { scopes.pop_back(); }
        };
        // Put on top of the outer scope, which stays visible: the sub-query's condition can
        // compare its columns with those of the head row.
        scopes_.push_back({{alias, table}});
        std::string where;
        {
            ScopeGuard guard{scopes_};
            where = Or();
        }
        Expect(Tok::RParen, "')' closing the sub-query");
        return {"(SELECT COUNT(*) FROM " + QuoteIdent(table->name) + " AS " + QuoteIdent(alias) + " WHERE " + where + ")",
                VType::Number};
    }

    // Aggregates belong to select lists, HAVING and ORDER BY of a statement; the "(" is taken.
    Value Aggregate(const std::string& name, size_t pos) {
        // Off from the start, so conditions and the order lists of CompileOrderBy accept no
        // aggregate; Select turns it on for the clauses that do.
        if (!aggregates_) Refuse("function " + name + " is not allowed here", pos);
        std::string inner;
        if (name == "COUNT" && Is(Tok::Star)) {
            ++p_;
            inner = "*";
        } else {
            if (IsWord("DISTINCT")) {
                ++p_;
                inner = "DISTINCT ";
            }
            aggregates_ = false;   // no aggregate of an aggregate
            // Sets the flag back to true and not to a saved value, which is right because this
            // point is reached only when it was true. It also does so when the argument fails.
            struct Restore {
                bool& flag;
                ~Restore() { flag = true; }
            } restore{aggregates_};
            inner += ValueExpr().sql;
        }
        Expect(Tok::RParen, "')' closing the function");
        // MAX and MIN return whatever their argument holds, so their type stays open.
        return {name + "(" + inner + ")", name == "COUNT" || name == "SUM" || name == "AVG" ? VType::Number : VType::Any};
    }

    // A table of the FROM clause before its SQL is written. Equal onBegin and onEnd mean that it
    // came without ON, as the first table or after a comma.
    struct FromItem {
        Alias alias;
        bool left = false;          // LEFT JOIN: its company limit goes into ON
        size_t onBegin = 0, onEnd = 0;
    };

    bool AtFromEnd() const {
        return Is(Tok::End) || Is(Tok::Comma) || Is(Tok::RParen) || IsWord("WHERE") || IsWord("GROUP") ||
               IsWord("ORDER") || IsWord("JOIN") || IsWord("LEFT") || IsWord("INNER") || IsWord("RIGHT") ||
               IsWord("CROSS") || IsWord("FULL");
    }

    // "WITH (NOLOCK)" or "(NOLOCK)": a reading hint SQLite has no use for.
    void SkipLockHint() {
        size_t at = p_;
        if (IsWord("WITH")) ++p_;
        if (Is(Tok::LParen) && Peek(1).kind == Tok::Ident && Peek(1).upper == "NOLOCK" && Peek(2).kind == Tok::RParen) {
            p_ += 3;
            return;
        }
        if (p_ != at) Unexpected("(NOLOCK) after WITH");
    }

    FromItem TableItem(const std::set<std::string>& allowed) {
        size_t pos = Cur().pos;
        std::string written;
        const TTableDef* table = TableRef(written);
        // The check goes by the schema's table name in upper case, so an alias or a different
        // spelling cannot get round the list; the entries of the set have to be upper case as
        // well.
        if (!table || !allowed.count(UpperCase(table->name))) Refuse("table " + written + " may not be used here", pos);
        SkipLockHint();
        FromItem item;
        // The written name serves as alias until another one follows, with or without AS.
        item.alias = {written, table};
        if (IsWord("AS")) {
            ++p_;
            if (!Is(Tok::Ident) || IsKeyword(Cur().upper)) Unexpected("an alias");
        }
        if (Is(Tok::Ident) && !IsKeyword(Cur().upper)) {
            item.alias.name = Cur().upper;
            ++p_;
        }
        SkipLockHint();
        return item;
    }

    // The ON condition is compiled once every table of the FROM clause is known; here it is only delimited.
    void DelimitOn(FromItem& item) {
        ExpectWord("ON");
        item.onBegin = p_;
        int depth = 0;
        while (!(depth == 0 && AtFromEnd())) {
            if (Is(Tok::LParen)) ++depth;
            if (Is(Tok::RParen)) --depth;
            ++p_;
        }
        item.onEnd = p_;
        // An empty condition must not get through: FromClause would take the item for a
        // comma-separated table and drop the join.
        if (item.onBegin == item.onEnd) Unexpected("a join condition");
    }

    // Binds the company anew on each call, so it is called once per table and its text has to end
    // up in the SQL. Tables without a company column give "" and get no limit.
    std::string CompanyLimit(const Alias& a) {
        std::string column = CompanyColumn(*a.table);
        if (column.empty()) return "";
        return QuoteIdent(a.name) + "." + QuoteIdent(column) + " = " + Bind(OleVariant(statement_->company));
    }

    // FROM t [AS] a [, t2 a2 | [INNER|LEFT [OUTER]] JOIN t2 a2 ON cond]...; returns the FROM text and
    // the company limits of the tables that belong in WHERE.
    std::string FromClause(std::vector<std::string>& limits) {
        std::vector<FromItem> items;
        items.push_back(TableItem(statement_->readable));
        for (;;) {
            // Tested at the start of each round, so eight tables pass and the ninth is refused
            // before anything further is read.
            if (items.size() > kMaxTables) Refuse("too many tables", Cur().pos);
            if (Is(Tok::Comma)) {
                ++p_;
                items.push_back(TableItem(statement_->readable));
                continue;
            }
            bool left = false;
            if (IsWord("LEFT")) {
                left = true;
                ++p_;
                if (IsWord("OUTER")) ++p_;
            } else if (IsWord("INNER")) {
                ++p_;
            } else if (!IsWord("JOIN")) {
                if (IsWord("RIGHT") || IsWord("FULL") || IsWord("CROSS")) Refuse("only inner and left joins are accepted", Cur().pos);
                break;
            }
            ExpectWord("JOIN");
            FromItem item = TableItem(statement_->readable);
            item.left = left;
            DelimitOn(item);
            items.push_back(item);
        }
        // The second pass moves the position back to the ON conditions; this is where parsing
        // resumes afterwards.
        size_t end = p_;
        for (size_t i = 0; i < items.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (items[i].alias.name == items[j].alias.name) Refuse("table alias " + items[i].alias.name + " is used twice", Cur().pos);
        for (auto& it : items) scopes_.back().push_back(it.alias);
        std::string sql;
        for (size_t i = 0; i < items.size(); ++i) {
            FromItem& it = items[i];
            std::string ref = QuoteIdent(it.alias.table->name) + " AS " + QuoteIdent(it.alias.name);
            // Comes before the ON condition is compiled, so the company takes the lower parameter
            // number even where it stands later in the SQL.
            std::string limit = CompanyLimit(it.alias);
            if (i == 0) {
                sql += ref;
            } else if (it.onBegin == it.onEnd) {
                sql += ", " + ref;
            } else {
                p_ = it.onBegin;
                std::string on = Or();
                // The condition has to fill its marked stretch exactly; leftover tokens would
                // otherwise vanish from the query without notice.
                if (p_ != it.onEnd) Unexpected("end of the join condition");
                // In WHERE the limit would throw out the rows for which the left join found no
                // partner, as their company is NULL. The brackets keep an OR in the client's
                // condition from bypassing the limit, since AND binds tighter.
                if (it.left && !limit.empty()) {
                    on = "(" + on + ") AND " + limit;
                    limit.clear();
                }
                sql += (it.left ? " LEFT JOIN " : " JOIN ") + ref + " ON " + on;
            }
            if (!limit.empty()) limits.push_back(limit);
        }
        p_ = end;
        return sql;
    }

    // The client's condition is bracketed before the limits are added: a = 1 OR b = 2 becomes (a =
    // 1 OR b = 2) AND the company limit. Without brackets the limit would hold for the second half
    // only.
    std::string Where(std::vector<std::string> limits) {
        std::string where;
        if (IsWord("WHERE")) {
            ++p_;
            where = "(" + Or() + ")";
        }
        for (auto& l : limits) where += (where.empty() ? "" : " AND ") + l;
        return where.empty() ? "" : " WHERE " + where;
    }

    // Compiles the clauses in the order TOP, FROM, select list, WHERE and the rest. For SELECT TOP
    // 5 'x' AS T FROM A WHERE N = 3, with a company column in A, 5 is ?1, the company ?2, 'x' ?3
    // and 3 is ?4, although ?3 comes first in the SQL and ?1 last.
    std::string Select() {
        ExpectWord("SELECT");
        std::string head = "SELECT ";
        if (IsWord("DISTINCT")) {
            ++p_;
            head += "DISTINCT ";
        }
        std::string limit;
        if (IsWord("TOP")) {
            ++p_;
            int64_t n = 0;
            // TOP 0 is accepted and returns no rows; the largest count is 100000.
            if (!Is(Tok::Number) || !TryStrToInt64(Cur().text, n) || n < 0 || n > kMaxTop) Unexpected("a row count after TOP");
            ++p_;
            limit = " LIMIT " + Bind(OleVariant(static_cast<long long>(n)));
        }
        // The FROM clause first, so that the select list knows its tables.
        size_t itemsBegin = p_, from = p_;
        // Looks for the first FROM outside brackets. The end of the text is tested at every depth,
        // so an unclosed bracket is reported as a missing FROM.
        for (int depth = 0; !(depth == 0 && t_[from].kind == Tok::Ident && t_[from].upper == "FROM"); ++from) {
            const Token& t = t_[from];
            if (t.kind == Tok::End) {
                p_ = from;
                Unexpected("FROM");
            }
            if (t.kind == Tok::LParen) ++depth;
            if (t.kind == Tok::RParen) --depth;
        }
        p_ = from + 1;
        std::vector<std::string> limits;
        std::string fromSql = FromClause(limits);
        size_t afterFrom = p_;
        // Goes back to the select list now that its tables are in scope; afterFrom remembers where
        // WHERE and the later clauses start.
        p_ = itemsBegin;
        std::string items;
        size_t count = 0;
        aggregates_ = true;
        for (;;) {
            if (++count > kMaxSelectItems) Refuse("too many columns", Cur().pos);
            items += count > 1 ? ", " : "";
            if (Is(Tok::Star)) {
                ++p_;
                items += "*";
            } else if (Is(Tok::Ident) && Peek(1).kind == Tok::Dot && Peek(2).kind == Tok::Star) {
                std::string q = Cur().upper;
                bool known = false;
                // Compared with the aliases in scope, so after "FROM ORDERS o" only o.* is
                // accepted.
                for (auto& a : scopes_.back()) known = known || a.name == q;
                if (!known) Refuse("table " + Cur().text + " is not part of this query", Cur().pos);
                p_ += 3;
                items += QuoteIdent(q) + ".*";
            } else {
                // Cleared for each item, or an earlier column could be mistaken for the present
                // one.
                lastColumnSql_.clear();
                Value v = ValueExpr();
                std::string name;
                if (IsWord("AS")) {
                    ++p_;
                    if (!Is(Tok::Ident) || IsKeyword(Cur().upper)) Unexpected("a column alias");
                }
                if (Is(Tok::Ident) && !IsKeyword(Cur().upper)) {
                    name = Cur().text;
                    // Remembered for ORDER BY, which may sort by an alias that is no column of any
                    // table.
                    selectAliases_.insert(Cur().upper);
                    ++p_;
                } else if (v.sql == lastColumnSql_) {
                    name = lastColumn_;   // a column keeps its own name in the answer
                }
                items += v.sql + (name.empty() ? "" : " AS " + QuoteIdent(name));
            }
            if (!Is(Tok::Comma)) break;
            ++p_;
        }
        // The list must end exactly at the FROM found earlier; otherwise the tokens in between
        // would be lost when the position jumps ahead.
        if (p_ != from) Unexpected("FROM");
        p_ = afterFrom;
        // Off again for WHERE and GROUP BY, where SQL allows no aggregate.
        aggregates_ = false;
        std::string sql = head + items + " FROM " + fromSql + Where(limits);
        if (IsWord("GROUP")) {
            ++p_;
            ExpectWord("BY");
            sql += " GROUP BY " + ValueList();
            if (IsWord("HAVING")) {
                ++p_;
                aggregates_ = true;
                sql += " HAVING " + Or();
                aggregates_ = false;
            }
        }
        if (IsWord("ORDER")) {
            ++p_;
            ExpectWord("BY");
            aggregates_ = true;
            sql += " ORDER BY " + OrderItems(count);
            aggregates_ = false;
        }
        // LIMIT comes last in SQLite, so the TOP read at the start is appended only here.
        return sql + limit;
    }

    // Used for GROUP BY, whose items are expressions only: a number becomes a bound constant and
    // does not select a column by position.
    std::string ValueList() {
        std::string s;
        for (size_t n = 1;; ++n) {
            if (n > kMaxSelectItems) Refuse("too many items", Cur().pos);
            s += ValueExpr().sql;
            if (!Is(Tok::Comma)) return s;
            ++p_;
            s += ", ";
        }
    }

    // Expressions, aliases of the select list, or 1-based positions in it; each optionally ASC or DESC.
    std::string OrderItems(size_t columns) {
        std::string s;
        for (size_t n = 1;; ++n) {
            if (n > kMaxSelectItems) Refuse("too many items", Cur().pos);
            // Tells whether the item consists of this one token, so that "2 DESC" is a position
            // but "2 * Price" an expression.
            auto endsItem = [&](size_t ahead) {
                const Token& t = Peek(ahead);
                return t.kind == Tok::End || t.kind == Tok::Comma || (t.kind == Tok::Ident && (t.upper == "ASC" || t.upper == "DESC"));
            };
            int64_t position = 0;
            if (Is(Tok::Number) && endsItem(1)) {
                if (!TryStrToInt64(Cur().text, position) || position < 1 || position > static_cast<int64_t>(columns))
                    Refuse("no column " + Cur().text + " in the select list", Cur().pos);
                // Written as digits and not bound, because SQLite takes only a literal integer as
                // a column position; a parameter would be a constant and sort nothing.
                s += IntToStr(position);
                ++p_;
            } else if (Is(Tok::Ident) && selectAliases_.count(Cur().upper) && endsItem(1)) {
                s += QuoteIdent(Cur().text);
                ++p_;
            } else {
                s += ValueExpr().sql;
            }
            if (IsWord("ASC") || IsWord("DESC")) {
                s += " " + Cur().upper;
                ++p_;
            }
            if (!Is(Tok::Comma)) return s;
            ++p_;
            s += ", ";
        }
    }

    std::string Delete() {
        ExpectWord("DELETE");
        if (IsWord("FROM")) ++p_;
        size_t pos = Cur().pos;
        std::string written;
        const TTableDef* table = TableRef(written);
        // Uses a list of its own, so a table that may be read is not thereby open to deletion.
        if (!table || !statement_->deletable.count(UpperCase(table->name))) Refuse("rows of " + written + " may not be deleted", pos);
        // No alias is accepted here: the columns are written with the table's own name, which is
        // what the DELETE below calls it.
        Alias a{UpperCase(table->name), table};
        scopes_.back().push_back(a);
        // A DELETE without a condition is refused, even though the company limit alone would
        // already give it a WHERE clause.
        if (!IsWord("WHERE")) Unexpected("WHERE: rows are deleted by a condition only");
        std::vector<std::string> limits;
        // Bound before the client's condition is read, so the company is ?1 and the literals
        // follow from ?2 on.
        std::string limit = CompanyLimit(a);
        if (!limit.empty()) limits.push_back(limit);
        return "DELETE FROM " + QuoteIdent(table->name) + Where(limits);
    }

    std::vector<Token> t_;
    // Only a reference: the scope has to outlive the parser. The callers below keep it in a
    // parameter or a local variable while a temporary parser runs.
    const TQueryScope& scope_;
    // Null while a condition or an order list is compiled; Bind uses that to choose between "?"
    // and numbered marks.
    const TStatementScope* statement_ = nullptr;
    size_t p_ = 0;
    int depth_ = 0;
    bool aggregates_ = false;
    std::vector<OleVariant> params_;
    // The innermost scope is last. Each holds its tables in the order written, which decides where
    // an unqualified column is found first.
    std::vector<std::vector<Alias>> scopes_;
    std::set<std::string> selectAliases_;
    std::string lastColumn_, lastColumnSql_;
};

// The word "All" in any case means no restriction, just like a blank text.
bool MeansNoCondition(const std::string& text) {
    std::string t = Trim(text);
    return t.empty() || SameText(t, "All");
}

}  // namespace

TCompiledSql CompileCondition(const std::string& text, const TQueryScope& scope) {
    if (!scope.head) throw EConditionError("no table to query");
    // Empty SQL tells the caller that there is no condition, so it must not put a WHERE in front
    // of it.
    if (MeansNoCondition(text)) return {};
    return Parser(Lex(text), scope).Condition();
}

TCompiledSql CompileOrderBy(const std::string& text, const TQueryScope& scope) {
    if (!scope.head) throw EConditionError("no table to query");
    if (Trim(text).empty()) return {};
    TQueryScope noSub = scope;
    noSub.body = nullptr;   // ORDER BY takes columns and functions, never a sub-query
    return Parser(Lex(text), noSub).OrderBy();
}

TCompiledStatement CompileStatement(const std::string& text, const TStatementScope& scope) {
    // Checked before the lexer so that the refusal names the NUL, wherever it stands.
    TQueryScope none;
    none.databaseName = scope.databaseName;
    try {
        // Scans the entire text up front; the lexer would stop at whichever unaccepted character
        // comes first.
        size_t nul = text.find('\0');
        if (nul != std::string::npos) Refuse("NUL character", nul);
        return Parser(Lex(text), none).Statement(scope);
    } catch (const EConditionError& e) {
        // Swaps the opening words, so that a refused statement is not reported as a condition; the
        // reason and the position stay as they were.
        std::string m = e.Message();
        const std::string prefix = "condition not accepted: ";
        if (m.compare(0, prefix.size(), prefix) == 0) m = m.substr(prefix.size());
        throw EConditionError("statement not accepted: " + m);
    }
}
