// Client data set: packets from the provider into the row store, the delta out of its change log,
// reconcile of the rows the server refused, and the local and cloned forms of the data.
#include "platform/db/DBClient.h"

#include <map>
#include <utility>

#include "platform/rtl/SysUtils.h"

namespace {

// Raised for a missing server or provider name, a packet without metadata and a null clone source.
const char* const SNoDataProvider = "Missing data provider or data packet";

// Takes the packet's rows over: values move into the row store instead of being copied.
std::shared_ptr<TDbTable> BuildTable(const std::shared_ptr<TPacketMeta>& meta, std::vector<TPacketRow>&& rows,
                                     const TComponent* owner) {
    auto t = TDbTable::Create(meta);
    size_t n = meta->fields.size();
    t->rows.reserve(rows.size());
    for (TPacketRow& pr : rows) {
        // The width is checked before any value is taken over, because later code indexes values
        // by field position. The table is still local here, so raising discards the rows built so
        // far.
        if (pr.values.size() != n)
            DatabaseError("Malformed data packet: a row has " + IntToStr(static_cast<int64_t>(pr.values.size())) +
                              " values for " + IntToStr(static_cast<int64_t>(n)) + " fields", owner);
        std::shared_ptr<TDbRow> row = t->AdoptRow(std::move(pr.values));
        size_t k = 0;
        // Bodies are numbered by counting the ftDataSet fields alone, not by field index. With
        // fields id, lines, name, notes, where lines and notes are data sets, nested[0] belongs to
        // field 1 and nested[1] to field 3. NestedFor looks data sets up by this same number.
        for (size_t i = 0; i < n; ++i) {
            if (meta->fields[i].type != TFieldType::ftDataSet) continue;
            // The field's own slot stays an empty variant; the body lives in row->nested.
            row->values[i] = OleVariant();
            std::vector<TPacketRow> none;
            // A packet row with fewer bodies than ftDataSet fields gets empty tables for the rest,
            // so each built row has one nested table per such field.
            auto& body = k < pr.nested.size() ? pr.nested[k].rows : none;
            auto nested = BuildTable(meta->fields[i].nested ? meta->fields[i].nested : std::make_shared<TPacketMeta>(),
                                     std::move(body), owner);
            // A raw back pointer is enough: the row is held by a shared_ptr, so its address does
            // not change when it moves into t->rows or later into another table.
            nested->ownerRow = row.get();
            row->nested.push_back(std::move(nested));
            ++k;
        }
        t->rows.push_back(std::move(row));
    }
    t->liveCount = static_cast<int>(t->rows.size());
    return t;
}

// Copies the current values and descends into the bodies. Deleted rows are left out, and pending
// inserts and edits go in as plain data, since the packet rows get no status or original values.
void PacketRows(const TDbTable& t, std::vector<TPacketRow>& out) {
    for (const auto& r : t.rows) {
        if (r->status == usDeleted) continue;
        TPacketRow pr;
        pr.values = r->values;
        pr.nested.resize(r->nested.size());
        for (size_t k = 0; k < r->nested.size(); ++k) PacketRows(*r->nested[k], pr.nested[k].rows);
        out.push_back(std::move(pr));
    }
}

// Turns the log into delta rows, depth first: the bodies are collected before the head is judged,
// because a head with no change of its own must still be sent when something below it changed.
void DeltaRows(const TDbTable& t, std::vector<TDeltaRow>& out) {
    for (const auto& r : t.rows) {
        TDeltaRow d;
        d.rowId = r->id;
        bool anyNested = false;
        d.nested.resize(r->nested.size());
        for (size_t k = 0; k < r->nested.size(); ++k) {
            DeltaRows(*r->nested[k], d.nested[k].rows);
            anyNested = anyNested || !d.nested[k].rows.empty();
        }
        switch (r->status) {
            case usInserted:
                d.kind = TUpdateKind::ukInsert;
                d.current = r->values;
                break;
            case usDeleted:
                d.kind = TUpdateKind::ukDelete;
                // A row edited before its deletion has its earlier values in original. One deleted
                // without an edit has an empty original, so its values serve to identify it.
                d.original = r->original.empty() ? r->values : r->original;
                break;
            case usModified: {
                d.kind = TUpdateKind::ukModify;
                d.original = r->original;
                d.current = r->values;
                d.changed.resize(r->values.size());
                bool any = false;
                for (size_t i = 0; i < r->values.size(); ++i) {
                    // One flag per field. An original of (7, A, 10) against values of (7, A, 12)
                    // gives false, false, true.
                    d.changed[i] = !SameRowValue(r->original[i], r->values[i]);
                    any = any || d.changed[i];
                }
                // Edited back to the fetched values: only its bodies, if any, have something to store.
                if (!any) {
                    if (!anyNested) continue;
                    d.headUnchanged = true;
                }
                break;
            }
            case usUnmodified:
                // An untouched head appears only to carry its changed bodies: it goes as a modify
                // with equal original and current values, all flags false and headUnchanged set.
                if (!anyNested) continue;
                d.kind = TUpdateKind::ukModify;
                d.original = r->values;
                d.current = r->values;
                d.changed.assign(r->values.size(), false);
                d.headUnchanged = true;
                break;
        }
        out.push_back(std::move(d));
    }
}

}  // namespace

TCustomClientDataSet::TCustomClientDataSet(TComponent* owner) : TDataSet(owner) {}

// Closing happens here because virtual calls no longer reach this class's overrides once its
// destructor has finished. Closing may call the server, and an exception must not leave a
// destructor.
TCustomClientDataSet::~TCustomClientDataSet() {
    Destroying();
    try {
        Close();
    } catch (...) {
        // The server may be gone already; the cursor dies with its session.
    }
}

// Allowed only while closed, since an open cursor belongs to the server that issued it. Setting a
// bare interface also drops the link to any connection component.
void TCustomClientDataSet::SetRemoteServer(IProviderServer* server) {
    if (server == remoteServer_) return;
    CheckInactive();
    if (remoteComponent_) remoteComponent_->RemoveFreeNotification(this);
    remoteComponent_ = nullptr;
    remoteServer_ = server;
}

void TCustomClientDataSet::SetRemoteServerComponent(TComponent* connection) {
    if (connection == remoteComponent_) return;
    IProviderServer* server = nullptr;
    if (connection) {
        server = dynamic_cast<IProviderServer*>(connection);
        if (!server) DatabaseError("Component " + connection->Name() + " is not a connection to an application server", this);
    }
    // This call clears remoteComponent_, so the new component is recorded only afterwards. It also
    // raises if the data set is open, before anything has changed.
    SetRemoteServer(server);
    remoteComponent_ = connection;
    if (connection) connection->FreeNotification(this);
}

void TCustomClientDataSet::Notification(TComponent* component, TOperation operation) {
    TDataSet::Notification(component, operation);
    // The connection is going away, possibly while the data set is open. Both pointers are dropped
    // so that a later close or fetch does not call it; rows already loaded stay usable.
    if (operation == TOperation::opRemove && component == remoteComponent_) {
        remoteComponent_ = nullptr;
        remoteServer_ = nullptr;
    }
}

void TCustomClientDataSet::SetProviderName(const std::string& name) {
    if (name == providerName_) return;
    CheckInactive();
    providerName_ = name;
}

void TCustomClientDataSet::SetPacketRecords(int n) {
    if (n < -1) DatabaseError("Invalid value for PacketRecords", this);
    packetRecords_ = n;
}

// Only stores the request; it is passed to the provider at the next open and does not affect rows
// already loaded.
OleVariant TCustomClientDataSet::DataRequest(const OleVariant& request) {
    dataRequest_ = request;
    return OleVariant();
}

std::shared_ptr<TDbTable> TCustomClientDataSet::InternalOpenTable() {
    // A table prepared by CreateDataSet or SetDataPacket takes precedence over the provider. It is
    // handed out once, so a later reopen goes to the provider unless a new local table has been
    // set.
    if (localTable_) {
        auto t = std::move(localTable_);
        localTable_.reset();
        cursorOpen_ = false;
        return t;
    }
    if (!remoteServer_ || providerName_.empty()) DatabaseError(SNoDataProvider, this);
    int64_t cursor = 0;
    TDataPacket packet = remoteServer_->OpenProvider(providerName_, dataRequest_, packetRecords_, cursor);
    if (!packet.meta) DatabaseError(SNoDataProvider, this);
    auto table = BuildTable(packet.meta, std::move(packet.rows), this);
    cursorId_ = cursor;
    // If the first packet already reached the end, the cursor counts as finished and neither a
    // fetch nor the close contacts the server about it.
    cursorOpen_ = !packet.eof;
    return table;
}

void TCustomClientDataSet::InternalCloseTable() {
    if (cursorOpen_ && remoteServer_) {
        // Cleared before the call, so if CloseCursor raises, a second close, such as the one in
        // the destructor, does not repeat it.
        cursorOpen_ = false;
        remoteServer_->CloseCursor(providerName_, cursorId_);
    }
    cursorOpen_ = false;
}

void TCustomClientDataSet::AfterBind() {
    // Definitions that already exist are kept; only an empty list is filled from the table's
    // metadata.
    if (FieldDefs().Count() == 0 && Meta()) FieldDefs().Assign(*Meta());
    ApplyIndex();
}

// Appends the next packet and returns the number of rows added. It returns 0 without a server call
// for a nested data set, a finished cursor, a missing server or a preset holder.
int TCustomClientDataSet::GetNextPacket() {
    CheckActive();
    if (DataSetField() || !cursorOpen_ || !remoteServer_ || HasPresetHolder()) return 0;
    TDataPacket packet = remoteServer_->NextPacket(providerName_, cursorId_, packetRecords_);
    cursorOpen_ = !packet.eof;
    TDbTable* t = Table();
    auto part = BuildTable(Meta(), std::move(packet.rows), this);
    int n = static_cast<int>(part->rows.size());
    if (n == 0) return 0;
    for (auto& r : part->rows) {
        // The rows were built under the temporary table, so each must be pointed at the live table
        // before that one goes away.
        r->table = t;
        t->rows.push_back(std::move(r));
    }
    t->liveCount += n;
    t->Touch(true);
    Order();
    // New rows may now follow the current one, so the end mark no longer holds.
    if (!IsEmpty()) eof_ = false;
    DataEvent(deDataSetChange);
    return n;
}

bool TCustomClientDataSet::FetchMoreRows() {
    if (!fetchOnDemand_) return false;
    return GetNextPacket() > 0;
}

void TCustomClientDataSet::ApplyIndex() {
    // Without metadata there is nothing to sort. The chosen index stays stored, and AfterBind
    // applies it at the next open.
    if (!Meta()) return;
    if (!indexFieldNames_.empty()) {
        SetSortKeys(indexFieldNames_, "", "", false, false);
    } else if (!indexName_.empty()) {
        const TIndexDef& d = indexDefs_.Find(indexName_);
        // The descending and case-insensitive options cover the whole key only when no separate
        // field list is given. With DescFields naming just B, ixDescending is passed as false and
        // the list alone decides.
        SetSortKeys(d.Fields, d.DescFields, d.CaseInsFields, (d.Options & ixDescending) && d.DescFields.empty(),
                    (d.Options & ixCaseInsensitive) && d.CaseInsFields.empty());
    } else {
        ClearSortKeys();
    }
}

void TCustomClientDataSet::SetIndexFieldNames(const std::string& names) {
    if (names == indexFieldNames_ && indexName_.empty()) return;
    SwitchIndex(names, "");
}

void TCustomClientDataSet::SetIndexName(const std::string& name) {
    // A name differing only in case selects the same index, so the new spelling is stored without
    // sorting again.
    if (SameText(name, indexName_) && indexFieldNames_.empty()) {
        indexName_ = name;
        return;
    }
    SwitchIndex("", name);
}

// Field names and index name exclude each other, so both are replaced together. If the new index
// cannot be applied, both old settings return and the error goes on to the caller.
void TCustomClientDataSet::SwitchIndex(std::string fields, std::string name) {
    std::string oldFields = std::exchange(indexFieldNames_, std::move(fields));
    std::string oldName = std::exchange(indexName_, std::move(name));
    try {
        ApplyIndex();
    } catch (...) {
        indexFieldNames_ = std::move(oldFields);
        indexName_ = std::move(oldName);
        throw;
    }
}

namespace {
void DefsFromFields(const TDataSet& ds, TFieldDefs& defs) {
    for (TField* f : ds.Fields()) {
        // Only data fields become columns of the table; other kinds have no stored value.
        if (f->FieldKind() != fkData) continue;
        TFieldDef& d = defs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
        if (auto* df = dynamic_cast<TDataSetField*>(f); df && df->NestedDataSet()) {
            TDataSet* nested = df->NestedDataSet();
            // A nested data set's own definitions win over its field objects, which are used,
            // recursively, only when it has none.
            if (nested->FieldDefs().Count() > 0) {
                TFieldDefs& child = d.ChildDefs();
                child.Assign(*nested->FieldDefs().ToMeta());
            } else {
                DefsFromFields(*nested, d.ChildDefs());
            }
        }
    }
}
}  // namespace

void TCustomClientDataSet::CreateDataSet() {
    CheckInactive();
    // A nested data set has no table of its own to create, as its rows belong to the parent's
    // rows; opening it is enough.
    if (DataSetField()) {
        Open();
        return;
    }
    if (FieldDefs().Count() == 0) DefsFromFields(*this, FieldDefs());
    if (FieldDefs().Count() == 0) DatabaseError("No fields defined. Cannot create dataset", this);
    localTable_ = TDbTable::Create(FieldDefs().ToMeta());
    cursorOpen_ = false;
    try {
        Open();
    } catch (...) {
        // A table left behind by a failed open would be picked up by the next one in place of the
        // provider's data.
        localTable_.reset();
        throw;
    }
}

void TCustomClientDataSet::EmptyDataSet() {
    CheckActive();
    // A pending edit must end before the rows it refers to are destroyed.
    Cancel();
    TDbTable* t = Table();
    // Emptying is not a change to send: the rows simply go, with their log.
    t->rows.clear();
    t->liveCount = 0;
    t->Touch(true);
    Order();
    Resync();
}

TDataPacket TCustomClientDataSet::GetDataPacket() const {
    CheckActive();
    TDataPacket p;
    p.meta = Meta();
    PacketRows(*Table(), p.rows);
    // The packet is complete in itself: no cursor stands behind it. It holds the rows fetched so
    // far and does not fetch the rest.
    p.eof = true;
    return p;
}

void TCustomClientDataSet::SetDataPacket(const TDataPacket& packet) {
    if (!packet.meta) DatabaseError(SNoDataProvider, this);
    std::vector<TPacketRow> rows = packet.rows;
    // Built from a copy, and before Close, so a malformed packet raises while the present data is
    // still open and the caller's packet stays intact.
    auto table = BuildTable(packet.meta, std::move(rows), this);
    Close();
    localTable_ = std::move(table);
    try {
        Open();
    } catch (...) {
        localTable_.reset();
        throw;
    }
}

// Opens this data set on the source's own row store, so both see the same rows and change log.
// With keepSettings the present index is kept; otherwise reset clears it, and without reset the
// source's index is taken. Only without reset is the source's position taken over.
void TCustomClientDataSet::CloneCursor(TCustomClientDataSet* source, bool reset, bool keepSettings) {
    if (!source) DatabaseError(SNoDataProvider, this);
    source->CheckActive();
    if (source == this) return;
    TBookmark at = source->GetBookmark();
    Close();
    if (!keepSettings) {
        if (reset) {
            indexFieldNames_.clear();
            indexName_.clear();
        } else {
            indexFieldNames_ = source->indexFieldNames_;
            indexName_ = source->indexName_;
            // The index name is looked up in this data set's own definitions, so they must come
            // along with it.
            indexDefs_ = source->indexDefs_;
        }
    }
    // Emptied so that AfterBind refills them from the shared table's metadata.
    FieldDefs().Clear();
    ShareHolder(source->Holder());
    Open();
    if (!reset && at.Valid() && BookmarkValid(at)) {
        // The row is searched by id because the clone may be sorted differently: the same row can
        // be third in the source and first here.
        const auto& o = Order();
        for (size_t i = 0; i < o.size(); ++i)
            if (o[i]->id == at.rowId) {
                pos_ = static_cast<int>(i);
                currentId_ = at.rowId;
                bof_ = eof_ = false;
                break;
            }
    }
}

TCustomClientDataSet* TCustomClientDataSet::Root() {
    TCustomClientDataSet* ds = this;
    while (auto* parent = dynamic_cast<TCustomClientDataSet*>(ds->ParentDataSet())) ds = parent;
    return ds;
}

// Returns null when no field object exists for that body or its data set is not a client data set;
// callers must allow for that.
TCustomClientDataSet* TCustomClientDataSet::NestedFor(int nestedIndex) const {
    for (TField* f : Fields()) {
        auto* df = dynamic_cast<TDataSetField*>(f);
        if (df && df->nestedIndex_ == nestedIndex) return dynamic_cast<TCustomClientDataSet*>(df->NestedDataSet());
    }
    return nullptr;
}

int TCustomClientDataSet::ChangeCount() const {
    const TDbTable* t = Active() ? Table() : nullptr;
    return t ? t->ChangeCount() : 0;
}

TDelta TCustomClientDataSet::GetDelta() const {
    CheckActive();
    TDelta d;
    d.meta = Meta();
    DeltaRows(*Table(), d.rows);
    return d;
}

// Bodies travel inside their head's delta, so a call on a nested data set is passed to the root.
// An empty delta returns 0 without contacting the server.
int TCustomClientDataSet::ApplyUpdates(int maxErrors) {
    TCustomClientDataSet* root = Root();
    if (root != this) return root->ApplyUpdates(maxErrors);
    CheckActive();
    CheckBrowseMode();
    if (!remoteServer_ || providerName_.empty()) DatabaseError(SNoDataProvider, this);
    TDelta delta = GetDelta();
    if (delta.rows.empty()) return 0;
    TApplyResult result = remoteServer_->ApplyUpdates(providerName_, delta, maxErrors);
    Reconcile(result);
    return result.errorCount;
}

// Works in three passes: index the rows by id, merge what the server stored, then ask the handlers
// about each refused row. The index holds raw pointers, so the merge must leave the rows named in
// the errors alive.
void TCustomClientDataSet::Reconcile(const TApplyResult& result) {
    struct TRef { TDbRow* row; TCustomClientDataSet* ds; int64_t headId; };
    std::map<int64_t, TRef> refs;
    auto walk = [&](auto&& self, TDbTable& t, TCustomClientDataSet* ds, int64_t headId) -> void {
        for (auto& r : t.rows) {
            int64_t top = headId ? headId : r->id;
            refs[r->id] = {r.get(), ds, top};
            for (size_t k = 0; k < r->nested.size(); ++k) {
                TCustomClientDataSet* nested = ds ? ds->NestedFor(static_cast<int>(k)) : nullptr;
                // A body without a data set of its own reports through the nearest one above it.
                self(self, *r->nested[k], nested ? nested : ds, top);
            }
        }
    };
    walk(walk, *Table(), this, 0);
    // A head and its bodies are stored together or not at all: a refusal anywhere below a head keeps
    // the whole head with its bodies in the log.
    std::set<int64_t> keep;
    for (const TUpdateError& e : result.errors) {
        keep.insert(e.rowId);
        if (auto it = refs.find(e.rowId); it != refs.end()) keep.insert(it->second.headId);
    }
    // Rows the server stored leave the log first, so a handler that raises cannot leave them to be sent twice.
    if (result.committed) Table()->Merge(keep);

    bool aborted = false;
    int previous = 0;
    std::set<int64_t> reverted;
    for (const TUpdateError& e : result.errors) {
        auto it = refs.find(e.rowId);
        // After an inserted row has been reverted, its stored pointer must not be used again, so a
        // further error for the same id gets a null row. The handler still hears of it.
        TDbRow* row = it != refs.end() && !reverted.count(e.rowId) ? it->second.row : nullptr;
        TCustomClientDataSet* target = it != refs.end() && it->second.ds ? it->second.ds : this;
        // With no handler, raSkip stands and the row stays in the log for the next attempt.
        TReconcileAction action = raSkip;
        if (!aborted) {
            // A nested data set's own handler comes first; the one on this data set serves as the
            // fallback.
            const TReconcileErrorEvent& handler = target->OnReconcileError ? target->OnReconcileError : OnReconcileError;
            if (handler) {
                EReconcileError err(e.message, e.context, e.errorCode, previous);
                handler(target, &err, e.kind, action);
            }
        }
        // Passed to the next handler call: for error codes 11 and 12 the handlers see 0 and then
        // 11 as the previous code.
        previous = e.errorCode;
        if (aborted) continue;
        switch (action) {
            // Stops further questions but undoes nothing: rows already merged stay merged, and the
            // remaining refused rows stay as they are.
            case raAbort: aborted = true; break;
            case raCancel: case raRefresh:
                if (row) {
                    if (row->status == usInserted) reverted.insert(row->id);
                    RevertRow(*row);
                }
                break;
            case raMerge:
                // Keeps the current values and takes the row out of the log, so it is not sent
                // again. Deleted rows are left alone.
                if (row && row->status != usDeleted && row->status != usUnmodified) {
                    row->status = usUnmodified;
                    row->original.clear();
                }
                break;
            case raSkip: case raCorrect: break;
        }
    }
    Table()->Touch(true);
    Order();
    Resync();
}

void TCustomClientDataSet::CancelUpdates() {
    CheckActive();
    Cancel();
    RevertTable(*Table());
    Order();
    // Reverting inserts can leave no rows at all, and then both end marks must be set.
    if (IsEmpty()) bof_ = eof_ = true;
    Resync();
}

// Accepts all logged changes locally without sending them; later deltas no longer contain them.
void TCustomClientDataSet::MergeChangeLog() {
    CheckBrowseMode();
    MergeTable(*Table());
    Order();
    Resync();
}

void TCustomClientDataSet::RevertRecord() {
    CheckActive();
    Cancel();
    TDbRow* row = CurrentStoredRow();
    if (!row) return;
    // The bodies are reverted while the row is certain to exist, since reverting an inserted row
    // takes it out of the table.
    for (auto& n : row->nested) RevertTable(*n);
    row->nestedChanged = false;
    RevertRow(*row);
    Order();
    if (IsEmpty()) bof_ = eof_ = true;
    Resync();
}

QW_REGISTER_CLASS(TCustomClientDataSet, TDataSet) {
    c.Property("RemoteServer", &TCustomClientDataSet::RemoteServerComponent, &TCustomClientDataSet::SetRemoteServerComponent);
    c.Property("ProviderName", &TCustomClientDataSet::ProviderName, &TCustomClientDataSet::SetProviderName);
    c.Property("PacketRecords", &TCustomClientDataSet::PacketRecords, &TCustomClientDataSet::SetPacketRecords);
    c.Property("FetchOnDemand", &TCustomClientDataSet::FetchOnDemand, &TCustomClientDataSet::SetFetchOnDemand);
    c.Property("IndexFieldNames", &TCustomClientDataSet::IndexFieldNames, &TCustomClientDataSet::SetIndexFieldNames);
    c.Property("IndexName", &TCustomClientDataSet::IndexName, &TCustomClientDataSet::SetIndexName);
    c.Property("StoreDefs", &TCustomClientDataSet::StoreDefs, &TCustomClientDataSet::SetStoreDefs);
    c.Property("ReadOnly", &TCustomClientDataSet::ReadOnly, &TCustomClientDataSet::SetReadOnly);
    c.Event("OnReconcileError", &TCustomClientDataSet::OnReconcileError);
}
QW_REGISTER_CLASS(TClientDataSet, TCustomClientDataSet) {}
