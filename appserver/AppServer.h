// The application server stand-in: its settings, the databases it keeps in its data folder (one SQLite
// file per database name, created with schema and seed data on first use), the factories of its two
// server objects ("DEZID01I.Class1" and the lookup-data server "PickWinS.Class1") and their
// registration in the ProgID registry for the in-process transport.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/Accounts.h"
#include "appserver/Database.h"
#include "appserver/Providers.h"
#include "appserver/Schema.h"
#include "platform/variant/Automation.h"

struct TAppServerConfig {
    std::string dataFolder;                 // with or without the trailing separator
    TSeedSettings seed;
    std::string seedDatabase;               // database name created on first use with the seed
    std::vector<std::string> databases;     // further names that may be created on first use
    // Mapped to every user of a database when its account table is made (a new database: the seed
    // user); empty: the server's own account (OwnAccount), the account that installs and runs it.
    std::string seedAccount;
    // Socket daemon. Local clients reach it on the local socket appserver.<port>.sock in socketFolder
    // (platform/net/LocalSocket.h; empty: $QW_APPSERVER_SOCKET_DIR, else the runtime folder). TCP is off
    // unless listenAddress names an address to listen on, with the same port, and then only with TLS:
    // the certificate chain and key of tlsCertFile and tlsKeyFile (PEM; the key file the server's
    // account's own, closed to others), without which the server does not start. A TCP client proves an
    // account by its password (Accounts.h).
    std::string socketFolder;
    std::string listenAddress;
    std::string tlsCertFile, tlsKeyFile;
    int port = 211;
    size_t maxFrameBytes = 64u << 20;
    int idleTimeoutMs = 30 * 60 * 1000;     // a client silent this long is disconnected
    int frameTimeoutMs = 10000;             // a begun frame must be complete within this
    // Places: when the server is full a newcomer takes the place of an idle session (the oldest idle one
    // of the peer holding the most places), and one peer (an account, or a TCP address) holds at most
    // maxClientsPerPeer places and maxUnconnectedPerPeer of the strangers' places below; at its share a
    // newcomer of that peer takes the place of one of its own. So one peer cannot lock the others out.
    int maxClients = 64;
    int maxClientsPerPeer = 32;
    // Before its session is connected a client is a stranger: it gets little time, small frames, and
    // few places of its own, so strangers cannot lock sessions out or make the daemon allocate.
    int handshakeTimeoutMs = 5000;          // to send Connect and have it succeed
    int maxUnconnected = 8;                 // clients at once without a connected session
    int maxUnconnectedPerPeer = 4;          // a newcomer takes the place of the oldest silent one
    size_t maxHandshakeFrameBytes = 16384;
    // Storage: SQLite's synchronous mode, and the bounds of one client statement (provider opens and fetches).
    std::string synchronous = "FULL";
    TStatementLimits statementLimits;

    // Settings from the environment: QW_APPSERVER_DATA (default the user's state folder + "appserver/"),
    // QW_APPSERVER_DATABASE (default "DEMO"), QW_SEED_COMPANY (default "DEMO"), QW_SEED_COMPANY_NAME,
    // QW_SEED_USER (default the login name, upper case), QW_SEED_USER_NAME, QW_SEED_GROUP,
    // QW_APPSERVER_LISTEN (TCP, default none), QW_APPSERVER_PORT.
    static TAppServerConfig FromEnvironment();
    // "key=value" lines (dataFolder, database, databases, seedCompany, seedCompanyName, seedUser,
    // seedUserName, seedGroup, seedDemoYear, seedAccount, socketFolder, listen, tlsCertFile, tlsKeyFile, port, maxFrameBytes, idleTimeoutMs, frameTimeoutMs,
    // maxClients, maxClientsPerPeer, handshakeTimeoutMs, maxUnconnected, maxUnconnectedPerPeer,
    // maxHandshakeFrameBytes, synchronous,
    // statementTimeoutMs, statementMemoryBytes, statementValueBytes) over the given defaults; "#" starts
    // a comment. Raises EAppServerError on a bad line.
    static TAppServerConfig FromFile(const std::string& path, TAppServerConfig defaults);
};

class TAppServer : public std::enable_shared_from_this<TAppServer> {
public:
    explicit TAppServer(TAppServerConfig config);
    const TAppServerConfig& Config() const { return config_; }

    // The database of that name; nullptr when the name is not a valid name, or names no existing file
    // and is not one the settings allow to create. Every opener of a name gets the same object.
    std::shared_ptr<TSqlDatabase> OpenDatabase(const std::string& name);

    // A new server object (one session of that peer) and a new lookup-data server object.
    IDispatchPtr CreateSession(const TPeer& peer = TPeer::ThisProcess());
    IDispatchPtr CreateLookupServer();
    // Creates the object for a ProgID (ignoring case); nullptr for any other ProgID. Without a peer
    // the object is this process's own (the in-process transport).
    IDispatchPtr CreateObject(const std::string& progId, const TPeer& peer = TPeer::ThisProcess());

    void SetApplyHook(TApplyHook hook);
    TApplyHook ApplyHook() const;

private:
    // One per database name: openers of a name wait on `opening` while the first sets the file up.
    struct TDatabaseSlot {
        std::mutex opening;
        std::shared_ptr<TSqlDatabase> db;   // set once set-up is done, under lock_
    };

    TAppServerConfig config_;
    // Taken last and held briefly: nothing else is locked while it is held, so it cannot invert against
    // a database lock (a hook running inside an apply may open a database).
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<TDatabaseSlot>> databases_;   // key upper-cased
    TApplyHook applyHook_;
};

// Registers "DEZID01I.Class1" and "PickWinS.Class1" so that CreateOleObject makes them in this process.
void RegisterAppServerClasses(const std::shared_ptr<TAppServer>& server);
void UnregisterAppServerClasses();
