// The client end of the socket transport: a dispatch object whose every call is one framed request to
// the application server daemon, with by-reference arguments written back from the answer.
// Leans on WireFormat and POSIX sockets; failures are EOleError (EWireError and its kinds).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/variant/Automation.h"

struct TSocketClientOptions {
    int connectTimeoutMs = 5000;
    int callTimeoutMs = 60000;
    size_t maxFrameBytes = 64u << 20;
    // TCP only: TLS verified against trustFile (PEM), and the account (empty: the login name) with the
    // password of passwordFile (the user's own file, mode 0600 or stricter, no link), else the prompt.
    std::string trustFile;
    std::string account;
    std::string passwordFile;
};

// Asks the user for the password of account on the server host; false when the user declined. The host
// installs one (a dialog); without it and without a password file TCP is refused.
using TPasswordPrompt = std::function<bool(const std::string& host, const std::string& account, std::string& password)>;
void SetPasswordPrompt(TPasswordPrompt prompt);
// The password for a TCP connection by the options (file, else prompt); raises EOleError saying why not.
std::string ClientPassword(const std::string& host, const std::string& account, const TSocketClientOptions& options);

class TRemoteDispatch : public IDispatch {
public:
    ~TRemoteDispatch() override;
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override;
    void Close();
    bool IsOpen() const;
    // Open and the server has not gone: between calls the server sends nothing, so a socket that has
    // anything to read (its end, most often) is over and is closed here. Never blocks.
    bool Alive();

    // Connects to host:port ("localhost" or a folder: the local socket of the port, LocalSocket.h; any
    // other host over TCP), asks for the object of the ProgID and waits for the server's welcome.
    static std::shared_ptr<TRemoteDispatch> Connect(const std::string& host, int port, const std::string& progId,
                                                    const TSocketClientOptions& options);

private:
    TRemoteDispatch() = default;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};
