// Peers of sessions and the account table QWKAC (see Accounts.h).
#include "appserver/Accounts.h"

#include <unistd.h>

#include "platform/net/LocalSocket.h"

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

TPeer TPeer::OfRemote(const std::string& address) {
    TPeer p;
    p.kind = TKind::Remote;
    p.credentialsKnown = false;
    p.address = address;
    return p;
}

bool TPeer::Authenticated() const {
    return kind != TKind::Remote && credentialsKnown;
}

std::vector<std::string> TPeer::Accounts() const {
    if (!Authenticated()) return {};
    // Asked on the session's thread, at Connect: a slow user database holds up nobody else.
    std::vector<std::string> names;
    if (std::string login = LoginNameOf(uid); !login.empty()) names.push_back(login);
    names.push_back(std::to_string(uid));
    return names;
}

std::string TPeer::Describe() const {
    if (kind == TKind::Remote) return address;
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
    return st.Changes() > 0;
}
