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

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using TClock = std::chrono::steady_clock;

// How long the listener gives one peer for its frame, and for taking the answer.
constexpr int kPeerTimeoutMs = 2000;
// How long a probe of an existing socket file waits for the connection.
constexpr int kProbeTimeoutMs = 1000;
constexpr size_t kHeaderBytes = 4;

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

std::string RuntimeFolderName() {
    if (const char* v = std::getenv("QW_RUNTIME_DIR"); v && *v) return v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) return v;
    return "/tmp/qw-" + std::to_string(::geteuid());
}

// The folder holds the sockets of this user only: a real folder (not a link to one), ours, closed to
// everybody else. Empty with the reason in error when it is not.
std::string CheckedRuntimeFolder(bool create, std::string& error) {
    std::string folder = RuntimeFolderName();
    if (create && folder == "/tmp/qw-" + std::to_string(::geteuid()) && ::mkdir(folder.c_str(), 0700) != 0 &&
        errno != EEXIST) {
        error = "cannot make the runtime folder " + folder + ": " + ErrnoText();
        return {};
    }
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) {
        error = "runtime folder " + folder + ": " + ErrnoText();
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "runtime folder " + folder + " is not a folder (a symbolic link is not taken)";
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        error = "runtime folder " + folder + " belongs to another user";
        return {};
    }
    if (st.st_mode & 077) {
        error = "runtime folder " + folder + " is open to other users";
        return {};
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

std::string CopyDataSocketPath(const std::string& ClassName) { return RuntimeFolderName() + "/" + ClassName + ".sock"; }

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

void TCopyDataListener::Serve() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || p[1].revents) return;
        if (p[0].revents & (POLLERR | POLLNVAL)) return;
        if (!(p[0].revents & POLLIN)) continue;
        TFd connection(::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.fd >= 0) {
            ServeOne(connection.fd);
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors or memory: the pending peer stays ready, so pause instead of spinning.
            pollfd wake{wakeFds_[0], POLLIN, 0};
            if (::poll(&wake, 1, 100) > 0) return;
        }
    }
}

void TCopyDataListener::ServeOne(int Connection) {
    if (!PeerIsThisUser(Connection)) return;  // dropped unread
    const auto deadline = DeadlineIn(kPeerTimeoutMs);
    unsigned char header[kHeaderBytes];
    if (!RecvAll(Connection, reinterpret_cast<char*>(header), kHeaderBytes, deadline, wakeFds_[0])) return;
    const uint32_t size = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                          uint32_t(header[3]) << 24;
    if (size > CopyDataMaxBytes) return;
    std::string data(size, '\0');
    if (!RecvAll(Connection, data.data(), size, deadline, wakeFds_[0])) return;
    bool taken = false;
    try {
        taken = handler_ && handler_(data);
    } catch (...) {
        // A handler that fails has not taken the message; nothing may end the listener's thread.
        taken = false;
    }
    const char answer = taken ? 1 : 0;
    SendAll(Connection, &answer, 1, DeadlineIn(kPeerTimeoutMs), wakeFds_[0]);
}
