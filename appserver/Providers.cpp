// Opening, paging and applying of the server's providers (see Providers.h).
#include "appserver/Providers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/db/PacketCodec.h"
#include "platform/rtl/Rtl.h"

namespace {

// These numbers leave the server as TUpdateError::errorCode of a refused row, so renumbering one
// changes what the caller is told.
enum TReconcileCode {
    rcChanged = 1,       // no row matched the original key and FLAG
    rcKeyExists = 2,
    rcNoRight = 3,
    rcAudit = 4,
    rcInvalid = 5,
    rcHasBody = 6,
};

// How far a new record's CREATE_DATE may lie from the server's clock.
constexpr int kCreateDateDaysBack = 7;
constexpr int kCreateDateMinutesAhead = 10;

// Far above any year list, far below what would exhaust memory.
constexpr size_t kMaxKeySetRows = 200000;

// One row's refusal, on its way from any depth of TApplier to the catch in Run, which turns it
// into that row's TUpdateError. Exceptions of other types are not caught there: an EAppServerError
// or a database failure leaves Run before the commit and ends the whole apply.
struct TReconcile {
    std::string message;
    std::string context;
    int code;
};

// Never returns, so the code after a failed check may rely on the checked condition, such as a
// field index not being negative.
[[noreturn]] void Reconcile(int code, std::string message, std::string context) {
    throw TReconcile{std::move(message), std::move(context), code};
}

// Column kinds other than Float and Integer travel as text, and ValueFits later holds the client's
// values to the same mapping.
TFieldType PacketType(TColumnKind k) {
    switch (k) {
    case TColumnKind::Float: return TFieldType::ftFloat;
    case TColumnKind::Integer: return TFieldType::ftInteger;
    default: return TFieldType::ftString;
    }
}

// Builds the field list in the table's column order, the order in which ColumnList selects, so
// field i of a row describes column i of the statement. Only text columns carry a size; the others
// are given 0.
std::shared_ptr<TPacketMeta> TableMeta(const TTableDef& t) {
    auto m = std::make_shared<TPacketMeta>();
    m->tableName = t.name;
    for (auto& c : t.columns) {
        TPacketField f;
        f.name = c.name;
        f.type = PacketType(c.kind);
        f.size = c.kind == TColumnKind::Text ? c.size : 0;
        f.inKey = t.IsKey(c.name);
        m->fields.push_back(f);
    }
    return m;
}

// The select list in table column order. FetchInto depends on that order: it uses column indexes
// of the table directly as column numbers of the result.
std::string ColumnList(const TTableDef& t) {
    std::string s;
    for (size_t i = 0; i < t.columns.size(); ++i) s += (i ? ", " : "") + QuoteIdent(t.columns[i].name);
    return s;
}

// The key condition with one "?" per key field, for example "K1" = ? AND "K2" = ?. Values must be
// bound in the order of t.key, which is how KeyValues returns them and how OpenKeySet stores them
// in the cursor.
std::string KeyMatch(const TTableDef& t) {
    std::string s;
    for (size_t i = 0; i < t.key.size(); ++i) s += (i ? " AND " : "") + QuoteIdent(t.key[i]) + " = ?";
    return s;
}

// Key columns qualified with the table's name. OpenKeySet uses the list twice: as what it selects,
// and as the tail of ORDER BY.
std::string KeyOrder(const TTableDef& t) {
    std::string s;
    for (size_t i = 0; i < t.key.size(); ++i) s += (i ? ", " : "") + QuoteIdent(t.name) + "." + QuoteIdent(t.key[i]);
    return s;
}

// Which table column each delta field is, and which field holds the nested body.
struct TFieldMap {
    // Indexed by the delta's field position, holding the table's column index. If the delta sends
    // FLAG first and the table has it as column 6, then column[0] is 6.
    std::vector<int> column;    // -1 for the nested field
    int nestedField = -1;
    int flagField = -1;
    // The reverse lookup: the delta's field position for a column name, or -1 when the delta did
    // not send that column. At accepts the -1 and gives an unassigned value for it.
    int Field(const TTableDef& t, const std::string& name) const {
        for (size_t i = 0; i < column.size(); ++i)
            if (column[i] >= 0 && SameText(t.columns[column[i]].name, name)) return static_cast<int>(i);
        return -1;
    }
};

// Called once per table at the start of an apply, since the maps hold for all rows of the delta.
// An empty nestedName means that no nested field is allowed, which is how body tables are kept to
// a single level.
TFieldMap MapFields(const TPacketMeta& meta, const TTableDef& table, const std::string& nestedName) {
    TFieldMap m;
    for (size_t i = 0; i < meta.fields.size(); ++i) {
        const auto& f = meta.fields[i];
        if (f.type == TFieldType::ftDataSet) {
            if (nestedName.empty() || !SameText(f.name, nestedName))
                throw EAppServerError("delta of " + table.name + " has an unknown nested field " + f.name);
            m.column.push_back(-1);
            m.nestedField = static_cast<int>(i);
            continue;
        }
        int c = table.IndexOf(f.name);
        if (c < 0) throw EAppServerError("delta of " + table.name + " has an unknown field " + f.name);
        m.column.push_back(c);
        if (SameText(f.name, "FLAG")) m.flagField = static_cast<int>(i);
    }
    return m;
}

// A delta names its fields; they are matched by name against the provider's own metadata, which alone
// says what a field holds and which fields are the key. Anything it does not know refuses the whole delta.
struct TDeltaCheck {
    // Both pointers are borrowed: the delta's field list and the provider's metadata must outlive
    // the check.
    const TPacketMeta* sent = nullptr;
    const TPacketMeta* own = nullptr;
    std::vector<int> own_of;            // the provider's field of each delta field
    std::vector<TDeltaCheck> nested;    // one per data-set field, in delta order
};

// A malformed delta is refused as a whole with EAppServerError, not row by row through Reconcile,
// because its rows cannot be read reliably without a sound field list.
[[noreturn]] void RefuseDelta(const TPacketMeta& own, const std::string& why) {
    throw EAppServerError("delta of " + own.tableName + " refused: " + why);
}

// Matches the sent fields to the provider's and recurses into data-set fields. With own fields A,
// B, FLAG and sent fields FLAG, A, own_of becomes {2, 0}. The client may leave out fields that are
// not in the key, and may send them in another order, but a key field must be there because rows
// are found by it.
TDeltaCheck CheckDeltaFields(const TPacketMeta& sent, const TPacketMeta& own) {
    TDeltaCheck c{&sent, &own, {}, {}};
    std::vector<bool> seen(own.fields.size(), false);
    for (const TPacketField& f : sent.fields) {
        int o = own.IndexOf(f.name);
        if (o < 0) RefuseDelta(own, "unknown field " + f.name);
        // Without this a row could carry two values for one column, and the checks could look at
        // one while the write used the other.
        if (seen[o]) RefuseDelta(own, "field " + f.name + " appears twice");
        seen[o] = true;
        const TPacketField& of = own.fields[o];
        if ((of.type == TFieldType::ftDataSet) != (f.type == TFieldType::ftDataSet))
            RefuseDelta(own, "field " + f.name + (of.type == TFieldType::ftDataSet ? " is a data-set field" : " is no data-set field"));
        c.own_of.push_back(o);
        if (of.type == TFieldType::ftDataSet) {
            if (!f.nested || !of.nested) RefuseDelta(own, "data-set field " + f.name + " without field list");
            c.nested.push_back(CheckDeltaFields(*f.nested, *of.nested));
        }
    }
    for (size_t o = 0; o < own.fields.size(); ++o)
        if (own.fields[o].inKey && !seen[o]) RefuseDelta(own, "key field " + own.fields[o].name + " missing");
    return c;
}

// Strict by type, without conversion: the text "12" does not fit an integer field, nor the number
// 12 a text field. Null and unassigned fit everywhere; whether a key may be empty is decided
// later, in KeyValues.
bool ValueFits(const OleVariant& value, TFieldType type) {
    const OleVariant& v = value.Deref();
    if (v.IsEmpty() || v.IsNull()) return true;
    if (v.IsArray() || v.IsDispatch() || v.IsEmptyParam()) return false;
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo: return v.IsText();
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: return v.IsNumeric();
    case TFieldType::ftBoolean: return v.BaseType() == varBoolean;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return v.BaseType() == varDate || v.IsNumeric();
    // The empty value that stands in the data-set field's slot has already been accepted above.
    case TFieldType::ftDataSet: return false;   // its rows come as the body, never as a value
    default: return true;
    }
}

const char* KindOf(TFieldType type) {
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo: return "a text";
    case TFieldType::ftBoolean: return "a Boolean";
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return "a date";
    case TFieldType::ftDataSet: return "no value";
    default: return "a number";
    }
}

// An empty list is allowed, as a row need not have both original and current values. Any other
// length must equal the field count, since values are matched to fields by position alone.
void CheckDeltaValues(const TDeltaCheck& c, const std::vector<OleVariant>& values) {
    if (values.empty()) return;
    if (values.size() != c.own_of.size())
        RefuseDelta(*c.own, "a row has " + IntToStr(static_cast<int64_t>(values.size())) + " values for " +
                                IntToStr(static_cast<int64_t>(c.own_of.size())) + " fields");
    for (size_t i = 0; i < values.size(); ++i) {
        const TPacketField& f = c.own->fields[c.own_of[i]];
        if (!ValueFits(values[i], f.type))
            RefuseDelta(*c.own, "field " + f.name + " holds " +
                                    (values[i].IsArray() ? std::string("an array") : VarTypeName(values[i].BaseType())) +
                                    ", not " + KindOf(f.type));
    }
}

// Visits each row and its bodies before anything is written. TApplier can then index a row's
// values and change flags by field position without checking their lengths again.
void CheckDeltaRows(const TDeltaCheck& c, const std::vector<TDeltaRow>& rows) {
    for (const TDeltaRow& row : rows) {
        CheckDeltaValues(c, row.original);
        CheckDeltaValues(c, row.current);
        if (!row.changed.empty() && row.changed.size() != c.own_of.size()) RefuseDelta(*c.own, "changed flags do not match the fields");
        // Fewer bodies than data-set fields are fine, but one more would index past the end of
        // c.nested in the loop below.
        if (row.nested.size() > c.nested.size()) RefuseDelta(*c.own, "a row has more bodies than data-set fields");
        for (size_t k = 0; k < row.nested.size(); ++k) CheckDeltaRows(c.nested[k], row.nested[k].rows);
    }
}

// Gives an unassigned value for an index outside the list, including the -1 of a field that was
// not sent. The static object keeps the returned reference valid after the call.
const OleVariant& At(const std::vector<OleVariant>& v, int i) {
    static const OleVariant unassigned;
    return i >= 0 && static_cast<size_t>(i) < v.size() ? v[i] : unassigned;
}

// Null and unassigned read as "", so the audit comparisons treat a missing value as an empty text,
// which differs from any company or user name that is not empty itself.
std::string Text(const OleVariant& v) {
    const OleVariant& d = v.Deref();
    return d.IsEmpty() || d.IsNull() ? "" : d.AsString();
}

// Applies one delta within one transaction. Run sets up the field maps and rights first, as the
// other methods read them. Use one object per delta: the cached INSERT text depends on the fields
// which that delta sends. The database, session, definition and hook are held by reference and
// must outlive the object.
class TApplier {
public:
    TApplier(TSqlDatabase& db, const TSessionIdentity& who, const TProviderDef& def, const TApplyHook& hook)
        : db_(db), who_(who), def_(def), hook_(hook) {}

    // Each head row and its body rows form one unit under a savepoint: if one of them is refused,
    // the whole unit is undone and the next head is tried. A negative maxErrors sets no limit.
    // With 0 the first error rolls everything back; with 2, two refused heads are reported while
    // the rest is committed, and a third undoes all.
    TApplyResult Run(const TDelta& delta, int maxErrors) {
        if (!delta.meta) throw EAppServerError("delta without field list");
        headMap_ = MapFields(*delta.meta, *def_.head, def_.body ? def_.nestedField : "");
        if (headMap_.nestedField >= 0) {
            auto& nf = delta.meta->fields[headMap_.nestedField];
            if (!nf.nested) throw EAppServerError("nested field " + nf.name + " without field list");
            bodyMap_ = MapFields(*nf.nested, *def_.body, "");
        }
        TApplyResult result;
        TSqlTransaction tx(db_);
        // Rights as they stand now, in the apply's own transaction: one withdrawn since Connect holds.
        rights_ = CurrentRights(db_, who_);
        for (size_t i = 0; i < delta.rows.size(); ++i) {
            const TDeltaRow& row = delta.rows[i];
            // Opened before the row's first statement, so RollbackTo also takes back body rows
            // already written under a head that fails later.
            TSqlSavepoint sp(db_, "qw_row");
            TUpdateError err;
            bool failed = false;
            try {
                ApplyHead(row, static_cast<int>(i), err);
                sp.Release();
            } catch (const TReconcile& r) {
                sp.RollbackTo();
                failed = true;
                err.message = r.message;
                err.context = r.context;
                err.errorCode = r.code;
            }
            if (failed) {
                // By now err names the row that failed, head or body, because ApplyHead and
                // ApplyBody set its id, path and kind before they work on a row.
                result.errors.push_back(err);
                ++result.errorCount;
                // The count goes up before this comparison, so maxErrors is the number of errors
                // tolerated, not the number at which the apply stops.
                if (maxErrors >= 0 && result.errorCount > maxErrors) {
                    tx.Rollback();
                    result.committed = false;
                    return result;
                }
            }
        }
        tx.Commit();
        result.committed = true;
        return result;
    }

private:
    // SQL texts of one table for this apply; the statements themselves stay in the database's cache.
    struct TTableSql {
        std::string stored, insert, remove;
    };
    // Tells the tables apart by the address of their definition, so callers must pass the
    // definitions held by def_, not copies.
    TTableSql& Sql(const TTableDef& t) const { return &t == def_.head ? headSql_ : bodySql_; }

    // The audit columns as they are stored now. Rights and company are judged by these, not by the
    // original values in the delta, which the client could have altered.
    struct THeadRecord {
        bool found = false;
        std::string company, creator, group, createDate;
    };

    // Names the row in an error, for example "T: K1=A, K2=001". It runs before KeyValues has
    // checked the key, so a key field that was not sent shows as "?" instead of failing.
    std::string Context(const TTableDef& t, const TFieldMap& map, const std::vector<OleVariant>& values) const {
        std::string s = t.name + ":";
        for (size_t k = 0; k < t.key.size(); ++k) {
            int f = map.Field(t, t.key[k]);
            s += (k ? ", " : " ") + t.key[k] + "=" + (f >= 0 ? Text(At(values, f)) : std::string("?"));
        }
        return s;
    }

    // Returns the key values in the order of t.key, ready to bind to KeyMatch. A key of blanks
    // alone counts as empty, but a valid value is passed on untrimmed, so it matches the stored
    // key exactly as it was sent.
    std::vector<OleVariant> KeyValues(const TTableDef& t, const TFieldMap& map, const std::vector<OleVariant>& values,
                                      const std::string& ctx) const {
        std::vector<OleVariant> keys;
        for (auto& k : t.key) {
            int f = map.Field(t, k);
            if (f < 0) Reconcile(rcInvalid, "key field " + k + " missing", ctx);
            const OleVariant& v = At(values, f).Deref();
            if (v.IsEmpty() || v.IsNull() || Trim(v.AsString()).empty()) Reconcile(rcInvalid, "key field " + k + " is empty", ctx);
            keys.push_back(v);
        }
        return keys;
    }

    // Every table applied through here needs these four columns, as the SELECT names them
    // outright. It runs in the apply's transaction and so also sees what earlier rows of the same
    // delta have written. An absent row is reported through found; the caller decides what that
    // means.
    THeadRecord Stored(const TTableDef& t, const std::vector<OleVariant>& keys) const {
        TTableSql& sql = Sql(t);
        if (sql.stored.empty())
            sql.stored = "SELECT \"COMPANY\", \"CREATOR\", \"USR_GROUP\", \"CREATE_DATE\" FROM " + QuoteIdent(t.name) +
                         " WHERE " + KeyMatch(t);
        TSqlPrepared st(db_, sql.stored);
        st->BindAll(keys);
        THeadRecord r;
        if (st->Step()) {
            r.found = true;
            r.company = st->ColumnText(0);
            r.creator = st->ColumnText(1);
            r.group = st->ColumnText(2);
            r.createDate = st->ColumnText(3);
        }
        return r;
    }

    // A null `changed` checks all fields, as an insert needs; a change checks just the flagged
    // ones, so an overlong value that is already stored does not block an edit elsewhere in the
    // row.
    void CheckSizes(const TTableDef& t, const TFieldMap& map, const std::vector<OleVariant>& values,
                    const std::vector<bool>* changed, const std::string& ctx) const {
        for (size_t f = 0; f < map.column.size(); ++f) {
            if (map.column[f] < 0 || (changed && !(*changed)[f])) continue;
            const TColumnDef& c = t.columns[map.column[f]];
            const OleVariant& v = At(values, static_cast<int>(f)).Deref();
            if (v.IsArray() || v.IsDispatch()) Reconcile(rcInvalid, "field " + c.name + " cannot hold a list", ctx);
            if (c.kind != TColumnKind::Text || c.size <= 0 || v.IsEmpty() || v.IsNull()) continue;
            // The limit is in bytes of code page 936, not in characters or UTF-8 bytes. A column
            // of size 10 takes ten ASCII letters, or five Chinese characters at two bytes each.
            if (ByteLengthInCodePage(v.AsString(), 936) > c.size)
                Reconcile(rcInvalid, "value too long for field " + c.name, ctx);
        }
    }

    // The audit fields are compared rather than filled in, so the client must send all four;
    // leaving one out is refused like a wrong value. Body rows go through the same check as heads.
    void CheckInsertAudit(const TTableDef& t, const TFieldMap& map, const std::vector<OleVariant>& cur,
                          const std::string& ctx) const {
        int company = map.Field(t, "COMPANY"), creator = map.Field(t, "CREATOR");
        if (company < 0 || Text(At(cur, company)) != who_.company)
            Reconcile(rcAudit, "COMPANY must be the company of the signed-in user", ctx);
        if (creator < 0 || Text(At(cur, creator)) != who_.user)
            Reconcile(rcAudit, "CREATOR must be the signed-in user", ctx);
        // The group decides group-level rights over the record: it is the user's, not the client's choice.
        int group = map.Field(t, "USR_GROUP");
        if (group < 0 || Text(At(cur, group)) != who_.userGroup)
            Reconcile(rcAudit, "USR_GROUP must be the group of the signed-in user", ctx);
        int created = map.Field(t, "CREATE_DATE");
        if (created < 0 || !PlausibleCreateDate(Text(At(cur, created))))
            Reconcile(rcAudit, "CREATE_DATE must be the server's date", ctx);
        // These two describe a later change, and Update sets them then. The client may omit them
        // or send them blank.
        for (const char* col : {"MODIFIER", "MODI_DATE"}) {
            int f = map.Field(t, col);
            if (f >= 0 && !Trim(Text(At(cur, f))).empty()) Reconcile(rcAudit, std::string(col) + " of a new record must be empty", ctx);
        }
    }

    // The client stamps the server date it last asked for; a screen may stay open for days, a clock
    // may be a little ahead. Anything else is a made-up date.
    static bool PlausibleCreateDate(const std::string& stamp) {
        // Fourteen digits of date and time and three of milliseconds. With a fixed width and
        // digits alone, comparing the texts gives the same result as comparing the times, and the
        // range test below relies on that. A stamp six days old passes and one eight days old does
        // not; five minutes ahead passes and fifteen does not.
        if (stamp.size() != 17 || stamp.find_first_not_of("0123456789") != std::string::npos) return false;
        auto now = std::chrono::system_clock::now();
        return stamp >= LocalStamp(now - std::chrono::hours(24 * kCreateDateDaysBack)) &&
               stamp <= LocalStamp(now + std::chrono::minutes(kCreateDateMinutesAhead));
    }

    // Formats in the server's local time zone with the milliseconds as 000. localtime_r fills the
    // caller's own tm, so threads do not share a result buffer.
    static std::string LocalStamp(std::chrono::system_clock::time_point at) {
        std::time_t secs = std::chrono::system_clock::to_time_t(at);
        std::tm tm{};
        localtime_r(&secs, &tm);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min, tm.tm_sec);
        return buf;
    }

    // FLAG counts saved changes modulo 1000: a change must carry the next count, or two clients saving
    // from one fetch would both match the stored FLAG.
    static void CheckFlagAdvances(const TFieldMap& map, const TDeltaRow& row, const std::string& ctx) {
        // Reads a FLAG leniently: null counts as 0, so the first change to a row without a FLAG
        // must bring 1. Text that does not convert, infinity and NaN return false and become
        // rcInvalid.
        auto number = [](const OleVariant& v, double& out) {
            const OleVariant& d = v.Deref();
            if (d.IsEmpty() || d.IsNull()) {
                out = 0;
                return true;
            }
            try {
                out = d.AsDouble();
            } catch (const std::exception&) {
                return false;
            }
            return std::isfinite(out);
        };
        double was = 0, now = 0;
        if (!number(At(row.original, map.flagField), was) || !number(At(row.current, map.flagField), now))
            Reconcile(rcInvalid, "FLAG is not a number", ctx);
        // A sign or fraction in the old value is dropped before counting. From 7 the next value is
        // 8; from 999 it is 1000 modulo 1000, which is 0.
        double next = std::fmod(std::floor(std::fabs(was)) + 1, 1000);
        if (now != next) Reconcile(rcAudit, "FLAG must advance by one with every change", ctx);
    }

    // The company comes first, since nothing else about a foreign record matters. The fixed
    // columns may be flagged as changed as long as their value equals the stored one, so a client
    // that sends back every field is not refused.
    void CheckModifyAudit(const TTableDef& t, const TFieldMap& map, const TDeltaRow& row, const std::vector<bool>& changed,
                          const THeadRecord& stored, const std::string& ctx) const {
        if (stored.company != who_.company) Reconcile(rcAudit, "the record belongs to another company", ctx);
        const std::pair<const char*, const std::string*> fixed[] = {
            {"COMPANY", &stored.company}, {"CREATOR", &stored.creator}, {"USR_GROUP", &stored.group}, {"CREATE_DATE", &stored.createDate}};
        for (auto& [col, was] : fixed) {
            int f = map.Field(t, col);
            if (f >= 0 && changed[f] && Text(At(row.current, f)) != *was)
                Reconcile(rcAudit, std::string(col) + " of a stored record cannot change", ctx);
        }
        bool any = false;
        for (bool c : changed) any = any || c;
        // A head whose body alone changed arrives here without flags. Its FLAG need not advance
        // then, but Update still verifies that the original FLAG is current.
        if (!any) return;   // nothing is written
        if (map.flagField < 0) Reconcile(rcInvalid, "FLAG missing", ctx);
        CheckFlagAdvances(map, row, ctx);
    }

    // The client's flags decide where they exist; otherwise a field counts as changed when its
    // current and original values differ. With no flags, original {A, 5} and current {A, 6} give
    // {false, true}. A field beyond the end of the current values counts as unchanged.
    std::vector<bool> Changed(const TDeltaRow& row, size_t count) const {
        std::vector<bool> c(count, false);
        for (size_t f = 0; f < count; ++f) {
            if (f < row.changed.size())
                c[f] = row.changed[f];
            else
                c[f] = f < row.current.size() && !(At(row.current, static_cast<int>(f)) == At(row.original, static_cast<int>(f)));
        }
        return c;
    }

    void Insert(const TTableDef& t, const TFieldMap& map, const std::vector<OleVariant>& cur, const std::string& ctx) const {
        TTableSql& sql = Sql(t);
        // The text is built once per table and apply. That holds because the column list comes
        // from the map, which is the same for all rows, and not from the values of this row.
        if (sql.insert.empty()) {
            std::string cols, marks;
            for (size_t f = 0; f < map.column.size(); ++f) {
                if (map.column[f] < 0) continue;
                cols += (marks.empty() ? "" : ", ") + QuoteIdent(t.columns[map.column[f]].name);
                marks += marks.empty() ? "?" : ", ?";
            }
            sql.insert = "INSERT INTO " + QuoteIdent(t.name) + " (" + cols + ") VALUES (" + marks + ")";
        }
        TSqlPrepared st(db_, sql.insert);
        // Counts placeholders separately from fields: the nested field has none, so f + 1 would
        // bind to the wrong place after it. SQLite numbers parameters from 1.
        int n = 0;
        for (size_t f = 0; f < map.column.size(); ++f)
            if (map.column[f] >= 0) st->Bind(++n, At(cur, static_cast<int>(f)));
        try {
            st->Step();
        } catch (const ESqliteError& e) {
            // SQLite's extended result codes for a primary key and a unique conflict; 787 below is
            // the foreign key one. They become refusals of this row, while other database errors
            // go on and end the apply.
            if (e.Code() == 1555 || e.Code() == 2067) Reconcile(rcKeyExists, "a record with this key already exists", ctx);
            if (e.Code() == 787) Reconcile(rcInvalid, "the record's head does not exist", ctx);
            throw;
        }
    }

    static bool IsServerStamp(const std::string& column) { return column == "MODIFIER" || column == "MODI_DATE"; }

    // UPDATE (or, with nothing to set, a check) matching the original key and FLAG.
    void Update(const TTableDef& t, const TFieldMap& map, const TDeltaRow& row, const std::vector<bool>& changed,
                const std::vector<OleVariant>& keys, const std::string& ctx) const {
        // The FLAG is the guard against lost updates. If two clients both fetched FLAG 7, the
        // first save stores 8, and the second finds no row with its key and FLAG 7 and is refused
        // with rcChanged.
        if (map.flagField < 0) Reconcile(rcInvalid, "FLAG missing", ctx);
        // Used for the SET text and again for the binding. Both loops must select the same fields
        // in the same order, or values would land in the wrong columns.
        auto written = [&](size_t f) {
            return map.column[f] >= 0 && changed[f] && !IsServerStamp(t.columns[map.column[f]].name);
        };
        std::string set;
        for (size_t f = 0; f < map.column.size(); ++f)
            if (written(f)) set += (set.empty() ? "" : ", ") + QuoteIdent(t.columns[map.column[f]].name) + " = ?";
        // Who changed the row and when is the server's to say, whatever the client sent.
        std::vector<OleVariant> stamps;
        const std::pair<const char*, std::string> serverStamps[] = {{"MODIFIER", who_.user}, {"MODI_DATE", ServerTimeStamp()}};
        // Without a changed field no stamps are added either, so `set` stays empty and the
        // statement below becomes a pure check that leaves the row as it is.
        if (!set.empty())
            for (const auto& [column, value] : serverStamps)
                if (t.Find(column)) {
                    set += std::string(", ") + QuoteIdent(column) + " = ?";
                    stamps.emplace_back(value);
                }
        // IS instead of "=" because a stored FLAG may be NULL: in SQL NULL = NULL is not true,
        // while SQLite's IS matches it with a bound null.
        std::string where = " WHERE " + KeyMatch(t) + " AND \"FLAG\" IS ?";
        TSqlPrepared st(db_, set.empty() ? "SELECT 1 FROM " + QuoteIdent(t.name) + where
                                         : "UPDATE " + QuoteIdent(t.name) + " SET " + set + where);
        // Binding follows the placeholders in the text: changed fields, server stamps, key values,
        // and the original FLAG last. A change to A and FLAG in a table with both stamp columns
        // and a one-field key thus binds 2 + 2 + 1 + 1 = 6 values.
        int n = 0;
        for (size_t f = 0; f < map.column.size(); ++f)
            if (written(f)) st->Bind(++n, At(row.current, static_cast<int>(f)));
        for (auto& v : stamps) st->Bind(++n, v);
        for (auto& k : keys) st->Bind(++n, k);
        st->Bind(++n, At(row.original, map.flagField));
        if (set.empty()) {
            if (!st->Step()) Reconcile(rcChanged, "record changed or deleted by another user", ctx);
            return;
        }
        st->Step();
        if (st->Changes() == 0) Reconcile(rcChanged, "record changed or deleted by another user", ctx);
    }

    // Deletes by original key and FLAG, so a record that somebody changed after the client fetched
    // it is refused rather than removed.
    void Remove(const TTableDef& t, const TFieldMap& map, const TDeltaRow& row, const std::vector<OleVariant>& keys,
                const std::string& ctx) const {
        if (map.flagField < 0) Reconcile(rcInvalid, "FLAG missing", ctx);
        TTableSql& sql = Sql(t);
        if (sql.remove.empty()) sql.remove = "DELETE FROM " + QuoteIdent(t.name) + " WHERE " + KeyMatch(t) + " AND \"FLAG\" IS ?";
        TSqlPrepared st(db_, sql.remove);
        int n = 0;
        for (auto& k : keys) st->Bind(++n, k);
        st->Bind(++n, At(row.original, map.flagField));
        try {
            st->Step();
        } catch (const ESqliteError& e) {
            // The foreign key check fails when the table still holds body rows that the delta did
            // not delete, for example lines another user added since the fetch.
            if (e.Code() == 787) Reconcile(rcHasBody, "the record still has body rows", ctx);
            throw;
        }
        if (st->Changes() == 0) Reconcile(rcChanged, "record changed or deleted by another user", ctx);
    }

    // Runs after a row's checks and before its write; body is -1 for a head row. TReconcile is
    // local to this source, so an exception from a hook cannot count as a row error: it leaves Run
    // and ends the whole apply.
    void Hook(const TTableDef& t, TUpdateKind kind, int head, int body) const {
        if (hook_) hook_(t.name, kind, head, body);
    }

    // The client fills the keys of a new document's rows with "~" until it knows them: a row that
    // still carries them would be stored under a made-up key.
    void CheckNoPlaceholderKeys(const TTableDef& t, const TFieldMap& map, const std::vector<OleVariant>& cur,
                                const std::string& ctx) const {
        // Refuses a key made of tildes alone, such as "~~~~"; a tilde among other characters, as
        // in "A~1", is allowed. Empty keys have been refused by KeyValues before.
        for (auto& k : t.key) {
            std::string v = Trim(Text(At(cur, map.Field(t, k))));
            if (!v.empty() && v.find_first_not_of('~') == std::string::npos)
                Reconcile(rcInvalid, "key field " + k + " holds a placeholder, not a key", ctx);
        }
    }

    // Head and body rows are added and changed by the same checks; head and body are the row's path.
    void InsertRow(const TTableDef& t, const TFieldMap& map, const TDeltaRow& row, const std::string& ctx, int head,
                   int body) const {
        // The order matters: all checks come before the hook, so the hook never sees a row that
        // they refuse, and the hook comes before the write.
        CheckNoPlaceholderKeys(t, map, row.current, ctx);
        CheckInsertAudit(t, map, row.current, ctx);
        CheckSizes(t, map, row.current, nullptr, ctx);
        Hook(t, row.kind, head, body);
        Insert(t, map, row.current, ctx);
    }

    void ModifyRow(const TTableDef& t, const TFieldMap& map, const TDeltaRow& row, const std::vector<bool>& changed,
                   const THeadRecord& stored, const std::vector<OleVariant>& keys, const std::string& ctx, int head,
                   int body) const {
        // The flag alone is enough for a refusal, even if the value is the same. The UPDATE finds
        // its row by the original key, and body rows are paired to the head by it, so a new key
        // takes a delete and an insert.
        for (size_t f = 0; f < map.column.size(); ++f)
            if (changed[f] && map.column[f] >= 0 && t.IsKey(t.columns[map.column[f]].name))
                Reconcile(rcInvalid, "key fields of a stored record cannot change", ctx);
        CheckModifyAudit(t, map, row, changed, stored, ctx);
        CheckSizes(t, map, row.current, &changed, ctx);
        Hook(t, row.kind, head, body);
        Update(t, map, row, changed, keys, ctx);
    }

    // Checks and writes one head with its body, in the order foreign keys need: a new or changed
    // head goes before its body rows, a deleted one after them. A throw from here undoes the whole
    // unit through Run's savepoint.
    void ApplyHead(const TDeltaRow& row, int index, TUpdateError& err) {
        const TTableDef& t = *def_.head;
        err.rowId = row.rowId;
        err.path = {index};
        err.kind = row.kind;
        // A new row has its key in the current values; a change or delete is identified by the
        // original ones.
        const auto& values = row.kind == TUpdateKind::ukInsert ? row.current : row.original;
        std::string ctx = Context(t, headMap_, values);
        std::vector<OleVariant> keys = KeyValues(t, headMap_, values, ctx);
        if (row.kind == TUpdateKind::ukInsert) {
            if (!rights_.add) Reconcile(rcNoRight, "no right to add records", ctx);
            InsertRow(t, headMap_, row, ctx, index, -1);
            ApplyBody(row, index, keys, TUpdateKind::ukInsert, err);
            return;
        }
        THeadRecord stored = Stored(t, keys);
        // A missing row gets the same code as an outdated FLAG: either way the client's copy no
        // longer matches the database.
        if (!stored.found) Reconcile(rcChanged, "record changed or deleted by another user", ctx);
        if (row.kind == TUpdateKind::ukDelete) {
            if (stored.company != who_.company) Reconcile(rcAudit, "the record belongs to another company", ctx);
            if (!rights_.CanDelete(stored.creator, stored.group, who_.user))
                Reconcile(rcNoRight, "no right to delete this record", ctx);
            // Body rows go first, or the head's DELETE would be refused for the rows that still
            // refer to it.
            ApplyBody(row, index, keys, TUpdateKind::ukDelete, err);
            err.rowId = row.rowId;   // a failure from here on is the head's, not its last body row's
            err.path = {index};
            err.kind = row.kind;
            Hook(t, row.kind, index, -1);
            Remove(t, headMap_, row, keys, ctx);
            return;
        }
        if (stored.company != who_.company) Reconcile(rcAudit, "the record belongs to another company", ctx);
        // This right also covers the body: rows added, changed or deleted under a stored head are
        // not tested for a modify or delete right of their own.
        if (!rights_.CanModify(stored.creator, stored.group, who_.user))
            Reconcile(rcNoRight, "no right to modify this record", ctx);
        std::vector<bool> changed = Changed(row, headMap_.column.size());
        // Overrides the flags of a row that came along just to carry its body. ModifyRow still
        // runs, so the company and the head's FLAG are checked before any body row is written.
        if (row.headUnchanged) changed.assign(changed.size(), false);
        ModifyRow(t, headMap_, row, changed, stored, keys, ctx, index, -1);
        ApplyBody(row, index, keys, TUpdateKind::ukModify, err);
    }

    // Body rows of one head: deletes first, then changes, then inserts, so a key may be reused.
    void ApplyBody(const TDeltaRow& head, int index, const std::vector<OleVariant>& headKeys, TUpdateKind headKind,
                   TUpdateError& err) {
        if (headMap_.nestedField < 0) return;
        int slot = 0;   // nested fields of the head in field order; the providers have one
        if (head.nested.size() <= static_cast<size_t>(slot)) return;
        const auto& rows = head.nested[slot].rows;
        if (rows.empty()) return;
        // All rows are looked at before the first one is deleted. A new or changed row would
        // otherwise be written under a head that is about to go.
        if (headKind == TUpdateKind::ukDelete) {
            for (auto& r : rows)
                if (r.kind != TUpdateKind::ukDelete)
                    Reconcile(rcInvalid, "a deleted record cannot carry new or changed body rows",
                              Context(*def_.head, headMap_, head.original));
        }
        for (TUpdateKind pass : {TUpdateKind::ukDelete, TUpdateKind::ukModify, TUpdateKind::ukInsert}) {
            for (size_t j = 0; j < rows.size(); ++j) {
                if (rows[j].kind != pass) continue;
                err.rowId = rows[j].rowId;
                // The path leads from the head's row index through the nested field's position in
                // the delta to the body row's index; j is its place in the delta, not in the order
                // of applying.
                err.path = {index, headMap_.nestedField, static_cast<int>(j)};
                err.kind = rows[j].kind;
                ApplyBodyRow(rows[j], index, static_cast<int>(j), headKeys, headKind);
            }
        }
    }

    void ApplyBodyRow(const TDeltaRow& row, int headIndex, int bodyIndex, const std::vector<OleVariant>& headKeys,
                      TUpdateKind headKind) {
        const TTableDef& t = *def_.body;
        const auto& values = row.kind == TUpdateKind::ukInsert ? row.current : row.original;
        std::string ctx = Context(t, bodyMap_, values);
        std::vector<OleVariant> keys = KeyValues(t, bodyMap_, values, ctx);
        // The body belongs to its head: the paired key fields must hold the head's keys.
        for (auto& [hc, bc] : def_.keyPairs) {
            int bf = bodyMap_.Field(t, t.columns[bc].name);
            int hk = -1;
            for (size_t k = 0; k < def_.head->key.size(); ++k)
                if (SameText(def_.head->key[k], def_.head->columns[hc].name)) hk = static_cast<int>(k);
            if (bf < 0 || hk < 0 || Text(At(values, bf)) != Text(headKeys[hk]))
                Reconcile(rcInvalid, "body row does not belong to its head", ctx);
        }
        if (row.kind == TUpdateKind::ukInsert) {
            // The add right counts for lines of a new head. Adding a line to a stored head is a
            // change of that record, and ApplyHead has tested the right to modify it.
            if (headKind == TUpdateKind::ukInsert ? !rights_.add : false)
                Reconcile(rcNoRight, "no right to add records", ctx);
            InsertRow(t, bodyMap_, row, ctx, headIndex, bodyIndex);
            return;
        }
        THeadRecord stored = Stored(t, keys);
        if (!stored.found) Reconcile(rcChanged, "record changed or deleted by another user", ctx);
        // Body rows carry their own COMPANY, so the head's company does not vouch for them.
        if (stored.company != who_.company) Reconcile(rcAudit, "the record belongs to another company", ctx);
        if (row.kind == TUpdateKind::ukDelete) {
            Hook(t, row.kind, headIndex, bodyIndex);
            Remove(t, bodyMap_, row, keys, ctx);
            return;
        }
        std::vector<bool> changed = Changed(row, bodyMap_.column.size());
        ModifyRow(t, bodyMap_, row, changed, stored, keys, ctx, headIndex, bodyIndex);
    }

    TSqlDatabase& db_;
    const TSessionIdentity& who_;
    const TProviderDef& def_;
    const TApplyHook& hook_;
    TFieldMap headMap_, bodyMap_;
    TUserRights rights_;
    // Mutable because the const methods fill these texts on first use; an empty text means not
    // built yet.
    mutable TTableSql headSql_, bodySql_;
};

}  // namespace

// The nested field comes last, after all head columns. Both fetch sinks write rows in that layout,
// and Apply checks deltas against the same list.
std::shared_ptr<TPacketMeta> TProviderEngine::Meta(const TProviderDef& def) const {
    auto m = TableMeta(*def.head);
    if (def.body) {
        TPacketField nf;
        nf.name = def.nestedField;
        nf.type = TFieldType::ftDataSet;
        nf.nested = TableMeta(*def.body);
        m->fields.push_back(nf);
    }
    return m;
}

// Reads just the keys of the matching records; the rows themselves are read packet by packet in
// Fetch. The set and its order are thus fixed at opening, while each packet shows the data as it
// is when fetched.
TProviderCursor TProviderEngine::OpenKeySet(const TProviderDef& def, const std::string& condition,
                                           const std::string& orderBy, int topRows, const TCompiledSql& extraWhere) const {
    TQueryScope scope{def.head, def.body, who_.database};
    TCompiledSql where = CompileCondition(condition, scope);
    TCompiledSql order = CompileOrderBy(orderBy, scope);
    const TTableDef& t = *def.head;
    std::string sql = "SELECT " + KeyOrder(t) + " FROM " + QuoteIdent(t.name) + " AS " + QuoteIdent(t.name);
    std::vector<OleVariant> params;
    if (!where.sql.empty() || !extraWhere.sql.empty()) {
        sql += " WHERE ";
        // The parentheses keep an OR in the client's condition from getting round extraWhere: A OR
        // B AND C would let every A through, (A OR B) AND (C) does not.
        if (!where.sql.empty()) sql += "(" + where.sql + ")";
        if (!where.sql.empty() && !extraWhere.sql.empty()) sql += " AND ";
        if (!extraWhere.sql.empty()) sql += "(" + extraWhere.sql + ")";
        params = where.params;
        params.insert(params.end(), extraWhere.params.begin(), extraWhere.params.end());
    }
    // The key ends the ordering even after the client's own, so records that tie there still come
    // in a definite order.
    sql += " ORDER BY " + (order.sql.empty() ? "" : order.sql + ", ") + KeyOrder(t);
    // Parameters are appended as their "?" appear in the text: condition, extra condition,
    // ordering. LIMIT needs none, as topRows is an integer written into the text; zero or less
    // sets no limit.
    params.insert(params.end(), order.params.begin(), order.params.end());
    if (topRows > 0) sql += " LIMIT " + IntToStr(topRows);
    TProviderCursor cursor;
    // The condition is the client's: its statement runs under the bounds of a client statement.
    TStatementBudget budget(db_);
    TSqlStatement st(db_, sql);
    st.BindAll(params);
    while (st.Step()) {
        // Tested before the key is stored, so exactly kMaxKeySetRows keys are accepted and one
        // more raises. Cutting the list silently would look like a complete result.
        if (cursor.keys.size() >= kMaxKeySetRows)
            throw EAppServerError("the query selects more than " + IntToStr(static_cast<int>(kMaxKeySetRows)) + " records");
        std::vector<OleVariant> key;
        for (int c = 0; c < st.ColumnCount(); ++c) key.push_back(st.Column(c));
        cursor.keys.push_back(std::move(key));
    }
    return cursor;
}

namespace {

// Reads the next rows of a key set into a sink: a packet of variants for the in-process caller, or
// bytes for the socket, written as the statements step. Returns whether the key set is done.
template <class Sink>
bool FetchInto(TSqlDatabase& db, const TProviderDef& def, TProviderCursor& cursor, int packetRecords, Sink& sink) {
    TStatementBudget budget(db);
    // One snapshot and one hold of SQLite's read locks for the whole packet, not one per row.
    TSqlReadTransaction read(db);
    const TTableDef& t = *def.head;
    // Prepared once per database and kept: every packet of every open runs the same two statements.
    TSqlPrepared headStatement(db, "SELECT " + ColumnList(t) + " FROM " + QuoteIdent(t.name) + " WHERE " + KeyMatch(t));
    TSqlStatement& head = *headStatement;
    std::optional<TSqlPrepared> bodyStatement;
    TSqlStatement* body = nullptr;
    if (def.body) {
        std::string match;
        for (size_t i = 0; i < def.keyPairs.size(); ++i)
            match += (i ? " AND " : "") + QuoteIdent(def.body->columns[def.keyPairs[i].second].name) + " = ?";
        std::string order;
        for (size_t i = 0; i < def.body->key.size(); ++i) order += (i ? ", " : "") + QuoteIdent(def.body->key[i]);
        bodyStatement.emplace(db, "SELECT " + ColumnList(*def.body) + " FROM " + QuoteIdent(def.body->name) + " WHERE " +
                                      match + " ORDER BY " + order);
        body = &**bodyStatement;
    }
    // A negative packetRecords asks for everything that is left; 0 reads no rows and just reports
    // whether the key set is done.
    size_t limit = packetRecords < 0 ? cursor.keys.size() : static_cast<size_t>(packetRecords);
    size_t taken = 0;
    while (cursor.next < cursor.keys.size() && taken < limit) {
        // The cursor moves on even if the row is gone, and a skipped key does not count towards
        // the limit. With keys A, B, C, a limit of 2 and A deleted, the packet holds B and C.
        const auto& key = cursor.keys[cursor.next++];
        head.Reset();
        head.BindAll(key);
        if (!head.Step()) continue;   // deleted since the open
        sink.HeadRow(head, body != nullptr);
        if (body) {
            body->Reset();
            // keyPairs.first is an index into the head table's columns and works as a result
            // column because ColumnList selects them in that order. The head statement must stay
            // on its row until the body is bound.
            for (size_t i = 0; i < def.keyPairs.size(); ++i) body->Bind(static_cast<int>(i + 1), head.Column(def.keyPairs[i].first));
            sink.BeginBody();
            while (body->Step()) sink.BodyRow(*body);
            sink.EndBody();
        }
        ++taken;
    }
    // Tells whether keys are left, not whether rows are. With keys A, B, C, a limit of 2 and C
    // deleted, the first packet reports false, and the next is empty and reports true.
    return cursor.next >= cursor.keys.size();
}

// Values built in place in the rows: no temporary variant or text per column.
class TPacketSink {
public:
    explicit TPacketSink(TDataPacket& packet) : packet_(packet) {}
    void HeadRow(const TSqlStatement& st, bool hasBody) {
        TPacketRow& row = packet_.rows.emplace_back();
        row.values.reserve(packet_.meta->fields.size());
        st.AppendColumns(row.values);
        if (hasBody) row.values.emplace_back();   // the nested field itself holds no value
    }
    void BeginBody() {
        // Points into the last row of the packet and is valid until the next HeadRow, which may
        // move the rows. FetchInto ends each body before it starts another head, and EndBody
        // clears the pointer.
        body_ = &packet_.rows.back().nested.emplace_back();
        body_->rows.reserve(lastBodyRows_);   // heads mostly carry as many rows as the one before
    }
    void BodyRow(const TSqlStatement& st) {
        TPacketRow& b = body_->rows.emplace_back();
        b.values.reserve(static_cast<size_t>(st.ColumnCount()));
        st.AppendColumns(b.values);
    }
    void EndBody() {
        lastBodyRows_ = body_->rows.size();
        body_ = nullptr;
    }

private:
    TDataPacket& packet_;
    TPacketRows* body_ = nullptr;
    size_t lastBodyRows_ = 0;
};

// Values as Column gives them (NULL, integer, real, wide text), without a variant between.
class TEncodeSink {
public:
    explicit TEncodeSink(TPacketEncoder& e) : e_(e) {}
    void HeadRow(const TSqlStatement& st, bool hasBody) {
        e_.BeginRow();
        Columns(st);
        // Writes a value for the nested field as well, so a head row has as many values as the
        // metadata has fields; the body follows separately.
        if (hasBody) e_.Empty();
    }
    void BeginBody() { e_.BeginBody(); }
    void BodyRow(const TSqlStatement& st) {
        e_.BeginRow();
        Columns(st);
    }
    void EndBody() { e_.EndBody(); }

private:
    void Columns(const TSqlStatement& st) {
        for (int c = 0, n = st.ColumnCount(); c < n; ++c) {
            switch (st.ColumnType(c)) {
            case TSqlStatement::TColumnType::Null: e_.Null(); break;
            case TSqlStatement::TColumnType::Integer: e_.Integer(st.ColumnInt64(c)); break;
            case TSqlStatement::TColumnType::Float: e_.Double(st.ColumnDouble(c)); break;
            case TSqlStatement::TColumnType::Text: e_.WideText(st.ColumnTextView(c)); break;
            }
        }
    }
    TPacketEncoder& e_;
};

}  // namespace

TDataPacket TProviderEngine::Fetch(const TProviderDef& def, TProviderCursor& cursor, int packetRecords) const {
    TDataPacket packet;
    packet.meta = Meta(def);
    // The inner minimum keeps the unsigned subtraction from wrapping round should next lie past
    // the end.
    size_t left = cursor.keys.size() - std::min(cursor.next, cursor.keys.size());
    packet.rows.reserve(packetRecords < 0 ? left : std::min(left, static_cast<size_t>(packetRecords)));
    TPacketSink sink(packet);
    packet.eof = FetchInto(db_, def, cursor, packetRecords, sink);
    return packet;
}

// Gives the same rows as Fetch, but encodes them straight from the statement. withMeta is handed
// to the encoder, and the end-of-data mark goes in last, as it is known once the rows are read.
std::string TProviderEngine::FetchEncoded(const TProviderDef& def, TProviderCursor& cursor, int packetRecords,
                                          bool withMeta) const {
    // The encoder reads the field list while it writes: the metadata must outlive it.
    const auto meta = Meta(def);
    TPacketEncoder e(*meta, withMeta);
    TEncodeSink sink(e);
    bool eof = FetchInto(db_, def, cursor, packetRecords, sink);
    return e.Finish(eof);
}

// Checks the shape and value types of the entire delta before a transaction is opened, so a
// malformed one costs no writes. Rights, audit fields and keys follow row by row in TApplier::Run.
TApplyResult TProviderEngine::Apply(const TProviderDef& def, const TDelta& delta, int maxErrors, const TApplyHook& hook) const {
    if (def.readOnly) throw EAppServerError("provider " + def.name + " is read-only");
    if (!delta.meta) throw EAppServerError("delta without field list");
    // Kept in a variable because the TDeltaCheck made below points into it.
    auto own = Meta(def);
    CheckDeltaRows(CheckDeltaFields(*delta.meta, *own), delta.rows);
    TApplier applier(db_, who_, def, hook);
    return applier.Run(delta, maxErrors);
}
