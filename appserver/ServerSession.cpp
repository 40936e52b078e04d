// A session of the application server (see ServerSession.h).
#include "appserver/ServerSession.h"

#include <set>

#include "appserver/Attachments.h"
#include "appserver/TxnManager.h"
#include "platform/db/PacketCodec.h"
#include "platform/net/Connection.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Rtl.h"

namespace {

// A session at this number of open cursors does not refuse the next open: Open drops an existing
// entry of cursors_ first, so the key sets a client leaves unfinished stay bounded.
constexpr size_t kMaxCursors = 32;
constexpr int kMaxTopRows = 1000000;
// Base-data rights are asked for the rows of one document: more is refused rather than walked.
constexpr int kMaxBaseLimitedRows = 10000;
constexpr int kMaxBaseLimitValues = 10000;
// Saved query schemes: a user keeps a bounded list per program, each of bounded size, so the scheme
// list and its packet stay small.
constexpr int kMaxSchemesPerProgram = 500;
constexpr int kMaxSchemesPerUser = 2000;
constexpr int kMaxSchemesPerCompany = 20000;
constexpr size_t kMaxSchemeTextBytes = 64 * 1024;
constexpr size_t kMaxSchemeNameChars = 20;

// An argument the client left out reads as unassigned instead of running past the end. The
// fallback is static because a reference to it is returned. Deref means callers see the value
// behind a by-reference argument.
const OleVariant& Arg(const std::vector<OleVariant>& args, size_t i) {
    static const OleVariant unassigned;
    return i < args.size() ? args[i].Deref() : unassigned;
}

// A text from the client, refused unless it is UTF-8: bounds count its characters and SQL compares it.
std::string ClientText(std::string s) {
    if (!IsValidUtf8(s)) throw EAppServerError("refused: a text from the client is not valid UTF-8");
    return s;
}

// Missing, unassigned and null arguments all become an empty text, so a caller cannot tell them
// apart and must treat the empty text as "not given".
std::string ArgText(const std::vector<OleVariant>& args, size_t i) {
    const OleVariant& v = Arg(args, i);
    return v.IsEmpty() || v.IsNull() ? "" : ClientText(v.AsString());
}

// An argument whose texts (at any depth) are the client's: refused unless each is UTF-8.
const OleVariant& Utf8Arg(const std::vector<OleVariant>& args, size_t i) {
    const OleVariant& v = Arg(args, i);
    RequireUtf8Texts(v);
    return v;
}

// Writes an out parameter back into the caller's argument list. A call made with fewer arguments
// simply does not get the value; that is no error.
void SetArg(std::vector<OleVariant>& args, size_t i, const OleVariant& value) {
    if (i < args.size()) args[i].Assign(value);
}

// Splits a comma list of field names and drops empty entries: "A1 DESC, ,B2" gives "A1" and "B2".
// Order is kept, because BuildProviders pairs the keys of two lists by position.
std::vector<std::string> SplitKeys(const std::string& s) {
    std::vector<std::string> out;
    size_t b = 0;
    // The bound includes s.size() so that an empty text or a trailing comma yields one last empty
    // item, which is then skipped. With b at the end, find returns npos and the loop breaks.
    while (b <= s.size()) {
        size_t e = s.find(',', b);
        std::string item = Trim(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        size_t blank = item.find(' ');   // an entry may carry words after a blank; the first is the field
        if (blank != std::string::npos) item = item.substr(0, blank);
        if (!item.empty()) out.push_back(item);
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return out;
}

// Characters of a text known to be UTF-8 (a stray continuation byte would count as none).
size_t CharCount(const std::string& s) {
    // Continuation bytes have the form 10xxxxxx, so counting all other bytes counts characters:
    // the bytes C3 A9 are one character, since A9 & C0 is 80.
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// SvrData writes one "name=value" per line, so a line break inside a value would start a false
// entry. Each CR and each LF becomes its own blank: "a\r\nb" turns into "a", two blanks, "b".
std::string OneLine(std::string v) {
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    return v;
}

}  // namespace

// Registers the members a client can call by name. The handlers capture this, so they are valid
// only while the session stays at its address. Several use db_ without a test of their own and
// rely on Invoke to refuse them before Connect has succeeded.
TAppServerSession::TAppServerSession(std::shared_ptr<TAppServer> server, TPeer peer)
    : server_(std::move(server)), peer_(std::move(peer)) {
    AddMethod("Connect", [this](std::vector<OleVariant>& a) { return OleVariant(Connect(Arg(a, 0))); });
    AddMethod("SvrData", [this](std::vector<OleVariant>&) { return OleVariant(SvrData()); });
    AddMethod("WhatIs", [this](std::vector<OleVariant>& a) { return WhatIs(ArgText(a, 0)); });
    AddMethod("GetRecCount", [this](std::vector<OleVariant>&) { return OleVariant(lastRecCount_); });
    AddMethod("GetBaseLimitedRecs", [this](std::vector<OleVariant>& a) {
        return BaseLimitedRecs(ArgText(a, 0), ArgText(a, 1), Arg(a, 2));
    });
    AddMethod("SetTopRow", [this](std::vector<OleVariant>& a) {
        // The limit is read when a provider is opened. Cursors already open keep the key set they
        // were opened with.
        int n = Arg(a, 0).AsInteger();
        if (n < 0 || n > kMaxTopRows) throw EAppServerError("row limit out of range: " + IntToStr(n));
        topRows_ = n;
        return OleVariant();
    });
    AddMethod("SetIsSeq", [this](std::vector<OleVariant>& a) {
        isSeq_ = Arg(a, 0).AsBoolean();
        return OleVariant();
    });
    AddMethod("GetFormat", [this](std::vector<OleVariant>& a) {
        // The company argument can only confirm the session's own. The query binds who_.company,
        // and a format that is not stored comes back as an empty text, not as an error.
        if (ArgText(a, 0) != who_.company) throw EAppServerError("company " + ArgText(a, 0) + " is not this session's");
        std::lock_guard<std::recursive_mutex> guard(db_->Lock());
        TSqlStatement st(*db_, "SELECT LD003 FROM QWKLD WHERE LD001 = ? AND LD002 = ?");
        st.BindAll({who_.company, UpperCase(ArgText(a, 1))});
        return OleVariant(st.Step() ? st.ColumnText(0) : std::string());
    });
    AddMethod("LoadTable", [this](std::vector<OleVariant>& a) {
        LoadTable(Arg(a, 0));
        return OleVariant();
    });
    AddMethod("InsertConTable", [this](std::vector<OleVariant>& a) { return OleVariant(InsertConTable(Arg(a, 0))); });
    AddMethod("DeleteConTable", [this](std::vector<OleVariant>& a) { return OleVariant(DeleteConTable(Arg(a, 0))); });
    AddMethod("ChangeConName", [this](std::vector<OleVariant>& a) { return OleVariant(ChangeConName(Arg(a, 0), Arg(a, 1))); });

    AddMethod(ProviderMembers::Open, [this](std::vector<OleVariant>& a) {
        int64_t cursor = 0;
        std::string packet = OpenProviderEncoded(ArgText(a, 0), Utf8Arg(a, 1), Arg(a, 2).AsInteger(), cursor);
        // The cursor id travels back in the fourth argument. It is 0 when the first packet already
        // finished the key set, and then there is nothing to fetch or close.
        SetArg(a, 3, OleVariant(static_cast<long long>(cursor)));
        return PayloadVariant(std::move(packet));
    });
    // The client kept the open's metadata for the cursor: the packets that follow carry rows only.
    AddMethod(ProviderMembers::Next, [this](std::vector<OleVariant>& a) {
        return PayloadVariant(NextPacketEncoded(ArgText(a, 0), Arg(a, 1).AsInt64(), Arg(a, 2).AsInteger()));
    });
    AddMethod(ProviderMembers::Close, [this](std::vector<OleVariant>& a) {
        CloseCursor(ArgText(a, 0), Arg(a, 1).AsInt64());
        return OleVariant();
    });
    AddMethod(ProviderMembers::Apply, [this](std::vector<OleVariant>& a) {
        // The delta is decoded as an argument, before ApplyUpdates takes the database lock, so a
        // malformed packet is refused without holding up other writers.
        return ApplyUpdates(ArgText(a, 0), DecodeDelta(PayloadBytes(Arg(a, 1), "delta")), Arg(a, 2).AsInteger()).ToVariant();
    });

    AddMethod("CheckValue", [this](std::vector<OleVariant>& a) {
        OleVariant result;
        bool found = Host().CheckValue(ArgText(a, 0), ArgText(a, 1), ArgText(a, 2), Arg(a, 3), result);
        // The result slot is written whether or not a value was found, so the client must look at
        // the returned flag first.
        SetArg(a, 4, result);
        return OleVariant(found);
    });
    AddMethod("QueryData", [this](std::vector<OleVariant>& a) {
        OleVariant result;
        bool found = Host().QueryData(ArgText(a, 0), ArgText(a, 1), ArgText(a, 2), Arg(a, 3), result);
        SetArg(a, 4, result);
        return OleVariant(found);
    });
    AddMethod("QueryMaxSeq", [this](std::vector<OleVariant>& a) {
        std::string seq;
        bool ok = Host().QueryMaxSeq(ArgText(a, 0), ArgText(a, 1), Arg(a, 2), ArgText(a, 3), ArgText(a, 4), ArgText(a, 5), seq);
        // Unlike CheckValue and QueryData, a failed call leaves the client's argument as it was
        // sent.
        if (ok) SetArg(a, 6, OleVariant(seq));
        return OleVariant(ok);
    });
    AddMethod("GetSysInfo", [this](std::vector<OleVariant>& a) { return Host().GetSysInfo(ArgText(a, 0)); });
    AddMethod("GETCOUNTER", [this](std::vector<OleVariant>& a) { return Host().Counter(ArgText(a, 0), Arg(a, 1), Arg(a, 2)); });
    // The transaction server's confirm and unconfirm (TxnManager.h): (var request, target) ->
    // [ok, ReturnSeq, ErrorCode, ResultDesc, ErrorDescript]; the request is written back unchanged.
    AddMethod("TxnDoIt2", [this](std::vector<OleVariant>& a) { return TxnDoIt2(*db_, who_, Arg(a, 0), Arg(a, 1)).ToVariant(); });
    AddMethod("TxnDoCheck", [this](std::vector<OleVariant>& a) { return TxnDoCheck(*db_, who_, Arg(a, 0), Arg(a, 1)).ToVariant(); });
    // The attachment store of the client object "AnnexoC.Class1" (Attachments.h), for the session's company.
    AddMethod("AttachList", [this](std::vector<OleVariant>& a) { return AttachList(*db_, who_, Utf8Arg(a, 0)); });
    AddMethod("AttachAdd", [this](std::vector<OleVariant>& a) { return AttachAdd(*db_, who_, Utf8Arg(a, 0)); });
    AddMethod("AttachGet", [this](std::vector<OleVariant>& a) { return AttachGet(*db_, who_, Utf8Arg(a, 0)); });
    AddMethod("AttachRemove", [this](std::vector<OleVariant>& a) { return AttachRemove(*db_, who_, Arg(a, 0)); });
}

// The gate for calls by name: until Connect has succeeded, no other member is dispatched. Names
// are compared without regard to case. A handler added to the table is covered by this without a
// check of its own.
OleVariant TAppServerSession::Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) {
    if (!connected_ && !SameText(member, "Connect")) throw EAppServerError("not connected: Connect must succeed before " + member);
    return TDispatchObject::Invoke(member, kind, args);
}

// The same rule for methods called directly from C++, which do not pass through Invoke.
void TAppServerSession::RequireConnected() const {
    if (!connected_) throw EAppServerError("not connected: Connect must succeed first");
}

// Establishes the session's identity and answers with a cr code for each expected refusal. The new
// identity is gathered in a local and published only after the last check, and connected_ is set
// last, so an early return or an exception leaves a session that accepts nothing but another
// Connect.
int TAppServerSession::Connect(const OleVariant& params) {
    // A new Connect starts over: nothing of an earlier identity survives a failure.
    connected_ = false;
    who_ = TSessionIdentity();
    db_.reset();
    settings_.clear();
    powerData_.clear();
    groupList_.clear();
    exPower_.clear();
    baseLimited_.clear();
    providers_.clear();
    // nextCursor_ is not reset along with the cursors, so an id handed out before this Connect
    // finds no entry instead of matching a cursor opened later.
    cursors_.clear();
    topRows_ = lastRecCount_ = 0;
    lastSeqNo_.clear();
    schemeUser_.clear();
    schemeProgram_.clear();
    // A peer that proved no account learns nothing, not even whether its parameters would do.
    if (!peer_.Authenticated()) return crNotAllowed;
    std::vector<OleVariant> p;
    try {
        p = ArrayElements(params);
    } catch (const Exception&) {
        return crBadParams;
    }
    if (p.size() < 4) return crBadParams;
    // Unassigned, null and array elements become an empty text, which the check for empty fields
    // below turns into crBadParams.
    auto text = [&](size_t i) {
        const OleVariant& v = p[i];
        return v.IsEmpty() || v.IsNull() || v.IsArray() ? std::string() : Trim(v.AsString());
    };
    // Tested here and not through ClientText, because that throws while Connect reports bad
    // parameters by code.
    for (size_t i = 0; i < 4; ++i)
        if (p[i].IsText() && !IsValidUtf8(p[i].AsString())) return crBadParams;
    TSessionIdentity who;
    who.program = UpperCase(text(0));
    who.user = text(1);
    who.company = text(2);
    who.database = text(3);
    // These bounds are in bytes, not characters, so a code with multi-byte characters reaches them
    // with fewer characters than 20 or 10.
    if (who.program.empty() || who.user.empty() || who.company.empty() || who.database.empty() || who.program.size() > 20 ||
        who.user.size() > 10 || who.company.size() > 10)
        return crBadParams;
    auto db = server_->OpenDatabase(who.database);
    if (!db) return crUnknownDatabase;
    // The guard is declared after db, so on an early return the lock is released before this
    // reference to the database is dropped.
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    // Before the user is looked up, so a peer learns nothing of user codes it may not use.
    if (!PeerMayUse(*db, peer_, who.company, who.user)) return crNotAllowed;
    {
        TSqlStatement st(*db, "SELECT MA003 FROM QWKMA WHERE MA004 = ? AND MA001 = ?");
        st.BindAll({who.company, who.user});
        if (!st.Step()) return crUnknownUser;
        who.userGroup = st.ColumnText(0);
    }
    {
        TSqlStatement st(*db, "SELECT 1 FROM ADMMB WHERE MB001 = ?");
        st.Bind(1, who.program);
        if (!st.Step()) return crUnknownProgram;
    }
    {
        // Only what the client is told: every change reads the rights again when it is made.
        TStoredRights rights = ReadStoredRights(*db, who.company, who.user, who.program);
        powerData_ = rights.powerData;
        groupList_ = rights.groupList;
        exPower_ = rights.exPower;
        baseLimited_ = rights.baseLimited;
    }
    {
        // Names are folded to upper case and a later row overwrites an earlier one, so the order
        // by rowid decides duplicates: rows "m11_key" and then "M11_KEY" leave the value of the
        // second.
        TSqlStatement st(*db, "SELECT MC002, MC003 FROM ADMMC WHERE MC001 = ? ORDER BY rowid");
        st.Bind(1, who.program);
        while (st.Step()) settings_[UpperCase(st.ColumnText(0))] = st.ColumnText(1);
    }
    // From here on the identity is the session's. Schemes start out with the connected program,
    // and LoadTable may choose another one later.
    who_ = who;
    db_ = db;
    schemeUser_ = who_.user;
    schemeProgram_ = who_.program;
    // Needs settings_ to be filled, since the tables and keys of the providers come from there. It
    // runs before connected_ is set so that an exception in it leaves the session unconnected.
    BuildProviders();
    connected_ = true;
    return crOk;
}

// Looks a setting up without regard to case, matching the upper-case keys Connect stores. A
// setting that is absent and one stored with an empty value give the same answer.
std::string TAppServerSession::Setting(const std::string& name) const {
    auto it = settings_.find(UpperCase(name));
    return it == settings_.end() ? "" : it->second;
}

// Derives the providers from the program's settings: M11 names the head table, D11 the body nested
// in it. Without a known head table only pvdConSave exists, and a request for pvdMain or pvdColor
// fails as an unknown provider.
void TAppServerSession::BuildProviders() {
    const TTableDef* head = FindTableDef(Setting("M11_TABLE"));
    const TTableDef* body = FindTableDef(Setting("D11_TABLE"));
    if (head) {
        TProviderDef main{"pvdMain", head, body, body ? "qryBody" : "", {}, false};
        if (body) {
            std::vector<std::string> hk = SplitKeys(Setting("M11_KEY")), bk = SplitKeys(Setting("D11_KEY"));
            // Keys are linked by position, up to the shorter list: head "A1,A2" and body
            // "B1,B2,B3" give the pairs A1-B1 and A2-B2, with B3 left unlinked. A pair with an
            // unknown column on either side is left out.
            for (size_t i = 0; i < hk.size() && i < bk.size(); ++i) {
                int h = head->IndexOf(hk[i]), b = body->IndexOf(bk[i]);
                if (h >= 0 && b >= 0) main.keyPairs.emplace_back(h, b);
            }
            // With no key pair nothing ties body rows to their head row, so the provider falls
            // back to the head table alone.
            if (main.keyPairs.empty()) main.body = nullptr, main.nestedField.clear();
        }
        // Copied only after the body has been settled, so both providers have the same tables and
        // links. They differ in name, nested field and being read-only.
        TProviderDef color = main;
        color.name = "pvdColor";
        if (color.body) color.nestedField = "qryBodyColor";
        color.readOnly = true;
        providers_["PVDMAIN"] = main;
        providers_["PVDCOLOR"] = color;
    }
    // Registered whatever the settings say, since saved schemes do not depend on the program's
    // tables. It is read-only: schemes are changed through InsertConTable, DeleteConTable and
    // ChangeConName.
    providers_["PVDCONSAVE"] = TProviderDef{"pvdConSave", FindTableDef("DOCUS"), nullptr, "", {}, true};
}

// Finds a provider without regard to case. The reference points into providers_, so it must not be
// kept across a Connect, which clears that map.
const TProviderDef& TAppServerSession::Provider(const std::string& name) const {
    RequireConnected();
    auto it = providers_.find(UpperCase(name));
    if (it == providers_.end()) throw EAppServerError("unknown provider " + name);
    return it->second;
}

// Gives the client its rights and the program's settings as "name=value" lines ended by CR LF, the
// five fixed names first. The values are those read at Connect, so a change stored later shows
// only after the next Connect.
std::string TAppServerSession::SvrData() const {
    RequireConnected();
    std::vector<std::pair<std::string, std::string>> lines = {
        {"USER_GROUP", who_.userGroup}, {"POWER_DATA", powerData_}, {"GROUP_LIST", groupList_},
        {"EX_POWER", exPower_},         {"BaseLimited", baseLimited_},
    };
    for (auto& [k, v] : settings_) lines.emplace_back(k, v);
    std::string text;
    for (auto& [k, v] : lines) text += k + "=" + OneLine(v) + "\r\n";
    return text;
}

// Tells the client which rows of its document the user's base-data limits allow. The answer is
// [-1, empty list] when the table has no limits for this user, otherwise [count, keys]. A count of
// 0 therefore means that no row is allowed, not that none is limited.
OleVariant TAppServerSession::BaseLimitedRecs(const std::string& prefixText, const std::string& condition,
                                              const OleVariant& rowCount) {
    RequireConnected();
    std::string prefix = UpperCase(Trim(prefixText));
    // A prefix is 1 to 10 letters or digits and a closing underscore: "m11_" becomes "M11_" and
    // leads to the settings M11_TABLE and M11_KEY. Anything else is refused before it is used to
    // form a setting name.
    bool wellFormed = prefix.size() >= 2 && prefix.size() <= 11 && prefix.back() == '_';
    for (size_t i = 0; wellFormed && i + 1 < prefix.size(); ++i)
        wellFormed = (prefix[i] >= 'A' && prefix[i] <= 'Z') || (prefix[i] >= '0' && prefix[i] <= '9');
    if (!wellFormed) throw EAppServerError("base-data rights: prefix " + prefixText + " is not a settings prefix");
    // Table and keys are the program's own settings, never what the client names.
    const TTableDef* table = FindTableDef(Setting(prefix + "TABLE"));
    if (!table) throw EAppServerError("base-data rights: no table is set for " + prefix);
    std::vector<int> keys;
    for (std::string k : SplitKeys(Setting(prefix + "KEY"))) {
        // A key setting may qualify its column with a table. The part after the last dot is looked
        // up, so "T1.A1" becomes "A1".
        if (size_t dot = k.rfind('.'); dot != std::string::npos) k = k.substr(dot + 1);
        int c = table->IndexOf(k);
        if (c < 0) throw EAppServerError("base-data rights: " + k + " is no column of " + table->name);
        keys.push_back(c);
    }
    if (keys.empty()) throw EAppServerError("base-data rights: no key is set for " + prefix);
    const OleVariant& count = rowCount.Deref();
    // The type is tested first, so AsInteger is asked only of a number.
    if (!count.IsNumeric() || count.AsInteger() < 0 || count.AsInteger() > kMaxBaseLimitedRows)
        throw EAppServerError("base-data rights: row count out of range");
    std::lock_guard<std::recursive_mutex> guard(db_->Lock());
    // The session user's limits on the table: allowed values per column.
    std::map<int, std::set<std::string>> limits;
    {
        // The limit is one row above the maximum so that an excess is noticed: row 10001 raises an
        // error, where a plain cut would silently lose allowed values and hide permitted rows.
        TSqlStatement st(*db_, "SELECT BL004, BL005 FROM QWKBL WHERE BL001 = ? AND BL002 = ? AND UPPER(BL003) = ? LIMIT " +
                                   IntToStr(kMaxBaseLimitValues + 1));
        st.BindAll({who_.company, who_.user, UpperCase(table->name)});
        int n = 0;
        while (st.Step()) {
            if (++n > kMaxBaseLimitValues) throw EAppServerError("base-data rights: too many limits for " + table->name);
            int c = table->IndexOf(st.ColumnText(0));
            // A limit the server cannot check allows nothing.
            if (c < 0) throw EAppServerError("base-data rights: limit on unknown column " + st.ColumnText(0));
            // Values of one column are alternatives, while different columns must all agree. With
            // limits A in {1, 2} and B in {X}, the row (2, X) is allowed and (2, Y) is not.
            limits[c].insert(st.ColumnText(1));
        }
    }
    // Returned before the condition is compiled, so a user without limits costs no walk of the
    // document's rows.
    if (limits.empty()) return OleVariant::ArrayOf({OleVariant(-1), OleVariant::ArrayOf(std::vector<OleVariant>{})});
    TCompiledSql where = CompileCondition(condition, TQueryScope{table, nullptr, who_.database});
    // An empty condition would select the whole table instead of one document.
    if (where.sql.empty()) throw EAppServerError("base-data rights: a condition naming the document is required");
    // The key columns come first, then the limited columns in the order of the limits map. The
    // loop over the rows reads them back by position, so both must keep this order. A column that
    // is both key and limited is selected twice.
    std::vector<int> columns = keys;
    for (auto& [c, values] : limits) columns.push_back(c);
    std::string sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + QuoteIdent(table->columns[columns[i]].name);
    sql += " FROM " + QuoteIdent(table->name) + " AS " + QuoteIdent(table->name) + " WHERE (" + where.sql + ") LIMIT " +
           IntToStr(kMaxBaseLimitedRows + 1);
    TSqlStatement st(*db_, sql);
    st.BindAll(where.params);
    std::vector<OleVariant> allowed;
    int rows = 0;
    while (st.Step()) {
        // Refuses rather than stops: a shortened list would look to the client as if the remaining
        // rows were forbidden.
        if (++rows > kMaxBaseLimitedRows) throw EAppServerError("base-data rights: the condition names too many rows");
        bool ok = true;
        size_t i = keys.size();
        // Once ok is false the && skips the i++ as well, so i no longer matches its column. That
        // does no harm, because ok stays false for the rest of the row.
        for (auto& [c, values] : limits) ok = ok && values.count(st.ColumnText(static_cast<int>(i++))) > 0;
        if (!ok) continue;
        // The key as the client builds it: each part padded with blanks to its column's size, "-" between.
        std::string key;
        // Padding counts characters, not bytes. With column sizes 4 and 3, the parts "A1" and "7"
        // give "A1  -7  ", so the trailing blanks belong to the key.
        for (size_t k = 0; k < keys.size(); ++k) {
            std::string part = st.ColumnText(static_cast<int>(k));
            size_t size = static_cast<size_t>(table->columns[keys[k]].size);
            // The comparison also guards the subtraction: both sides are unsigned, and a part
            // longer than its column would otherwise ask for an enormous number of blanks.
            if (CharCount(part) < size) part.append(size - CharCount(part), ' ');
            key += (k ? "-" : "") + part;
        }
        allowed.emplace_back(key);
    }
    // Taken before the list is moved into the answer.
    int n = static_cast<int>(allowed.size());
    return OleVariant::ArrayOf({OleVariant(n), OleVariant::ArrayOf(std::move(allowed))});
}

// Answers single items by name, without regard to case. An unknown item is an error and not an
// empty value.
OleVariant TAppServerSession::WhatIs(const std::string& item) const {
    RequireConnected();
    if (SameText(item, "TODAY")) return OleVariant(ServerTimeStamp());
    if (SameText(item, "SQLTYPE")) return OleVariant(0);   // the dialect the condition compiler accepts
    if (SameText(item, "SEQNO")) return OleVariant(lastSeqNo_);
    throw EAppServerError("WhatIs does not know " + item);
}

// The common part of both open methods: it reads the request, builds the key set and lets the
// callback produce the first packet. The callback returns true when nothing is left to fetch, and
// that decides whether the cursor is kept.
void TAppServerSession::Open(const std::string& provider, const OleVariant& dataRequest, int64_t& cursorId,
                             const TFirstPacket& first) {
    const TProviderDef& def = Provider(provider);
    std::string condition, order;
    const OleVariant& req = dataRequest.Deref();
    // An array is [condition, order by] with either part optional, and a single value is the
    // condition alone. An unassigned or null request leaves both empty.
    if (req.IsArray()) {
        std::vector<OleVariant> r = ArrayElements(req);
        if (r.size() > 2) throw EAppServerError("data request of " + def.name + " is [condition, order by]");
        auto text = [](const OleVariant& v) { return v.IsEmpty() || v.IsNull() ? std::string() : v.AsString(); };
        if (!r.empty()) condition = text(r[0]);
        if (r.size() > 1) order = text(r[1]);
    } else if (!req.IsEmpty() && !req.IsNull()) {
        condition = req.AsString();
    }
    // On a reader connection of its own, not under the writers' lock.
    TSqlReader reader(*db_);
    TProviderEngine engine(reader.Db(), who_);
    // The key set and the first packet come from one snapshot.
    TSqlReadTransaction read(reader.Db());
    // Stays empty except for the saved schemes. There it confines the key set to the session's
    // company and to the user and program chosen by LoadTable, whatever condition the client
    // sends.
    TCompiledSql scope;
    if (def.name == "pvdConSave")
        scope = {"\"DOCUS\".\"COMPANY\" = ? AND \"DOCUS\".\"CREATOR\" = ? AND \"DOCUS\".\"PROGRAMME\" = ?",
                 {who_.company, schemeUser_, schemeProgram_}};
    // The row limit set by SetTopRow is meant for the program's data and is not applied to the
    // scheme list.
    int top = def.name == "pvdConSave" ? 0 : topRows_;
    TProviderCursor cursor = engine.OpenKeySet(def, condition, order, top, scope);
    // GetRecCount reports the key set of pvdMain, so opening pvdColor or the schemes afterwards
    // does not disturb it. The count covers the whole key set, not just the first packet.
    if (def.name == "pvdMain") lastRecCount_ = static_cast<int>(cursor.keys.size());
    bool eof = first(engine, def, cursor);
    cursorId = 0;
    // Only a cursor with rows still to come is stored. It is moved into the map after the callback
    // has run, so it already stands behind the first packet.
    if (!eof) {
        // Makes room when the session is at its limit. A client still fetching from the dropped
        // cursor is told by Next that no such cursor is open.
        if (cursors_.size() >= kMaxCursors) cursors_.erase(cursors_.begin());
        cursorId = nextCursor_++;
        cursors_[cursorId] = {def.name, std::move(cursor)};
    }
}

TDataPacket TAppServerSession::OpenProvider(const std::string& provider, const OleVariant& dataRequest, int packetRecords,
                                            int64_t& cursorId) {
    TDataPacket packet;
    Open(provider, dataRequest, cursorId, [&](TProviderEngine& engine, const TProviderDef& def, TProviderCursor& cursor) {
        // Zero records asks for the metadata alone. The packet then claims to be the last one only
        // if the key set is empty, so otherwise a cursor stays open for the rows.
        packet = packetRecords == 0 ? TDataPacket{engine.Meta(def), {}, cursor.keys.empty()}
                                    : engine.Fetch(def, cursor, packetRecords);
        return packet.eof;
    });
    return packet;
}

// Like OpenProvider, but the packet is written straight to bytes. No eof flag can be read back
// from those, so the end is judged by how far the cursor has moved through its keys.
std::string TAppServerSession::OpenProviderEncoded(const std::string& provider, const OleVariant& dataRequest,
                                                   int packetRecords, int64_t& cursorId) {
    std::string bytes;
    Open(provider, dataRequest, cursorId, [&](TProviderEngine& engine, const TProviderDef& def, TProviderCursor& cursor) {
        // No rows for a metadata-only request: the key set is done only when it is empty.
        bytes = engine.FetchEncoded(def, cursor, packetRecords, true);
        return cursor.next >= cursor.keys.size();
    });
    return bytes;
}

// The common part of both fetch methods. A cursor that has used up its keys is dropped at once, so
// a further fetch with its id is an error, and the client must stop at the packet that marks the
// end.
void TAppServerSession::Next(const std::string& provider, int64_t cursorId, const TNextPacket& next) {
    const TProviderDef& def = Provider(provider);
    auto it = cursors_.find(cursorId);
    // The id alone is not enough: the cursor must have been opened by the same provider, since its
    // keys make sense only with that provider's tables.
    if (it == cursors_.end() || !SameText(it->second.first, def.name))
        throw EAppServerError("no open cursor " + IntToStr(cursorId) + " of provider " + def.name);
    TSqlReader reader(*db_);
    TProviderEngine engine(reader.Db(), who_);
    // A reference and not a copy: the progress made by the callback has to stay in the map for the
    // next call. It must not be used after the erase below.
    TProviderCursor& cursor = it->second.second;
    next(engine, def, cursor);
    if (cursor.next >= cursor.keys.size()) cursors_.erase(it);
}

TDataPacket TAppServerSession::NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) {
    TDataPacket packet;
    Next(provider, cursorId, [&](TProviderEngine& engine, const TProviderDef& def, TProviderCursor& cursor) {
        packet = engine.Fetch(def, cursor, packetRecords);
    });
    return packet;
}

std::string TAppServerSession::NextPacketEncoded(const std::string& provider, int64_t cursorId, int packetRecords) {
    std::string bytes;
    Next(provider, cursorId, [&](TProviderEngine& engine, const TProviderDef& def, TProviderCursor& cursor) {
        bytes = engine.FetchEncoded(def, cursor, packetRecords, false);
    });
    return bytes;
}

// The provider is looked up only to refuse an unknown name or an unconnected session. Erasing an
// id that is not there does nothing, so a client may close a cursor that Next has already dropped.
void TAppServerSession::CloseCursor(const std::string& provider, int64_t cursorId) {
    Provider(provider);
    cursors_.erase(cursorId);
}

TApplyResult TAppServerSession::ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) {
    const TProviderDef& def = Provider(provider);
    // Read before the database lock, so this path never takes the server lock under it.
    TApplyHook hook = server_->ApplyHook();
    std::lock_guard<std::recursive_mutex> guard(db_->Lock());
    // Changes run on the session's own connection under the database lock, unlike Open and Next,
    // which read through a separate reader connection.
    TProviderEngine engine(*db_, who_);
    return engine.Apply(def, delta, maxErrors, hook);
}

// Scheme calls name the user and the program; the company is always the session's, and no name,
// text or key reaches SQL but as a bound value.
namespace {

// Unassigned, null and array values become an empty text, so a malformed element fails the check
// of its field. A text that is not UTF-8 throws instead.
std::string SchemeText(const OleVariant& v) {
    const OleVariant& d = v.Deref();
    return d.IsEmpty() || d.IsNull() || d.IsArray() ? std::string() : ClientText(d.AsString());
}

// A stored date "yyyymmdd" of a real day.
bool IsSchemeDate(const std::string& s) {
    if (s.size() != 8) return false;
    // Letting only digits through first means std::stoi cannot fail below. It also refuses signs
    // and blanks, which stoi would accept.
    for (char c : s)
        if (c < '0' || c > '9') return false;
    TDateTime d;
    // Leaves the calendar to TryEncodeDate: "20230230" has eight digits but is refused, as
    // February has no 30th day.
    return TryEncodeDate(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2)), d);
}

// An empty answer, or what is wrong with the name.
std::string CheckSchemeName(const std::string& name) {
    // The trimmed form serves only to detect a blank name, while length is taken from the name as
    // given, blanks included. It counts characters, so 20 characters of three bytes each pass.
    if (Trim(name).empty() || CharCount(name) > kMaxSchemeNameChars) return "scheme name must have 1 to 20 characters";
    // The loop variable is unsigned on purpose: where char is signed, the bytes of non-ASCII
    // characters would be negative, compare below 0x20 and be refused as control characters.
    for (unsigned char c : name)
        if (c < 0x20) return "scheme name holds a control character";
    return "";
}

}  // namespace

// Reads no rows itself; it selects the program whose schemes the next open of pvdConSave lists.
// Unlike the other scheme calls it reports a refusal by exception.
void TAppServerSession::LoadTable(const OleVariant& params) {
    RequireConnected();
    std::vector<OleVariant> p = ArrayElements(params);
    if (p.size() < 2) throw EAppServerError("LoadTable needs [user, program]");
    const std::string user = SchemeText(p[0]), program = UpperCase(SchemeText(p[1]));
    if (user != who_.user) throw EAppServerError("user " + user + " is not this session's");
    if (program.empty() || program.size() > 20) throw EAppServerError("invalid scheme program " + program);
    RequireKnownProgram(*db_, program);
    // Assigned only after all checks have passed, so a refused call leaves the earlier choice in
    // force.
    schemeUser_ = who_.user;
    schemeProgram_ = program;
}

// Saves a scheme and answers with an empty text on success or with the message to show. The
// replace flag decides whether an existing scheme of the same name may be overwritten.
std::string TAppServerSession::InsertConTable(const OleVariant& params) {
    RequireConnected();
    std::vector<OleVariant> p;
    try {
        p = ArrayElements(params);
    } catch (const Exception& e) {
        return e.Message();
    }
    if (p.size() < 7) return "InsertConTable needs [name, user, date, program, conditions, page, replace]";
    std::string name = SchemeText(p[0]), user = SchemeText(p[1]), date = SchemeText(p[2]),
                program = UpperCase(SchemeText(p[3])), text = SchemeText(p[4]);
    if (user != who_.user) return "user " + user + " is not this session's";
    if (std::string bad = CheckSchemeName(name); !bad.empty()) return bad;
    if (!IsSchemeDate(date) || program.empty() || program.size() > 20) return "invalid scheme date or program";
    // This bound is in bytes, because it limits storage and packet size, while the bound on the
    // name counts characters.
    if (text.size() > kMaxSchemeTextBytes) return "scheme conditions longer than " + IntToStr(static_cast<int>(kMaxSchemeTextBytes)) + " bytes";
    int page = 0;
    bool replace = false;
    // The client may send values that do not convert. The exception becomes an answer text like
    // the other refusals.
    try {
        page = p[5].Deref().AsInteger();
        replace = p[6].Deref().AsBoolean();
    } catch (const Exception& e) {
        return e.Message();
    }
    if (page < 0 || page > 2) return "scheme page must be 0, 1 or 2";
    std::lock_guard<std::recursive_mutex> guard(db_->Lock());
    try {
        // Look-up, counts and write form one transaction under the database lock, so no other
        // holder of that lock can add a scheme between the count and the insert. The refusals
        // inside return without reaching Commit.
        TSqlTransaction tx(*db_);
        TSqlStatement find(*db_, "SELECT 1 FROM DOCUS WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?");
        find.BindAll({who_.company, name, user, program});
        bool exists = find.Step();
        // Ends the SELECT so that it is not still open on the table while the row is written.
        find.Reset();
        if (exists && !replace) return "a scheme of this name exists already";
        // The program check and the limits apply only to a new row. Replacing a scheme adds none,
        // so it still works for a user who is already at a limit.
        if (!exists) {
            RequireKnownProgram(*db_, program);
            const struct {
                const char* sql;
                std::vector<OleVariant> params;
                int limit;
                const char* whose;
            } totals[] = {
                {"SELECT COUNT(*) FROM DOCUS WHERE COMPANY = ? AND CREATOR = ? AND PROGRAMME = ?", {who_.company, user, program},
                 kMaxSchemesPerProgram, "program"},
                {"SELECT COUNT(*) FROM DOCUS WHERE COMPANY = ? AND CREATOR = ?", {who_.company, user}, kMaxSchemesPerUser, "user"},
                {"SELECT COUNT(*) FROM DOCUS WHERE COMPANY = ?", {who_.company}, kMaxSchemesPerCompany, "company"},
            };
            // Checked from the narrowest total to the widest, so the message names the closest
            // limit. The count is taken before the insert, hence >=: with 500 schemes stored for
            // the program, the next one is refused.
            for (const auto& t : totals) {
                TSqlStatement count(*db_, t.sql);
                count.BindAll(t.params);
                if (count.Step() && count.Column(0).AsInteger() >= t.limit)
                    return "no more than " + IntToStr(t.limit) + " schemes per " + t.whose;
            }
        }
        // Both statements take their seven values in the same order, which is why one BindAll
        // serves either. A column added to or moved in one must be changed in the other too.
        TSqlStatement put(*db_, exists ? "UPDATE DOCUS SET CREATE_DATE = ?, VCONDITION = ?, ActivePage = ? "
                                         "WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?"
                                       : "INSERT INTO DOCUS (CREATE_DATE, VCONDITION, ActivePage, COMPANY, NCONDITION, "
                                         "CREATOR, PROGRAMME) VALUES (?, ?, ?, ?, ?, ?, ?)");
        put.BindAll({date, text, page, who_.company, name, user, program});
        put.Step();
        tx.Commit();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Deletes one of the session user's schemes and answers like InsertConTable: empty on success,
// otherwise a message.
std::string TAppServerSession::DeleteConTable(const OleVariant& params) {
    RequireConnected();
    std::vector<OleVariant> p;
    try {
        p = ArrayElements(params);
    } catch (const Exception& e) {
        return e.Message();
    }
    if (p.size() < 3) return "DeleteConTable needs [name, user, program]";
    if (SchemeText(p[1]) != who_.user) return "user " + SchemeText(p[1]) + " is not this session's";
    std::lock_guard<std::recursive_mutex> guard(db_->Lock());
    try {
        TSqlStatement del(*db_, "DELETE FROM DOCUS WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?");
        del.BindAll({who_.company, SchemeText(p[0]), who_.user, UpperCase(SchemeText(p[2]))});
        del.Step();
        // A DELETE that matches nothing is no error in SQL, so the number of changed rows tells
        // whether the scheme existed.
        if (del.Changes() == 0) return "no such scheme";
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Renames a scheme. Both keys are [name, user, program], and both must name the session's user and
// the same program, so only the name can differ.
std::string TAppServerSession::ChangeConName(const OleVariant& oldKey, const OleVariant& newKey) {
    RequireConnected();
    std::vector<OleVariant> o, n;
    try {
        o = ArrayElements(oldKey);
        n = ArrayElements(newKey);
    } catch (const Exception& e) {
        return e.Message();
    }
    if (o.size() < 3 || n.size() < 3) return "ChangeConName needs [name, user, program] twice";
    if (SchemeText(o[1]) != who_.user || SchemeText(n[1]) != who_.user) return "user is not this session's";
    // A rename keeps the scheme where it is: its program does not change with its name.
    const std::string program = UpperCase(SchemeText(o[2]));
    if (UpperCase(SchemeText(n[2])) != program) return "a rename cannot move a scheme to another program";
    std::string newName = SchemeText(n[0]);
    if (std::string bad = CheckSchemeName(newName); !bad.empty()) return bad;
    std::lock_guard<std::recursive_mutex> guard(db_->Lock());
    try {
        // There is no look-up of the new name beforehand; the table's own constraint decides
        // whether it is taken. Giving a scheme the name it already has updates its row to the same
        // value and succeeds.
        TSqlStatement up(*db_, "UPDATE DOCUS SET NCONDITION = ? WHERE COMPANY = ? AND NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?");
        up.BindAll({newName, who_.company, SchemeText(o[0]), who_.user, program});
        up.Step();
        if (up.Changes() == 0) return "no such scheme";
    } catch (const ESqliteError& e) {
        // A constraint failure gets the same wording InsertConTable uses for a name already taken.
        // Other database errors keep their own message.
        if (e.IsConstraint()) return "a scheme of this name exists already";
        return e.Message();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}
