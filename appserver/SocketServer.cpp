// Listener and per-client threads of the application server daemon (see SocketServer.h).
#include "appserver/SocketServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "appserver/ServerSession.h"
#include "platform/net/WireFormat.h"
#include "platform/rtl/Rtl.h"

namespace {

// Best effort: a failure to deliver the message is swallowed, so callers go on to close the socket
// without a check. AcceptLoop calls this on the accepting thread, which is why the wait is passed
// in and kept short there.
void SendError(int fd, const std::string& cls, const std::string& message, int timeoutMs) {
    try {
        WriteFrame(fd, TFrameKind::Error, EncodeError(cls, message), timeoutMs);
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

// Clamped so that a deadline 250 ms in the past gives 0 and not -250, which poll-style calls take
// as no limit.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

TSocketServer::TSocketServer(std::shared_ptr<TAppServer> server) : server_(std::move(server)) {}

// Destroying a std::thread that is still joinable ends the process, so the threads must be joined
// first. Stop returns at once if the server is not running.
TSocketServer::~TSocketServer() {
    Stop();
}

void TSocketServer::Start() {
    // listenFd_ doubles as the running mark. It is set only near the end, so a Start that throws
    // leaves it at -1 and can be tried again.
    if (listenFd_ >= 0) return;
    const TAppServerConfig& c = server_->Config();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The address must be a numeric one; a host name is refused instead of being looked up.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(c.listenAddress.c_str(), std::to_string(c.port).c_str(), &hints, &found);
    if (rc != 0) throw EAppServerError("invalid listen address " + c.listenAddress + ": " + gai_strerror(rc));
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        ::freeaddrinfo(found);
        throw EAppServerError(std::string("cannot create socket: ") + std::strerror(errno));
    }
    // Lets a restarted daemon bind its port while old connections are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
        // The text is taken first because the cleanup calls may overwrite errno.
        std::string err = std::strerror(errno);
        ::freeaddrinfo(found);
        ::close(fd);
        throw EAppServerError("cannot listen on " + c.listenAddress + ":" + std::to_string(c.port) + ": " + err);
    }
    ::freeaddrinfo(found);
    // Asks the socket for its real port, since with port 0 the system picks it. The port comes in
    // network byte order and sits in a different structure for IPv4 and IPv6.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        ::close(fd);
        throw EAppServerError("cannot create the wake-up pipe");
    }
    // Both members must be set before the thread starts, because AcceptLoop reads them straight
    // away.
    listenFd_ = fd;
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// The order matters: end accepting, wake the clients, join them, then close the descriptors. Must
// not be called from a client's thread, which would have to join itself.
void TSocketServer::Stop() {
    if (listenFd_ < 0) return;
    stopping_ = true;
    char b = 1;
    // Ends the poll in AcceptLoop at once instead of after its timeout of up to a second.
    [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], &b, 1);
    // Once this thread has ended, no client can be added behind the loop below.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        // Shutdown wakes a thread blocked on its socket but leaves the descriptor open; Serve
        // stays its owner and closes it. The lock keeps fd from being closed between the test and
        // the call.
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& c : clients_)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    Reap(true);
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
}

// Finished clients stay in the list until Reap runs, so the list's size would count too many.
int TSocketServer::ActiveClients() const {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (auto& c : clients_) n += !c.done;
    return n;
}

int TSocketServer::UnconnectedClients() const {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (auto& c : clients_) n += !c.done && !c.connected;
    return n;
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
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // The one-second timeout keeps finished threads being reaped even when nobody connects.
        int rc = ::poll(p, 2, 1000);
        Reap(false);
        if (rc <= 0 || stopping_) continue;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Only this thread adds clients, so the number of active ones cannot grow between this
        // test and the insertion. With maxClients at 10, the eleventh is told and closed. The
        // counting methods take lock_ themselves, so it must not be held yet.
        if (ActiveClients() >= server_->Config().maxClients) {
            SendError(fd, "EAppServerError", "too many clients", 1000);
            ::close(fd);
            continue;
        }
        // A separate, second limit, so that connections without a connected session cannot use up
        // the places in maxClients.
        if (UnconnectedClients() >= server_->Config().maxUnconnected) {
            SendError(fd, "EAppServerError", "too many clients waiting to connect", 1000);
            ::close(fd);
            continue;
        }
        std::lock_guard<std::mutex> guard(lock_);
        try {
            clients_.emplace_back();
            Client& c = clients_.back();
            c.fd = fd;
            // The thread keeps a reference to its list element. A std::list never moves its
            // elements, so the reference holds while other clients come and go.
            c.thread = std::thread([this, &c] { Serve(c); });
        } catch (const std::exception&) {
            // No thread for this client (resources exhausted): turn it away and keep accepting.
            if (!clients_.empty() && clients_.back().fd == fd && !clients_.back().thread.joinable()) clients_.pop_back();
            ::close(fd);
        }
    }
}

// Runs one connection: a greeting, its confirmation, then one answer per call. The loop has no
// normal exit; an exception from reading, writing or a wrong frame kind ends it, while a failing
// call is merely answered.
void TSocketServer::Serve(Client& client) {
    const TAppServerConfig& cfg = server_->Config();
    int fd = client.fd;
    // Until its session is connected the client has this long in all, and small frames only.
    auto handshakeEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(cfg.handshakeTimeoutMs);
    auto frameLimit = [&](bool connected) { return connected ? cfg.maxFrameBytes : std::min(cfg.maxFrameBytes, cfg.maxHandshakeFrameBytes); };
    // The deadline is fixed, so many small calls cannot extend it. With 10000 ms allowed and 4000
    // gone, the next wait is 6000. Once connected, the idle limit starts anew for each frame.
    auto idle = [&](bool connected) { return connected ? cfg.idleTimeoutMs : MsLeft(handshakeEnd); };
    auto frameTime = [&](bool connected) { return connected ? cfg.frameTimeoutMs : std::min(cfg.frameTimeoutMs, MsLeft(handshakeEnd)); };
    try {
        TFrame hello = ReadFrame(fd, std::min<size_t>(4096, frameLimit(false)), idle(false), frameTime(false));
        if (hello.kind != TFrameKind::Hello) throw EWireError("the connection must begin with a greeting");
        std::string_view in(hello.payload);
        std::string progId = GetString(in);
        IDispatchPtr object = server_->CreateObject(progId);
        // Only a session can be connected; any other object stays a stranger's and gets its time only.
        auto session = std::dynamic_pointer_cast<TAppServerSession>(object);
        if (!object) {
            SendError(fd, "EOleError", "Invalid class string", cfg.frameTimeoutMs);
        } else {
            WriteFrame(fd, TFrameKind::HelloOk, "", cfg.frameTimeoutMs);
            for (;;) {
                // Read once per round so the three limits agree. The call that connects the
                // session is therefore still read under the handshake limits.
                bool connected = client.connected;
                TFrame call = ReadFrame(fd, frameLimit(connected), idle(connected), frameTime(connected));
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
                    // Thrown inside the inner try, so the client gets an error answer and keeps
                    // its connection, unlike a wire error raised while reading.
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
                WriteFrame(fd, kind, answer, cfg.frameTimeoutMs);
            }
        }
    } catch (const EWireClosed&) {
        // The client went away.
    } catch (const EWireTimeout&) {
        SendError(fd, "EWireTimeout", "connection timed out", 1000);
    } catch (const EWireError& e) {
        // The stream cannot be trusted after a bad frame: say why, then close this connection only.
        SendError(fd, "EWireError", e.Message(), 1000);
    } catch (const std::exception& e) {
        SendError(fd, "Exception", e.what(), 1000);
    } catch (...) {
        SendError(fd, "Exception", "internal error of the application server", 1000);
    }
    // Closing and clearing fd under the lock keeps Stop from shutting down a number the system has
    // already given to another socket. done comes last, as it lets Reap collect this client.
    std::lock_guard<std::mutex> guard(lock_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    client.fd = -1;
    client.done = true;
}
