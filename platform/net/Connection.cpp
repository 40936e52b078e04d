// The connection to the application server and the provider adapter (see Connection.h).
#include "platform/net/Connection.h"

#include "platform/net/SocketClient.h"
#include "platform/rtl/Exceptions.h"

TDataPacket TDispatchProviderServer::OpenProvider(const std::string& provider, const OleVariant& dataRequest,
                                                  int packetRecords, int64_t& cursorId) {
    OleVariant cursor(static_cast<long long>(0));
    std::vector<OleVariant> args{provider, dataRequest, packetRecords, OleVariant::ByRef(&cursor)};
    OleVariant packet = server_->Invoke(ProviderMembers::Open, InvokeKind::Method, args);
    cursorId = cursor.AsInt64();
    return TDataPacket::FromVariant(packet);
}

TDataPacket TDispatchProviderServer::NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) {
    std::vector<OleVariant> args{provider, OleVariant(static_cast<long long>(cursorId)), packetRecords};
    return TDataPacket::FromVariant(server_->Invoke(ProviderMembers::Next, InvokeKind::Method, args));
}

void TDispatchProviderServer::CloseCursor(const std::string& provider, int64_t cursorId) {
    std::vector<OleVariant> args{provider, OleVariant(static_cast<long long>(cursorId))};
    server_->Invoke(ProviderMembers::Close, InvokeKind::Method, args);
}

TApplyResult TDispatchProviderServer::ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) {
    std::vector<OleVariant> args{provider, delta.ToVariant(), maxErrors};
    return TApplyResult::FromVariant(server_->Invoke(ProviderMembers::Apply, InvokeKind::Method, args));
}

std::shared_ptr<IProviderServer> ProviderServerOf(const OleVariant& appServer) {
    if (!appServer.Deref().IsDispatch()) throw EOleError("no application server object");
    IDispatchPtr d = appServer.Deref().AsDispatch();
    if (!d) throw EOleError("no application server object");
    if (auto direct = std::dynamic_pointer_cast<IProviderServer>(d)) return direct;
    return std::make_shared<TDispatchProviderServer>(d);
}

bool IsInProcessAddress(const std::string& address) {
    return address == "127.0.0.1";
}

TSocketConnection::TSocketConnection() = default;

TSocketConnection::~TSocketConnection() {
    SetConnected(false);
}

bool TSocketConnection::Connected() const {
    return connected_;
}

void TSocketConnection::SetConnected(bool value) {
    if (value == connected_) return;
    if (!value) {
        if (appServer_.IsDispatch())
            if (auto remote = std::dynamic_pointer_cast<TRemoteDispatch>(appServer_.AsDispatch())) remote->Close();
        appServer_ = OleVariant();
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
        appServer_ = OleVariant(IDispatchPtr(TRemoteDispatch::Connect(Address, Port, ServerName, options)));
    }
    connected_ = true;
}

void TSocketConnection::SetAppServer(const OleVariant& server) {
    if (!server.Deref().IsDispatch()) throw EOleError("no application server object");
    SetConnected(false);
    appServer_ = server.Deref();
    connected_ = true;
}

OleVariant TSocketConnection::AppServer() const {
    return appServer_;
}
