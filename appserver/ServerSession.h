// One session of the application server: the object a client gets as "DEZID01I.Class1". Its members,
// by name ignoring case: Connect, SvrData, WhatIs, GetRecCount, GetBaseLimitedRecs, SetTopRow, SetIsSeq,
// GetFormat, LoadTable, InsertConTable, DeleteConTable, ChangeConName, the provider calls of
// platform/net (AS_Open, AS_GetNext, AS_Close, AS_ApplyUpdates), and the host's validator and counter
// needs (CheckValue, QueryData, QueryMaxSeq, GetSysInfo, GETCOUNTER), and the transaction server's
// TxnDoIt2, and the attachment store's AttachList, AttachAdd, AttachGet, AttachRemove. Every member but Connect is
// refused until a Connect has succeeded; afterwards the session's user and company are the only ones
// a call may act for. Connect takes only a user code the session's peer may use (Accounts.h).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "appserver/AppServer.h"
#include "appserver/HostServices.h"
#include "appserver/Providers.h"
#include "platform/db/DataPacket.h"
#include "platform/variant/Automation.h"

class TAppServerSession : public TDispatchObject, public IProviderServer {
public:
    // The peer is who the transport says is at the other end (in process: this process).
    explicit TAppServerSession(std::shared_ptr<TAppServer> server, TPeer peer = TPeer::ThisProcess());

    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override;

    // Connect's answers. crNotAllowed: the peer's account may not use that user code, or the peer
    // proved no account at all (then it is the only answer, whatever was asked).
    enum TConnectResult {
        crOk = 0, crBadParams = 1, crUnknownDatabase = 2, crUnknownUser = 3, crUnknownProgram = 4, crNotAllowed = 5
    };
    int Connect(const OleVariant& params);
    bool IsConnected() const { return connected_; }
    std::string SvrData() const;
    OleVariant WhatIs(const std::string& item) const;
    // Base-data rights of the session user for the rows of the prefix's table (program settings
    // <prefix>TABLE and <prefix>KEY) that the condition names: [-1, []] when the user has no limits on
    // the table, else [allowed rows, their keys (parts padded to the column size, "-" between)].
    OleVariant BaseLimitedRecs(const std::string& prefix, const std::string& condition, const OleVariant& rowCount);
    const TSessionIdentity& Identity() const { return who_; }
    const TPeer& Peer() const { return peer_; }

    TDataPacket OpenProvider(const std::string& provider, const OleVariant& dataRequest, int packetRecords,
                             int64_t& cursorId) override;
    TDataPacket NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) override;
    void CloseCursor(const std::string& provider, int64_t cursorId) override;
    TApplyResult ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) override;
    // The socket's forms of open and next packet: the same rows, written straight to bytes (PacketCodec.h).
    std::string OpenProviderEncoded(const std::string& provider, const OleVariant& dataRequest, int packetRecords,
                                    int64_t& cursorId);
    std::string NextPacketEncoded(const std::string& provider, int64_t cursorId, int packetRecords);

    // Saved query schemes; each answers "" on success, else the reason.
    std::string InsertConTable(const OleVariant& params);
    std::string DeleteConTable(const OleVariant& params);
    std::string ChangeConName(const OleVariant& oldKey, const OleVariant& newKey);
    void LoadTable(const OleVariant& params);

private:
    // Reads the first packet (answering whether the key set is done) in the open's snapshot.
    using TFirstPacket = std::function<bool(TProviderEngine&, const TProviderDef&, TProviderCursor&)>;
    using TNextPacket = std::function<void(TProviderEngine&, const TProviderDef&, TProviderCursor&)>;
    void Open(const std::string& provider, const OleVariant& dataRequest, int64_t& cursorId, const TFirstPacket& first);
    void Next(const std::string& provider, int64_t cursorId, const TNextPacket& next);
    void RequireConnected() const;
    const TProviderDef& Provider(const std::string& name) const;
    std::string Setting(const std::string& name) const;
    void BuildProviders();
    THostServices Host() { return THostServices(*db_, who_); }

    std::shared_ptr<TAppServer> server_;
    TPeer peer_;
    std::shared_ptr<TSqlDatabase> db_;
    TSessionIdentity who_;
    bool connected_ = false;
    std::map<std::string, std::string> settings_;     // program settings (ADMMC), key upper-cased
    std::string powerData_, groupList_, exPower_, baseLimited_;
    std::map<std::string, TProviderDef> providers_;   // key upper-cased
    std::map<int64_t, std::pair<std::string, TProviderCursor>> cursors_;
    int64_t nextCursor_ = 1;
    int topRows_ = 0;
    int lastRecCount_ = 0;
    bool isSeq_ = false;
    std::string lastSeqNo_;
    std::string schemeUser_, schemeProgram_;          // pvdConSave scope, set by LoadTable
};
