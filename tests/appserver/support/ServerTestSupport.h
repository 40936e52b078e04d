// Test support for the application server: a throw-away data folder, a server with a seeded test
// database reachable in process and over the socket, clients of both transports, and deltas of the
// accounting-period tables built the way the client data sets send them.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "appserver/AppServer.h"
#include "appserver/SocketServer.h"
#include "platform/net/Connection.h"

inline const char* const kTestCompany = "C01";
inline const char* const kTestUser = "U01";
inline const char* const kTestGroup = "G1";
inline const char* const kTestDatabase = "TESTDB";

class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

enum class TTransport { InProcess, Socket };
std::string TransportName(TTransport t);

// Server, socket daemon on the local socket of a free port (a TCP address too when `tune` names one,
// with TestCertificate unless `tune` names another),
// classes registered for the in-process path.
class TServerHarness {
public:
    // `tune` changes the settings before the server starts.
    explicit TServerHarness(bool demoYear = false, const std::function<void(TAppServerConfig&)>& tune = {});
    ~TServerHarness();
    std::shared_ptr<TAppServer> Server() const { return server_; }
    int Port() const { return socket_->Port(); }
    TSocketServer* Socket() const { return socket_.get(); }
    std::string DatabasePath() const;
    // A connected client of the transport (not yet past Connect).
    std::unique_ptr<TSocketConnection> Client(TTransport t) const;
    // The socket daemon ending (every client's connection closed, its sessions gone) and a new one
    // starting on the same port over the same data folder, as after a restart.
    void StopSocket();
    void StartSocket();
    // Adds a user to the test company with the given rights text, which this process's account may use.
    void AddUser(const std::string& user, const std::string& group, const std::string& powerData,
                 const std::string& groupList = "") const;

private:
    TTempFolder folder_;
    std::shared_ptr<TAppServer> server_;
    std::unique_ptr<TSocketServer> socket_;
};

OleVariant ConnectParams(const std::string& user = kTestUser, const std::string& company = kTestCompany,
                         const std::string& database = kTestDatabase, const std::string& program = "PERI07");
// Invokes a method by name with by-value arguments.
OleVariant Call(const TSocketConnection& c, const std::string& member, std::vector<OleVariant> args = {});
// Connect, asserting success.
void ConnectOk(const TSocketConnection& c, const std::string& user = kTestUser);

// yyyymmdd of a date plus days.
std::string AddDays(const std::string& yyyymmdd, int days);
// A TCP connection to the port on 127.0.0.1 (a server told to listen there); raises when refused.
int ConnectLoopbackTcp(int port);

// A self-signed certificate for localhost, 127.0.0.1 and 127.0.0.2 and its key (mode 0600), made with
// GnuTLS in a new folder of the test process; the certificate is its own trust file.
struct TTestCertificate {
    std::string certFile, keyFile;
};
TTestCertificate MakeTestCertificate();
// One made on first use, for every server of the process that listens on TCP (TServerHarness sets it
// when `tune` names a listen address and no certificate).
const TTestCertificate& TestCertificate();

struct TAuditIdentity {
    std::string company = kTestCompany;
    std::string user = kTestUser;
    std::string group = kTestGroup;
};

// A head insert of a year with `periods` periods of 28 days from yyyy0101, stamped like the client does.
TDelta NewYearDelta(const TPacketMeta& meta, const std::string& year, int periods, const TAuditIdentity& who = {});
// A modify of head row `row` of a packet: MG003 := remark, FLAG + 1, MODIFIER stamped.
TDelta ModifyRemarkDelta(const TDataPacket& packet, size_t row, const std::string& remark, const TAuditIdentity& who = {});
// A delete of head row `row` with all its body rows.
TDelta DeleteYearDelta(const TDataPacket& packet, size_t row);

// Every row of PERMG and PERMH as text, for "unchanged" comparisons.
std::string DumpPeriods(const TAppServer& server);
// Opens pvdMain with a condition and returns all rows.
TDataPacket OpenAll(const TSocketConnection& c, const std::string& condition, const std::string& order = "");
