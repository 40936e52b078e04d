// Settings, databases and object factories of the application server (see AppServer.h).
#include "appserver/AppServer.h"

#include <cstdlib>
#include <fstream>

#include "appserver/ServerSession.h"
#include "platform/net/Connection.h"
#include "platform/rtl/Rtl.h"

namespace {

// Gathers the server's settings, opens each database once and hands out the server objects.
// Settings start from environment variables, where an empty variable counts as unset, and a file
// can then override them key by key; the TAppServer constructor completes the result. OpenDatabase
// keeps one slot per upper-cased name and uses two locks: the slot's own for the slow set-up, and
// the server's for short looks at the map. Objects are made either by ProgID for a given peer or
// through the registry, which makes them for this process itself.
std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// The name becomes a file name in the data folder. With only letters, digits and underscores it
// can hold no dot or slash, so it cannot point outside that folder.
bool ValidDatabaseName(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
    // may give for bytes above 127.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

// The lookup-data server: the module only connects it; its lookups run through the host's services.
class TLookupServer : public TDispatchObject {
public:
    TLookupServer() {
        AddMethod("GetVersion", [](std::vector<OleVariant>&) { return OleVariant(1); });
    }
};

}  // namespace

TAppServerConfig TAppServerConfig::FromEnvironment() {
    TAppServerConfig c;
    c.dataFolder = Env("QW_APPSERVER_DATA", UserStateFolder() + "appserver/");
    c.seedDatabase = Env("QW_APPSERVER_DATABASE", "DEMO");
    c.seed.company = Env("QW_SEED_COMPANY", "DEMO");
    c.seed.companyName = Env("QW_SEED_COMPANY_NAME", "Demo company");
    // LOGNAME is asked before USER, and with neither set the seed user is empty. The name is cut
    // to 10 bytes after upper-casing, so "administrator" becomes "ADMINISTRA", and the line for
    // userName below falls back to that cut form.
    c.seed.user = UpperCase(Env("QW_SEED_USER", Env("LOGNAME", Env("USER", ""))));
    if (c.seed.user.size() > 10) c.seed.user.resize(10);
    c.seed.userName = Env("QW_SEED_USER_NAME", c.seed.user);
    c.seed.userGroup = Env("QW_SEED_GROUP", "ADMIN");
    c.listenAddress = Env("QW_APPSERVER_LISTEN", c.listenAddress);
    c.port = StrToIntDef(Env("QW_APPSERVER_PORT", "211"), 211);
    return c;
}

// The defaults come in by value and are returned changed, so a key missing from the file keeps its
// earlier value and a throw leaves the caller's settings untouched. When a key is repeated, the
// last line wins.
TAppServerConfig TAppServerConfig::FromFile(const std::string& path, TAppServerConfig c) {
    std::ifstream in(path);
    if (!in) throw EAppServerError("cannot read settings file " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = Trim(line);
        // A "#" starts a comment only as the first character after trimming; further along the
        // line it is part of the value.
        if (t.empty() || t[0] == '#') continue;
        // The first "=" splits the line, so a value may contain more of them: "dataFolder=/a=b"
        // gives "/a=b".
        size_t eq = t.find('=');
        if (eq == std::string::npos) throw EAppServerError(path + ":" + IntToStr(number) + ": expected key=value");
        std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
        // Reads the current value and line number by reference, so the error names the line being
        // parsed. Negative numbers are refused here, which also keeps the casts to size_t below
        // from wrapping to huge limits.
        auto integer = [&]() {
            int v = 0;
            if (!TryStrToInt(value, v) || v < 0) throw EAppServerError(path + ":" + IntToStr(number) + ": " + key + " needs a number");
            return v;
        };
        if (SameText(key, "dataFolder")) c.dataFolder = value;
        else if (SameText(key, "database")) c.seedDatabase = value;
        else if (SameText(key, "databases")) {
            // The list replaces the one in the defaults instead of adding to it. Blank entries are
            // dropped: "A, ,B," gives A and B, and an empty value leaves no names.
            c.databases.clear();
            size_t b = 0;
            while (b <= value.size()) {
                size_t e = value.find(',', b);
                std::string n = Trim(value.substr(b, e == std::string::npos ? std::string::npos : e - b));
                if (!n.empty()) c.databases.push_back(n);
                if (e == std::string::npos) break;
                b = e + 1;
            }
        } else if (SameText(key, "seedCompany")) c.seed.company = value;
        else if (SameText(key, "seedCompanyName")) c.seed.companyName = value;
        else if (SameText(key, "seedUser")) c.seed.user = value;
        else if (SameText(key, "seedUserName")) c.seed.userName = value;
        else if (SameText(key, "seedGroup")) c.seed.userGroup = value;
        else if (SameText(key, "seedDemoYear")) c.seed.demoYear = SameText(value, "true") || value == "1" || SameText(value, "Y");
        else if (SameText(key, "seedAccount")) c.seedAccount = value;
        else if (SameText(key, "socketFolder")) c.socketFolder = value;
        else if (SameText(key, "listen")) c.listenAddress = value;
        else if (SameText(key, "tlsCertFile")) c.tlsCertFile = value;
        else if (SameText(key, "tlsKeyFile")) c.tlsKeyFile = value;
        else if (SameText(key, "port")) c.port = integer();
        else if (SameText(key, "maxFrameBytes")) c.maxFrameBytes = static_cast<size_t>(integer());
        else if (SameText(key, "idleTimeoutMs")) c.idleTimeoutMs = integer();
        else if (SameText(key, "frameTimeoutMs")) c.frameTimeoutMs = integer();
        else if (SameText(key, "maxClients")) c.maxClients = integer();
        else if (SameText(key, "maxClientsPerPeer")) c.maxClientsPerPeer = integer();
        else if (SameText(key, "handshakeTimeoutMs")) c.handshakeTimeoutMs = integer();
        else if (SameText(key, "maxUnconnected")) c.maxUnconnected = integer();
        else if (SameText(key, "maxUnconnectedPerPeer")) c.maxUnconnectedPerPeer = integer();
        else if (SameText(key, "maxHandshakeFrameBytes")) c.maxHandshakeFrameBytes = static_cast<size_t>(integer());
        else if (SameText(key, "synchronous")) {
            std::string v = UpperCase(value);
            if (v != "FULL" && v != "EXTRA" && v != "NORMAL")
                throw EAppServerError(path + ":" + IntToStr(number) + ": synchronous is FULL, EXTRA or NORMAL");
            c.synchronous = v;
        } else if (SameText(key, "statementTimeoutMs")) c.statementLimits.timeoutMs = integer();
        else if (SameText(key, "statementMemoryBytes")) c.statementLimits.maxMemoryBytes = integer();
        else if (SameText(key, "statementValueBytes")) c.statementLimits.maxValueBytes = integer();
        else throw EAppServerError(path + ":" + IntToStr(number) + ": unknown setting " + key);
    }
    return c;
}

TAppServer::TAppServer(TAppServerConfig config) : config_(std::move(config)) {
    if (config_.dataFolder.empty()) throw EAppServerError("no data folder for the application server");
    // OpenDatabase joins folder and file name directly, so the trailing separator has to be there.
    // The empty check comes before this line, while an unset folder can still be told from a real
    // one.
    config_.dataFolder = IncludeTrailingPathDelimiter(NormalizePath(config_.dataFolder));
    if (config_.seedAccount.empty()) config_.seedAccount = OwnAccount();
}

// Looks under the server lock first, then queues on the slot's own lock, looks again, and only
// then sets up the file. Returning nullptr means the name is refused; a failure during set-up is
// thrown.
std::shared_ptr<TSqlDatabase> TAppServer::OpenDatabase(const std::string& name) {
    if (!ValidDatabaseName(name)) return nullptr;
    // Names compare ignoring case, as database names do on the original platform: one file per name.
    std::string key = UpperCase(name);
    std::string path = config_.dataFolder + key + ".db";
    // This governs creation only: a database whose file already exists is opened even when the
    // settings do not name it.
    bool allowed = SameText(name, config_.seedDatabase);
    for (auto& n : config_.databases) allowed = allowed || SameText(n, name);
    std::shared_ptr<TDatabaseSlot> slot;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = databases_.find(key);
        if (it != databases_.end() && it->second->db) return it->second->db;
        // A slot without a database means that another thread is setting it up or that an earlier
        // attempt failed. Both cases go on to wait for `opening` below.
        if (it != databases_.end()) slot = it->second;
    }
    if (!slot) {
        if (!allowed && !FileExists(path)) return nullptr;   // refused names leave no slot behind
        std::lock_guard<std::mutex> guard(lock_);
        // The lock was released since the first look, so another thread may have added the slot or
        // even finished it. operator[] finds or creates the entry, and an existing slot is kept so
        // that all openers wait on the same mutex.
        auto& s = databases_[key];
        if (!s) s = std::make_shared<TDatabaseSlot>();
        if (s->db) return s->db;
        slot = s;
    }
    // Schema set-up takes the database's lock and may wait for the file; the server lock is not held
    // meanwhile, so sessions of other databases go on.
    std::lock_guard<std::mutex> opening(slot->opening);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The thread that held `opening` before may have finished the set-up meanwhile; without
        // this second look the file would be opened twice, giving two objects for one name.
        if (slot->db) return slot->db;
    }
    // Asked again because the earlier test is skipped when a slot was found; a slot left from a
    // failed attempt does not prove that the file exists.
    if (!FileExists(path)) {
        if (!allowed) return nullptr;
        if (!ForceDirectories(config_.dataFolder)) throw EAppServerError("cannot create the data folder " + config_.dataFolder);
    }
    auto db = std::make_shared<TSqlDatabase>(path, true, config_.synchronous);
    db->SetStatementLimits(config_.statementLimits);
    // Runs before the database is put in the slot, so no other opener sees it half set up. If it
    // throws, the slot stays empty and the next opener starts over.
    EnsureSchema(*db, config_.seed, config_.seedAccount);
    std::lock_guard<std::mutex> guard(lock_);
    slot->db = db;
    return db;
}

IDispatchPtr TAppServer::CreateSession(const TPeer& peer) {
    // shared_from_this requires that a shared_ptr already owns the server, so a TAppServer on the
    // stack cannot create sessions.
    return std::make_shared<TAppServerSession>(shared_from_this(), peer);
}

IDispatchPtr TAppServer::CreateLookupServer() {
    return std::make_shared<TLookupServer>();
}

IDispatchPtr TAppServer::CreateObject(const std::string& progId, const TPeer& peer) {
    if (SameText(progId, kAppServerProgId)) return CreateSession(peer);
    if (SameText(progId, kLookupServerProgId)) return CreateLookupServer();
    return nullptr;
}

void TAppServer::SetApplyHook(TApplyHook hook) {
    std::lock_guard<std::mutex> guard(lock_);
    applyHook_ = std::move(hook);
}

TApplyHook TAppServer::ApplyHook() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy made under the lock, so the caller runs the hook with the lock free and the
    // hook may itself call OpenDatabase.
    return applyHook_;
}

void RegisterAppServerClasses(const std::shared_ptr<TAppServer>& server) {
    // The registry holds the server weakly: a process that drops its server gets "Invalid class string"
    // rather than a server kept alive behind its back.
    std::weak_ptr<TAppServer> weak = server;
    RegisterComClass(kAppServerProgId, [weak]() -> IDispatchPtr {
        // The shared pointer obtained here keeps the server alive until the object is made, even
        // if the process drops its own pointer at the same moment.
        auto s = weak.lock();
        if (!s) throw EOleError("Invalid class string");
        // No peer is passed, so the session belongs to this process and PeerMayUse lets it use any
        // user code.
        return s->CreateSession();
    });
    RegisterComClass(kLookupServerProgId, [weak]() -> IDispatchPtr {
        auto s = weak.lock();
        if (!s) throw EOleError("Invalid class string");
        return s->CreateLookupServer();
    });
}

void UnregisterAppServerClasses() {
    UnregisterComClass(kAppServerProgId);
    UnregisterComClass(kLookupServerProgId);
}
