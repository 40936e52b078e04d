// Stand-in for the class library's connection to an application server: one call interface whether the
// server object lives in this process (address "127.0.0.1": created through the ProgID registry) or
// behind the socket daemon (address "localhost" or a folder: its local socket; another host: TCP). Calls go by member name ignoring case with variant arguments (by value or by
// reference) and a variant result; provider calls (open, next packet, close, apply) are members too, so
// one dispatch interface carries everything, and TDispatchProviderServer turns it into IProviderServer.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/db/DataPacket.h"
#include "platform/variant/Automation.h"

// Member names of the provider calls on the server object.
namespace ProviderMembers {
// Packets and deltas travel as encoded byte strings (PacketCodec.h); the apply result as its variant.
inline constexpr const char* Open = "AS_Open";            // (provider, dataRequest, packetRecords, var cursorId) -> packet with metadata
inline constexpr const char* Next = "AS_GetNext";         // (provider, cursorId, packetRecords) -> rows of the cursor
inline constexpr const char* Close = "AS_Close";          // (provider, cursorId)
inline constexpr const char* Apply = "AS_ApplyUpdates";   // (provider, delta, maxErrors) -> apply result
}

// The ProgIDs the connection accepts ("DezID01I.Class1" is the same class: ProgIDs ignore case).
inline constexpr const char* kAppServerProgId = "DEZID01I.Class1";
inline constexpr const char* kLookupServerProgId = "PickWinS.Class1";

// IProviderServer over any server dispatch object. The metadata of an open comes once; it is kept per
// cursor (of its provider) until the cursor ends or closes, and the packets that follow are read against it.
class TDispatchProviderServer : public IProviderServer {
public:
    explicit TDispatchProviderServer(IDispatchPtr server) : server_(std::move(server)) {}
    TDataPacket OpenProvider(const std::string& provider, const OleVariant& dataRequest, int packetRecords,
                             int64_t& cursorId) override;
    TDataPacket NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) override;
    void CloseCursor(const std::string& provider, int64_t cursorId) override;
    TApplyResult ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) override;
    size_t KeptCursors() const;

private:
    struct TKeptCursor {
        std::string provider;
        std::shared_ptr<TPacketMeta> meta;
    };
    IDispatchPtr server_;
    mutable std::mutex lock_;
    std::map<int64_t, TKeptCursor> cursors_;
};

// The provider interface of a server object: the object itself when it is one (in process, no
// conversion of packets), else the dispatch adapter. Raises EOleError when appServer is no object.
std::shared_ptr<IProviderServer> ProviderServerOf(const OleVariant& appServer);

// The address that means "create the server object in this process".
bool IsInProcessAddress(const std::string& address);

// A connection (the data module's MIDAS and scLookUpData): Address, Port and ServerName are set before
// Connected := true; AppServer is the dispatch object the calls go to.
class TSocketConnection {
public:
    TSocketConnection();
    ~TSocketConnection();
    TSocketConnection(const TSocketConnection&) = delete;
    TSocketConnection& operator=(const TSocketConnection&) = delete;

    std::string Address;
    int Port = 211;
    std::string ServerName = kAppServerProgId;
    std::string ServerGUID;                 // kept for the form definition; not used to find the server
    bool SupportCallbacks = false;          // callbacks are not supported; true is refused on connect
    int ConnectTimeoutMs = 5000;
    int CallTimeoutMs = 60000;
    size_t MaxFrameBytes = 64u << 20;
    // TCP: the certificates trusted for the server's (PEM), the account (empty: the login name) and the
    // file of its password (else the host's prompt, SocketClient.h).
    std::string TrustFile;
    std::string Account;
    std::string PasswordFile;

    bool Connected() const;
    // Connected and, over a socket, the server still at the other end (it may have closed the socket
    // since: stopped or restarted). Connected stays true until Close, so the owner decides when to open
    // again.
    bool Alive() const;
    // True: in process for "127.0.0.1", the local socket of Port for "localhost" or a folder, otherwise
    // TCP to Address:Port. False closes.
    // Raises EOleError (unknown ProgID, connection refused, handshake failed, timeout).
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    // Makes a locally created object the connection's server, as the data module does for "127.0.0.1".
    void SetAppServer(const OleVariant& server);
    // The server object: a dispatch handle, Unassigned while not connected.
    OleVariant AppServer() const;
    // One adapter per server object, so the metadata it keeps for open cursors outlives a single call.
    std::shared_ptr<IProviderServer> Provider() const;
    bool IsLocal() const { return IsInProcessAddress(Address); }

private:
    OleVariant appServer_;
    std::shared_ptr<IProviderServer> provider_;   // of appServer_, made when it is set
    bool connected_ = false;
};
