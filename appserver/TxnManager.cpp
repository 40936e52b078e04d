// Confirm and unconfirm of a document by the transaction server (see TxnManager.h).
#include "appserver/TxnManager.h"

#include <cmath>
#include <vector>

#include "appserver/HostServices.h"
#include "appserver/Schema.h"
#include "platform/rtl/Rtl.h"

namespace {

// A document has at most this many key fields; texts of the request at most this many bytes.
constexpr int kMaxKeys = 8;
// Counted in bytes, not characters, so a text with multi-byte letters reaches the limit sooner.
// 255 bytes pass, 256 are refused.
constexpr size_t kMaxTextBytes = 255;
constexpr size_t kMaxProgramBytes = 20;

// Ends a check with a refusal; caught once in TxnDoIt2 and turned into the answer.
struct TRefusal {
    int code;
    std::string message;   // coded message E/<message>, its one argument the detail
    std::string detail;
    std::string text;      // the plain error text
};

// Leaves by throwing, so a refusal anywhere in Book skips everything after it, tx.Commit()
// included. Callers need no return after it and may use what they have just checked.
[[noreturn]] void Refuse(int code, const std::string& message, const std::string& detail, const std::string& text) {
    throw TRefusal{code, message, detail, text};
}

// Reads one request value as text. Empty and null both give "", so a caller that needs a value
// must test for "" itself. Blanks are kept; callers trim where they compare names. `what` names
// the value in the refusal.
std::string TextOf(const OleVariant& value, const char* what) {
    const OleVariant& v = value.Deref();
    if (v.IsEmpty() || v.IsNull()) return "";
    if (v.IsArray() || v.IsDispatch()) Refuse(teRequest, "200140", what, std::string(what) + " is not a text");
    std::string s = v.AsString();
    if (s.size() > kMaxTextBytes) Refuse(teRequest, "200140", what, std::string(what) + " is too long");
    return s;
}

// The elements of a one-dimensional array from 0 to high, with high within [minHigh, maxHigh].
std::vector<OleVariant> Elements(const OleVariant& value, int minHigh, int maxHigh, const char* what) {
    const OleVariant& v = value.Deref();
    // Both ends of the range count as valid. Book passes the same number twice to fix the size: 9,
    // 9 takes exactly ten elements.
    if (!v.IsArray() || v.DimCount() != 1 || v.LowBound(1) != 0 || v.HighBound(1) < minHigh || v.HighBound(1) > maxHigh)
        Refuse(teRequest, "200140", what, std::string(what) + " does not have the request's bounds");
    std::vector<OleVariant> out;
    for (int i : VarArrayIndexes(v, 1)) out.push_back(v.GetElement({i}).Deref());
    return out;
}

// Reduces a comma-separated column list to bare column names. "a.X1 DESC, X2" gives X1 and X2: the
// part after the blank goes first, then the table prefix. Empty items are dropped.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    size_t b = 0;
    // The end position itself is let in: after a trailing comma, or for an empty list, the last
    // round finds an empty item, adds nothing and breaks.
    while (b <= s.size()) {
        size_t e = s.find(',', b);
        std::string item = Trim(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        // Cut at the blank before looking for the dot, since rfind would otherwise pick a dot in
        // the words after the name.
        if (size_t blank = item.find(' '); blank != std::string::npos) item = item.substr(0, blank);
        if (size_t dot = item.rfind('.'); dot != std::string::npos) item = item.substr(dot + 1);
        if (!item.empty()) out.push_back(item);
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return out;
}

// Accepts eight digits as year, month and day that exist in the calendar: 20240229 passes,
// 20240230 does not. The digit test comes before stoi, which would throw on other characters.
bool IsStorageDate(const std::string& s) {
    if (s.size() != 8) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
    // The month is tested before the day, so DaysInAMonth is called only with a month from 1 to
    // 12.
    return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInAMonth(y, m);
}

// A column of the table named by a setting; refused when the table lacks it.
const TColumnDef* SettingColumn(const TTableDef& table, const std::string& name, const std::string& setting) {
    // The result is never null. Callers put the definition's own name into the SQL, not the text
    // of the setting.
    const TColumnDef* c = table.Find(name);
    if (!c) Refuse(teProgram, "200142", setting, setting + " names no column of " + table.name + ": " + name);
    return c;
}

// Confirm (4) or unconfirm (5) at character `pos` of POWER_DATA's field for the record's owner.
bool HasConfirmRight(const std::string& powerData, const std::string& groupList, int pos, const std::string& creator,
                     const std::string& group, const std::string& user) {
    // Splits powerData at its commas. Field 2 switches record-level rights on; field 3 then holds
    // the rights for the user's own records, 4 for those of the user's groups and 5 for the rest.
    // With "a,b,Y,YYYYY,YYYYN,YYYNN" and another user's record in one of the groups, position 4 is
    // Y (confirm) and position 5 is N (unconfirm).
    std::vector<std::string> f;
    for (size_t b = 0;;) {
        size_t e = powerData.find(',', b);
        f.push_back(powerData.substr(b, e == std::string::npos ? std::string::npos : e - b));
        // Fields beyond index 5 are never read, so splitting stops early on a long text.
        if (e == std::string::npos || f.size() > 6) break;
        b = e + 1;
    }
    // A missing field, or one shorter than pos, means no right. pos counts from 1, and only a
    // capital Y grants.
    auto at = [&](size_t field) {
        return field < f.size() && static_cast<size_t>(pos) <= f[field].size() && f[field][pos - 1] == 'Y';
    };
    const bool recordLevel = f.size() > 2 && !f[2].empty() && (f[2][0] == 'Y' || f[2][0] == 'y');
    // A record without a creator is judged like the user's own. That includes tables with no
    // CREATOR column, for which Book selects an empty text.
    if (!recordLevel || creator.empty() || creator == user) return at(3);
    // The quotes are part of the search, so group A1 is not found inside 'A10'.
    const bool inGroup = !group.empty() && (groupList.find("'" + group + "'") != std::string::npos ||
                                            groupList.find("\"" + group + "\"") != std::string::npos);
    return at(inGroup ? 4 : 5);
}

// The document layout taken from a program's settings. body stays null when no body confirm field
// is set, and date stays empty when there is no date column. bodyKeys[i] holds the same key part
// as keys[i].
struct TTxnProgram {
    const TTableDef* head = nullptr;
    std::vector<std::string> keys;
    std::string confirm, date;
    const TTableDef* body = nullptr;
    std::vector<std::string> bodyKeys;
    std::string bodyConfirm;
};

// Turns the program's settings into table and column names, each looked up in the schema before
// Book builds SQL from it. Anything missing or unknown ends in a teProgram refusal.
TTxnProgram ReadProgram(TSqlDatabase& db, const std::string& program) {
    std::map<std::string, std::string> settings;
    {
        TSqlStatement st(db, "SELECT MC002, MC003 FROM ADMMC WHERE MC001 = ? LIMIT 200");
        st.Bind(1, program);
        while (st.Step()) settings[UpperCase(st.ColumnText(0))] = st.ColumnText(1);
    }
    // A setting that is absent and one that is blank look the same to the code below: both give
    // "".
    auto setting = [&](const std::string& n) {
        auto it = settings.find(UpperCase(n));
        return it == settings.end() ? std::string() : Trim(it->second);
    };
    TTxnProgram p;
    p.head = FindTableDef(setting("M11_TABLE"));
    if (!p.head || setting(kTxnConfirmFieldSetting).empty())
        Refuse(teProgram, "200142", program, "program " + program + " has no document to confirm");
    p.keys = SplitList(setting("M11_KEY"));
    if (p.keys.empty() || static_cast<int>(p.keys.size()) > kMaxKeys)
        Refuse(teProgram, "200142", program, "program " + program + " has no usable key");
    for (const std::string& k : p.keys) SettingColumn(*p.head, k, "M11_KEY");
    p.confirm = SettingColumn(*p.head, setting(kTxnConfirmFieldSetting), kTxnConfirmFieldSetting)->name;
    if (!setting(kTxnDateFieldSetting).empty())
        p.date = SettingColumn(*p.head, setting(kTxnDateFieldSetting), kTxnDateFieldSetting)->name;
    if (!setting(kTxnBodyConfirmFieldSetting).empty()) {
        p.body = FindTableDef(setting("D11_TABLE"));
        if (!p.body) Refuse(teProgram, "200142", program, "program " + program + " has no body table");
        p.bodyKeys = SplitList(setting("D11_KEY"));
        // The body key may be longer than the head key, never shorter. It is cut to the head's
        // length, so with two head keys and three body keys the update matches on the first two
        // and reaches all lines of the document.
        if (p.bodyKeys.size() < p.keys.size()) Refuse(teProgram, "200142", program, "D11_KEY is shorter than M11_KEY");
        p.bodyKeys.resize(p.keys.size());
        for (const std::string& k : p.bodyKeys) SettingColumn(*p.body, k, "D11_KEY");
        p.bodyConfirm = SettingColumn(*p.body, setting(kTxnBodyConfirmFieldSetting), kTxnBodyConfirmFieldSetting)->name;
    }
    return p;
}

// One placeholder per key, in list order, so key values must be bound in that same order. An empty
// list would give an empty condition; ReadProgram refuses a program without keys.
std::string KeyWhere(const std::vector<std::string>& keys) {
    std::string w;
    for (const std::string& k : keys) w += (w.empty() ? "" : " AND ") + QuoteIdent(k) + " = ?";
    return w;
}

// With checkOnly nothing is written: the answer tells whether the request would be booked. A check
// also takes the void's and undo-void's request (action ""), which only needs the document unchanged.
TTxnAnswer Book(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params, const OleVariant& target,
                bool checkOnly) {
    // Checks run from the request's shape through identity, program and detail to the stored
    // document, and writing starts only after all have passed. The first check that fails decides
    // the answer.
    const std::vector<OleVariant> p = Elements(params, 9, 9, "the request");
    const std::vector<OleVariant> t = Elements(target, 1, 1, "the target");
    const std::string head = TextOf(p[0], "the transaction");
    // At least one character must follow the capitals TXN, and at most 20 bytes.
    if (head.size() < 4 || head.substr(0, 3) != "TXN" || head.size() > 3 + kMaxProgramBytes)
        Refuse(teRequest, "200140", head, "the request names no transaction program");
    const std::string program = UpperCase(Trim(head.substr(3)));
    if (!SameText(Trim(TextOf(t[0], "the class")), kTxnManagerClass))
        Refuse(teProgram, "200142", TextOf(t[0], "the class"), "no transaction class " + TextOf(t[0], "the class"));
    if (!SameText(Trim(TextOf(t[1], "the program")), program))
        Refuse(teRequest, "200140", program, "the target names another program than the request");
    // The session says who acts; a request naming anyone else is refused, never believed.
    if (Trim(TextOf(p[1], "the company")) != who.company || Trim(TextOf(p[3], "the user")) != who.user)
        Refuse(teIdentity, "200141", who.user, "the request names another user or company than the session");
    if (TextOf(p[2], "the kind") != "S") Refuse(teRequest, "200140", "S", "the request kind is not S");

    // Held until Book returns, so no other holder of this lock can come between reading the
    // document and updating it.
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    TStatementBudget budget(db);
    // The program must be read before the detail, because its key count fixes the detail's size.
    TTxnProgram prog = ReadProgram(db, program);
    const int n = static_cast<int>(prog.keys.size());
    // The detail has n + 7 elements. With two keys they run from 0 to 8: action at 2, keys at 3
    // and 4, FLAG at 5, date at 7.
    const std::vector<OleVariant> d = Elements(p[5], n + 6, n + 6, "the detail");
    const std::string action = TextOf(d[2], "the action");
    const bool voidCheck = checkOnly && action.empty();
    if (action != "DO" && action != "UNDO" && !voidCheck)
        Refuse(teRequest, "200140", action, "the action is neither DO nor UNDO");
    const bool confirm = action == "DO";
    std::vector<OleVariant> keys;
    std::string keyText;
    for (int i = 0; i < n; ++i) {
        keys.emplace_back(TextOf(d[3 + i], "a key"));
        // keyText, such as "A1-0001", serves only the messages; the statements bind the separate
        // keys.
        keyText += (i ? "-" : "") + keys.back().AsString();
    }
    const OleVariant& flagValue = d[n + 3];
    double sentFlag = 0;
    try {
        sentFlag = flagValue.IsEmpty() || flagValue.IsNull() ? 0 : flagValue.AsDouble();
    } catch (const std::exception&) {
        Refuse(teRequest, "200140", keyText, "FLAG is not a number");
    }
    // llround below has no usable result for NaN or infinity, so they are refused here.
    if (!std::isfinite(sentFlag)) Refuse(teRequest, "200140", keyText, "FLAG is not a number");
    std::string date = TextOf(d[n + 5], "the date");
    // An unconfirm, or a program without a date column, ignores the date sent, even a malformed
    // one. A confirm without a date takes the server's current day.
    if (confirm && !prog.date.empty()) {
        if (date.empty()) date = ServerTimeStamp().substr(0, 8);
        if (!IsStorageDate(date)) Refuse(teDate, "200147", date, "the confirmation date is no date: " + date);
    }

    const bool hasCompany = prog.head->Find("COMPANY") != nullptr;
    std::vector<OleVariant> where = keys;
    // A column the table lacks is selected as '', which keeps the result positions 0 to 4 fixed
    // for the reads below.
    std::string sql = "SELECT " + QuoteIdent(prog.confirm) + ", \"FLAG\", " +
                      (prog.head->Find("CREATOR") ? "\"CREATOR\"" : "''") + ", " +
                      (prog.head->Find("USR_GROUP") ? "\"USR_GROUP\"" : "''") + ", " + (hasCompany ? "\"COMPANY\"" : "''") +
                      " FROM " + QuoteIdent(prog.head->name) + " WHERE " + KeyWhere(prog.keys);
    // The read and both updates share this transaction. Refusals and the check-only return all
    // leave before its Commit.
    TSqlTransaction tx(db);
    std::string status, creator, group, company;
    double storedFlag = 0;
    {
        TSqlStatement st(db, sql);
        st.BindAll(where);
        if (!st.Step()) Refuse(teNotFound, "200143", keyText, "no document " + keyText);
        status = Trim(st.ColumnText(0));
        storedFlag = st.ColumnIsNull(1) ? 0 : st.ColumnDouble(1);
        creator = st.ColumnText(2);
        group = st.ColumnText(3);
        company = st.ColumnText(4);
    }
    // Another company's document gets the same answer as one that does not exist.
    if (hasCompany && company != who.company) Refuse(teNotFound, "200143", keyText, "no document " + keyText);
    const TStoredRights rights = ReadStoredRights(db, who.company, who.user, program);
    if (!voidCheck && !HasConfirmRight(rights.powerData, rights.groupList, confirm ? 4 : 5, creator, group, who.user))
        Refuse(teRight, "200144", keyText, "no right to " + std::string(confirm ? "confirm " : "unconfirm ") + keyText);
    // FLAG works as a version number: the caller sends the value it read, and a different stored
    // value means someone has written since. Both are rounded to whole numbers before comparing.
    if (std::llround(storedFlag) != std::llround(sentFlag))
        Refuse(teChanged, "200145", keyText, "document " + keyText + " was changed by another user");
    // Confirm takes an unconfirmed or refused document; unconfirm a confirmed or refused one.
    const bool allowed = confirm ? (status.empty() || status == "N" || status == "U") : (status == "Y" || status == "U");
    if (!allowed && !voidCheck) Refuse(teStatus, "200146", keyText, "document " + keyText + " has status " + status);
    // Reached only after the checks a real booking goes through, and before the first write.
    if (checkOnly) {
        TTxnAnswer a;
        a.ok = true;
        return a;
    }

    const std::string newStatus = confirm ? "Y" : "N";
    const std::string stamp = ServerTimeStamp();
    // Counts from 0 to 999 and wraps: 41 becomes 42, 999 becomes 0. A negative value loses its
    // sign first, so -3 becomes 4.
    const double nextFlag = std::fmod(std::floor(std::fabs(storedFlag)) + 1, 1000);
    // set and values grow together: each "= ?" added needs its value added at the same place, or
    // later columns get the wrong data.
    std::string set = QuoteIdent(prog.confirm) + " = ?";
    std::vector<OleVariant> values{newStatus};
    if (!prog.date.empty()) {
        set += ", " + QuoteIdent(prog.date) + " = ?";
        // Unconfirming clears the date to an empty text.
        values.emplace_back(confirm ? date : std::string());
    }
    for (const char* audit : {"MODIFIER", "MODI_DATE"})
        if (prog.head->Find(audit)) {
            set += std::string(", \"") + audit + "\" = ?";
            values.emplace_back(std::string(audit) == "MODIFIER" ? who.user : stamp);
        }
    set += ", \"FLAG\" = ?";
    values.emplace_back(nextFlag);
    // The keys follow the SET values and the old FLAG comes last, matching the order of the
    // placeholders in the UPDATE.
    values.insert(values.end(), keys.begin(), keys.end());
    values.emplace_back(storedFlag);
    {
        TSqlStatement st(db, "UPDATE " + QuoteIdent(prog.head->name) + " SET " + set + " WHERE " + KeyWhere(prog.keys) +
                                 " AND \"FLAG\" IS ?");
        st.BindAll(values);
        st.Step();
        if (st.Changes() != 1) Refuse(teChanged, "200145", keyText, "document " + keyText + " was changed by another user");
    }
    // The lines take the head's new status in the same transaction. Their number is not checked,
    // so a document without lines can be booked too.
    if (prog.body) {
        std::string bset = QuoteIdent(prog.bodyConfirm) + " = ?";
        std::vector<OleVariant> bvalues{newStatus};
        for (const char* audit : {"MODIFIER", "MODI_DATE"})
            if (prog.body->Find(audit)) {
                bset += std::string(", \"") + audit + "\" = ?";
                bvalues.emplace_back(std::string(audit) == "MODIFIER" ? who.user : stamp);
            }
        // Counted in SQL because each line has its own FLAG. It wraps like the head's, and NULL
        // counts as 0, giving 1.
        if (prog.body->Find("FLAG")) bset += ", \"FLAG\" = (CAST(ABS(IFNULL(\"FLAG\", 0)) AS INTEGER) + 1) % 1000";
        bvalues.insert(bvalues.end(), keys.begin(), keys.end());
        TSqlStatement st(db, "UPDATE " + QuoteIdent(prog.body->name) + " SET " + bset + " WHERE " + KeyWhere(prog.bodyKeys));
        st.BindAll(bvalues);
        st.Step();
    }
    // Tested before the Commit, so work cut short by the budget is not booked. This exception is
    // no TRefusal and passes through TxnAnswerOf to the caller.
    if (budget.Exhausted()) throw EAppServerError("transaction stopped: " + budget.Reason());
    tx.Commit();
    TTxnAnswer a;
    a.ok = true;
    return a;
}

TTxnAnswer TxnAnswerOf(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params, const OleVariant& target,
                       bool checkOnly) {
    // Only refusals become answers; database and other errors go on to the caller as exceptions.
    try {
        return Book(db, who, params, target, checkOnly);
    } catch (const TRefusal& r) {
        TTxnAnswer a;
        a.errorCode = r.code;
        // For a missing document A1-0001 this is ["E", "200143", ["A1-0001"]].
        a.resultDesc = OleVariant::ArrayOf({OleVariant("E"), OleVariant(r.message), OleVariant::ArrayOf({OleVariant(r.detail)})});
        a.errorDescript = r.text;
        return a;
    }
}

}  // namespace

// The array has five elements either way. On success the code and the error text are empty
// variants, so a caller should look at the first element before reading them.
OleVariant TTxnAnswer::ToVariant() const {
    return OleVariant::ArrayOf({OleVariant(ok), OleVariant(returnSeq), ok ? OleVariant() : OleVariant(errorCode),
                                resultDesc, ok ? OleVariant() : OleVariant(errorDescript)});
}

TTxnAnswer TxnDoIt2(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params, const OleVariant& target) {
    return TxnAnswerOf(db, who, params, target, false);
}

// Runs the same checks as TxnDoIt2 but writes nothing. ok tells only how things stood at that
// moment; a later TxnDoIt2 checks everything again and may still refuse.
TTxnAnswer TxnDoCheck(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params, const OleVariant& target) {
    return TxnAnswerOf(db, who, params, target, true);
}
