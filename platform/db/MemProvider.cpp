// The in-memory provider server: packets from key sets, and an all-or-nothing apply on a copy.
#include "platform/db/MemProvider.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Serves rows of named in-memory tables in packets and applies deltas to them. OpenProvider copies
// the rows that pass the filter into a cursor, Take cuts packets off it, and NextPacket goes on
// until the end is reached and the cursor is dropped. ApplyUpdates hands a copy of the rows to
// TApplier, where Apply walks one list of delta rows, ApplyOne carries out a single row and calls
// Apply again for its bodies; the copy replaces the stored rows if the errors stay within the
// maximum.
void CheckRows(const TPacketMeta& meta, const std::vector<TPacketRow>& rows) {
    std::vector<const TPacketMeta*> nested;
    for (const TPacketField& f : meta.fields)
        if (f.type == TFieldType::ftDataSet) nested.push_back(f.nested.get());
    for (const TPacketRow& r : rows) {
        if (r.values.size() != meta.fields.size()) throw EDatabaseError("Row does not match the fields of " + meta.tableName);
        if (r.nested.size() > nested.size()) throw EDatabaseError("Row has more bodies than " + meta.tableName + " has data-set fields");
        for (size_t k = 0; k < r.nested.size(); ++k) {
            if (!nested[k]) throw EDatabaseError("Data-set field without metadata in " + meta.tableName);
            CheckRows(*nested[k], r.nested[k].rows);
        }
    }
}

bool IsMissing(const OleVariant& v) { return v.IsNull() || v.IsEmpty(); }

// Null and Empty count as equal to each other but not to a value. If either side is text, the text
// forms are compared, so a number can match its written form.
bool SameValue(const OleVariant& a, const OleVariant& b) {
    if (IsMissing(a) || IsMissing(b)) return IsMissing(a) && IsMissing(b);
    if (a.IsText() || b.IsText()) return a.AsString() == b.AsString();
    return a == b;
}

// The fields that find a row again: the key fields and FLAG, else every plain field.
std::vector<int> MatchFields(const TPacketMeta& meta) {
    std::vector<int> out;
    for (size_t i = 0; i < meta.fields.size(); ++i)
        if (meta.fields[i].inKey || SameText(meta.fields[i].name, "FLAG")) out.push_back(static_cast<int>(i));
    bool anyKey = false;
    for (const TPacketField& f : meta.fields) anyKey = anyKey || f.inKey;
    if (!anyKey) {
        // FLAG alone does not identify a row, so without a key field the list is rebuilt from the
        // plain fields.
        out.clear();
        for (size_t i = 0; i < meta.fields.size(); ++i)
            if (meta.fields[i].type != TFieldType::ftDataSet) out.push_back(static_cast<int>(i));
    }
    return out;
}

std::string KeyText(const TPacketMeta& meta, const std::vector<OleVariant>& values) {
    std::string s = meta.tableName;
    // Both sizes bound the loop, so a row with too few values still yields a text for the error,
    // such as "ORDERS ID=7".
    for (size_t i = 0; i < meta.fields.size() && i < values.size(); ++i)
        if (meta.fields[i].inKey) s += " " + meta.fields[i].name + "=" + values[i].AsString();
    return s;
}

struct TApplier {
    const std::function<std::optional<TUpdateError>(const TDeltaRow&, int)>& hook;
    // Negative means no limit; with 0 the first error stops the run, with 2 the third.
    int maxErrors;
    std::vector<TUpdateError> errors;
    bool stopped = false;

    bool Fail(const TDeltaRow& d, const std::vector<int>& path, const TPacketMeta& meta, std::string message, int code) {
        TUpdateError e;
        e.rowId = d.rowId;
        e.path = path;
        e.kind = d.kind;
        e.message = std::move(message);
        // An insert is described by its current values, a change or delete by the original ones
        // that were used to look for the row.
        e.context = KeyText(meta, d.kind == TUpdateKind::ukInsert ? d.current : d.original);
        e.errorCode = code;
        errors.push_back(std::move(e));
        if (maxErrors >= 0 && static_cast<int>(errors.size()) > maxErrors) stopped = true;
        return false;
    }

    void Apply(const TPacketMeta& meta, std::vector<TPacketRow>& rows, const std::vector<TDeltaRow>& delta,
               std::vector<int> path, int depth) {
        auto match = MatchFields(meta);
        std::vector<int> keys;
        for (size_t i = 0; i < meta.fields.size(); ++i)
            if (meta.fields[i].inKey) keys.push_back(static_cast<int>(i));
        // Linear search that returns the first match. An empty field list would match the first
        // row, which is why the insert checks that there are keys before calling it.
        auto find = [&](const std::vector<OleVariant>& values, const std::vector<int>& fields) -> int {
            for (size_t r = 0; r < rows.size(); ++r) {
                bool ok = true;
                for (int f : fields) ok = ok && SameValue(rows[r].values[f], values[f]);
                if (ok) return static_cast<int>(r);
            }
            return -1;
        };
        for (size_t i = 0; i < delta.size() && !stopped; ++i) {
            const TDeltaRow& d = delta[i];
            // A head and its bodies are one unit: a refusal inside it undoes the whole unit.
            std::vector<TPacketRow> unitBefore;
            size_t errorsBefore = errors.size();
            if (depth == 0) unitBefore = rows;
            ApplyOne(meta, rows, d, path, depth, static_cast<int>(i), find, match, keys);
            // An error from the hook, the head or a body at any depth shows as a longer list. The
            // rows go back to the state before this head, while the errors stay recorded.
            if (depth == 0 && errors.size() != errorsBefore) rows = std::move(unitBefore);
        }
    }

    template <class Find>
    void ApplyOne(const TPacketMeta& meta, std::vector<TPacketRow>& rows, const TDeltaRow& d, const std::vector<int>& path,
                  int depth, int i, Find& find, const std::vector<int>& match, const std::vector<int>& keys) {
        {
            // Paths alternate row index and body index: {2, 0, 1} is the second row in the first
            // body of the third head.
            std::vector<int> here = path;
            here.push_back(i);
            if (hook) {
                // Asked before anything is changed. The answer keeps its own message and code, but
                // row id, path and kind are taken from the delta row.
                if (auto e = hook(d, depth)) {
                    TUpdateError err = *e;
                    err.rowId = d.rowId;
                    err.path = here;
                    err.kind = d.kind;
                    errors.push_back(err);
                    if (maxErrors >= 0 && static_cast<int>(errors.size()) > maxErrors) stopped = true;
                    return;
                }
            }
            int at = -1;
            switch (d.kind) {
                case TUpdateKind::ukInsert: {
                    // The search runs over the working rows, so a key inserted earlier in the same
                    // delta also counts as a duplicate.
                    if (!keys.empty() && find(d.current, keys) >= 0) {
                        Fail(d, here, meta, "Duplicate key in " + meta.tableName, 2);
                        return;
                    }
                    TPacketRow row;
                    row.values = d.current;
                    for (auto& v : row.values)
                        if (v.IsEmpty()) v = OleVariant::Null();
                    size_t nested = 0;
                    for (const TPacketField& f : meta.fields) nested += f.type == TFieldType::ftDataSet;
                    row.nested.resize(nested);
                    // Must follow the loop above, which would turn these Empty placeholders into
                    // Null.
                    for (size_t k = 0; k < meta.fields.size(); ++k)
                        if (meta.fields[k].type == TFieldType::ftDataSet) row.values[k] = OleVariant();
                    rows.push_back(std::move(row));
                    at = static_cast<int>(rows.size()) - 1;
                    break;
                }
                case TUpdateKind::ukModify:
                case TUpdateKind::ukDelete:
                    // The original values are compared, so a row whose FLAG has changed since the
                    // client read it is not found even though its key still matches.
                    at = find(d.original, match);
                    if (at < 0) {
                        Fail(d, here, meta, "Record not found or changed by another user", 1);
                        return;
                    }
                    if (d.kind == TUpdateKind::ukModify && !d.headUnchanged) {
                        // Without changed flags every plain field is written; with them, just the
                        // flagged ones.
                        for (size_t f = 0; f < meta.fields.size(); ++f)
                            if (meta.fields[f].type != TFieldType::ftDataSet && (d.changed.empty() || d.changed[f]))
                                rows[at].values[f] = d.current[f];
                    }
                    break;
            }
            // Bodies: deletes and changes before the head goes, inserts after the head exists.
            size_t k = 0;
            // f runs over the fields and k over the data-set fields among them, so k also advances
            // past a body that has no changes.
            for (size_t f = 0; f < meta.fields.size() && !stopped; ++f) {
                if (meta.fields[f].type != TFieldType::ftDataSet) continue;
                if (k < d.nested.size() && !d.nested[k].rows.empty()) {
                    if (rows[at].nested.size() <= k) rows[at].nested.resize(k + 1);
                    std::vector<int> sub = here;
                    sub.push_back(static_cast<int>(k));
                    // The recursion changes lists inside this row and not rows itself, so the
                    // index at still holds afterwards.
                    Apply(*meta.fields[f].nested, rows[at].nested[k].rows, d.nested[k].rows, sub, depth + 1);
                }
                ++k;
            }
            // The head is erased last because the bodies are reached through rows[at]. A stopped
            // run may skip it, since its copy is not committed.
            if (d.kind == TUpdateKind::ukDelete && !stopped) rows.erase(rows.begin() + at);
        }
    }
};

}  // namespace

void TMemoryProviderServer::AddProvider(const std::string& name, std::shared_ptr<TPacketMeta> meta, std::vector<TPacketRow> rows) {
    if (!meta) throw EDatabaseError("Provider " + name + " has no metadata");
    // Checked before anything is stored, so a refused call leaves a provider already registered
    // under the name as it was.
    CheckRows(*meta, rows);
    for (auto& r : rows) {
        size_t nested = 0;
        for (const TPacketField& f : meta->fields) nested += f.type == TFieldType::ftDataSet;
        r.nested.resize(nested);
    }
    // Starts from a fresh entry, so replacing a provider also drops its filter.
    TProvider p;
    p.meta = std::move(meta);
    p.rows = std::move(rows);
    providers_[UpperCase(name)] = std::move(p);
}

TMemoryProviderServer::TProvider& TMemoryProviderServer::Provider(const std::string& name) {
    auto it = providers_.find(UpperCase(name));
    if (it == providers_.end()) throw EDatabaseError("Provider not found: " + name);
    return it->second;
}

TDataPacket TMemoryProviderServer::Take(TCursor& cursor, const std::shared_ptr<TPacketMeta>& meta, int packetRecords) {
    TDataPacket p;
    p.meta = meta;
    size_t left = cursor.rows.size() - cursor.next;
    // Five rows in packets of 2 give 2, 2 and 1. A negative count takes what is left.
    size_t n = packetRecords < 0 ? left : std::min(left, static_cast<size_t>(packetRecords));
    p.rows.assign(cursor.rows.begin() + cursor.next, cursor.rows.begin() + cursor.next + n);
    cursor.next += n;
    // A request for 0 rows does not report the end, even on an empty key set, so OpenProvider
    // keeps a cursor for the fetch that follows.
    p.eof = cursor.next >= cursor.rows.size() && packetRecords != 0;
    return p;
}

TDataPacket TMemoryProviderServer::OpenProvider(const std::string& provider, const OleVariant& dataRequest,
                                                int packetRecords, int64_t& cursorId) {
    if (!failNextOpen_.empty()) {
        std::string m = std::move(failNextOpen_);
        // Cleared before the throw, so one open fails and the next goes through.
        failNextOpen_.clear();
        throw EDatabaseError(m);
    }
    TProvider& p = Provider(provider);
    ++openCount_;
    lastRequest_ = dataRequest;
    TCursor c;
    c.provider = provider;
    // The rows are copied, so an apply made while the cursor is open does not change what it still
    // delivers.
    for (const TPacketRow& r : p.rows)
        if (!p.filter || p.filter(r, dataRequest)) c.rows.push_back(r);
    TDataPacket packet = Take(c, p.meta, packetRecords);
    // Stays 0 when the first packet held everything; kept cursors are numbered from 1.
    cursorId = 0;
    if (!packet.eof) {
        cursorId = nextCursor_++;
        cursors_[cursorId] = std::move(c);
    }
    return packet;
}

TDataPacket TMemoryProviderServer::NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) {
    TProvider& p = Provider(provider);
    auto it = cursors_.find(cursorId);
    if (it == cursors_.end() || !SameText(it->second.provider, provider)) throw EDatabaseError("Cursor not found");
    ++nextPacketCount_;
    // Zero becomes -1, the whole rest, because Take would otherwise return empty packets that
    // never reach the end.
    TDataPacket packet = Take(it->second, p.meta, packetRecords == 0 ? -1 : packetRecords);
    if (packet.eof) cursors_.erase(it);
    return packet;
}

void TMemoryProviderServer::CloseCursor(const std::string&, int64_t cursorId) { cursors_.erase(cursorId); }

TApplyResult TMemoryProviderServer::ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) {
    // Recorded before the failure check, so an apply that is made to fail still shows up in the
    // counters.
    ++applyCount_;
    lastDelta_ = delta;
    lastMaxErrors_ = maxErrors;
    if (!failNextApply_.empty()) {
        std::string m = std::move(failNextApply_);
        failNextApply_.clear();
        throw EDatabaseError(m);
    }
    TProvider& p = Provider(provider);
    std::vector<TPacketRow> work = p.rows;   // the transaction
    TApplier a{OnApplyRow, maxErrors, {}};
    a.Apply(*p.meta, work, delta.rows, {}, 0);
    TApplyResult r;
    r.errors = std::move(a.errors);
    r.errorCount = static_cast<int>(r.errors.size());
    // With a maximum of 1, one refused head that gave a single error does not keep the other heads
    // from being stored.
    r.committed = maxErrors < 0 || r.errorCount <= maxErrors;
    if (r.committed) p.rows = std::move(work);
    return r;
}
