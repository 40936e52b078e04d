// Window classes as AF_UNIX stream sockets. A message is one frame (4-byte little-endian length, then
// the bytes) answered by one byte; every read and write waits against a deadline, so neither side can
// be held by a peer that stops talking.
#include "platform/classes/WindowMessages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/rtl/RuntimeFolder.h"

namespace {

using TClock = std::chrono::steady_clock;

// How long the listener gives one peer for its frame, and for taking the answer.
constexpr int kPeerTimeoutMs = 2000;
// How long a probe of an existing socket file waits for the connection.
constexpr int kProbeTimeoutMs = 1000;
constexpr size_t kHeaderBytes = 4;
// Peers served at once; each holds at most one frame.
constexpr size_t kMaxPeers = 32;

struct TFd {
    int fd = -1;
    explicit TFd(int f = -1) : fd(f) {}
    ~TFd() { if (fd >= 0) ::close(fd); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Release() { int f = fd; fd = -1; return f; }
};

TClock::time_point DeadlineIn(int ms) { return TClock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms); }

int RemainingMs(TClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left <= 0 ? 0 : int(left);
}

std::string ErrnoText() { return std::strerror(errno); }

// The folder holds the sockets of this user only (platform/rtl/RuntimeFolder.h). A listener says
// once per folder when a private folder stands in for the named one.
std::string CheckedRuntimeFolder(bool create, std::string& error) {
    std::string notice;
    std::string folder = RuntimeFolder(create, error, &notice);
    if (create && !notice.empty()) {
        static std::mutex lock;
        static std::set<std::string> told;
        std::lock_guard<std::mutex> guard(lock);
        if (told.insert(notice).second) std::fprintf(stderr, "window messages: %s\n", notice.c_str());
    }
    return folder;
}

// The class name becomes one file name in the runtime folder, and the path must fit the socket address.
bool SocketAddress(const std::string& className, bool create, sockaddr_un& address, std::string& path,
                   std::string& error) {
    if (className.empty() || className == "." || className == ".." ||
        className.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        error = "window class name \"" + className + "\" cannot name a socket";
        return false;
    }
    std::string folder = CheckedRuntimeFolder(create, error);
    if (folder.empty()) return false;
    path = folder + "/" + className + ".sock";
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        error = "socket path " + path + " is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t size = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof(cred) &&
           cred.uid == ::geteuid();
}

// Waits until fd is ready for events; false on timeout, on an error, or when wakeFd is readable.
bool WaitFor(int fd, short events, TClock::time_point deadline, int wakeFd) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(p, wakeFd >= 0 ? 2 : 1, RemainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if (wakeFd >= 0 && p[1].revents) return false;
        return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool SendAll(int fd, const char* data, size_t size, TClock::time_point deadline, int wakeFd = -1) {
    while (size > 0) {
        if (!WaitFor(fd, POLLOUT, deadline, wakeFd)) return false;
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// False on the end of the stream too: a frame is complete or it is nothing.
bool RecvAll(int fd, char* data, size_t size, TClock::time_point deadline, int wakeFd = -1) {
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, deadline, wakeFd)) return false;
        ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A connected socket (-1 when nobody listens). On a local socket connect waits only while the
// listener's backlog is full, and then no longer than the send timeout.
int ConnectTo(const sockaddr_un& address, TClock::time_point deadline) {
    TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return -1;
    int ms = RemainingMs(deadline);
    if (ms == 0) ms = 1;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    int r;
    do r = ::connect(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (r != 0 && errno == EINTR);
    if (r == 0) return fd.Release();
    const int saved = errno;  // the caller tells a stale socket file by ECONNREFUSED
    ::close(fd.Release());
    errno = saved;
    return -1;
}

// Another user's socket counts as no window at all.
int ConnectToWindow(const std::string& className, TClock::time_point deadline) {
    sockaddr_un address;
    std::string path, error;
    if (!SocketAddress(className, false, address, path, error)) return -1;
    TFd fd(ConnectTo(address, deadline));
    if (fd.fd < 0 || !PeerIsThisUser(fd.fd)) return -1;
    return fd.Release();
}

}  // namespace

std::string CopyDataSocketPath(const std::string& ClassName) {
    std::string error;
    std::string folder = RuntimeFolder(false, error);
    return (folder.empty() ? RuntimeFolderName() : folder) + "/" + ClassName + ".sock";
}

bool FindWindowByClass(const std::string& ClassName) {
    TFd fd(ConnectToWindow(ClassName, DeadlineIn(kProbeTimeoutMs)));
    return fd.fd >= 0;
}

TCopyDataResult SendCopyData(const std::string& ClassName, const std::string& Data, int TimeoutMs) {
    // Refused before connecting: a listener would otherwise wait for a frame that never comes.
    if (Data.size() > CopyDataMaxBytes) return TCopyDataResult::Refused;
    const auto deadline = DeadlineIn(TimeoutMs);
    TFd fd(ConnectToWindow(ClassName, deadline));
    if (fd.fd < 0) return TCopyDataResult::NoWindow;
    const uint32_t n = uint32_t(Data.size());
    const char header[kHeaderBytes] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    char answer = 0;
    if (!SendAll(fd.fd, header, kHeaderBytes, deadline) || !SendAll(fd.fd, Data.data(), Data.size(), deadline) ||
        !RecvAll(fd.fd, &answer, 1, deadline))
        return TCopyDataResult::Refused;  // the window did not take it in time
    return answer == 1 ? TCopyDataResult::Delivered : TCopyDataResult::Refused;
}

TCopyDataListener::TCopyDataListener(const std::string& ClassName, THandler Handler) : handler_(std::move(Handler)) {
    if (!Listen(ClassName)) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
    }
}

bool TCopyDataListener::Listen(const std::string& ClassName) {
    sockaddr_un address;
    if (!SocketAddress(ClassName, true, address, path_, error_)) return false;
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        error_ = "cannot make the listener's wake pipe: " + ErrnoText();
        return false;
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error_ = "cannot make a socket: " + ErrnoText();
        return false;
    }
    auto bindIt = [&] { return ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0; };
    if (!bindIt()) {
        if (errno != EADDRINUSE) {
            error_ = "cannot listen on " + path_ + ": " + ErrnoText();
            return false;
        }
        // A socket file nobody accepts on was left by a listener that died; a live one is not taken over.
        struct stat st{};
        if (::lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            error_ = path_ + " exists and is not a socket";
            return false;
        }
        TFd probe(ConnectTo(address, DeadlineIn(kProbeTimeoutMs)));
        if (probe.fd >= 0 || errno != ECONNREFUSED) {
            error_ = "another window already listens under " + ClassName + " (" + path_ + ")";
            return false;
        }
        if (::unlink(path_.c_str()) != 0 || !bindIt()) {
            error_ = "cannot replace the stale socket " + path_ + ": " + ErrnoText();
            return false;
        }
    }
    ::chmod(path_.c_str(), 0600);
    struct stat st{};
    if (::lstat(path_.c_str(), &st) == 0) inode_ = st.st_ino;
    if (::listen(listenFd_, 8) != 0) {
        error_ = "cannot listen on " + path_ + ": " + ErrnoText();
        ::unlink(path_.c_str());
        return false;
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

TCopyDataListener::~TCopyDataListener() {
    if (thread_.joinable()) {
        const char wake = 1;
        while (::write(wakeFds_[1], &wake, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        // Only the file we bound: a listener that replaced ours after a restart keeps its own.
        struct stat st{};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
    }
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

bool TCopyDataListener::Listening() const { return listenFd_ >= 0; }

const std::string& TCopyDataListener::Error() const { return error_; }

namespace {

// One peer being served: its frame as it arrives, then its answer, all before its own deadline.
struct TPeer {
    TFd fd;
    TClock::time_point deadline;
    std::string header, data;
    uint32_t size = 0;
    bool answering = false;
    char answer = 0;
    explicit TPeer(int f) : fd(f), deadline(DeadlineIn(kPeerTimeoutMs)) {}
};

// Reads what has arrived: Done once the frame is complete, Drop when it never can be.
enum class TRead { More, Done, Drop };
TRead ReadSome(TPeer& peer) {
    char buffer[65536];
    for (;;) {
        size_t want = peer.header.size() < kHeaderBytes ? kHeaderBytes - peer.header.size() : peer.size - peer.data.size();
        if (want == 0) return TRead::Done;
        ssize_t n = ::recv(peer.fd.fd, buffer, std::min(want, sizeof buffer), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TRead::More;
        if (n <= 0) return TRead::Drop;
        if (peer.header.size() < kHeaderBytes) {
            peer.header.append(buffer, size_t(n));
            if (peer.header.size() < kHeaderBytes) continue;
            const auto* h = reinterpret_cast<const unsigned char*>(peer.header.data());
            peer.size = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
            if (peer.size > CopyDataMaxBytes) return TRead::Drop;
        } else {
            peer.data.append(buffer, size_t(n));   // grows with what arrives, not with what the header claims
        }
    }
}

}  // namespace

// Peers are served side by side, each within its own deadline, so a silent one holds up nobody else;
// at most kMaxPeers at once, the one nearest its deadline giving way to a newcomer.
void TCopyDataListener::Serve() {
    std::vector<std::unique_ptr<TPeer>> peers;
    std::vector<pollfd> p;
    for (;;) {
        p.assign({{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}});
        auto next = TClock::time_point::max();
        for (auto& peer : peers) {
            p.push_back({peer->fd.fd, short(peer->answering ? POLLOUT : POLLIN), 0});
            next = std::min(next, peer->deadline);
        }
        int r = ::poll(p.data(), nfds_t(p.size()), peers.empty() ? -1 : std::max(RemainingMs(next), 1));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || p[1].revents) return;
        if (p[0].revents & (POLLERR | POLLNVAL)) return;
        const auto now = TClock::now();
        for (size_t i = 0; i < peers.size(); ++i) {
            TPeer& peer = *peers[i];
            const short ready = p[i + 2].revents;
            bool done = now >= peer.deadline;
            if (!done && ready && !peer.answering) {
                TRead read = ReadSome(peer);
                done = read == TRead::Drop;
                if (read == TRead::Done) {
                    bool taken = false;
                    try {
                        taken = handler_ && handler_(peer.data);
                    } catch (...) {
                        // A handler that fails has not taken the message; nothing may end the listener's thread.
                        taken = false;
                    }
                    peer.answer = taken ? 1 : 0;
                    peer.answering = true;
                    peer.deadline = DeadlineIn(kPeerTimeoutMs);
                }
            }
            if (!done && peer.answering) {
                ssize_t n = ::send(peer.fd.fd, &peer.answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                done = n == 1 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (done) peers[i].reset();
        }
        std::erase(peers, nullptr);
        if (!(p[0].revents & POLLIN)) continue;
        TFd connection(::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.fd >= 0) {
            if (!PeerIsThisUser(connection.fd)) continue;  // dropped unread
            if (peers.size() >= kMaxPeers) {
                auto oldest = std::min_element(peers.begin(), peers.end(),
                                               [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
                peers.erase(oldest);
            }
            peers.push_back(std::make_unique<TPeer>(connection.Release()));
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors or memory: the pending peer stays ready, so pause instead of spinning.
            pollfd wake{wakeFds_[0], POLLIN, 0};
            if (::poll(&wake, 1, 100) > 0) return;
        }
    }
}
