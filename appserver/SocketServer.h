// The socket side of the application server daemon: listens on its local socket (platform/net/
// LocalSocket.h) and on TCP only when an address is configured, gives every client its own server
// object of its peer (the local socket's account; a TCP client's the account its password proved, over
// TLS only: platform/net/TlsStream.h) after a version handshake, and answers framed calls. A bad frame gets an error answer or a closed connection for that client
// only; the others go on. Places are shared out per peer (AppServer.h: maxClients and the rest): when
// they run out, an idle session or a silent stranger gives way to the newcomer, never a busy one.
#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "appserver/AppServer.h"
#include "platform/net/LocalSocket.h"
#include "platform/net/TlsStream.h"

class TSocketServer {
public:
    explicit TSocketServer(std::shared_ptr<TAppServer> server);
    ~TSocketServer();
    TSocketServer(const TSocketServer&) = delete;
    TSocketServer& operator=(const TSocketServer&) = delete;

    // Binds the local socket of the configured port (0 picks a free one) and, when configured, the TCP
    // address on the same port, and starts accepting. TCP without a certificate and key, or with a key
    // file others may read, raises EAppServerError.
    void Start();
    // Stops accepting, closes every client connection and waits for their threads, removes the socket file.
    void Stop();
    int Port() const { return port_; }
    const std::string& SocketPath() const { return local_.path; }
    bool ListensOnTcp() const { return tcpFd_ >= 0; }
    int ActiveClients() const;
    int UnconnectedClients() const;   // connections whose session is not connected (yet)
    int ClientsOf(const TPeer& peer) const;
    // Connected sessions of the peer with no call being answered: the ones that may give way.
    int IdleSessionsOf(const TPeer& peer) const;

private:
    struct Client {
        int fd = -1;
        TPeer peer;
        std::string key;                        // TPeer::Key: whose places it takes
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> connected{false};   // its session is connected
        std::atomic<bool> greeted{false};     // its greeting came: it is no longer silent
        std::atomic<bool> busy{false};        // a call of it is being answered
        std::atomic<int64_t> lastActive{0};   // steady clock ticks: accepted, or its last frame or answer
        bool leaving = false;                  // gave its place to a newcomer (under lock_)
    };
    void AcceptLoop();
    void Accept(int listenFd);
    // Under lock_: room for a newcomer of the peer key, made by idle or silent clients giving way; ""
    // when there is room, else why there is none.
    std::string MakeRoom(const std::string& key);
    void Serve(Client& client);
    void Reap(bool all);
    // The account the TCP client's hello proves by its password, "" none. One check at a time: each
    // costs the hash's memory.
    std::string ProvedAccount(std::string_view& hello);

    std::shared_ptr<TAppServer> server_;
    TLocalListener local_;
    int tcpFd_ = -1;
    std::unique_ptr<TTlsServerCredentials> tls_;   // with TCP
    std::mutex passwordLock_;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::list<Client> clients_;
};
