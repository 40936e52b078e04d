// The application server's local socket (see LocalSocket.h). The default folder is the user's runtime
// folder as the window messages find theirs (platform/rtl/RuntimeFolder.h).
#include "platform/net/LocalSocket.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RuntimeFolder.h"

namespace {

constexpr int kFirstFreePort = 49152;
constexpr int kFreePortAttempts = 1024;

std::string Errno() { return std::strerror(errno); }

// "" names the default folder: $QW_APPSERVER_SOCKET_DIR as configured, else the runtime folder, which
// only this user may reach (else another could put a server of its own where the clients look).
// Empty with the reason in error when the runtime folder is not fit.
std::string ResolveFolder(const std::string& folder, bool create, std::string& error) {
    if (!folder.empty()) return folder;
    if (const char* v = std::getenv("QW_APPSERVER_SOCKET_DIR"); v && *v) return v;
    // One the user does not own alone gives way to the private folder the window messages use too.
    std::string notice;
    std::string runtime = ::RuntimeFolder(create, error, &notice);
    if (create && !notice.empty()) std::fprintf(stderr, "appserver: %s\n", notice.c_str());
    return runtime;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a server answers on the socket file (a killed one leaves its file behind, refusing).
bool Answers(const sockaddr_un& address) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;   // cannot tell: leave the file alone
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    bool refused = r != 0 && (errno == ECONNREFUSED || errno == ENOENT);
    ::close(fd);
    return !refused;
}

enum class TBind { Bound, Taken };

// Binds fd at the path, replacing a stale socket file. Taken: a live server or another kind of file.
TBind BindAt(int fd, const sockaddr_un& address) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return TBind::Bound;
        if (errno != EADDRINUSE) throw EOleError(std::string("cannot bind the local socket ") + address.sun_path + ": " + Errno());
        struct stat st {};
        if (::lstat(address.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode) || Answers(address)) return TBind::Taken;
        ::unlink(address.sun_path);
    }
    return TBind::Taken;
}

}  // namespace

bool IsLocalSocketAddress(const std::string& address) {
    return address == "localhost" || (!address.empty() && address[0] == '/');
}

std::string LocalSocketFolder(const std::string& address) {
    std::string error;
    std::string folder = ResolveFolder(address == "localhost" ? std::string() : address, false, error);
    return folder.empty() ? RuntimeFolderName() : folder;
}

std::string DefaultLocalSocketFolder() { return LocalSocketFolder("localhost"); }

std::string LocalSocketPath(const std::string& folder, int port) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + "appserver." + std::to_string(port) + ".sock";
}

int ConnectLocalSocket(const std::string& address, int port, int timeoutMs) {
    const std::string where = "cannot connect to the application server " + address + ":" + std::to_string(port) + ": ";
    if (port <= 0 || port > 65535) throw EOleError("invalid application server port " + std::to_string(port));
    std::string error;
    std::string folder = ResolveFolder(address == "localhost" ? std::string() : address, false, error);
    if (folder.empty()) throw EOleError(where + error);
    std::string path = LocalSocketPath(folder, port);
    sockaddr_un a;
    if (!SocketAddress(path, a)) throw EOleError(where + "the socket path " + path + " is too long");
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw EOleError(where + Errno());
    // A local connect waits only while the listener's queue is full, and then no longer than this.
    int ms = timeoutMs > 0 ? timeoutMs : 1;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int r;
    do r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        std::string reason = errno == EAGAIN || errno == EINPROGRESS ? std::string("Connection timed out") : Errno();
        ::close(fd);
        throw EOleError(where + reason + " (" + path + ")");
    }
    timeval none{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    return fd;
}

TLocalListener ListenLocalSocket(const std::string& configuredFolder, int port, int backlog) {
    std::string error;
    std::string folder = ResolveFolder(configuredFolder, true, error);
    if (folder.empty()) throw EOleError("cannot listen on the local socket: " + error);
    if (port < 0 || port > 65535) throw EOleError("invalid application server port " + std::to_string(port));
    TLocalListener l;
    l.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l.fd < 0) throw EOleError("cannot create the local socket: " + Errno());
    try {
        const int first = port ? port : kFirstFreePort, attempts = port ? 1 : kFreePortAttempts;
        for (int n = first; n < first + attempts && n <= 65535 && l.path.empty(); ++n) {
            std::string path = LocalSocketPath(folder, n);
            sockaddr_un a;
            if (!SocketAddress(path, a)) throw EOleError("the socket path " + path + " is too long");
            if (BindAt(l.fd, a) == TBind::Bound) {
                l.path = path;
                l.port = n;
            } else if (port) {
                throw EOleError("another application server listens on " + path + " (or the name is taken)");
            }
        }
        if (l.path.empty()) throw EOleError("no free local socket in " + folder);
        struct stat st {};
        ::lstat(l.path.c_str(), &st);
        l.inode = st.st_ino;
        // Reaching the file is the folder's business; who may connect is the server's (the peer's account).
        ::chmod(l.path.c_str(), 0666);
        if (::listen(l.fd, backlog) != 0) throw EOleError("cannot listen on " + l.path + ": " + Errno());
    } catch (...) {
        CloseLocalListener(l);
        throw;
    }
    return l;
}

void CloseLocalListener(TLocalListener& l) {
    if (l.fd >= 0) ::close(l.fd);
    struct stat st {};
    if (!l.path.empty() && ::lstat(l.path.c_str(), &st) == 0 && st.st_ino == l.inode && S_ISSOCK(st.st_mode))
        ::unlink(l.path.c_str());
    l = TLocalListener();
}

TPeerCredentials LocalPeerCredentials(int fd) {
    TPeerCredentials c;
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof cred) {
        c.known = true;
        c.uid = cred.uid;
        c.pid = cred.pid;
    }
    return c;
}

std::string LoginNameOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd pw{}, *found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return {};
    return found->pw_name;
}
