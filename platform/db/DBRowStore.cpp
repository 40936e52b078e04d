// The row store: rows and tables, their change counts, the deep copy behind a head's edit snapshot,
// merging the change log, and the change log's comparison of stored values.
#include "platform/db/DBRowStore.h"

#include <atomic>

#include "platform/db/DBDetail.h"

using namespace db_detail;

namespace {

// Row identities only need to be unique within the process: bookmarks and reconcile errors use them.
std::atomic<int64_t> gNextRowId{1};

}  // namespace

// Bodies are held by shared pointer and may outlive the row, so their back pointer is cleared
// here. The ownerRow test matters because a plain copy of a row shares the nested pointers while
// those bodies still name the source row; destroying such a copy must not detach them.
TDbRow::~TDbRow() {
    for (auto& n : nested)
        if (n && n->ownerRow == this) n->ownerRow = nullptr;
}

std::shared_ptr<TDbTable> TDbTable::Create(std::shared_ptr<TPacketMeta> meta) {
    auto t = std::make_shared<TDbTable>();
    t->meta = std::move(meta);
    return t;
}

// The new row is not linked in: table stays null, and neither rows nor liveCount changes.
std::shared_ptr<TDbRow> TDbTable::NewRow() const {
    auto row = std::make_shared<TDbRow>();
    row->id = gNextRowId++;
    row->values.assign(meta->fields.size(), OleVariant::Null());
    for (size_t i = 0; i < meta->fields.size(); ++i) {
        const TPacketField& f = meta->fields[i];
        if (f.type != TFieldType::ftDataSet) continue;
        row->values[i] = OleVariant();
        // A data-set field without metadata gets an empty one, because NewRow on the nested table
        // dereferences meta.
        auto nested = Create(f.nested ? f.nested : std::make_shared<TPacketMeta>());
        nested->ownerRow = row.get();
        row->nested.push_back(std::move(nested));
    }
    return row;
}

// Sets the back pointer but does not append the row to rows.
std::shared_ptr<TDbRow> TDbTable::AdoptRow(std::vector<OleVariant>&& values) {
    auto row = std::make_shared<TDbRow>();
    row->id = gNextRowId++;
    row->values = std::move(values);
    row->table = this;
    return row;
}

// A structural change also bumps valueVersion, so watching that counter alone notices both kinds
// of change.
void TDbTable::Touch(bool structure) {
    if (structure) ++structureVersion;
    ++valueVersion;
}

void TDbTable::MarkOwnersChanged() {
    for (TDbTable* t = this; t && t->ownerRow; t = t->ownerRow->table) t->ownerRow->nestedChanged = true;
}

// Walks the real row states instead of trusting nestedChanged, which lets MergeRows recompute that
// flag from the result.
bool TDbTable::HasChanges() const {
    for (const auto& r : rows) {
        if (r->status != usUnmodified) return true;
        for (const auto& n : r->nested)
            if (n->HasChanges()) return true;
    }
    return false;
}

// A modified head with two inserted body rows counts as 3.
int TDbTable::ChangeCount() const {
    int n = 0;
    for (const auto& r : rows) {
        if (r->status != usUnmodified) ++n;
        for (const auto& t : r->nested) n += t->ChangeCount();
    }
    return n;
}

namespace db_detail {

std::shared_ptr<TDbTable> CopyTable(const TDbTable& src) {
    auto t = std::make_shared<TDbTable>();
    t->meta = src.meta;
    t->liveCount = src.liveCount;
    t->rows.reserve(src.rows.size());
    for (const auto& r : src.rows) {
        // The member-wise copy keeps id, status and original values, so a copied row answers to
        // the same identity as its source.
        auto copy = std::make_shared<TDbRow>(*r);
        copy->table = t.get();
        for (auto& n : copy->nested) {
            // Until this line the copied row still shares the source's body table; replacing it
            // first keeps the source's ownerRow untouched.
            n = CopyTable(*n);
            n->ownerRow = copy.get();
        }
        t->rows.push_back(std::move(copy));
    }
    return t;
}

}  // namespace db_detail

namespace {
bool SubtreeHasIds(const TDbTable& t, const std::set<int64_t>& ids) {
    for (const auto& r : t.rows) {
        if (ids.count(r->id)) return true;
        for (const auto& n : r->nested)
            if (SubtreeHasIds(*n, ids)) return true;
    }
    return false;
}

}  // namespace

namespace {
// Rows below a refused row were not stored either (the server applies a body with its head).
void MergeRows(TDbTable& t, const std::set<int64_t>& keep, bool underRefused) {
    for (size_t i = 0; i < t.rows.size();) {
        TDbRow& r = *t.rows[i];
        bool refused = underRefused || keep.count(r.id) > 0;
        // Bodies are merged before their head, so the checks below see what is left in them.
        for (auto& n : r.nested) MergeRows(*n, keep, refused);
        if (!refused) {
            if (r.status == usDeleted) {
                bool pinned = false;
                // With head 7 deleted and body row 9 in keep, head 7 stays marked deleted so that
                // row 9 still has a place.
                for (auto& n : r.nested) pinned = pinned || SubtreeHasIds(*n, keep);
                if (!pinned) {
                    t.rows.erase(t.rows.begin() + i);
                    // The erase moved the next row into position i, so the index must not advance.
                    continue;
                }
            } else if (r.status != usUnmodified) {
                r.status = usUnmodified;
                // The current values become the new baseline.
                r.original.clear();
            }
        }
        r.nestedChanged = false;
        for (auto& n : r.nested) r.nestedChanged = r.nestedChanged || n->HasChanges();
        ++i;
    }
    t.Touch(true);
}
}  // namespace

void TDbTable::Merge(const std::set<int64_t>& keep) { MergeRows(*this, keep, false); }

namespace {
bool SameStored(const OleVariant& a, const OleVariant& b) {
    bool an = IsNullish(a), bn = IsNullish(b);
    if (an || bn) return an == bn;
    // When just one side is text, both are compared as text, so the number 5 equals "5".
    if (a.IsText() != b.IsText()) return a.AsString() == b.AsString();
    return a == b;
}
}  // namespace

bool SameRowValues(const std::vector<OleVariant>& a, const std::vector<OleVariant>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameStored(a[i], b[i])) return false;
    return true;
}

bool SameRowValue(const OleVariant& a, const OleVariant& b) { return SameStored(a, b); }
