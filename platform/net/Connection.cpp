// The connection to the application server and the provider adapter (see Connection.h).
#include "platform/net/Connection.h"

#include "platform/db/PacketCodec.h"
#include "platform/net/SocketClient.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The server keeps fewer cursors than this; past it the oldest is dropped, as the server drops its own.
constexpr size_t kMaxKeptCursors = 64;

}  // namespace

// The server sees an open as four arguments, the last by reference, through which it hands back
// the cursor id. An id other than zero is remembered with the packet's metadata, since the packets
// from NextPacket are decoded against it. With id 0 nothing is kept, and a NextPacket for it
// raises.
TDataPacket TDispatchProviderServer::OpenProvider(const std::string& provider, const OleVariant& dataRequest,
                                                  int packetRecords, int64_t& cursorId) {
    // Must outlive the call: the argument list refers to this variable, and the answer's id is
    // written into it.
    OleVariant cursor(static_cast<long long>(0));
    std::vector<OleVariant> args{provider, dataRequest, packetRecords, OleVariant::ByRef(&cursor)};
    OleVariant answer = server_->Invoke(ProviderMembers::Open, InvokeKind::Method, args);
    TDataPacket packet = DecodePacket(PayloadBytes(answer, "packet"));
    cursorId = cursor.AsInt64();
    if (cursorId != 0) {
        std::lock_guard<std::mutex> guard(lock_);
        // At 64 entries the one with the smallest id goes first, as the map is ordered by id, so
        // it stays within 64. The cursor dropped can no longer be read through this adapter.
        if (cursors_.size() >= kMaxKeptCursors) cursors_.erase(cursors_.begin());
        cursors_[cursorId] = {provider, packet.meta};
    }
    return packet;
}

// An id is accepted only together with the provider that opened it, so a mix-up raises here before
// anything is sent.
TDataPacket TDispatchProviderServer::NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) {
    std::shared_ptr<TPacketMeta> meta;
    {
        // The lock covers just the lookup, not the server call, so a slow fetch does not hold up
        // other threads. The shared pointer taken here keeps the metadata alive even if the entry
        // is erased meanwhile.
        std::lock_guard<std::mutex> guard(lock_);
        auto it = cursors_.find(cursorId);
        if (it == cursors_.end() || it->second.provider != provider)
            throw EOleError("no open cursor " + std::to_string(cursorId) + " of provider " + provider + " on this connection");
        meta = it->second.meta;
    }
    std::vector<OleVariant> args{provider, OleVariant(static_cast<long long>(cursorId)), packetRecords};
    OleVariant answer = server_->Invoke(ProviderMembers::Next, InvokeKind::Method, args);
    TDataPacket packet = DecodePacketRows(PayloadBytes(answer, "packet"), meta);
    // The last packet ends the cursor on this side without a CloseCursor; asking for another one
    // raises "no open cursor".
    if (packet.eof) {
        std::lock_guard<std::mutex> guard(lock_);
        cursors_.erase(cursorId);
    }
    return packet;
}

// The entry is forgotten before the server is told, so even when the call fails the cursor is no
// longer readable here. An unknown id is still passed on to the server.
void TDispatchProviderServer::CloseCursor(const std::string& provider, int64_t cursorId) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        cursors_.erase(cursorId);
    }
    std::vector<OleVariant> args{provider, OleVariant(static_cast<long long>(cursorId))};
    server_->Invoke(ProviderMembers::Close, InvokeKind::Method, args);
}

TApplyResult TDispatchProviderServer::ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) {
    std::vector<OleVariant> args{provider, PayloadVariant(EncodeDelta(delta)), maxErrors};
    return TApplyResult::FromVariant(server_->Invoke(ProviderMembers::Apply, InvokeKind::Method, args));
}

size_t TDispatchProviderServer::KeptCursors() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cursors_.size();
}

std::shared_ptr<IProviderServer> ProviderServerOf(const OleVariant& appServer) {
    if (!appServer.Deref().IsDispatch()) throw EOleError("no application server object");
    IDispatchPtr d = appServer.Deref().AsDispatch();
    if (!d) throw EOleError("no application server object");
    // An object that serves providers itself is used as it is, with no encoding of packets; others
    // get a new adapter whose cursor map starts empty.
    if (auto direct = std::dynamic_pointer_cast<IProviderServer>(d)) return direct;
    return std::make_shared<TDispatchProviderServer>(d);
}

bool IsInProcessAddress(const std::string& address) {
    // An exact text comparison: "localhost" does not match and goes through the local socket
    // instead.
    return address == "127.0.0.1";
}

TSocketConnection::TSocketConnection() = default;

TSocketConnection::~TSocketConnection() {
    SetConnected(false);
}

bool TSocketConnection::Connected() const {
    return connected_;
}

bool TSocketConnection::Alive() const {
    if (!connected_) return false;
    // Only a socket can lose its server, so an object that is not a TRemoteDispatch counts as
    // alive as long as the connection is open.
    if (!appServer_.IsDispatch()) return true;
    auto remote = std::dynamic_pointer_cast<TRemoteDispatch>(appServer_.AsDispatch());
    return !remote || remote->Alive();
}

// Asking for the state already held does nothing. After a lost server, Close must come before
// Open, and a changed Address or Port takes effect only on the next connect.
void TSocketConnection::SetConnected(bool value) {
    if (value == connected_) return;
    if (!value) {
        // Closed explicitly, because callers may still hold copies of the handle from AppServer or
        // Provider; their next call then raises instead of keeping the socket in use.
        if (appServer_.IsDispatch())
            if (auto remote = std::dynamic_pointer_cast<TRemoteDispatch>(appServer_.AsDispatch())) remote->Close();
        appServer_ = OleVariant();
        provider_.reset();
        connected_ = false;
        return;
    }
    if (SupportCallbacks) throw EOleError("callbacks from the application server are not supported");
    if (IsInProcessAddress(Address)) {
        appServer_ = CreateOleObject(ServerName);
    } else {
        TSocketClientOptions options;
        options.connectTimeoutMs = ConnectTimeoutMs;
        options.callTimeoutMs = CallTimeoutMs;
        options.maxFrameBytes = MaxFrameBytes;
        options.trustFile = TrustFile;
        options.account = Account;
        options.passwordFile = PasswordFile;
        appServer_ = OleVariant(IDispatchPtr(TRemoteDispatch::Connect(Address, Port, ServerName, options)));
    }
    provider_ = ProviderServerOf(appServer_);
    // Set last, so a failure above leaves Connected false and another attempt is not skipped by
    // the first test.
    connected_ = true;
}

void TSocketConnection::SetAppServer(const OleVariant& server) {
    // Tested before the present connection is closed, so a variant that holds no object leaves
    // that connection as it was.
    if (!server.Deref().IsDispatch()) throw EOleError("no application server object");
    SetConnected(false);
    appServer_ = server.Deref();
    provider_ = ProviderServerOf(appServer_);
    connected_ = true;
}

std::shared_ptr<IProviderServer> TSocketConnection::Provider() const {
    if (!provider_) throw EOleError("no application server object");
    return provider_;
}

OleVariant TSocketConnection::AppServer() const {
    return appServer_;
}
