// The socket side of the application server daemon: listens (loopback unless configured otherwise),
// gives every client its own server object after a version handshake, and answers framed calls.
// A bad frame gets an error answer or a closed connection for that client only; the others go on.
#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "appserver/AppServer.h"

class TSocketServer {
public:
    explicit TSocketServer(std::shared_ptr<TAppServer> server);
    ~TSocketServer();
    TSocketServer(const TSocketServer&) = delete;
    TSocketServer& operator=(const TSocketServer&) = delete;

    // Binds the configured address and port (port 0 picks a free one) and starts accepting.
    void Start();
    // Stops accepting, closes every client connection and waits for their threads.
    void Stop();
    int Port() const { return port_; }
    int ActiveClients() const;
    int UnconnectedClients() const;   // connections whose session is not connected (yet)

private:
    struct Client {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> connected{false};   // its session is connected
    };
    void AcceptLoop();
    void Serve(Client& client);
    void Reap(bool all);

    std::shared_ptr<TAppServer> server_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::list<Client> clients_;
};
