// Listener and per-client threads of the application server daemon (see SocketServer.h).
#include "appserver/SocketServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "appserver/ServerSession.h"
#include "platform/net/Connection.h"
#include "platform/net/WireFormat.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Rtl.h"

namespace {

void SendError(IFrameStream& stream, const std::string& cls, const std::string& message, int timeoutMs) {
    try {
        WriteFrame(stream, TFrameKind::Error, EncodeError(cls, message), timeoutMs);
    } catch (const Exception&) {
        // The peer is gone or stuck; the connection is closed right after anyway.
    }
}

// True once the peer has hung up (or the connection failed), without reading what it sent.
bool PeerGone(int fd) {
    // The zero timeout makes this a look, not a wait. POLLIN is not asked for, so unread data
    // alone does not count. A peer that has only shut down its sending half raises POLLRDHUP and
    // counts as gone too.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Bytes the peer sent that nobody has read yet: a greeting on its way is no silence.
bool HasUnreadBytes(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

int64_t SteadyTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Clamped so that a deadline 250 ms in the past gives 0 and not -250, which poll-style calls take
// as no limit.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// A TCP listener on the address and port (0: a free one); its port in port.
int ListenTcp(const std::string& address, int& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) throw EAppServerError("invalid listen address " + address + ": " + gai_strerror(rc));
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        ::freeaddrinfo(found);
        throw EAppServerError(std::string("cannot create socket: ") + std::strerror(errno));
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
        std::string err = std::strerror(errno);
        ::freeaddrinfo(found);
        ::close(fd);
        throw EAppServerError("cannot listen on " + address + ":" + std::to_string(port) + ": " + err);
    }
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

std::string PeerAddress(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        ::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + serv;
}

}  // namespace

TSocketServer::TSocketServer(std::shared_ptr<TAppServer> server) : server_(std::move(server)) {}

// Destroying a std::thread that is still joinable ends the process, so the threads must be joined
// first. Stop returns at once if the server is not running.
TSocketServer::~TSocketServer() {
    Stop();
}

void TSocketServer::Start() {
    if (local_.fd >= 0) return;
    const TAppServerConfig& c = server_->Config();
    int port = c.port;
    int tcp = -1;
    // TCP first, so that a port it picks names the local socket too; never without TLS.
    std::unique_ptr<TTlsServerCredentials> tls;
    if (!c.listenAddress.empty()) {
        if (c.tlsCertFile.empty() || c.tlsKeyFile.empty())
            throw EAppServerError("TCP (listen " + c.listenAddress + ") needs TLS: set tlsCertFile and tlsKeyFile");
        try {
            tls = std::make_unique<TTlsServerCredentials>(c.tlsCertFile, c.tlsKeyFile);
        } catch (const EWireError& e) {
            throw EAppServerError(e.Message());
        }
        tcp = ListenTcp(c.listenAddress, port);
    }
    try {
        local_ = ListenLocalSocket(c.socketFolder, port, 64);
        if (::pipe2(wakeFds_, O_CLOEXEC) != 0) throw EAppServerError("cannot create the wake-up pipe");
    } catch (const EOleError& e) {
        if (tcp >= 0) ::close(tcp);
        CloseLocalListener(local_);
        throw EAppServerError(e.Message());
    }
    tcpFd_ = tcp;
    tls_ = std::move(tls);
    port_ = local_.port;
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TSocketServer::Stop() {
    if (local_.fd < 0) return;
    stopping_ = true;
    char b = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], &b, 1);
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& c : clients_)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    Reap(true);
    CloseLocalListener(local_);
    if (tcpFd_ >= 0) ::close(tcpFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    tcpFd_ = wakeFds_[0] = wakeFds_[1] = -1;
}

int TSocketServer::ActiveClients() const {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (auto& c : clients_) n += !c.done && !c.leaving;
    return n;
}

int TSocketServer::UnconnectedClients() const {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (auto& c : clients_) n += !c.done && !c.leaving && !c.connected;
    return n;
}

int TSocketServer::ClientsOf(const TPeer& peer) const {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string key = peer.Key();
    int n = 0;
    for (auto& c : clients_) n += !c.done && !c.leaving && c.key == key;
    return n;
}

int TSocketServer::IdleSessionsOf(const TPeer& peer) const {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string key = peer.Key();
    int n = 0;
    for (auto& c : clients_) n += !c.done && !c.leaving && c.key == key && c.connected && !c.busy;
    return n;
}

std::string TSocketServer::MakeRoom(const std::string& key) {
    const TAppServerConfig& cfg = server_->Config();
    // Each round makes one client give way; a newcomer needs at most one place of each limit.
    for (int round = 0; round < 4; ++round) {
        int places = 0, strangers = 0;
        std::map<std::string, int> placesOf, strangersOf;
        for (auto& c : clients_) {
            if (c.done || c.leaving) continue;
            ++places;
            ++placesOf[c.key];
            if (!c.connected) {
                ++strangers;
                ++strangersOf[c.key];
            }
        }
        // Of `only` (or of any peer, the one holding the largest share first), the one longest without a
        // frame among idle sessions or silent strangers.
        auto giveWay = [&](const std::string* only, bool sessions, const std::map<std::string, int>& share) {
            Client* best = nullptr;
            for (auto& c : clients_) {
                if (c.done || c.leaving || (only && c.key != *only)) continue;
                // A call or greeting still arriving is no idleness.
                const bool fits = (sessions ? c.connected && !c.busy : !c.connected && !c.greeted) && !HasUnreadBytes(c.fd);
                if (!fits) continue;
                if (!best || share.at(c.key) > share.at(best->key) ||
                    (share.at(c.key) == share.at(best->key) && c.lastActive < best->lastActive))
                    best = &c;
            }
            return best;
        };
        Client* victim = nullptr;
        if (placesOf[key] >= cfg.maxClientsPerPeer) {
            victim = giveWay(&key, true, placesOf);
            if (!victim) victim = giveWay(&key, false, placesOf);
            if (!victim) return "too many connections of " + key;
        } else if (strangersOf[key] >= cfg.maxUnconnectedPerPeer) {
            victim = giveWay(&key, false, strangersOf);
            if (!victim) return "too many clients of " + key + " waiting to connect";
        } else if (strangers >= cfg.maxUnconnected) {
            victim = giveWay(nullptr, false, strangersOf);
            if (!victim) return "too many clients waiting to connect";
        } else if (places >= cfg.maxClients) {
            victim = giveWay(nullptr, true, placesOf);
            if (!victim) victim = giveWay(nullptr, false, placesOf);
            if (!victim) return "too many clients";
        } else {
            return {};
        }
        // Its thread sees the end of the stream and goes; its client connects again when it next calls.
        victim->leaving = true;
        ::shutdown(victim->fd, SHUT_RDWR);
    }
    return "too many clients";
}

// Joins finished threads, or with all set waits for the running ones too. The join happens after
// the lock is released, because Serve needs that lock for its last steps and would otherwise
// deadlock.
void TSocketServer::Reap(bool all) {
    std::list<Client> finished;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            // Taken before the splice, which moves the node to the other list; stepping on from it
            // afterwards would walk the wrong list. Splicing also leaves the Client at its
            // address, which its thread still uses.
            auto next = std::next(it);
            if (all || it->done) finished.splice(finished.end(), clients_, it);
            it = next;
        }
    }
    for (auto& c : finished)
        if (c.thread.joinable()) c.thread.join();
}

void TSocketServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p[3] = {{wakeFds_[0], POLLIN, 0}, {local_.fd, POLLIN, 0}, {tcpFd_, POLLIN, 0}};
        int rc = ::poll(p, tcpFd_ >= 0 ? 3 : 2, 1000);
        Reap(false);
        if (rc <= 0 || stopping_) continue;
        for (int i = 1; i < 3; ++i)
            if (p[i].fd >= 0 && (p[i].revents & POLLIN)) Accept(p[i].fd);
    }
}

void TSocketServer::Accept(int listenFd) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    TPeer peer;
    if (listenFd == tcpFd_) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        peer = TPeer::OfRemote(PeerAddress(fd));
    } else {
        peer = TPeer::OfLocalSocket(fd);
    }
    std::string refusal;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const std::string key = peer.Key();
        refusal = MakeRoom(key);
        if (refusal.empty()) {
            try {
                clients_.emplace_back();
                Client& c = clients_.back();
                c.fd = fd;
                c.peer = std::move(peer);
                c.key = key;
                c.lastActive = SteadyTicks();
                c.thread = std::thread([this, &c] { Serve(c); });
                return;
            } catch (const std::exception&) {
                // No thread for this client (resources exhausted): turn it away and keep accepting.
                if (!clients_.empty() && clients_.back().fd == fd && !clients_.back().thread.joinable()) clients_.pop_back();
                refusal = "the application server cannot take more clients now";
            }
        }
    }
    // In the clear, also to a TCP client: it holds no session, and a refusal is all it learns.
    TFdStream plain(fd);
    SendError(plain, "EAppServerError", refusal, 1000);
    ::close(fd);
}

std::string TSocketServer::ProvedAccount(std::string_view& hello) {
    if (hello.empty()) return {};
    std::string account = GetString(hello);
    std::string password = GetString(hello);
    if (account.empty() || account.size() > 64 || !IsValidUtf8(account)) {
        // The same work and answer as a wrong password: the answer tells nothing of accounts.
        account.clear();
    }
    std::string hash;
    if (auto db = server_->OpenDatabase(server_->Config().seedDatabase); db && !account.empty()) {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        hash = AccountPasswordHash(*db, account);
    }
    std::lock_guard<std::mutex> guard(passwordLock_);
    const bool ok = PasswordMatches(hash, password);
    std::fill(password.begin(), password.end(), '\0');
    return ok ? account : std::string();
}

void TSocketServer::Serve(Client& client) {
    const TAppServerConfig& cfg = server_->Config();
    int fd = client.fd;
    const bool tcp = client.peer.kind == TPeer::TKind::Remote;
    std::unique_ptr<IFrameStream> stream;   // once there, answers go through it
    // Until its session is connected the client has this long in all, and small frames only.
    auto handshakeEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(cfg.handshakeTimeoutMs);
    auto frameLimit = [&](bool connected) { return connected ? cfg.maxFrameBytes : std::min(cfg.maxFrameBytes, cfg.maxHandshakeFrameBytes); };
    auto idle = [&](bool connected) { return connected ? cfg.idleTimeoutMs : MsLeft(handshakeEnd); };
    auto frameTime = [&](bool connected) { return connected ? cfg.frameTimeoutMs : std::min(cfg.frameTimeoutMs, MsLeft(handshakeEnd)); };
    try {
        if (tcp) {
            // A client that cannot do TLS is not answered at all: anything sent it would be in the clear.
            try {
                stream = TlsAccept(fd, *tls_, MsLeft(handshakeEnd));
            } catch (const EWireError&) {
                throw EWireClosed("no TLS");
            }
        } else {
            stream = std::make_unique<TFdStream>(fd);
        }
        TFrame hello = ReadFrame(*stream, std::min<size_t>(4096, frameLimit(false)), idle(false), frameTime(false));
        client.lastActive = SteadyTicks();
        client.greeted = true;
        if (hello.kind != TFrameKind::Hello) throw EWireError("the connection must begin with a greeting");
        std::string_view in(hello.payload);
        std::string progId = GetString(in);
        // The local socket's peer is proved by the socket; what else its hello says is ignored.
        if (tcp) client.peer = TPeer::OfRemote(client.peer.address, ProvedAccount(in));
        // A peer that proved no account gets a session whose Connect refuses it, and nothing else.
        const bool refused = !client.peer.Authenticated() && !SameText(progId, kAppServerProgId);
        IDispatchPtr object = refused ? nullptr : server_->CreateObject(progId, client.peer);
        // Only a session can be connected; any other object stays a stranger's and gets its time only.
        auto session = std::dynamic_pointer_cast<TAppServerSession>(object);
        if (refused) {
            SendError(*stream, "EAppServerError", "the application server serves only a client that proved its account",
                      cfg.frameTimeoutMs);
        } else if (!object) {
            SendError(*stream, "EOleError", "Invalid class string", cfg.frameTimeoutMs);
        } else {
            WriteFrame(*stream, TFrameKind::HelloOk, "", cfg.frameTimeoutMs);
            for (;;) {
                bool connected = client.connected;
                TFrame call = ReadFrame(*stream, frameLimit(connected), idle(connected), frameTime(connected));
                client.busy = true;
                if (call.kind != TFrameKind::Call) throw EWireError("a call was expected");
                std::string answer;
                TFrameKind kind = TFrameKind::Result;
                try {
                    std::string member;
                    int invokeKind = 0;
                    std::vector<OleVariant> args;
                    std::vector<bool> byRef;
                    DecodeCall(call.payload, member, invokeKind, args, byRef);
                    // A statement of this call stops when its client hangs up.
                    TCallAbandonScope abandon([fd] { return PeerGone(fd); });
                    OleVariant result = object->Invoke(member, static_cast<InvokeKind>(invokeKind), args);
                    answer = EncodeResult(result, args, byRef);
                    if (answer.size() > cfg.maxFrameBytes) throw EWireError("the answer exceeds the maximum frame size");
                } catch (const Exception& e) {
                    kind = TFrameKind::Error;
                    answer = EncodeError(e.ClassName(), e.Message());
                } catch (const std::exception& e) {
                    kind = TFrameKind::Error;
                    answer = EncodeError("Exception", e.what());
                } catch (...) {
                    // Nothing may end this thread unanswered: an escaping exception would end the daemon.
                    kind = TFrameKind::Error;
                    answer = EncodeError("Exception", "internal error of the application server");
                }
                // Counted as a session before the client hears of it, so its next connection finds the place free.
                client.connected = session && session->IsConnected();
                // Stamped before the answer leaves: the client may call again, or others act on its
                // answer, before this thread runs on, and the idlest session must be the one that is.
                client.lastActive = SteadyTicks();
                WriteFrame(*stream, kind, answer, cfg.frameTimeoutMs);
                client.busy = false;
            }
        }
    } catch (const EWireClosed&) {
        // The client went away.
    } catch (const EWireTimeout&) {
        if (stream) SendError(*stream, "EWireTimeout", "connection timed out", 1000);
    } catch (const EWireError& e) {
        // The stream cannot be trusted after a bad frame: say why, then close this connection only.
        if (stream) SendError(*stream, "EWireError", e.Message(), 1000);
    } catch (const std::exception& e) {
        if (stream) SendError(*stream, "Exception", e.what(), 1000);
    } catch (...) {
        if (stream) SendError(*stream, "Exception", "internal error of the application server", 1000);
    }
    stream.reset();
    std::lock_guard<std::mutex> guard(lock_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    client.fd = -1;
    client.done = true;
}
