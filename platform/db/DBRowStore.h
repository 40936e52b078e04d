// The row store under every cursor: tables of rows in arrival order with their nested body tables and
// change state, and the slot a cursor walks. Values are variants; the metadata comes from the packet.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "platform/db/DBCommon.h"
#include "platform/db/DataPacket.h"
#include "platform/variant/OleVariant.h"

// The row store. A table holds rows in arrival order; rows deleted since they were fetched stay in it,
// marked, so that the delta can carry them and CancelUpdates can bring them back in place.

struct TDbTable;

struct TDbRow {
    std::vector<OleVariant> values;                 // one per packet field; data-set fields hold Unassigned
    std::vector<std::shared_ptr<TDbTable>> nested;  // one per data-set field, in field order
    std::vector<OleVariant> extra;                  // internal-calculated values, by field slot
    std::vector<OleVariant> original;               // as fetched, while modified or deleted
    TUpdateStatus status = usUnmodified;
    bool nestedChanged = false;                     // a row below it carries a change
    int64_t id = 0;                                 // identity for bookmarks and reconcile errors
    TDbTable* table = nullptr;                      // the table holding it (not owned)

    TDbRow() = default;
    TDbRow(const TDbRow&) = default;
    TDbRow(TDbRow&&) = default;
    TDbRow& operator=(const TDbRow&) = default;
    TDbRow& operator=(TDbRow&&) = default;
    ~TDbRow();   // bodies that outlive their head stop pointing at it
};

struct TDbTable {
    std::shared_ptr<TPacketMeta> meta;
    std::vector<std::shared_ptr<TDbRow>> rows;
    TDbRow* ownerRow = nullptr;       // the head row this body belongs to (not owned); none at the top
    uint64_t structureVersion = 0;    // rows added, removed or restored
    uint64_t valueVersion = 0;        // values changed
    int liveCount = 0;                // rows not deleted

    static std::shared_ptr<TDbTable> Create(std::shared_ptr<TPacketMeta> meta);
    std::shared_ptr<TDbRow> NewRow() const;     // empty values, empty nested tables, fresh id
    // A row taking over fetched values (fresh id, no nested tables yet: the caller adds one per data-set field).
    std::shared_ptr<TDbRow> AdoptRow(std::vector<OleVariant>&& values);
    void Touch(bool structure);
    // Marks every head above as carrying a change below it.
    void MarkOwnersChanged();
    bool HasChanges() const;
    int ChangeCount() const;
    // Accepts every change except those of the rows named in keep (and of deleted heads above them).
    void Merge(const std::set<int64_t>& keep);
};

// A shared slot naming the table a cursor walks: a nested body's slot is switched when its head
// moves, and clones of that body share the slot, so they follow too.
struct TTableHolder {
    std::shared_ptr<TDbTable> table;
};

// Stored values compared as the change log compares them: Null and Unassigned alike, numbers by value.
bool SameRowValue(const OleVariant& a, const OleVariant& b);
bool SameRowValues(const std::vector<OleVariant>& a, const std::vector<OleVariant>& b);
