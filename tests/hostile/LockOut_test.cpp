// One peer tries to lock the others out of the daemon with the server's default places: it holds eight
// silent connections and opens a new one whenever one is closed, and it connects 64 sessions that sit
// idle. Meanwhile a well-behaved client connects, within a second each time, and is served. The flood
// comes from a TCP address or (as root) another account; the idle sessions are of this process's own
// account, the well-behaved client's too, so the server cannot tell them apart but by their idleness.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/net/LocalSocket.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kSilentSockets = 8;
constexpr int kIdleSessions = 64;
constexpr auto kConnectWithin = 1s;
constexpr int kWellBehavedTries = 10;

// Eight silent connections, each opened again as soon as the server closes it, until the end of the scope.
class TSilentFlood {
public:
    explicit TSilentFlood(std::function<int()> open) : open_(std::move(open)) {
        for (int i = 0; i < kSilentSockets; ++i) fds_.push_back(open_());
        thread_ = std::thread([this] {
            while (!stop_) {
                std::vector<pollfd> p;
                for (int fd : fds_) p.push_back({fd, POLLIN | POLLRDHUP, 0});
                if (::poll(p.data(), p.size(), 10) <= 0) continue;
                for (size_t i = 0; i < p.size(); ++i)
                    if (p[i].revents) {
                        ::close(fds_[i]);
                        fds_[i] = open_();
                        ++reopened_;
                    }
            }
        });
    }
    ~TSilentFlood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) ::close(fd);
    }
    TSilentFlood(const TSilentFlood&) = delete;
    TSilentFlood& operator=(const TSilentFlood&) = delete;
    int Reopened() const { return reopened_; }

private:
    std::function<int()> open_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

class LockOutTest : public ::testing::Test {
protected:
    // The defaults of the server's places; TCP on loopback so that a peer of another address can knock.
    TServerHarness harness{false, [](TAppServerConfig& c) { c.listenAddress = "127.0.0.1"; }};

    int Local() { return ConnectLocalSocket("localhost", harness.Port(), 5000); }
    int Tcp() { return ConnectLoopbackTcp(harness.Port()); }
    std::vector<std::unique_ptr<TSocketConnection>> IdleSessions() {
        std::vector<std::unique_ptr<TSocketConnection>> sessions;
        for (int i = 0; i < kIdleSessions; ++i) {
            sessions.push_back(harness.Client(TTransport::Socket));
            ConnectOk(*sessions.back());
        }
        return sessions;
    }
    // Connects, each time within the bound, and is served.
    void WellBehavedClientsGetIn() {
        for (int i = 0; i < kWellBehavedTries; ++i) {
            auto start = TClock::now();
            auto c = harness.Client(TTransport::Socket);
            ConnectOk(*c);
            EXPECT_LT(TClock::now() - start, kConnectWithin) << "try " << i;
            EXPECT_EQ(Call(*c, "WhatIs", {"SQLTYPE"}).AsInteger(), 0) << "try " << i;
        }
    }
};

// Waits (bounded) until the flood has been made to give way at least once: it did take places.
void ExpectPushedBack(const TSilentFlood& flood) {
    for (int i = 0; i < 200 && flood.Reopened() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GT(flood.Reopened(), 0);
}

TEST_F(LockOutTest, SilentSocketsOfOnePeerOpenedAgainWhenClosedLockNobodyOut) {
    TSilentFlood flood([this] { return Tcp(); });
    ExpectPushedBack(flood);
    WellBehavedClientsGetIn();
    EXPECT_LE(harness.Socket()->ClientsOf(TPeer::OfRemote("127.0.0.1:1")), harness.Server()->Config().maxUnconnectedPerPeer);
}

// The idle sessions are of this process's own account, as the well-behaved client's are: the oldest
// idle ones give way.
TEST_F(LockOutTest, SixtyFourIdleSessionsLockNobodyOut) {
    auto idle = IdleSessions();
    WellBehavedClientsGetIn();
    EXPECT_LE(harness.Socket()->ClientsOf(TPeer::ThisProcess()), harness.Server()->Config().maxClientsPerPeer);
}

TEST_F(LockOutTest, BothPatternsAtOnceLockNobodyOut) {
    auto idle = IdleSessions();
    TSilentFlood flood([this] { return Tcp(); });
    ExpectPushedBack(flood);
    WellBehavedClientsGetIn();
}

// The flood from another account on the local socket (needs root to run one): a process of its own.
TEST_F(LockOutTest, SilentSocketsOfAnotherAccountLockNobodyOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    const std::string runtime = std::getenv("QW_RUNTIME_DIR");
    const std::string process = runtime.substr(0, runtime.rfind('/'));   // the test process's folder
    // The other account passes through the folders to the socket; this process names the folder itself
    // meanwhile, since a runtime folder others may enter is one it would not take.
    for (const std::string& f : {process, runtime}) ASSERT_EQ(::chmod(f.c_str(), 0711), 0);
    ::setenv("QW_APPSERVER_SOCKET_DIR", runtime.c_str(), 1);
    const std::string path = harness.Socket()->SocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {   // system calls only: the parent runs threads
        ::alarm(30);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        auto knock = [&] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? fd : (::close(fd), -1);
        };
        pollfd p[kSilentSockets];
        for (auto& q : p) q = {knock(), POLLIN | POLLRDHUP, 0};
        for (;;) {
            if (::poll(p, kSilentSockets, 10) <= 0) continue;
            for (auto& q : p)
                if (q.revents || q.fd < 0) {
                    ::close(q.fd);
                    q.fd = knock();
                }
        }
    }
    TPeer nobody;
    nobody.kind = TPeer::TKind::Local;
    nobody.uid = 65534;
    for (int i = 0; i < 200 && harness.Socket()->ClientsOf(nobody) == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GT(harness.Socket()->ClientsOf(nobody), 0) << "the other account's flood did not reach the server";
    WellBehavedClientsGetIn();
    EXPECT_LE(harness.Socket()->ClientsOf(nobody), harness.Server()->Config().maxUnconnectedPerPeer);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::unsetenv("QW_APPSERVER_SOCKET_DIR");
    for (const std::string& f : {process, runtime}) ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
}

}  // namespace
