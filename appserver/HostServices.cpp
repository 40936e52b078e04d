// Validator, counter and settings services of the server (see HostServices.h).
#include "appserver/HostServices.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "appserver/Attachments.h"
#include "appserver/ConditionCompiler.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Rtl.h"

namespace {

// Compared with the rows already collected, so a result of exactly 10000 rows still passes and row
// 10001 is the one that raises.
constexpr int kMaxSqlRows = 10000;
// Tables of the screens' simple queries, and the one table whose rows a transaction may delete.
const std::set<std::string> kReadable = {"ADMMB", "PERMG", "PERMH", "ATTACH", "QWKMA", "QWKCO", "WARRANT", "ADMMR", "ADMMQ",
                                         "OVSMC", "ADMNH", "ADMTK", "ADMTL", "CMSMF", "OVJOBQUE", "OVSME", "QWKMB",
                                         "ADMTJ"};
// TransactionSql recognises a DELETE of ATTACH by its compiled text and judges its rows one
// statement at a time. Another table added here would get the general delete right check but no
// check of its rows.
const std::set<std::string> kDeletable = {"ATTACH"};
// Measured in bytes of the text as it reaches PrepareClientStatement. For a formula field that is
// the text after the source values have been put in.
constexpr size_t kMaxSqlText = 16384;
constexpr size_t kMaxStatements = 100;
// Stands in the program column of QWKUS for settings that belong to no single program. It is
// compared exactly, and SetUserDefine exempts it from the check that the program exists.
const char* const kAllPrograms = "********************";
// A user's settings are small documents: one value, and the keys merged from the all-programs entry.
constexpr size_t kMaxSettingsText = 65536;
// The merge in GetUserDefine stops adding keys here without an error; the program's own keys are
// all kept.
constexpr int kMaxSettingsKeys = 1000;
// What the stores keep in all, per user and per company: settings sections and workflow jobs.
constexpr int64_t kMaxSettingsPerUser = 1000, kMaxSettingsPerCompany = 20000;
// Counted on the rows of OVJOB, not on those of the queue table OVJOBQUE.
constexpr int64_t kMaxJobsPerUser = 1000, kMaxJobsPerCompany = 10000;
// A document's sign-off history is a few dozen steps; more than this is no history the window shows.
constexpr int kMaxApprovalSteps = 1000;
// Tested in GetOVApprove before anything is read; the error there covers the form and the key
// condition alike.
constexpr size_t kMaxApprovalKeyText = 255;
// A workflow job: texts of at most 64 KiB, a key text as OVJOBQUE keeps it; a program's sign rule
// maps a few dozen fields.
constexpr size_t kMaxJobText = 65536;
// Counted in bytes, so a key in a multi-byte script reaches the limit with fewer characters.
constexpr size_t kMaxJobKeyText = 255;
// Longest list ShortList takes apart. It has to stay above 17, the length of the longest D that
// InsertOvJob accepts.
constexpr size_t kMaxJobLayout = 64;
// The query asks for one row more than this, so a rule that is too long is reported instead of
// being cut off.
constexpr int kMaxRuleRows = 1000;
// The MQ002 value of a program's fallback rule. SignRuleType returns it without checking that such
// a row exists; the lookup that follows then finds nothing.
const char* const kAnyDocumentType = "****";

// What one statement may do: the tables it may read, the table it may delete from, the functions it may call.
struct TSqlPolicy {
    // Names must be in upper case, since Authorize turns the name SQLite reports into upper case
    // before it looks here.
    std::set<std::string> readable;
    std::set<std::string> deletable;
    // Filled by Authorize and read after a failed prepare. SQLite's own error does not say which
    // table or function was denied.
    std::string refusal;
};

// Upper-case names, matched after the reported name is upper-cased. LIKE is in the list because
// SQLite carries out the LIKE operator as a function and asks for it by that name.
const std::set<std::string>& AllowedFunctions() {
    static const std::set<std::string> f = {"SUBSTR", "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "LENGTH",
                                            "COUNT", "MAX", "MIN", "SUM", "AVG", "IFNULL", "COALESCE", "ABS",
                                            "ROUND", "QW_RPAD", "LIKE"};
    return f;
}

// SQLite calls this while it prepares a statement, once per action it would compile in. For reads
// and deletes the table is in a, for functions the name is in b. A denial makes the prepare fail,
// so a refused statement does not reach its first step. Access is decided per table; the column
// name of a read is not looked at.
int Authorize(void* data, int action, const char* a, const char* b, const char*, const char*) {
    auto* p = static_cast<TSqlPolicy*>(data);
    // SQLite passes null for an argument that does not apply, and a string cannot be built from
    // null. The empty name that results is in none of the sets, so it is denied.
    auto upper = [](const char* s) { return s ? UpperCase(s) : std::string(); };
    switch (action) {
    case SQLITE_SELECT:
        // Allows only the use of SELECT as such; the tables it touches are asked for separately as
        // reads.
        return SQLITE_OK;
    case SQLITE_READ:
        // A deletable table counts as readable too, because the WHERE of a DELETE reads its
        // columns.
        if (p->readable.count(upper(a)) || p->deletable.count(upper(a))) return SQLITE_OK;
        p->refusal = "table " + std::string(a ? a : "?") + " may not be read";
        return SQLITE_DENY;
    case SQLITE_DELETE:
        if (p->deletable.count(upper(a))) return SQLITE_OK;
        p->refusal = "rows of " + std::string(a ? a : "?") + " may not be deleted";
        return SQLITE_DENY;
    case SQLITE_FUNCTION:
        if (AllowedFunctions().count(upper(b))) return SQLITE_OK;
        p->refusal = "function " + std::string(b ? b : "?") + " is not allowed";
        return SQLITE_DENY;
    default:
        p->refusal = "operation not allowed (code " + IntToStr(action) + ")";
        return SQLITE_DENY;
    }
}

// Compiles a client statement with the server's grammar and prepares the result under the policy;
// the authorizer stays as a second fence around the compiled text.
std::unique_ptr<TSqlStatement> PrepareClientStatement(TSqlDatabase& db, const std::string& text, const TStatementScope& scope,
                                                      bool readOnly) {
    // Tested before compiling, so the work of the compiler is bounded by this length.
    if (text.size() > kMaxSqlText) throw EAppServerError("statement refused: it is longer than " + IntToStr(static_cast<int64_t>(kMaxSqlText)) + " characters");
    TCompiledStatement c = CompileStatement(text, scope);
    // SimpleSql and the formula fields pass readOnly; TransactionSql does not, and may therefore
    // hold reads and deletes together.
    if (readOnly && !c.reads) throw EAppServerError("statement refused: only reading is allowed");
    // Built from the same scope the compiler was given, so both fences hold the statement to the
    // same tables.
    TSqlPolicy policy;
    policy.readable = scope.readable;
    policy.deletable = scope.deletable;
    // Removes the authorizer on every way out, also when the prepare throws. It holds a pointer to
    // the local policy, and the server's own statements on this connection would otherwise be
    // judged by the client's rules.
    struct TAuthorizerScope {
        sqlite3* h;
        TAuthorizerScope(sqlite3* handle, TSqlPolicy* p) : h(handle) { sqlite3_set_authorizer(h, Authorize, p); }
        ~TAuthorizerScope() { sqlite3_set_authorizer(h, nullptr, nullptr); }
    };
    std::unique_ptr<TSqlStatement> st;
    try {
        // Stands for the prepare alone and is gone before the values are bound and the statement
        // is stepped.
        TAuthorizerScope fence(db.Handle(), &policy);
        st = std::make_unique<TSqlStatement>(db, c.sql);
    } catch (const EAppServerError& e) {
        // The reason noted by the authorizer is preferred; without one, for example after a syntax
        // error, the database's message is used.
        throw EAppServerError("statement refused: " + (policy.refusal.empty() ? e.Message() : policy.refusal));
    }
    // The literals of the client's text come back from the compiler as parameters and are bound
    // here, in their order.
    st->BindAll(c.params);
    return st;
}

// The bounds of the database's settings; a statement of the client's text also gets a work budget
// when the settings give none.
constexpr int kDefaultWorkUnits = 20000;

// A setting of 0 or less counts as none and becomes 20000; a setting of 500 stays 500. The other
// limits pass through unchanged.
TStatementLimits ClientLimits(const TSqlDatabase& db) {
    TStatementLimits l = db.StatementLimits();
    if (l.maxWorkUnits <= 0) l.maxWorkUnits = kDefaultWorkUnits;
    return l;
}

// "a, b" gives two trimmed names and "" gives none. An empty item in the middle is kept, as in
// "a,,b", so the caller's column lookup gets an empty name; a comma at the very end adds nothing.
std::vector<std::string> SplitComma(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(Trim(item));
    return out;
}

// Formula fields: a formula is an expression of the statement grammar in which {1}..{n} stand for the
// source values in their order.
constexpr size_t kMaxFormulaText = 4000;
// Checked on the list as sent, whether or not the formula uses all of its values.
constexpr size_t kMaxFormulaValues = 100;
// Counted on the raw text in FormulaLiteral, before apostrophes are doubled and quotes are added.
constexpr size_t kMaxFormulaValue = 1000;

// A canonical decimal number ("-12.50", "0.5", "7"): such a value goes in as a number, so "+" adds it;
// anything else (codes like "0012" too) goes in as quoted text.
bool IsPlainNumber(const std::string& s) {
    // An empty value is text and ends up as a pair of quotes, not as 0.
    if (s.empty()) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    // A digit must come first after the optional minus, so "-", "+5" and ".5" are all text.
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    // A leading zero is allowed just for "0" itself and before a point: "0.5" is a number, "0012"
    // keeps its zeros as text.
    if (s[i] == '0' && i + 1 < s.size() && s[i + 1] != '.') return false;
    bool point = false;
    for (; i < s.size(); ++i) {
        // One point is accepted, and something has to follow it: "12.50" passes, while "7." and
        // "1.2.3" are text.
        if (s[i] == '.' && !point && i + 1 < s.size()) point = true;
        else if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Turns one source value into statement text: 12.50 goes in bare, A1 goes in between quotes, and
// Null or Empty becomes an empty quoted text.
std::string FormulaLiteral(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    const std::string text = v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
    if (text.size() > kMaxFormulaValue) throw EAppServerError("QueryUDFData: a source value is too long");
    if (IsPlainNumber(text)) return text;
    std::string out = "'";
    // An apostrophe is doubled, as SQL asks. O'Neil becomes 'O''Neil' and cannot end the literal
    // early.
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The formula with each {n} outside quoted text replaced by the n-th value as a literal; the compiler
// binds every literal, so no value becomes statement text.
std::string SubstituteFormulaValues(const std::string& formula, const std::vector<OleVariant>& values) {
    std::string out;
    // Flips at each apostrophe. A doubled one inside a text flips twice and leaves the state as it
    // was, so the braces in 'it''s {1}' stay plain text.
    bool quoted = false;
    for (size_t i = 0; i < formula.size(); ++i) {
        const char c = formula[i];
        if (c == '\'') quoted = !quoted;
        if (quoted || c != '{') {
            out += c;
            continue;
        }
        // A brace that is not closed leaves digits empty and is refused by the next test, as is an
        // empty pair of braces.
        size_t close = formula.find('}', i);
        const std::string digits = close == std::string::npos ? std::string() : formula.substr(i + 1, close - i - 1);
        // At most three digits go on to stoul, which therefore cannot overflow or fail.
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw EAppServerError("QueryUDFData: a formula names its sources as {1} to {n}");
        const size_t n = std::stoul(digits);
        // Sources count from 1: with three values sent, {0} and {4} are both refused.
        if (n < 1 || n > values.size()) throw EAppServerError("QueryUDFData: the formula names source {" + digits + "}, which was not sent");
        // The value goes straight to the output and is not scanned again, so braces inside a value
        // are not taken for a source. With the values 10 and A1, the formula {1} + {2} becomes 10
        // + 'A1'.
        out += FormulaLiteral(values[n - 1]);
        // Moves to the closing brace; the loop's own step then passes it.
        i = close;
    }
    return out;
}

// The elements of a short one-dimensional array; none for anything else, so a job of another shape is
// refused rather than taken apart.
std::vector<OleVariant> ShortList(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    std::vector<OleVariant> out;
    if (!v.IsArray() || v.DimCount() != 1) return out;
    // Computed in 64 bits, because the difference of two extreme int bounds would not fit in an
    // int.
    const int64_t count = static_cast<int64_t>(v.HighBound(1)) - v.LowBound(1) + 1;
    // A list that is too long is given up before any element is read; the caller sees no elements
    // and refuses the job by its count.
    if (count > static_cast<int64_t>(kMaxJobLayout)) return out;
    for (int64_t i = 0; i < count; ++i) out.push_back(v.GetElement({static_cast<int>(v.LowBound(1) + i)}).Deref());
    return out;
}

// A job's text value: Empty and Null are ""; an array, an object or a text past the limit is none.
std::optional<std::string> JobText(const OleVariant& value) {
    // Keeps "no text sent" apart from "not a text": the first gives an empty string, the second no
    // value at all, which InsertOvJob answers with a refusal.
    const OleVariant& v = value.Deref();
    if (v.IsEmpty() || v.IsNull()) return std::string();
    if (v.IsArray() || v.IsDispatch()) return std::nullopt;
    std::string text = v.AsString();
    if (text.size() > kMaxJobText) return std::nullopt;
    return text;
}

// Looks at unsigned bytes. As signed characters, the bytes of UTF-8 letters could be negative and
// would pass for values below 0x20. Tab and line break count as control characters.
bool HasControlCharacters(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The images as bytes: a one-dimensional array of bytes; Empty, Null or "" is none. Counted before any
// element is read.
std::optional<std::string> JobImageBytes(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    // A job without images gives an empty string, which is a valid result; no value at all means
    // the element has the wrong shape or content.
    if (v.IsEmpty() || v.IsNull() || (v.IsText() && v.AsString().empty())) return std::string();
    if (!v.IsArray() || v.DimCount() != 1) return std::nullopt;
    // An array of variants is accepted beside one of bytes; its elements can hold anything, so
    // each one is tested below.
    if (v.ArrayElementType() != varByte && v.ArrayElementType() != varVariant) return std::nullopt;
    const int64_t count = std::max<int64_t>(0, static_cast<int64_t>(v.HighBound(1)) - v.LowBound(1) + 1);
    if (count > static_cast<int64_t>(kMaxJobImageBytes)) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const OleVariant& e = v.GetElement({static_cast<int>(v.LowBound(1) + i)}).Deref();
        if (!e.IsOrdinal()) return std::nullopt;
        const int64_t b = e.AsInt64();
        // Refuses what does not fit in a byte instead of cutting it: 256 would otherwise become 0.
        if (b < 0 || b > 255) return std::nullopt;
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

// Raises when one more row of the user would pass the user's or the company's total of the table.
void CheckTotals(TSqlDatabase& db, const char* table, const char* companyColumn, const char* userColumn,
                 const TSessionIdentity& who, int64_t perUser, int64_t perCompany, const std::string& what) {
    // Table and column names cannot be bound as parameters, so they are quoted into the text; the
    // callers pass fixed names. Company and user are bound.
    const std::string from = std::string("SELECT COUNT(*) FROM ") + QuoteIdent(table) + " WHERE " + QuoteIdent(companyColumn) + " = ?";
    TSqlStatement user(db, from + " AND " + QuoteIdent(userColumn) + " = ?");
    user.BindAll({who.company, who.user});
    // The new row is not counted yet, hence "at least": with a limit of 1000, a user with 999 rows
    // may add one and a user with 1000 may not. Callers hold the lock and an open transaction, so
    // the count still holds when they insert.
    if (user.Step() && user.ColumnInt64(0) >= perUser)
        throw EAppServerError("no more than " + IntToStr(perUser) + " " + what + " per user");
    TSqlStatement company(db, from);
    company.BindAll({who.company});
    if (company.Step() && company.ColumnInt64(0) >= perCompany)
        throw EAppServerError("no more than " + IntToStr(perCompany) + " " + what + " per company");
}

// Accepts 1 to 60 characters, starting with a letter or underscore: "col2" and "a-b" pass; "2col",
// "a:b" and "a/b" do not. SetUserDefine uses such names as XML elements and as the section key of
// QWKUS.
bool IsXmlName(const std::string& s) {
    if (s.empty() || s.size() > 60) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!(std::isalnum(c) || c == '_' || (i && (c == '-' || c == '.')))) return false;
        if (i == 0 && std::isdigit(c)) return false;
    }
    return true;
}

}  // namespace

// True when the semicolon-separated file sizes add up to the length of the joined bytes. "3;4"
// fits 7 bytes; "3;5" fails on its second item, since 8 is past 7.
bool JobImageSizesFit(const std::string& sizes, size_t bytes) {
    if (bytes > kMaxJobImageBytes) return false;
    // No size list is right only for no bytes. A list of "0" is something else: one empty file,
    // which also fits 0 bytes.
    if (sizes.empty()) return bytes == 0;
    size_t files = 0;
    uint64_t total = 0;
    // Runs once per item and leaves after the one no semicolon follows. A semicolon at the end
    // therefore leaves an empty last item, which is refused.
    for (size_t b = 0;;) {
        const size_t e = sizes.find(';', b);
        const std::string item = sizes.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (++files > kMaxJobImageFiles) return false;
        // Digits only, so no signs or blanks. Ten digits at most keep stoull from overflowing.
        if (item.empty() || item.size() > 10 || item.find_first_not_of("0123456789") != std::string::npos) return false;
        total += std::stoull(item);
        // Stops as soon as the sum passes the byte count, which also keeps the sum small.
        if (total > bytes) return false;
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return total == bytes;
}

// Brings key arguments into one form: a list gives its elements, a single value a list of one, and
// Empty or Null an empty list. Callers can then accept "A" and ["A"] alike and need to check only
// the count.
std::vector<OleVariant> ArrayElements(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    std::vector<OleVariant> out;
    if (v.IsEmpty() || v.IsNull()) return out;
    if (!v.IsArray()) return {v};
    if (v.DimCount() != 1) throw EAppServerError("a one-dimensional list was expected");
    return VarArrayElements(v);
}

// Compares the id exactly as given, so callers pass it in upper case. Takes the lock itself; the
// mutex is recursive, so a caller such as SetUserDefine may already hold it.
void RequireKnownProgram(TSqlDatabase& db, const std::string& program) {
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    TSqlStatement st(db, "SELECT 1 FROM ADMMB WHERE MB001 = ?");
    st.Bind(1, program);
    if (!st.Step()) throw EAppServerError("program " + program + " is not a program of this server");
}

// Ignores case and surrounding blanks, unlike the company and user checks, which want the exact
// text.
void THostServices::CheckDatabase(const std::string& database) const {
    if (!SameText(Trim(database), who_.database)) throw EAppServerError("database " + database + " is not this session's");
}

// The company sent is merely compared with the session's. Where it comes with a request, a
// mismatch raises before any of its data is read.
void THostServices::CheckCompany(const std::string& company) const {
    if (company != who_.company) throw EAppServerError("company " + company + " is not this session's");
}

// Keeps a session to its own user's settings, sign-off requests and condition records.
void THostServices::CheckUser(const std::string& user) const {
    if (user != who_.user) throw EAppServerError("user " + user + " is not this session's");
}

// Looks up one record and answers with a row of its fields. False means there is no such record; a
// table and kind not handled here raise instead, so the two can be told apart. Table names compare
// ignoring case, kinds exactly.
bool THostServices::CheckValue(const std::string& table, const std::string& kind, const std::string& database,
                               const OleVariant& keys, OleVariant& result) {
    CheckDatabase(database);
    std::vector<OleVariant> k = ArrayElements(keys);
    // A key part that was not sent reads as "", so a short key list finds no row instead of
    // reaching past its end.
    auto key = [&](size_t i) { return i < k.size() ? k[i].AsString() : std::string(); };
    // Cleared first, so that no earlier content is left in the result when a lookup finds nothing.
    result = OleVariant();
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    if (SameText(table, "ADMMB") && kind == "06") {
        TSqlStatement st(db_, "SELECT MB002, MB003, MB004, MB005, MB006, MB007, MB008, MB009, MB010, MB011 FROM ADMMB WHERE MB001 = ?");
        st.Bind(1, UpperCase(key(0)));
        if (!st.Step()) return false;
        std::vector<OleVariant> attrs;
        // The order of the SELECT is the order of the answer: MB002 is element 0 and MB011 is
        // element 9.
        for (int c = 0; c < st.ColumnCount(); ++c) attrs.push_back(st.ColumnText(c));
        result = OleVariant::ArrayOf(attrs);
        return true;
    }
    if (SameText(table, "PERMG") && kind == "01") {
        TSqlStatement st(db_, "SELECT MG001, MG002 FROM PERMG WHERE MG001 = ?");
        st.Bind(1, key(0));
        if (!st.Step()) return false;
        result = OleVariant::ArrayOf({st.Column(0), st.Column(1)});
        return true;
    }
    if (SameText(table, "PERMH") && kind == "01") {
        // The year's periods: the answer's first element is the last end date.
        TSqlStatement st(db_, "SELECT MAX(MH004), COUNT(*) FROM PERMH WHERE MH001 = ?");
        st.Bind(1, key(0));
        // MAX without matching rows still yields one row, holding Null. The count is what shows
        // whether the year has any periods.
        if (!st.Step() || st.Column(1).AsInteger() == 0) return false;
        result = OleVariant::ArrayOf({st.ColumnText(0)});
        return true;
    }
    if (SameText(table, "QWKMA") && kind == "01") {
        // A user of the session's company: the answer is the user's name.
        TSqlStatement st(db_, "SELECT MA002 FROM QWKMA WHERE MA004 = ? AND MA001 = ?");
        // The company comes from the session and the key holds just the user, so a user of another
        // company is reported as not found.
        st.BindAll({who_.company, key(0)});
        if (!st.Step()) return false;
        result = OleVariant::ArrayOf({st.ColumnText(0)});
        return true;
    }
    if (SameText(table, "F2LINK") && kind == "01") {
        // The lookup a layout's RefFileID names: [lookup table, lookup id].
        TSqlStatement st(db_, "SELECT LK005, LK006 FROM F2LINK WHERE LK001 = ? AND LK002 = ? AND LK003 = ? AND LK004 = ?");
        st.BindAll({who_.company, key(0), key(1), key(2)});
        if (!st.Step()) return false;
        result = OleVariant::ArrayOf({st.ColumnText(0), st.ColumnText(1)});
        return true;
    }
    if (SameText(table, "ADMMD") && kind == "02") {
        // One field's label: [label for the Chinese code pages, label for the others].
        TSqlStatement st(db_, "SELECT MD004, MD005 FROM ADMMD WHERE MD001 = ? AND MD002 = ? AND MD003 = ?");
        st.BindAll({who_.company, UpperCase(key(0)), UpperCase(key(1))});
        if (!st.Step()) return false;
        result = OleVariant::ArrayOf({st.ColumnText(0), st.ColumnText(1)});
        return true;
    }
    if (SameText(table, "OVJOBQUE") && kind == "02") {
        // A document queued for the workflow: [job number]. Only the session's company is asked for.
        if (key(0) != who_.company) return false;
        TSqlStatement st(db_, "SELECT REC FROM OVJOBQUE WHERE OV001 = ? AND OV002 = ? AND OV003 = ?");
        // The three columns InsertOvJob fills when it queues a job. The program is in upper case,
        // as that method stores it.
        st.BindAll({who_.company, UpperCase(key(1)), key(2)});
        if (!st.Step()) return false;
        result = OleVariant::ArrayOf({st.ColumnText(0)});
        return true;
    }
    if (SameText(table, "ADMMQ") && kind == "02") {
        // The sign rule of a program's document type, else its rule of every type: [MQ003, MQ004].
        TSqlStatement st(db_, "SELECT MQ003, MQ004 FROM ADMMQ WHERE MQ001 = ? AND MQ002 = ?");
        // SignRuleType takes no lock of its own and relies on the one held here. It returns the
        // stored spelling of the type, which is why the plain comparison in this statement
        // matches.
        st.BindAll({UpperCase(key(0)), SignRuleType(key(0), key(1))});
        if (!st.Step()) return false;
        result = OleVariant::ArrayOf({st.ColumnText(0), st.ColumnText(1)});
        return true;
    }
    if (SameText(table, "DOCUS") && kind == "01") {
        // Raises for another user, instead of answering that nothing was found.
        CheckUser(key(1));
        TSqlStatement st(db_, "SELECT 1 FROM DOCUS WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?");
        st.BindAll({who_.company, key(0), key(1), UpperCase(key(2))});
        bool found = st.Step();
        result = OleVariant::ArrayOf({OleVariant(found)});
        return found;
    }
    throw EAppServerError("validator check " + table + " " + kind + " is not provided by this server");
}

// The list form of CheckValue: the answer is an array of rows, each an array itself. False and an
// Empty result mean that no row matched.
bool THostServices::QueryData(const std::string& table, const std::string& kind, const std::string& database,
                              const OleVariant& keys, OleVariant& result) {
    CheckDatabase(database);
    result = OleVariant();
    if (SameText(table, "NUMFD") && kind == "01") {
        // The field settings of one table: [column, precision, scale] per numeric column.
        std::vector<OleVariant> k = ArrayElements(keys);
        if (k.empty()) return false;
        std::lock_guard<std::recursive_mutex> guard(db_.Lock());
        TSqlStatement st(db_, "SELECT FD002, FD003, FD004 FROM NUMFD WHERE FD001 = ? ORDER BY FD002 LIMIT ?");
        // The limit is bound into the statement, so the list ends after that many columns.
        st.BindAll({UpperCase(k[0].AsString()), OleVariant(static_cast<long long>(kMaxSqlRows))});
        std::vector<OleVariant> rows;
        while (st.Step()) rows.push_back(OleVariant::ArrayOf({st.Column(0), st.Column(1), st.Column(2)}));
        if (rows.empty()) return false;
        result = OleVariant::ArrayOf(rows);
        return true;
    }
    if (SameText(table, "ADMMD") && kind == "03") {
        // The labels of one table's fields: [field, label for the Chinese code pages, label for the others].
        std::vector<OleVariant> k = ArrayElements(keys);
        if (k.empty()) return false;
        std::lock_guard<std::recursive_mutex> guard(db_.Lock());
        TSqlStatement st(db_, "SELECT MD003, MD004, MD005 FROM ADMMD WHERE MD001 = ? AND MD002 = ? ORDER BY MD003 LIMIT ?");
        // Asks for one row beyond the limit, which tells a full list from one that is too long.
        st.BindAll({who_.company, UpperCase(k[0].AsString()), OleVariant(static_cast<long long>(kMaxSqlRows + 1))});
        std::vector<OleVariant> rows;
        while (st.Step()) {
            if (static_cast<int>(rows.size()) >= kMaxSqlRows) throw EAppServerError("ADMMD: the table has too many labels");
            rows.push_back(OleVariant::ArrayOf({st.ColumnText(0), st.ColumnText(1), st.ColumnText(2)}));
        }
        if (rows.empty()) return false;
        result = OleVariant::ArrayOf(rows);
        return true;
    }
    if (SameText(table, "ADMMQ") && kind == "02") {
        // The sign rule with its mapped fields, in their order: [MQ003, MQ004, MQ005, MR004 field,
        // MR005 its table, MR007 the workflow variable] per field; one row of empty fields without any.
        std::vector<OleVariant> k = ArrayElements(keys);
        auto key = [&](size_t i) { return i < k.size() ? k[i].AsString() : std::string(); };
        std::lock_guard<std::recursive_mutex> guard(db_.Lock());
        // The left join keeps a rule without mapped fields: it gives one row whose MR columns are
        // Null and are sent as empty texts. No rows at all thus means that there is no rule.
        TSqlStatement st(db_,
                         "SELECT MQ003, MQ004, MQ005, MR004, MR005, MR007 FROM ADMMQ LEFT JOIN ADMMR ON (MR001 = MQ001 AND "
                         "MR002 = MQ002) WHERE MQ001 = ? AND MQ002 = ? ORDER BY MR011 LIMIT ?");
        st.BindAll({UpperCase(key(0)), SignRuleType(key(0), key(1)), OleVariant(static_cast<long long>(kMaxRuleRows + 1))});
        std::vector<OleVariant> rows;
        while (st.Step()) {
            if (static_cast<int>(rows.size()) >= kMaxRuleRows) throw EAppServerError("ADMMQ: the sign rule maps too many fields");
            std::vector<OleVariant> row;
            // The six columns in the order of the SELECT; the screen receives them by position.
            for (int c = 0; c < 6; ++c) row.push_back(st.ColumnText(c));
            rows.push_back(OleVariant::ArrayOf(std::move(row)));
        }
        if (rows.empty()) return false;
        result = OleVariant::ArrayOf(std::move(rows));
        return true;
    }
    throw EAppServerError("validator query " + table + " " + kind + " is not provided by this server");
}

std::string THostServices::SignRuleType(const std::string& program, const std::string& type) const {
    // Types compare ignoring case, as the screen finds its rules.
    TSqlStatement st(db_, "SELECT MQ002 FROM ADMMQ WHERE MQ001 = ? AND UPPER(MQ002) = UPPER(?)");
    // The program is compared in upper case; the type is made to match by the statement itself.
    st.BindAll({UpperCase(program), type});
    // Gives back the type as stored, not as asked. With a rule stored as AB12, a request for ab12
    // returns AB12; without a match the fallback type is returned.
    return st.Step() ? st.ColumnText(0) : std::string(kAnyDocumentType);
}

// Proposes the next number for the last key field among the rows that share the values of the
// fields before it. With a highest number of 7 and a column size of 3 the result is "008". It
// reserves nothing: the number is free only as long as nobody else stores it.
bool THostServices::QueryMaxSeq(const std::string& table, const std::string& keyFields, const OleVariant& keyValues,
                                const std::string&, const std::string&, const std::string& database, std::string& seq) {
    CheckDatabase(database);
    // Column and table names in the statement come from this definition, not from the request,
    // because names cannot be bound as parameters.
    const TTableDef* t = FindTableDef(table);
    if (!t || (t->name != "PERMG" && t->name != "PERMH")) throw EAppServerError("no numbering for table " + table);
    std::vector<std::string> fields = SplitComma(keyFields);
    if (fields.empty()) throw EAppServerError("no key fields");
    std::vector<const TColumnDef*> cols;
    for (auto& f : fields) {
        const TColumnDef* c = t->Find(f);
        if (!c) throw EAppServerError("field " + f + " is not a column of " + t->name);
        cols.push_back(c);
    }
    std::vector<OleVariant> values = ArrayElements(keyValues);
    std::string sql = "SELECT MAX(CAST(" + QuoteIdent(cols.back()->name) + " AS INTEGER)) FROM " + QuoteIdent(t->name);
    std::vector<OleVariant> params;
    // Stops before the last field, which is the one being numbered. With a single key field there
    // is no WHERE, and the maximum runs over the whole table.
    for (size_t i = 0; i + 1 < cols.size(); ++i) {
        sql += (i ? " AND " : " WHERE ") + QuoteIdent(cols[i]->name) + " = ?";
        // A key value that was not sent is bound as "", so the placeholders and the parameters
        // stay equal in number.
        params.push_back(i < values.size() ? values[i] : OleVariant(""));
    }
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    TSqlStatement st(db_, sql);
    st.BindAll(params);
    st.Step();
    // MAX over no rows is Null, which makes the first number 1.
    int64_t next = (st.ColumnIsNull(0) ? 0 : st.Column(0).AsInt64()) + 1;
    std::string text = IntToStr(next);
    int width = cols.back()->size;
    // After 999 in a column of size 3 no number is left: the answer is false and seq keeps what it
    // held. A size of 0 means neither a limit nor padding.
    if (width > 0 && static_cast<int>(text.size()) > width) return false;
    while (static_cast<int>(text.size()) < width) text = "0" + text;
    seq = text;
    return true;
}

OleVariant THostServices::GetSysInfo(const std::string& company) {
    CheckCompany(company);
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    TSqlStatement st(db_, "SELECT SP002, SP003 FROM QWKSP WHERE SP001 = ? ORDER BY SP002");
    st.Bind(1, company);
    // Collected first, because the array needs its size before it can be filled.
    std::vector<std::pair<std::string, std::string>> rows;
    while (st.Step()) rows.emplace_back(st.ColumnText(0), st.ColumnText(1));
    // Two rows of equal length: index 0 holds the SP002 values and index 1 the SP003 value for
    // each. Without settings the second dimension runs from 0 to -1.
    OleVariant a = OleVariant::CreateArray({{0, 1}, {0, static_cast<int>(rows.size()) - 1}});
    for (size_t i = 0; i < rows.size(); ++i) {
        a.PutElement({0, static_cast<int>(i)}, rows[i].first);
        a.PutElement({1, static_cast<int>(i)}, rows[i].second);
    }
    return a;
}

void RequireUtf8Texts(const OleVariant& value) {
    // The wire nests arrays at most 32 deep; a deeper value is no client's.
    std::vector<std::pair<const OleVariant*, int>> pending{{&value.Deref(), 0}};
    while (!pending.empty()) {
        // Copied out before the entry is removed, since pop_back ends the life of the element. A
        // list of open work replaces recursion, so deep nesting costs no call stack.
        auto [v, depth] = pending.back();
        pending.pop_back();
        if (v->IsText()) {
            if (!IsValidUtf8(v->AsString())) throw EAppServerError("refused: a text from the client is not valid UTF-8");
        } else if (v->IsArray()) {
            // The outermost value has depth 0, so 32 arrays inside one another pass and a 33rd is
            // refused.
            if (depth >= 32) throw EAppServerError("refused: the value nests too deeply");
            if (v->DimCount() == 1)
                VarArrayForEach(*v, [&](int, const OleVariant& e) {
                    pending.emplace_back(&e.Deref(), depth + 1);
                    return true;
                });
        }
    }
}

// Single entry for the named actions. Texts are checked for UTF-8 first, then the context is held
// against the session, and only then is an action chosen; each action relies on this order and
// checks the identity inside its own parameters again where it uses one.
OleVariant THostServices::Counter(const std::string& name, const OleVariant& params, const OleVariant& context) {
    RequireUtf8Texts(params);
    RequireUtf8Texts(context);
    std::vector<OleVariant> ctx = ArrayElements(context);
    if (ctx.size() < 2) throw EAppServerError("counter context [company, database] missing");
    CheckCompany(ctx[0].AsString());
    CheckDatabase(ctx[1].AsString());
    if (SameText(name, "SimpleSQL")) return SimpleSql(params);
    if (SameText(name, "TransactionSQL")) return TransactionSql(params);
    if (SameText(name, "GetUserDefine")) return GetUserDefine(params);
    if (SameText(name, "SetUserDefine")) return SetUserDefine(params);
    if (SameText(name, "GetOVApprove")) return GetOVApprove(params);
    if (SameText(name, "QueryUDFData")) return QueryUdfData(params);
    if (SameText(name, "INSERTOVJOB")) return InsertOvJob(params);
    throw EAppServerError("counter action " + name + " is not provided by this server");
}

OleVariant THostServices::SimpleSql(const OleVariant& params) {
    std::vector<OleVariant> p = ArrayElements(params);
    if (p.size() < 2) throw EAppServerError("SimpleSQL needs [statement, columns, database, flag]");
    // The database is optional here; the context has already been checked in Counter.
    if (p.size() > 2) CheckDatabase(p[2].AsString());
    std::vector<std::string> wanted = SplitComma(p[1].AsString());
    // A reader connection of its own: a long read holds up no other session.
    TSqlReader reader(db_);
    // Declared after the reader and therefore destroyed before it, so the statement is gone when
    // its connection closes.
    auto st = PrepareClientStatement(reader.Db(), p[0].AsString(), Scope(), true);
    std::vector<int> index;
    // Maps each wanted name to its place in the result, ignoring case. Rows follow the order of
    // the request: "MB002, MB001" gives MB002 first. If two result columns share a name, the later
    // one is taken.
    for (auto& w : wanted) {
        int found = -1;
        for (int c = 0; c < st->ColumnCount(); ++c)
            if (SameText(st->ColumnName(c), w)) found = c;
        if (found < 0) throw EAppServerError("column " + w + " is not in the statement's result");
        index.push_back(found);
    }
    std::vector<OleVariant> rows;
    // Bounds the stepping below. The limits come from the main database's settings but are applied
    // to the reader's connection, where the statement runs.
    TStatementBudget budget(reader.Db(), ClientLimits(db_));
    while (st->Step()) {
        if (static_cast<int>(rows.size()) >= kMaxSqlRows) throw EAppServerError("too many rows");
        std::vector<OleVariant> row;
        for (int c : index) row.push_back(st->Column(c));
        rows.push_back(OleVariant::ArrayOf(row));
    }
    // No rows are answered with an Empty value, not with an empty array.
    if (rows.empty()) return OleVariant();
    return OleVariant::ArrayOf(rows);
}

OleVariant THostServices::TransactionSql(const OleVariant& params) {
    std::vector<OleVariant> p = ArrayElements(params);
    if (p.empty()) throw EAppServerError("TransactionSQL needs [[statement, ...], '']");
    // A single statement may be sent without a list around it; ArrayElements makes it a list of
    // one.
    std::vector<OleVariant> statements = ArrayElements(p[0]);
    if (statements.size() > kMaxStatements) throw EAppServerError("TransactionSQL: too many statements");
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    // Every statement is compiled before any runs: a refused one leaves the database as it was.
    std::vector<std::unique_ptr<TSqlStatement>> prepared;
    // An attachment goes only as its record's rights allow: the rows a DELETE of ATTACH names are judged
    // first, as they stand when it runs. The selection uses the DELETE's own compiled condition, which
    // the authorizer has passed when the DELETE was prepared.
    std::vector<std::optional<TCompiledSql>> removals;
    // The start that marks a compiled DELETE of ATTACH. Taking off just the word DELETE leaves
    // "FROM", the table and the condition, which AttachCheckRemoval receives together with the
    // same parameters.
    const std::string attachDelete = "DELETE FROM " + QuoteIdent("ATTACH") + " ";
    for (auto& s : statements) {
        prepared.push_back(PrepareClientStatement(db_, s.AsString(), Scope(), false));
        // Compiled a second time because PrepareClientStatement returns the prepared statement
        // alone, without the compiled text and its values.
        TCompiledStatement c = CompileStatement(s.AsString(), Scope());
        // One entry per statement, empty unless it deletes from ATTACH, so that removals and
        // prepared keep the same index in the loop below.
        removals.emplace_back();
        if (!c.reads && c.sql.compare(0, attachDelete.size(), attachDelete) == 0)
            removals.back() = TCompiledSql{c.sql.substr(std::string("DELETE ").size()), c.params};
    }
    TSqlTransaction tx(db_);
    // Its statements delete: the right is read as it stands now, not as it was at Connect.
    if (!CurrentRights(db_, who_).CanDeleteAny())
        throw EAppServerError("TransactionSQL: no right to delete records of " + who_.program);
    // One budget for the whole list: the statements share it and do not each get a fresh one.
    TStatementBudget budget(db_, ClientLimits(db_));
    for (size_t i = 0; i < prepared.size(); ++i) {
        // Judged right before its own DELETE and after the statements ahead of it have run, so the
        // rows checked are the rows that go.
        if (removals[i]) AttachCheckRemoval(db_, who_, removals[i]->sql, removals[i]->params);
        // Steps to the end so that the statement does all its work; rows that a SELECT in the list
        // returns are dropped.
        while (prepared[i]->Step()) {
        }
    }
    tx.Commit();
    return OleVariant("");
}

// Returns fresh copies of the table sets, so QueryUdfData can narrow its own scope without
// touching the shared ones. Database and company are the session's.
TStatementScope THostServices::Scope() const {
    TStatementScope s;
    s.readable = kReadable;
    s.deletable = kDeletable;
    s.databaseName = who_.database;
    s.company = who_.company;
    return s;
}

OleVariant THostServices::GetUserDefine(const OleVariant& params) {
    std::vector<OleVariant> p = ArrayElements(params);
    if (p.size() < 4) throw EAppServerError("GetUserDefine needs [company, user, program, section]");
    CheckCompany(p[0].AsString());
    CheckUser(p[1].AsString());
    // Program ids are kept in upper case, so a read must ask the same way SetUserDefine writes.
    const std::string program = p[2].AsString() == kAllPrograms ? kAllPrograms : UpperCase(p[2].AsString());
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    // Returns false when there is no row, which is not the same as a stored empty text.
    auto read = [&](const std::string& id, std::string& text) {
        TSqlStatement st(db_, "SELECT US005 FROM QWKUS WHERE US001 = ? AND US002 = ? AND US003 = ? AND US004 = ?");
        st.BindAll({p[0], p[1], id, p[3]});
        if (!st.Step()) return false;
        text = st.ColumnText(0);
        return true;
    };
    std::string own, shared;
    const bool hasOwn = read(program, own);
    // When the all-programs entry itself is asked for, the first read has already fetched it.
    const bool hasShared = program != kAllPrograms && read(kAllPrograms, shared);
    if (!hasShared) return OleVariant(hasOwn ? own : "");
    if (!hasOwn) return OleVariant(shared);
    // Settings written for all programs are read with a program's id: the program's own keys win,
    // the keys only written for all programs are added, so neither write is lost.
    pugi::xml_document ownDoc, sharedDoc;
    // If either text cannot be parsed, the program's own settings go out unchanged and nothing is
    // merged.
    if (!ownDoc.load_string(own.c_str()) || !ownDoc.document_element() || !sharedDoc.load_string(shared.c_str()) ||
        !sharedDoc.document_element())
        return OleVariant(own);
    pugi::xml_node root = ownDoc.document_element();
    int added = 0;
    // Works on the top-level elements alone. With A=1 in the program's own settings and A=2, B=3
    // in the shared ones, the result is A=1, B=3; a key present in both keeps its whole own
    // element, children included. An added key is found by the next lookup, so a repeated shared
    // name goes in once.
    for (pugi::xml_node n = sharedDoc.document_element().first_child(); n && added < kMaxSettingsKeys; n = n.next_sibling())
        if (n.type() == pugi::node_element && !root.child(n.name())) {
            root.append_copy(n);
            ++added;
        }
    std::ostringstream out;
    // Without indentation or declaration, the form in which SetUserDefine stores a section it has
    // edited.
    ownDoc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return OleVariant(out.str());
}

// Writes either a whole section, with the path ".", or one key of a section, with a path such as
// Grid/Width. Both ways end in the same text and section, which are then checked and stored
// together.
OleVariant THostServices::SetUserDefine(const OleVariant& params) {
    std::vector<OleVariant> p = ArrayElements(params);
    if (p.size() < 5) throw EAppServerError("SetUserDefine needs [company, user, program, path, value]");
    CheckCompany(p[0].AsString());
    CheckUser(p[1].AsString());
    std::string program = p[2].AsString() == kAllPrograms ? kAllPrograms : UpperCase(p[2].AsString());
    std::string path = p[3].AsString();
    std::string value = p[4].AsString();
    // Bounds the value before it is parsed; the complete section is measured again below.
    if (value.size() > kMaxSettingsText) throw EAppServerError("the settings value is longer than the server keeps");
    std::string section, text;
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    // Settings are kept just for programs in ADMMB, so arbitrary ids cannot fill the table.
    if (program != kAllPrograms) RequireKnownProgram(db_, program);
    if (!CurrentRights(db_, who_).any) throw EAppServerError("SetUserDefine: no rights for " + who_.program);
    if (path == ".") {
        pugi::xml_document doc;
        if (!doc.load_string(value.c_str()) || !doc.document_element())
            throw EAppServerError("the settings document is not well-formed XML");
        // The name of the root element decides which section is replaced, and the text is stored
        // as it was sent.
        section = doc.document_element().name();
        text = value;
    } else {
        // Split at the first slash. A second slash would become part of the key, and IsXmlName
        // refuses it.
        size_t slash = path.find('/');
        if (slash == std::string::npos) throw EAppServerError("settings path must be section/key or \".\"");
        section = path.substr(0, slash);
        std::string key = path.substr(slash + 1);
        if (!IsXmlName(section) || !IsXmlName(key)) throw EAppServerError("invalid settings path " + path);
        pugi::xml_document doc;
        TSqlStatement st(db_, "SELECT US005 FROM QWKUS WHERE US001 = ? AND US002 = ? AND US003 = ? AND US004 = ?");
        st.BindAll({p[0], p[1], program, section});
        if (st.Step()) doc.load_string(st.ColumnText(0).c_str());
        pugi::xml_node root = doc.document_element();
        // Covers a section not stored yet as well as a stored text that gives no root element.
        if (!root) root = doc.append_child(section.c_str());
        pugi::xml_node node = root.child(key.c_str());
        if (!node) node = root.append_child(key.c_str());
        // Set as text, not as XML: characters such as an ampersand are escaped when the document
        // is saved.
        node.text().set(value.c_str());
        std::ostringstream out;
        doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
        text = out.str();
    }
    // This is where a section name taken from a whole document is first checked; the path form has
    // passed the same test above.
    if (!IsXmlName(section)) throw EAppServerError("invalid settings section " + section);
    // A short value can still push a section past the limit, since it joins the keys already
    // there.
    if (text.size() > kMaxSettingsText) throw EAppServerError("the settings section would be longer than the server keeps");
    TSqlTransaction tx(db_);
    {
        TSqlStatement st(db_, "SELECT 1 FROM QWKUS WHERE US001 = ? AND US002 = ? AND US003 = ? AND US004 = ?");
        st.BindAll({who_.company, who_.user, program, section});
        // Replacing an existing section adds no row, so the totals are counted just for a new one.
        // A user at the limit can still change the settings already stored.
        if (!st.Step()) CheckTotals(db_, "QWKUS", "US001", "US002", who_, kMaxSettingsPerUser, kMaxSettingsPerCompany, "settings sections");
    }
    TSqlStatement up(db_, "INSERT OR REPLACE INTO QWKUS (US001, US002, US003, US004, US005) VALUES (?, ?, ?, ?, ?)");
    up.BindAll({p[0], p[1], program, section, text});
    up.Step();
    tx.Commit();
    return OleVariant("");
}

// Evaluates a formula by letting the database compute it as the one column of a one-row SELECT.
// The formula passes through the same compiler and authorizer as any client statement.
OleVariant THostServices::QueryUdfData(const OleVariant& params) {
    std::vector<OleVariant> p = ArrayElements(params);
    if (p.empty()) throw EAppServerError("QueryUDFData needs [formula, '', database, flag, values]");
    if (p.size() > 2) CheckDatabase(p[2].AsString());
    const std::string formula = p[0].AsString();
    if (Trim(formula).empty()) throw EAppServerError("QueryUDFData: the formula is empty");
    if (formula.size() > kMaxFormulaText) throw EAppServerError("QueryUDFData: the formula is too long");
    // The values may be missing altogether; a formula without {n} needs none.
    std::vector<OleVariant> values = p.size() > 4 ? ArrayElements(p[4]) : std::vector<OleVariant>();
    if (values.size() > kMaxFormulaValues) throw EAppServerError("QueryUDFData: too many source values");
    // One row of the session's own company carries the expression; nothing else may be read.
    TStatementScope scope = Scope();
    // QWKCO has to stay readable because the statement selects from it; all other tables are
    // closed to a formula.
    scope.readable = {"QWKCO"};
    scope.deletable.clear();
    // The parentheses keep the formula together as one expression. Long values can make this text
    // much longer than the formula, and PrepareClientStatement then applies its own limit.
    const std::string sql = "SELECT TOP 1 (" + SubstituteFormulaValues(formula, values) + ") AS UDFVALUE FROM QWKCO QWKCO";
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    auto st = PrepareClientStatement(db_, sql, scope, true);
    TStatementBudget budget(db_, ClientLimits(db_));
    if (!st->Step()) return OleVariant();
    // One row with one column, nested the same way as the rows of SimpleSql.
    return OleVariant::ArrayOf({OleVariant::ArrayOf({st->Column(0)})});
}

// Returns the sign-off history of one document as XML, with passes holding branches and branches
// holding records. The program is the session's, not one from the request, and a fourth parameter
// is not read.
OleVariant THostServices::GetOVApprove(const OleVariant& params) {
    std::vector<OleVariant> p = ArrayElements(params);
    if (p.size() < 3) throw EAppServerError("GetOVApprove needs [user, workflow form, key condition, code page]");
    CheckUser(p[0].AsString());
    const std::string form = p[1].AsString(), condition = p[2].AsString();
    if (form.size() > 60 || condition.size() > kMaxApprovalKeyText)
        throw EAppServerError("GetOVApprove: the workflow form or the key condition is too long");
    // Built as a document, so every stored text is escaped on the way out.
    pugi::xml_document doc;
    pugi::xml_node info = doc.append_child("RetVal").append_child("ApproveInfo");
    pugi::xml_node ret = info.append_child("RetInfo");
    // Stays 0 for a document without any steps as well; its list of passes is then empty.
    ret.append_child("ErrNum").text().set("0");
    ret.append_child("ErrDis");
    pugi::xml_node passes = info.append_child("PassNoInfoList");
    {
        // Held while the rows are read and released before the document is written out as text.
        std::lock_guard<std::recursive_mutex> guard(db_.Lock());
        TSqlStatement st(db_,
                         "SELECT AP006, AP007, AP008, AP009, AP010, AP011, AP012, AP013, AP014, AP015 FROM OVAPPR "
                         "WHERE AP001 = ? AND AP002 = ? AND AP003 = ? AND AP004 = ? ORDER BY AP005 LIMIT ?");
        // One step more than allowed is asked for, so that a longer history raises instead of
        // arriving cut.
        st.BindAll({who_.company, who_.program, form, condition, OleVariant(static_cast<long long>(kMaxApprovalSteps + 1))});
        pugi::xml_node pass, branches, branch;
        std::string passNo, branchNo;
        int steps = 0;
        while (st.Step()) {
            if (++steps > kMaxApprovalSteps) throw EAppServerError("GetOVApprove: the document has too many sign-off steps");
            auto text = [&](int c) { return st.ColumnText(c); };
            // Consecutive steps of one pass (and of one branch in it) share their element.
            if (!pass || text(0) != passNo) {
                // Rows come sorted by AP005, and a new element starts whenever the pass number
                // differs from the row before. The pairs 1/1, 1/1, 1/2, 2/2 give pass 1 with
                // branch 1 (two records) and branch 2, then pass 2 with its own branch 2.
                passNo = text(0);
                pass = passes.append_child("PassNoInfo");
                pass.append_child("PassNo").text().set(passNo.c_str());
                branches = pass.append_child("BranchInfoList");
                // Forgets the branch of the pass before. Without this, a new pass that begins with
                // the same branch number would add its records to the old pass.
                branch = pugi::xml_node();
            }
            if (!branch || text(1) != branchNo) {
                branchNo = text(1);
                branch = branches.append_child("BranchInfo");
                branch.append_child("BranchNo").text().set(branchNo.c_str());
                // Taken from the branch's first step; later steps of the branch do not change it.
                branch.append_child("FlowRole").text().set(text(2).c_str());
            }
            pugi::xml_node record = branch.append_child("ApproveRecord");
            // Tag i takes column 3 + i, so RecTime is AP009 and ApprovePersonName is AP015. A
            // change to the SELECT list must keep this match.
            const char* const tags[] = {"RecTime", "ApproveTime", "ApproveRet", "RecPersonId", "RecPersonName",
                                        "ApprovePersonId", "ApprovePersonName"};
            for (int i = 0; i < 7; ++i) record.append_child(tags[i]).text().set(text(3 + i).c_str());
        }
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return OleVariant(out.str());
}

// Queues a document for the workflow. Answers 0 when it is queued, 1 when the job is refused and 2
// when the document is already in the queue; a total that is reached or a lack of job numbers
// raises instead. The shape and texts are checked before the lock is taken, and both tables are
// written in one transaction.
OleVariant THostServices::InsertOvJob(const OleVariant& params) {
    const OleVariant refused(1);
    // The job arrives as the one element of an outer list; any other count leaves j empty, and the
    // length test below refuses it.
    std::vector<OleVariant> outer = ShortList(params);
    std::vector<OleVariant> j = outer.size() == 1 ? ShortList(outer[0]) : std::vector<OleVariant>();
    // The current build's jobs have 12 or 14 elements (the document kind last) with a D of 17; the older
    // build's 11 or 13 with a D of 15 (no kind, no table text, no field map).
    const bool older = j.size() == 11 || j.size() == 13;
    if (j.size() != 12 && j.size() != 14 && !older) return refused;
    std::vector<OleVariant> d = ShortList(j[4]);
    if (d.size() != (older ? 15u : 17u)) return refused;
    // D: [user, company, program, key condition, value list, workflow form, action code, print program,
    // workflow status, key text, ProgID, transaction program, urgency, related person, print format,
    // table text, field map]; J's identity is the one checked and kept.
    std::vector<std::string> doc;
    for (const OleVariant& v : d) {
        std::optional<std::string> text = JobText(v);
        if (!text) return refused;
        doc.push_back(std::move(*text));
    }
    // Gives the older build's 15 texts two empty ones at the end, so that doc[15] and doc[16]
    // exist for the insert.
    doc.resize(17);
    std::optional<std::string> company = JobText(j[0]), program = JobText(j[1]), key = JobText(j[2]), user = JobText(j[3]),
                               kind = older ? std::optional<std::string>("") : JobText(j.back());
    if (!company || !program || !key || !user || !kind) return refused;
    // Answered with a refusal here, where the other actions raise through CheckCompany and
    // CheckUser.
    if (*company != who_.company || *user != who_.user) return refused;
    *program = UpperCase(*program);
    if (program->empty() || program->size() > 20) return refused;
    if (key->empty() || key->size() > kMaxJobKeyText || HasControlCharacters(*key)) return refused;
    if (Trim(doc[5]).empty()) return refused;   // no workflow form: nobody would sign it off
    if (HasControlCharacters(*kind)) return refused;
    std::string sizes, images;
    // The two longer shapes carry images at 11 and their sizes at 12. In the shape of 14 the kind
    // follows them; the shape of 13 ends with the sizes.
    if (j.size() == 14 || j.size() == 13) {
        std::optional<std::string> bytes = JobImageBytes(j[11]), s = JobText(j[12]);
        // The sizes must add up to exactly the bytes sent, because the images are stored as one
        // joined text that can be split by nothing else.
        if (!bytes || !s || !JobImageSizesFit(*s, bytes->size())) return refused;
        sizes = *s;
        images = AttachmentEncode(*bytes);
    }
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    {
        // The same test as RequireKnownProgram, but with a refusal as the answer instead of an
        // error.
        TSqlStatement st(db_, "SELECT 1 FROM ADMMB WHERE MB001 = ?");
        st.Bind(1, *program);
        if (!st.Step()) return refused;
    }
    TSqlTransaction tx(db_);
    if (!CurrentRights(db_, who_).any) return refused;   // the user's rights for the program were withdrawn
    {
        TSqlStatement st(db_, "SELECT 1 FROM OVJOBQUE WHERE OV001 = ? AND OV002 = ? AND OV003 = ?");
        st.BindAll({*company, *program, *key});
        // Asked before the totals, so a document already queued gets 2 even when the user has
        // reached the limit.
        if (st.Step()) return OleVariant(2);
    }
    CheckTotals(db_, "OVJOB", "JB002", "JB005", who_, kMaxJobsPerUser, kMaxJobsPerCompany, "workflow jobs");
    // Job numbers run over both tables, so a queue row written by another hand is never shared.
    int64_t last = 0;
    {
        TSqlStatement st(db_, "SELECT MAX(n) FROM (SELECT CAST(JB001 AS INTEGER) AS n FROM OVJOB UNION ALL "
                              "SELECT CAST(REC AS INTEGER) FROM OVJOBQUE)");
        // Two empty tables give Null and leave last at 0, so the first job is number 1. A negative
        // maximum is raised to 0 as well.
        if (st.Step() && !st.ColumnIsNull(0)) last = std::max<int64_t>(0, st.ColumnInt64(0));
    }
    // Keeps job numbers to twelve digits: 999999999999 is the last one that can be given.
    if (last >= 999999999999LL) throw EAppServerError("INSERTOVJOB: no job number is left");
    const std::string number = IntToStr(last + 1);
    {
        // The queue row and the OVJOB row carry the same number. This row is the one CheckValue
        // reads to find a document's job.
        TSqlStatement st(db_, "INSERT INTO OVJOBQUE (OV001, OV002, OV003, REC) VALUES (?, ?, ?, ?)");
        st.BindAll({*company, *program, *key, number});
        st.Step();
    }
    {
        TSqlStatement st(db_, "INSERT INTO OVJOB (JB001, JB002, JB003, JB004, JB005, JB006, JB007, JB008, JB009, JB010, "
                              "JB011, JB012, JB013, JB014, JB015, JB016, JB017, JB018, JB019, JB020, JB021, JB022) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Positions must follow the column list: number to user fill JB001 to JB005, doc[5] goes
        // to JB006 and doc[3] to JB007. doc[0] to doc[2] and doc[9] are left out, since user,
        // company, program and key are taken from J.
        st.BindAll({number, *company, *program, *key, *user, doc[5], doc[3], doc[4], doc[6], doc[7], doc[8], doc[10],
                    doc[11], doc[12], doc[13], doc[14], doc[15], doc[16], sizes, images, *kind, ServerTimeStamp()});
        st.Step();
    }
    // Makes both rows visible together, so there is no queue entry without its job.
    tx.Commit();
    return OleVariant(0);
}
