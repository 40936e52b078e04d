// Plain and TLS streams of the frames (see TlsStream.h).
#include "platform/net/TlsStream.h"

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// Hands the result and errno of recv straight to the caller, which is already the contract the
// frame loops expect: a count, 0 at the end, -1 with errno.
ssize_t TFdStream::Receive(char* buf, size_t n) {
    return ::recv(fd_, buf, n, 0);
}

// MSG_NOSIGNAL makes a send to a peer that has gone fail with EPIPE; without it SIGPIPE would by
// default end the whole process.
ssize_t TFdStream::Send(const char* buf, size_t n) {
    return ::send(fd_, buf, n, MSG_NOSIGNAL);
}

// Runs its checks in order and returns the first reason found, worded to follow the caller's own
// message. lstat looks at the link itself; with stat the link test below could never match.
std::string PrivateFileFault(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path + " cannot be read: " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return path + " is a link";
    if (!S_ISREG(st.st_mode)) return path + " is no regular file";
    if (st.st_uid != ::geteuid()) return path + " belongs to another account";
    // The mask covers every group and other bit: 0640 & 077 leaves 040 and is refused, while 0600
    // and 0400 leave 0.
    if (st.st_mode & 077) return path + " may be read by others (it must be mode 0600 or stricter)";
    return {};
}

namespace {

// The static keeps the first result, so a failed start raises again on each later call and is not
// retried.
void InitOnce() {
    // gnutls_global_init is reference counted and thread safe since 3.3; once for the process.
    static const int rc = gnutls_global_init();
    if (rc < 0) throw EWireError(std::string("cannot start TLS: ") + gnutls_strerror(rc));
}

// Owns the GnuTLS session and, on the client, the trust credentials, but not the fd. Credentials
// must be set and Handshake must have returned before Receive or Send carries frame bytes.
class TTlsStream : public IFrameStream {
public:
    TTlsStream(int fd, bool server) : fd_(fd) {
        InitOnce();
        int rc = gnutls_init(&session_, (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS);
        if (rc < 0) throw EWireError(std::string("cannot start TLS: ") + gnutls_strerror(rc));
        // No session tickets: a record arriving after the handshake would look like the server's hang-up
        // to the client's liveness check, which reads nothing between calls.
        gnutls_set_default_priority(session_);
        gnutls_transport_set_int(session_, fd);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    }
    ~TTlsStream() override {
        if (certs_) gnutls_certificate_free_credentials(certs_);
        gnutls_deinit(session_);
    }
    int Fd() const override { return fd_; }
    size_t Pending() const override { return gnutls_record_check_pending(session_); }
    ssize_t Receive(char* buf, size_t n) override { return Map(gnutls_record_recv(session_, buf, n)); }
    ssize_t Send(const char* buf, size_t n) override { return Map(gnutls_record_send(session_, buf, n)); }

    // Repeats gnutls_handshake, which resumes where it stopped, until it succeeds or fails. One
    // deadline is fixed up front, so a peer that trickles bytes cannot stretch the total time.
    void Handshake(int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int rc = gnutls_handshake(session_);
            if (rc == GNUTLS_E_SUCCESS) return;
            // Taken before the general failure below, so that the message can say why the
            // certificate was refused, not merely that the handshake failed.
            if (rc == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
                gnutls_datum_t why{};
                unsigned status = gnutls_session_get_verify_cert_status(session_);
                std::string text = "the certificate could not be verified";
                // The print call allocates the text in why; it is copied into the string first and
                // then released with gnutls_free.
                if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &why, 0) == 0) {
                    text = reinterpret_cast<const char*>(why.data);
                    gnutls_free(why.data);
                }
                throw EWireError("the application server's certificate was refused: " + text);
            }
            // Non-fatal codes, a warning alert for instance, fall through to the wait and another
            // attempt.
            if (rc != GNUTLS_E_AGAIN && rc != GNUTLS_E_INTERRUPTED && gnutls_error_is_fatal(rc))
                throw EWireError(std::string("the TLS handshake failed: ") + gnutls_strerror(rc));
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            // GnuTLS tells which way it was blocked (1: writing, 0: reading). Polling for the
            // other event could sleep through the deadline.
            pollfd p{fd_, static_cast<short>(gnutls_record_get_direction(session_) ? POLLOUT : POLLIN), 0};
            int pr = left <= 0 ? 0 : ::poll(&p, 1, static_cast<int>(left));
            // With no time left poll is skipped and pr is 0, so expiry and a poll timeout end
            // alike. EINTR goes round again with the remaining time recomputed.
            if (pr == 0) throw EWireTimeout("timed out in the TLS handshake");
            if (pr < 0 && errno != EINTR) throw EWireClosed(std::string("connection failed: ") + std::strerror(errno));
        }
    }
    gnutls_session_t session_ = nullptr;
    gnutls_certificate_credentials_t certs_ = nullptr;   // the client's trust, owned

private:
    // GnuTLS reports failures as its own negative codes, which the frame loops do not know. This
    // turns them into the recv/send contract, so that ReadExact and WriteFrame need no TLS case.
    static ssize_t Map(ssize_t rc) {
        if (rc >= 0) return rc;
        if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
            errno = EAGAIN;
            return -1;
        }
        // The peer closed without the TLS farewell: for frames an end like any other.
        if (rc == GNUTLS_E_PREMATURE_TERMINATION) return 0;
        // Every other failure becomes ECONNRESET, which the frame loops raise as EWireClosed.
        errno = ECONNRESET;
        return -1;
    }
    int fd_;
};

}  // namespace

// A constructor that throws never runs its destructor, so the local handle is freed by hand when
// loading fails and creds_ is set only at the end.
TTlsServerCredentials::TTlsServerCredentials(const std::string& certFile, const std::string& keyFile) {
    InitOnce();
    if (certFile.empty() || keyFile.empty()) throw EWireError("TLS needs a certificate file and a key file");
    if (std::string why = PrivateFileFault(keyFile); !why.empty()) throw EWireError("the TLS key file is refused: " + why);
    gnutls_certificate_credentials_t c = nullptr;
    int rc = gnutls_certificate_allocate_credentials(&c);
    if (rc < 0) throw EWireError(std::string("cannot start TLS: ") + gnutls_strerror(rc));
    rc = gnutls_certificate_set_x509_key_file(c, certFile.c_str(), keyFile.c_str(), GNUTLS_X509_FMT_PEM);
    if (rc < 0) {
        gnutls_certificate_free_credentials(c);
        throw EWireError("cannot load the TLS certificate " + certFile + " and key " + keyFile + ": " + gnutls_strerror(rc));
    }
    creds_ = c;
}

TTlsServerCredentials::~TTlsServerCredentials() {
    if (creds_) gnutls_certificate_free_credentials(static_cast<gnutls_certificate_credentials_t>(creds_));
}

std::unique_ptr<IFrameStream> TlsAccept(int fd, const TTlsServerCredentials& credentials, int timeoutMs) {
    auto s = std::make_unique<TTlsStream>(fd, true);
    // The session keeps a pointer to the credentials, not a copy: the TTlsServerCredentials object
    // must outlive the stream returned here.
    int rc = gnutls_credentials_set(s->session_, GNUTLS_CRD_CERTIFICATE, credentials.Handle());
    if (rc < 0) throw EWireError(std::string("cannot start TLS: ") + gnutls_strerror(rc));
    // The client is not asked for a certificate; over TCP it names its account in the Hello frame.
    gnutls_certificate_server_set_request(s->session_, GNUTLS_CERT_IGNORE);
    s->Handshake(timeoutMs);
    return s;
}

std::unique_ptr<IFrameStream> TlsConnect(int fd, const std::string& host, const std::string& trustFile, int timeoutMs) {
    if (trustFile.empty()) throw EWireError("no trust file is configured for TLS to the application server " + host);
    auto s = std::make_unique<TTlsStream>(fd, false);
    // Allocated straight into the stream, so each throw below releases it through the stream's
    // destructor.
    int rc = gnutls_certificate_allocate_credentials(&s->certs_);
    if (rc < 0) throw EWireError(std::string("cannot start TLS: ") + gnutls_strerror(rc));
    // Returns the number of certificates loaded, hence the test for <= 0: a file that parses but
    // holds none is refused as well.
    rc = gnutls_certificate_set_x509_trust_file(s->certs_, trustFile.c_str(), GNUTLS_X509_FMT_PEM);
    if (rc <= 0) throw EWireError("the trust file " + trustFile + " holds no certificate" + (rc < 0 ? std::string(": ") + gnutls_strerror(rc) : ""));
    rc = gnutls_credentials_set(s->session_, GNUTLS_CRD_CERTIFICATE, s->certs_);
    if (rc < 0) throw EWireError(std::string("cannot start TLS: ") + gnutls_strerror(rc));
    gnutls_server_name_set(s->session_, GNUTLS_NAME_DNS, host.data(), host.size());
    // Makes the handshake itself check chain and host name, so it has to come before Handshake. A
    // mismatch then appears there as the verification error.
    gnutls_session_set_verify_cert(s->session_, host.c_str(), 0);
    s->Handshake(timeoutMs);
    return s;
}
