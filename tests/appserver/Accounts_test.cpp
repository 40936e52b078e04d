// Who may connect: a local socket's peer is the account the socket names, and Connect takes only a user
// code that account is mapped to (by login name or uid); the in-process caller is the server's own
// process and may be anybody; a TCP client that proved no account gets nothing but the refusal.
#include "appserver/Accounts.h"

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

#include <chrono>
#include <cstdlib>
#include <thread>

#include "appserver/ServerSession.h"
#include "platform/net/LocalSocket.h"
#include "platform/net/WireFormat.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

constexpr const char* kOtherUser = "U02";

class AccountsTest : public ::testing::Test {
protected:
    AccountsTest() {
        // A user of the test company that nobody has been allowed yet.
        Exec("INSERT INTO QWKMA VALUES ('C01', 'U02', 'other', 'G1')");
        Exec("INSERT INTO QWKMR VALUES ('C01', 'U02', 'PERI07', '0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY', '', '', '')");
    }
    void Exec(const std::string& sql) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec(sql);
    }
    template <class F>
    void WithDatabase(F f) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        f(*db);
    }
    int ConnectAs(TTransport t, const std::string& user) {
        auto c = harness.Client(t);
        OleVariant params = ConnectParams(user);
        return Call(*c, "Connect", {OleVariant::ByRef(&params)}).AsInteger();
    }

    TServerHarness harness;
};

TEST_F(AccountsTest, ThePeersOfTheTransports) {
    TPeer self = TPeer::ThisProcess();
    EXPECT_EQ(self.kind, TPeer::TKind::InProcess);
    EXPECT_TRUE(self.Authenticated());
    EXPECT_EQ(self.uid, ::geteuid());
    const std::string login = LoginNameOf(::geteuid());
    EXPECT_EQ(OwnAccount(), login.empty() ? std::to_string(::geteuid()) : login);

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TPeer local = TPeer::OfLocalSocket(pair[0]);
    EXPECT_EQ(local.kind, TPeer::TKind::Local);
    EXPECT_TRUE(local.Authenticated());
    EXPECT_EQ(local.uid, ::geteuid());
    std::vector<std::string> names;
    if (!login.empty()) names.push_back(login);
    names.push_back(std::to_string(::geteuid()));
    EXPECT_EQ(local.Accounts(), names);
    EXPECT_EQ(local.Describe(), "account " + (login.empty() ? std::string("?") : login) + " (uid " +
                                    std::to_string(::geteuid()) + ")");
    ::close(pair[0]);
    ::close(pair[1]);
    // Not a socket: the socket names nobody, and nobody is mapped.
    TPeer unknown = TPeer::OfLocalSocket(-1);
    EXPECT_FALSE(unknown.Authenticated());
    EXPECT_TRUE(unknown.Accounts().empty());

    TPeer remote = TPeer::OfRemote("192.0.2.1:4000");
    EXPECT_FALSE(remote.Authenticated());
    EXPECT_TRUE(remote.Accounts().empty());
    EXPECT_EQ(remote.Describe(), "192.0.2.1:4000");
}

// The account may be named by login name or by uid; taking the mapping away refuses the user code again.
TEST_F(AccountsTest, ASocketPeerMayUseOnlyTheUserCodesItsAccountIsMappedTo) {
    const std::string uid = std::to_string(::geteuid()), login = LoginNameOf(::geteuid());
    EXPECT_EQ(ConnectAs(TTransport::Socket, kTestUser), TAppServerSession::crOk);   // the seed user: the server's own account
    EXPECT_EQ(ConnectAs(TTransport::Socket, kOtherUser), TAppServerSession::crNotAllowed);
    EXPECT_EQ(ConnectAs(TTransport::InProcess, kOtherUser), TAppServerSession::crOk);
    WithDatabase([&](TSqlDatabase& db) { AllowAccount(db, uid, kTestCompany, kOtherUser); });
    EXPECT_EQ(ConnectAs(TTransport::Socket, kOtherUser), TAppServerSession::crOk);
    WithDatabase([&](TSqlDatabase& db) {
        EXPECT_TRUE(DenyAccount(db, uid, kTestCompany, kOtherUser));
        EXPECT_FALSE(DenyAccount(db, uid, kTestCompany, kOtherUser));
    });
    EXPECT_EQ(ConnectAs(TTransport::Socket, kOtherUser), TAppServerSession::crNotAllowed);
    if (!login.empty()) {
        WithDatabase([&](TSqlDatabase& db) { AllowAccount(db, login, kTestCompany, kOtherUser); });
        EXPECT_EQ(ConnectAs(TTransport::Socket, kOtherUser), TAppServerSession::crOk);
    }
    // The mapping names company and user together.
    WithDatabase([&](TSqlDatabase& db) { AllowAccount(db, uid, "C99", kTestUser); });
    EXPECT_EQ(ConnectAs(TTransport::Socket, "U99"), TAppServerSession::crNotAllowed);
    WithDatabase([&](TSqlDatabase& db) { EXPECT_THROW(AllowAccount(db, "", kTestCompany, kTestUser), EAppServerError); });
}

// A refused Connect leaves the session as unconnected as before: every other call is still refused.
TEST_F(AccountsTest, ARefusedConnectLeavesNothing) {
    auto c = harness.Client(TTransport::Socket);
    ConnectOk(*c);
    OleVariant params = ConnectParams(kOtherUser);
    EXPECT_EQ(Call(*c, "Connect", {OleVariant::ByRef(&params)}).AsInteger(), TAppServerSession::crNotAllowed);
    EXPECT_THROW(Call(*c, "SvrData"), EOleError);
    EXPECT_THROW(Call(*c, "WhatIs", {"SQLTYPE"}), EOleError);
}

// A peer of another account (needs root to run one): refused until its uid is mapped.
TEST_F(AccountsTest, APeerOfAnotherAccountIsRefusedUntilItsAccountIsMapped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    const std::string runtime = std::getenv("QW_RUNTIME_DIR");
    std::string hello, connect;
    PutString(hello, kAppServerProgId);
    hello = FrameHeader(TFrameKind::Hello, hello.size()) + hello;
    std::string call = EncodeCall("Connect", 0, {ConnectParams()});
    connect = FrameHeader(TFrameKind::Call, call.size()) + call;
    const std::string path = harness.Socket()->SocketPath();
    // The child reaches the socket only through a folder it may pass; it reports Connect's answer.
    auto connectAsNobody = [&]() {
        int out[2];
        if (::pipe(out) != 0) return -2;
        pid_t child = ::fork();
        if (child == 0) {
            ::alarm(10);
            ::close(out[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(2);
            try {
                ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
                if (ReadFrame(fd, 1 << 16, 5000, 5000).kind != TFrameKind::HelloOk) ::_exit(4);
                ::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL);
                TFrame f = ReadFrame(fd, 1 << 16, 5000, 5000);
                OleVariant result;
                std::vector<OleVariant> back;
                DecodeResult(f.payload, result, back);
                char answer = static_cast<char>(result.AsInteger());
                (void)!::write(out[1], &answer, 1);
            } catch (...) {
                ::_exit(5);
            }
            ::_exit(0);
        }
        ::close(out[1]);
        char answer = -1;
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) == 1 && ::read(out[0], &answer, 1) != 1) answer = -1;
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? int(answer) : -10 - WEXITSTATUS(status);
    };
    const std::string process = runtime.substr(0, runtime.rfind('/'));   // the test process's folder
    for (const std::string& f : {process, runtime}) ASSERT_EQ(::chmod(f.c_str(), 0711), 0);
    EXPECT_EQ(connectAsNobody(), TAppServerSession::crNotAllowed);
    WithDatabase([&](TSqlDatabase& db) { AllowAccount(db, "65534", kTestCompany, kTestUser); });
    EXPECT_EQ(connectAsNobody(), TAppServerSession::crOk);
    for (const std::string& f : {process, runtime}) ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
}

// TCP only when configured; a TCP client proves no account, so it gets a session whose Connect answers
// the refusal to anything, and no other object.
class UnprovedPeerTest : public ::testing::Test {
protected:
    TServerHarness harness{false, [](TAppServerConfig& c) { c.listenAddress = "127.0.0.1"; }};

    int Tcp() { return ConnectLoopbackTcp(harness.Port()); }
    static TFrame Hello(int fd, const std::string& progId) {
        std::string p;
        PutString(p, progId);
        WriteFrame(fd, TFrameKind::Hello, p, 5000);
        return ReadFrame(fd, 1 << 20, 5000, 5000);
    }
    static std::string Invoke(int fd, const std::string& member, const std::vector<OleVariant>& args) {
        WriteFrame(fd, TFrameKind::Call, EncodeCall(member, 0, args), 5000);
        TFrame f = ReadFrame(fd, 1 << 20, 5000, 5000);
        if (f.kind == TFrameKind::Error) {
            std::string cls, msg;
            DecodeError(f.payload, cls, msg);
            return msg;
        }
        OleVariant result;
        std::vector<OleVariant> back;
        DecodeResult(f.payload, result, back);
        return "answer " + result.AsString();
    }
};

TEST_F(UnprovedPeerTest, ATcpClientGetsNothingButTheRefusal) {
    EXPECT_TRUE(harness.Socket()->ListensOnTcp());
    int fd = Tcp();
    ASSERT_EQ(Hello(fd, kAppServerProgId).kind, TFrameKind::HelloOk);
    for (const OleVariant& params : {ConnectParams(), ConnectParams("NOBODY", "C99", "NODB"), OleVariant("garbage")})
        EXPECT_EQ(Invoke(fd, "Connect", {params}), "answer 5");
    EXPECT_NE(Invoke(fd, "WhatIs", {OleVariant("SQLTYPE")}).find("Connect must succeed"), std::string::npos);
    ::close(fd);
    fd = Tcp();
    TFrame refused = Hello(fd, kLookupServerProgId);
    ASSERT_EQ(refused.kind, TFrameKind::Error);
    std::string cls, msg;
    DecodeError(refused.payload, cls, msg);
    EXPECT_EQ(msg, "the application server serves only a client that proved its account");
    ::close(fd);
    // The local socket is there all the same, on the same port.
    EXPECT_EQ(harness.Socket()->SocketPath(), LocalSocketPath(std::getenv("QW_RUNTIME_DIR"), harness.Port()));
    auto local = harness.Client(TTransport::Socket);
    ConnectOk(*local);
}

TEST(SocketServerListeners, NoTcpUnlessConfigured) {
    TServerHarness harness;
    EXPECT_FALSE(harness.Socket()->ListensOnTcp());
    // Stopping removes the socket file.
    std::string path = harness.Socket()->SocketPath();
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    harness.StopSocket();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

}  // namespace
