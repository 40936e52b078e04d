// Socket client of the application server (see SocketClient.h).
#include "platform/net/SocketClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/net/LocalSocket.h"
#include "platform/net/TlsStream.h"
#include "platform/net/WireFormat.h"
#include "platform/rtl/Exceptions.h"

// The state of one connection. It owns the descriptor, and fd is -1 once closed, which is what the
// methods test before using the stream.
struct TRemoteDispatch::Impl {
    int fd = -1;
    std::unique_ptr<IFrameStream> stream;   // over fd: plain, or TLS on TCP
    TSocketClientOptions options;
    std::mutex lock;   // one request at a time on the connection

    ~Impl() { Close(); }
    // Takes no lock itself: Alive, Invoke and the outer Close call it while holding the lock, and
    // a second locking of this mutex by the same thread would deadlock. The stream goes first
    // because it works over the descriptor. A repeated call does nothing.
    void Close() {
        stream.reset();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

namespace {

std::mutex promptLock;
TPasswordPrompt passwordPrompt;   // the host's, when it installed one

// Tries the resolved addresses in order and returns the first that connects. The timeout applies
// to each address separately and not to the name lookup: two silent addresses at 5000 ms take
// about ten seconds.
int ConnectWithTimeout(const std::string& host, int port, int timeoutMs) {
    if (port <= 0 || port > 65535) throw EOleError("invalid application server port " + std::to_string(port));
    if (host.empty()) throw EOleError("no application server address");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) throw EOleError("cannot resolve application server " + host + ": " + gai_strerror(rc));
    std::string lastError = "no address";
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        // Non-blocking only for the connect, so that poll can limit the wait; the saved flags are
        // put back on success because the caller gets the descriptor in its original mode.
        int flags = ::fcntl(s, F_GETFL, 0);
        ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
        int r = ::connect(s, a->ai_addr, a->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            int pr = ::poll(&p, 1, timeoutMs);
            if (pr == 1) {
                // Writable means only that the attempt has ended, well or badly; SO_ERROR tells
                // which. The code goes into errno so that the common failure branch below can
                // report it.
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                r = err ? -1 : 0;
                errno = err;
            } else {
                r = -1;
                // A poll that runs out sets no errno, which would still read EINPROGRESS from the
                // connect, so the timeout is put in its place.
                if (pr == 0 || errno == 0) errno = ETIMEDOUT;
            }
        }
        if (r == 0) {
            ::fcntl(s, F_SETFL, flags);
            // Sends small frames at once instead of holding them back until earlier data is
            // acknowledged, which would slow short calls and answers.
            int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd = s;
        } else {
            // Taken before the close, which may change errno. Each failed address overwrites the
            // text, so the final message gives the reason of the last one that failed.
            lastError = std::strerror(errno ? errno : ETIMEDOUT);
            ::close(s);
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) throw EOleError("cannot connect to the application server " + host + ":" + std::to_string(port) + ": " + lastError);
    return fd;
}

// The server's exception from an error frame, raised again here as its class or as an OLE error.
[[noreturn]] void RaiseRemote(const TFrame& errorFrame) {
    std::string className, message;
    DecodeError(errorFrame.payload, className, message);
    // These two classes survive the trip, so callers can catch them as if raised locally; any
    // other class arrives as EOleError with its message alone.
    if (className == "EDatabaseError") throw EDatabaseError(message);
    if (className == "EAbort") throw EAbort(message);
    throw EOleError(message);
}

// A password file holds the password alone; a line end after it is no part of it. Bounded: no password
// is this long.
std::string ReadPasswordFile(const std::string& path) {
    if (std::string why = PrivateFileFault(path); !why.empty()) throw EOleError("The password file is refused: " + why);
    std::ifstream in(path, std::ios::binary);
    // One byte more than the limit, so that an overlong file shows without being read whole. The
    // limit counts line ends too: "abc" with CR LF reads as 5 bytes and leaves 3. A file that
    // cannot be read gives 0 bytes and ends as "holds no password".
    std::string text(4097, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > 4096) throw EOleError("The password file " + path + " is too long");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) throw EOleError("The password file " + path + " holds no password");
    return text;
}

}  // namespace

void SetPasswordPrompt(TPasswordPrompt prompt) {
    std::lock_guard<std::mutex> guard(promptLock);
    passwordPrompt = std::move(prompt);
}

std::string ClientPassword(const std::string& host, const std::string& account, const TSocketClientOptions& options) {
    // A configured file takes precedence, and a fault in it raises rather than falling back to the
    // prompt.
    if (!options.passwordFile.empty()) return ReadPasswordFile(options.passwordFile);
    TPasswordPrompt prompt;
    {
        // Copied under the lock and called outside it, since a prompt may wait long for the user;
        // SetPasswordPrompt is not blocked meanwhile and may even be called from within the
        // prompt.
        std::lock_guard<std::mutex> guard(promptLock);
        prompt = passwordPrompt;
    }
    if (!prompt) throw EOleError("No password for the application server " + host + ": configure a password file");
    std::string password;
    if (!prompt(host, account, password) || password.empty())
        throw EOleError("No password was given for the application server " + host);
    return password;
}

TRemoteDispatch::~TRemoteDispatch() = default;

// Opens the transport, sends one Hello frame and returns the object only after HelloOk. Hello
// holds the ProgID alone on the local socket, and the ProgID, account and password, in that order,
// over TCP. It is written only once the stream exists, so over TCP the password travels inside
// TLS.
std::shared_ptr<TRemoteDispatch> TRemoteDispatch::Connect(const std::string& host, int port, const std::string& progId,
                                                          const TSocketClientOptions& options) {
    std::shared_ptr<TRemoteDispatch> d(new TRemoteDispatch());
    d->impl_ = std::make_shared<Impl>();
    d->impl_->options = options;
    const bool local = IsLocalSocketAddress(host);
    std::string hello;
    PutString(hello, progId);
    if (local) {
        // Stored in Impl at once, so that an exception further on closes the descriptor when the
        // object is destroyed.
        d->impl_->fd = ConnectLocalSocket(host, port, options.connectTimeoutMs);
        d->impl_->stream = std::make_unique<TFdStream>(d->impl_->fd);
    } else {
        if (options.trustFile.empty())
            throw EWireError("no trust file is configured for TLS to the application server " + host);
        // Asked before connecting, so that a prompt does not eat the server's handshake time.
        std::string account = options.account.empty() ? LoginNameOf(::geteuid()) : options.account;
        std::string password = ClientPassword(host, account, options);
        PutString(hello, account);
        PutString(hello, password);
        d->impl_->fd = ConnectWithTimeout(host, port, options.connectTimeoutMs);
        try {
            d->impl_->stream = TlsConnect(d->impl_->fd, host, options.trustFile, options.connectTimeoutMs);
        } catch (const EWireError& e) {
            // Caught only to name the host and port, which the TLS error may not tell.
            d->Close();
            throw EWireError("cannot connect to the application server " + host + ":" + std::to_string(port) + ": " + e.Message());
        }
    }
    IFrameStream& stream = *d->impl_->stream;
    WriteFrame(stream, TFrameKind::Hello, hello, options.callTimeoutMs);
    // The answer to Hello is awaited for the connect timeout, not the longer call timeout, as it
    // is still part of connecting.
    TFrame answer = ReadFrame(stream, options.maxFrameBytes, options.connectTimeoutMs, options.connectTimeoutMs);
    if (answer.kind == TFrameKind::Error) {
        d->Close();
        RaiseRemote(answer);
    }
    if (answer.kind != TFrameKind::HelloOk) {
        d->Close();
        throw EWireError("the application server did not accept the connection");
    }
    return d;
}

// Tells only whether this side has closed; a server that went away is noticed by Alive or by the
// next call.
bool TRemoteDispatch::IsOpen() const {
    return impl_ && impl_->fd >= 0;
}

bool TRemoteDispatch::Alive() {
    if (!impl_) return false;
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (impl_->fd < 0) return false;
    // Holding the lock means no call is under way and no answer is due. Readable data therefore
    // counts like a hangup: the stream has ended or is out of step, and the connection is given
    // up. The zero timeout keeps the check from waiting.
    pollfd p{impl_->fd, POLLIN | POLLRDHUP, 0};
    // Nothing to read, or interrupted: the next call tells.
    if (::poll(&p, 1, 0) <= 0) return true;
    impl_->Close();
    return false;
}

void TRemoteDispatch::Close() {
    if (!impl_) return;
    // Waits for a call running in another thread, which may take until its timeouts run out.
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->Close();
}

// Sends one Call frame and waits for its answer under the lock, so calls from several threads go
// one after another and answers cannot be mixed up.
OleVariant TRemoteDispatch::Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (impl_->fd < 0) throw EOleError("not connected to the application server");
    std::string payload = EncodeCall(member, static_cast<int>(kind), args);
    // Refused before a byte is sent, so the connection stays usable for the next call.
    if (payload.size() > impl_->options.maxFrameBytes) throw EWireError("request exceeds the maximum frame size");
    TFrame answer;
    try {
        WriteFrame(*impl_->stream, TFrameKind::Call, payload, impl_->options.callTimeoutMs);
        answer = ReadFrame(*impl_->stream, impl_->options.maxFrameBytes, impl_->options.callTimeoutMs, impl_->options.callTimeoutMs);
    } catch (const EWireError&) {
        // A half-read answer leaves the stream unusable: the connection is given up.
        impl_->Close();
        throw;
    }
    // An error frame is a complete answer, so the server's exception leaves the connection open.
    if (answer.kind == TFrameKind::Error) RaiseRemote(answer);
    if (answer.kind != TFrameKind::Result) {
        impl_->Close();
        throw EWireError("unexpected answer from the application server");
    }
    OleVariant result;
    std::vector<OleVariant> back;
    DecodeResult(answer.payload, result, back);
    size_t refs = 0;
    // Counted before any argument is assigned, so an answer with the wrong number of values
    // changes none of the caller's variables.
    for (auto& a : args) refs += a.IsByRef();
    if (back.size() != refs) {
        impl_->Close();
        throw EWireError("the answer does not match the call's by-reference arguments");
    }
    // The answer holds values only for by-reference arguments, in argument order, so k advances on
    // those alone. For an open with its cursor as the fourth argument, i = 3 takes back[0].
    for (size_t i = 0, k = 0; i < args.size(); ++i)
        if (args[i].IsByRef()) args[i].Assign(back[k++]);
    return result;
}
