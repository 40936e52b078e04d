// The byte streams under the frames of WireFormat.h: a plain socket (the local socket) and a TLS session
// over a TCP socket (GnuTLS), so that frames over TLS are exactly the frames of the plain socket.
// The server's certificate and key come from files it is given; the client verifies the certificate
// against a trust file and the host name it connected to. Failures are EWireError.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/net/WireFormat.h"

class IFrameStream {
public:
    virtual ~IFrameStream() = default;
    virtual int Fd() const = 0;
    // Bytes already received and decoded that poll cannot see.
    virtual size_t Pending() const { return 0; }
    // As recv/send: a count, 0 at the end of the stream, -1 with errno (EAGAIN: wait and call again).
    virtual ssize_t Receive(char* buf, size_t n) = 0;
    virtual ssize_t Send(const char* buf, size_t n) = 0;
};

class TFdStream : public IFrameStream {
public:
    explicit TFdStream(int fd) : fd_(fd) {}
    int Fd() const override { return fd_; }
    ssize_t Receive(char* buf, size_t n) override;
    ssize_t Send(const char* buf, size_t n) override;

private:
    int fd_;
};

// The server's certificate chain and key (PEM files). The key file must be this process's account's
// own, no link, and closed to group and others.
class TTlsServerCredentials {
public:
    TTlsServerCredentials(const std::string& certFile, const std::string& keyFile);
    ~TTlsServerCredentials();
    TTlsServerCredentials(const TTlsServerCredentials&) = delete;
    TTlsServerCredentials& operator=(const TTlsServerCredentials&) = delete;
    void* Handle() const { return creds_; }

private:
    void* creds_ = nullptr;
};

// A TLS session over the connected socket fd (not owned: the caller closes it), its handshake done
// within timeoutMs. The fd is made non-blocking.
std::unique_ptr<IFrameStream> TlsAccept(int fd, const TTlsServerCredentials& credentials, int timeoutMs);
// The client's: the server's certificate must verify against trustFile (PEM) for host.
std::unique_ptr<IFrameStream> TlsConnect(int fd, const std::string& host, const std::string& trustFile, int timeoutMs);

// Why a file that holds a secret is not fit to be read: not this account's own, open to group or others,
// a link or no regular file; "" when it is fit.
std::string PrivateFileFault(const std::string& path);
