// Who may connect. A session knows its peer as the transport proved it: the in-process caller (the
// server's own process, trusted: it holds the data files anyway), a local socket's account (SO_PEERCRED),
// or a TCP client, which proves an account by its password (kept as a salted slow hash in QWKAP of the
// seed database, libsodium's crypto_pwhash_str) or proves nothing. The table QWKAC of each database maps
// an account (a login name or a uid in decimal) to the user codes (company + user) it may use; Connect
// refuses any other. Leans on platform/net/LocalSocket.h for the peer's credentials.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "appserver/Database.h"

struct TPeer {
    enum class TKind { InProcess, Local, Remote };
    TKind kind = TKind::InProcess;
    bool credentialsKnown = true;   // Local: SO_PEERCRED answered
    uid_t uid = 0;                  // InProcess, Local
    std::string address;            // Remote: the client's address and port
    std::string account;            // Remote: the account its password proved; "" none

    static TPeer ThisProcess();
    static TPeer OfLocalSocket(int fd);
    static TPeer OfRemote(const std::string& address, const std::string& provedAccount = {});
    // Proved who it is: the in-process caller, a local peer whose credentials the socket gave and a TCP
    // peer whose password was verified.
    bool Authenticated() const;
    // The names the table may know the peer by: its login name (when the system knows one) and its uid.
    std::vector<std::string> Accounts() const;
    std::string Describe() const;   // for messages: "account root (uid 0)", "192.0.2.1:4000"
    // Whose places a connection takes: the account ("uid 0"), or the address without its port.
    std::string Key() const;
};

// The account of this process as the table names it: its login name, else its uid.
std::string OwnAccount();
// Whether the peer may use the user code: always in process, else when one of its accounts is mapped
// to company and user. The caller holds the database's lock.
bool PeerMayUse(TSqlDatabase& db, const TPeer& peer, const std::string& company, const std::string& user);
// Maps (or unmaps) an account to a user code; the caller holds the database's lock.
void AllowAccount(TSqlDatabase& db, const std::string& account, const std::string& company, const std::string& user);
bool DenyAccount(TSqlDatabase& db, const std::string& account, const std::string& company, const std::string& user);

// Stores the hash of the account's password; the caller holds the database's lock.
void SetAccountPassword(TSqlDatabase& db, const std::string& account, const std::string& password);
// The stored hash of the account's password, "" when it has none; the caller holds the database's lock.
std::string AccountPasswordHash(TSqlDatabase& db, const std::string& account);
// Whether the password is the one of the stored hash. With no hash ("") a hash of no password is
// checked all the same, so an unknown account costs as long as a wrong password. Slow on purpose:
// call it without the database's lock.
bool PasswordMatches(const std::string& storedHash, const std::string& password);
