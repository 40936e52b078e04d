// A listener on the local socket of a port (0: a free one) that takes every connection and closes it at once,
// counting them: it stands where a server went away, so a test sees how often a client tried to connect
// ("localhost" and the port reach it, as they reach the server). Header only.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/net/LocalSocket.h"

class THangUpListener {
public:
    explicit THangUpListener(int port) {
        try {
            listener_ = ListenLocalSocket("", port, 8);
        } catch (const std::exception&) {
            return;   // Listening() says so
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_.fd, POLLIN, 0};
                if (::poll(&p, 1, 20) != 1) continue;
                int c = ::accept(listener_.fd, nullptr, nullptr);
                if (c < 0) continue;
                ++accepted_;
                ::close(c);
            }
        });
    }
    ~THangUpListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        CloseLocalListener(listener_);
    }
    THangUpListener(const THangUpListener&) = delete;
    THangUpListener& operator=(const THangUpListener&) = delete;

    bool Listening() const { return listener_.fd >= 0; }
    int Port() const { return listener_.port; }
    int Accepted() const { return accepted_; }

private:
    TLocalListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};
