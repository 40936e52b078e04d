// Stand-in for the class library's client data set: data fetched in packets from a remote provider
// (IProviderServer + ProviderName), a change log per row, the delta, ApplyUpdates with reconcile,
// CancelUpdates and MergeChangeLog, indexes, cloned cursors over shared live data, and data sets
// created locally from field definitions. Nested bodies come from the head's data-set fields (DB.h).
#pragma once
#include <string>

#include "platform/db/DB.h"
#include "platform/db/DataPacket.h"

enum TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

// One row the server refused, as the reconcile handler sees it.
class EReconcileError : public EDatabaseError {
public:
    EReconcileError(std::string message, std::string context, int errorCode, int previousError)
        : EDatabaseError(std::move(message)), context_(std::move(context)), errorCode_(errorCode), previousError_(previousError) {}
    const char* ClassName() const noexcept override { return "EReconcileError"; }
    const std::string& Context() const { return context_; }
    int ErrorCode() const { return errorCode_; }
    // The error code of the error reported before this one in the same apply (0 for the first).
    int PreviousError() const { return previousError_; }

private:
    std::string context_;
    int errorCode_;
    int previousError_;
};

class TCustomClientDataSet;
using TReconcileErrorEvent =
    TEvent<void(TCustomClientDataSet* DataSet, EReconcileError* E, TUpdateKind UpdateKind, TReconcileAction& Action)>;

class TCustomClientDataSet : public TDataSet {
public:
    explicit TCustomClientDataSet(TComponent* owner);
    ~TCustomClientDataSet() override;
    std::string ClassName() const override { return "TCustomClientDataSet"; }

    // Provider
    IProviderServer* RemoteServer() const { return remoteServer_; }
    void SetRemoteServer(IProviderServer* server);
    // The connection component of a form definition ("RemoteServer = MIDAS"): it must implement
    // IProviderServer; the data set forgets it when it is destroyed first.
    TComponent* RemoteServerComponent() const { return remoteComponent_; }
    void SetRemoteServerComponent(TComponent* connection);
    const std::string& ProviderName() const { return providerName_; }
    void SetProviderName(const std::string& name);
    // Rows per packet: -1 all, 0 metadata only, n rows.
    int PacketRecords() const { return packetRecords_; }
    void SetPacketRecords(int n);
    // Moving past the last fetched row fetches the next packet.
    bool FetchOnDemand() const { return fetchOnDemand_; }
    void SetFetchOnDemand(bool v) { fetchOnDemand_ = v; }
    // Fetches the next packet of the open request; returns the rows it brought (0 at the end).
    int GetNextPacket();
    // True when the provider has no further packet for the open request.
    bool AllFetched() const { return !cursorOpen_; }
    // The request the provider receives when the data set next opens; kept until replaced.
    OleVariant DataRequest(const OleVariant& request);
    const OleVariant& PendingDataRequest() const { return dataRequest_; }

    // Indexes
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& names);
    const std::string& IndexName() const { return indexName_; }
    void SetIndexName(const std::string& name);
    TIndexDefs& IndexDefs() { return indexDefs_; }
    bool StoreDefs() const { return storeDefs_; }
    void SetStoreDefs(bool v) { storeDefs_ = v; }

    // Local data
    // Creates an empty data set from FieldDefs (or from the persistent fields when there are none).
    void CreateDataSet();
    void EmptyDataSet();
    // The data as a packet (rows not deleted, current values) and back; SetData clears the change log.
    TDataPacket GetDataPacket() const;
    void SetDataPacket(const TDataPacket& packet);
    OleVariant Data() const { return GetDataPacket().ToVariant(); }
    void SetData(const OleVariant& data) { SetDataPacket(TDataPacket::FromVariant(data)); }
    // Another cursor on the same live rows, with its own position and index.
    void CloneCursor(TCustomClientDataSet* source, bool reset, bool keepSettings = false);

    // Change log
    int ChangeCount() const;
    TDelta GetDelta() const;
    OleVariant Delta() const { return GetDelta().ToVariant(); }
    // Sends the delta; returns the number of errors. Nothing is merged unless the server committed.
    int ApplyUpdates(int maxErrors);
    void CancelUpdates();
    void MergeChangeLog();
    // Drops the change of the current record.
    void RevertRecord();

    TReconcileErrorEvent OnReconcileError;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    std::shared_ptr<TDbTable> InternalOpenTable() override;
    void InternalCloseTable() override;
    bool FetchMoreRows() override;
    void AfterBind() override;

private:
    TCustomClientDataSet* Root();
    void ApplyIndex();
    // Takes both index settings and applies them; on a failure both stay as they were.
    void SwitchIndex(std::string fields, std::string name);
    void Reconcile(const TApplyResult& result);
    TCustomClientDataSet* NestedFor(int nestedIndex) const;

    IProviderServer* remoteServer_ = nullptr;
    TComponent* remoteComponent_ = nullptr;
    std::string providerName_;
    int packetRecords_ = -1;
    bool fetchOnDemand_ = true;
    OleVariant dataRequest_;
    int64_t cursorId_ = 0;
    bool cursorOpen_ = false;
    std::string indexFieldNames_, indexName_;
    TIndexDefs indexDefs_;
    bool storeDefs_ = false;
    std::shared_ptr<TDbTable> localTable_;   // data given by CreateDataSet or SetData, for the next open
};

class TClientDataSet : public TCustomClientDataSet {
public:
    explicit TClientDataSet(TComponent* owner) : TCustomClientDataSet(owner) {}
    std::string ClassName() const override { return "TClientDataSet"; }
};
