// Peers of sessions and the account table QWKAC (see Accounts.h).
#include "appserver/Accounts.h"

#include <sodium.h>
#include <unistd.h>

#include <array>

#include "platform/net/LocalSocket.h"

// Builds a peer from what the transport knows of a caller, lists the account names it may go by
// and checks them against the mappings in QWKAC; password hashes live apart in QWKAP. The three
// factories set the kind and its matching fields, and Authenticated, Accounts, Describe and Key
// then branch on that kind. PeerMayUse goes through Accounts, so a peer that proved nothing has no
// name to look up and is refused. For a TCP client the stored hash is read first, then
// PasswordMatches judges the password, and OfRemote is given the account last.
TPeer TPeer::ThisProcess() {
    TPeer p;
    p.uid = ::geteuid();
    return p;
}

TPeer TPeer::OfLocalSocket(int fd) {
    TPeer p;
    p.kind = TKind::Local;
    TPeerCredentials c = LocalPeerCredentials(fd);
    p.credentialsKnown = c.known;
    p.uid = c.uid;
    return p;
}

// Checks nothing itself: a non-empty provedAccount is enough to make the peer authenticated, so
// pass a name only once its password has been verified.
TPeer TPeer::OfRemote(const std::string& address, const std::string& provedAccount) {
    TPeer p;
    p.kind = TKind::Remote;
    p.credentialsKnown = false;
    p.address = address;
    p.account = provedAccount;
    return p;
}

// The in-process peer also takes the credentialsKnown branch and passes because that field
// defaults to true.
bool TPeer::Authenticated() const {
    return kind == TKind::Remote ? !account.empty() : credentialsKnown;
}

std::vector<std::string> TPeer::Accounts() const {
    if (!Authenticated()) return {};
    if (kind == TKind::Remote) return {account};
    // Asked on the session's thread, at Connect: a slow user database holds up nobody else.
    std::vector<std::string> names;
    // Either spelling in the table lets the peer in: uid 0 with the login name root gives {"root",
    // "0"}, while a uid without a login name gives just the number.
    if (std::string login = LoginNameOf(uid); !login.empty()) names.push_back(login);
    names.push_back(std::to_string(uid));
    return names;
}

std::string TPeer::Describe() const {
    if (kind == TKind::Remote) return account.empty() ? address : "account " + account + " at " + address;
    if (!credentialsKnown) return "an unknown local account";
    std::string login = LoginNameOf(uid);
    return "account " + (login.empty() ? std::string("?") : login) + " (uid " + std::to_string(uid) + ")";
}

std::string TPeer::Key() const {
    if (kind != TKind::Remote) return credentialsKnown ? "uid " + std::to_string(uid) : "unknown local account";
    size_t colon = address.rfind(':');
    return "address " + address.substr(0, colon);
}

std::string OwnAccount() {
    std::string login = LoginNameOf(::geteuid());
    return login.empty() ? std::to_string(::geteuid()) : login;
}

bool PeerMayUse(TSqlDatabase& db, const TPeer& peer, const std::string& company, const std::string& user) {
    if (peer.kind == TPeer::TKind::InProcess) return true;
    TSqlStatement st(db, "SELECT 1 FROM QWKAC WHERE AC001 = ? AND AC002 = ? AND AC003 = ?");
    for (const std::string& account : peer.Accounts()) {
        st.BindAll({account, company, user});
        const bool mapped = st.Step();
        // The statement is reused for the next account, and SQLite does not accept new bindings on
        // a statement that has been stepped and not reset.
        st.Reset();
        if (mapped) return true;
    }
    return false;
}

void AllowAccount(TSqlDatabase& db, const std::string& account, const std::string& company, const std::string& user) {
    if (account.empty() || company.empty() || user.empty()) throw EAppServerError("an account, a company and a user are needed");
    TSqlStatement st(db, "INSERT OR IGNORE INTO QWKAC (AC001, AC002, AC003) VALUES (?, ?, ?)");
    st.BindAll({account, company, user});
    st.Step();
}

bool DenyAccount(TSqlDatabase& db, const std::string& account, const std::string& company, const std::string& user) {
    TSqlStatement st(db, "DELETE FROM QWKAC WHERE AC001 = ? AND AC002 = ? AND AC003 = ?");
    st.BindAll({account, company, user});
    st.Step();
    // No deleted row means there was no such mapping; the caller learns that from false, not from
    // an exception.
    return st.Changes() > 0;
}

namespace {

void NeedSodium() {
    // sodium_init returns 1 when the library is already running, so this may be called before each
    // use and only a negative result is a failure.
    if (::sodium_init() < 0) throw EAppServerError("cannot start the password library");
}

}  // namespace

void SetAccountPassword(TSqlDatabase& db, const std::string& account, const std::string& password) {
    if (account.empty() || account.size() > 64) throw EAppServerError("an account of 1 to 64 bytes is needed");
    if (password.empty()) throw EAppServerError("an empty password is not allowed");
    NeedSodium();
    // The size includes the terminating zero. The text written here carries its own salt and cost
    // limits, so checking a password later needs nothing but this string.
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (::crypto_pwhash_str(hash.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw EAppServerError("not enough memory to hash the password");
    TSqlStatement st(db, "INSERT OR REPLACE INTO QWKAP (AP001, AP002) VALUES (?, ?)");
    st.BindAll({account, std::string(hash.data())});
    st.Step();
}

std::string AccountPasswordHash(TSqlDatabase& db, const std::string& account) {
    TSqlStatement st(db, "SELECT AP002 FROM QWKAP WHERE AP001 = ?");
    st.Bind(1, account);
    return st.Step() ? st.ColumnText(0) : std::string();
}

bool PasswordMatches(const std::string& storedHash, const std::string& password) {
    NeedSodium();
    // Made once per process from random bytes nobody knows: it matches no password.
    static const std::string noAccount = [] {
        // If this initialiser throws, the static stays unset and the next call tries again.
        // Threads arriving during the first call wait for it, and that call pays for an extra hash
        // even when storedHash is given.
        std::array<unsigned char, 32> secret{};
        ::randombytes_buf(secret.data(), secret.size());
        std::array<char, crypto_pwhash_STRBYTES> hash{};
        if (::crypto_pwhash_str(hash.data(), reinterpret_cast<const char*>(secret.data()), secret.size(),
                                crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            throw EAppServerError("not enough memory to check a password");
        return std::string(hash.data());
    }();
    const std::string& hash = storedHash.empty() ? noAccount : storedHash;
    const bool ok = ::crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    // The emptiness test comes after the verification on purpose; testing first would let an
    // unknown account answer faster than a wrong password.
    return ok && !storedHash.empty();
}
