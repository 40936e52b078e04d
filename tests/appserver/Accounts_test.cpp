// Who may connect: a local socket's peer is the account the socket names, and Connect takes only a user
// code that account is mapped to (by login name or uid); the in-process caller is the server's own
// process and may be anybody; a TCP client is the account its password proves over TLS, else gets
// nothing but the refusal.
#include "appserver/Accounts.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "appserver/ServerSession.h"
#include "platform/net/LocalSocket.h"
#include "platform/net/TlsStream.h"
#include "platform/net/WireFormat.h"
#include "tests/appserver/support/TestServerConfig.h"
#include "tests/support/TestIsolation.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// AccountsTest gives this user its rows but no account mapping, so a refusal there comes from the
// missing mapping. TcpPeerTest adds no rows for it and maps its remote account to kTestUser alone.
constexpr const char* kOtherUser = "U02";

// GoogleTest builds a new fixture, and with it a new harness, for each test. The harness is
// declared last but is still complete when the constructor body runs, because members are
// initialised before the body.
class AccountsTest : public ::testing::Test {
protected:
    AccountsTest() {
        // A user of the test company that nobody has been allowed yet.
        Exec("INSERT INTO QWKMA VALUES ('C01', 'U02', 'other', 'G1')");
        Exec("INSERT INTO QWKMR VALUES ('C01', 'U02', 'PERI07', '0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY', '', '', '')");
    }
    // Runs one statement with the database's lock held, so it cannot interleave with other code
    // that takes the same lock.
    void Exec(const std::string& sql) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec(sql);
    }
    // Lends f the open database with its lock held for the whole call. The tests make their
    // connections outside f, after the lock has been given back.
    template <class F>
    void WithDatabase(F f) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        f(*db);
    }
    // Opens a new client for each call, so each answer comes from a fresh session and shows the
    // mappings as they stand at that moment. Connect takes its parameters by reference, so params
    // has to stay alive until the call returns.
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

    // This process creates both ends of the pair, so the account the kernel reports for the other
    // end is the process's own effective uid, which gives the test a known answer.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TPeer local = TPeer::OfLocalSocket(pair[0]);
    EXPECT_EQ(local.kind, TPeer::TKind::Local);
    EXPECT_TRUE(local.Authenticated());
    EXPECT_EQ(local.uid, ::geteuid());
    // The order counts in this comparison: the login name comes first, then the uid in decimal. A
    // uid without a login name leaves the uid as the single entry.
    std::vector<std::string> names;
    if (!login.empty()) names.push_back(login);
    names.push_back(std::to_string(::geteuid()));
    EXPECT_EQ(local.Accounts(), names);
    // For login build with uid 1000 this is "account build (uid 1000)"; without a login name it is
    // "account ? (uid 1000)".
    EXPECT_EQ(local.Describe(), "account " + (login.empty() ? std::string("?") : login) + " (uid " +
                                    std::to_string(::geteuid()) + ")");
    ::close(pair[0]);
    ::close(pair[1]);
    // Not a socket: the socket names nobody, and nobody is mapped.
    TPeer unknown = TPeer::OfLocalSocket(-1);
    EXPECT_FALSE(unknown.Authenticated());
    EXPECT_TRUE(unknown.Accounts().empty());

    // The address is only a label here and nothing connects to it. A remote peer starts with no
    // account at all, and Describe gives the label back unchanged.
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
    // The same user code connects in process without a mapping, which shows that the refusal just
    // above is about the socket peer's account and not about the user's own rows.
    EXPECT_EQ(ConnectAs(TTransport::InProcess, kOtherUser), TAppServerSession::crOk);
    WithDatabase([&](TSqlDatabase& db) { AllowAccount(db, uid, kTestCompany, kOtherUser); });
    EXPECT_EQ(ConnectAs(TTransport::Socket, kOtherUser), TAppServerSession::crOk);
    WithDatabase([&](TSqlDatabase& db) {
        // DenyAccount tells whether there was a mapping to remove: true the first time, false once
        // it is gone.
        EXPECT_TRUE(DenyAccount(db, uid, kTestCompany, kOtherUser));
        EXPECT_FALSE(DenyAccount(db, uid, kTestCompany, kOtherUser));
    });
    EXPECT_EQ(ConnectAs(TTransport::Socket, kOtherUser), TAppServerSession::crNotAllowed);
    if (!login.empty()) {
        // The uid mapping was removed above, so this success rests on the login name alone. The
        // step is left out where the uid has no login name.
        WithDatabase([&](TSqlDatabase& db) { AllowAccount(db, login, kTestCompany, kOtherUser); });
        EXPECT_EQ(ConnectAs(TTransport::Socket, kOtherUser), TAppServerSession::crOk);
    }
    // The mapping names company and user together.
    WithDatabase([&](TSqlDatabase& db) { AllowAccount(db, uid, "C99", kTestUser); });
    EXPECT_EQ(ConnectAs(TTransport::Socket, "U99"), TAppServerSession::crNotAllowed);
    // An empty account name is refused with an exception instead of being stored as a mapping.
    WithDatabase([&](TSqlDatabase& db) { EXPECT_THROW(AllowAccount(db, "", kTestCompany, kTestUser), EAppServerError); });
}

// A refused Connect leaves the session as unconnected as before: every other call is still refused.
TEST_F(AccountsTest, ARefusedConnectLeavesNothing) {
    // The session first connects successfully as the seed user. The refused second Connect must
    // also end that earlier connection, so the calls below throw although they would have been
    // answered before it.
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
    // Both frames are encoded before the fork, so the child only has to send them. Each is a
    // header carrying the payload's size, then the payload. The greeting holds the program id
    // alone, since a local peer's account comes from its socket.
    std::string hello, connect;
    PutString(hello, kAppServerProgId);
    hello = FrameHeader(TFrameKind::Hello, hello.size()) + hello;
    std::string call = EncodeCall("Connect", 0, {ConnectParams()});
    connect = FrameHeader(TFrameKind::Call, call.size()) + call;
    const std::string path = harness.Socket()->SocketPath();
    // The child reaches the socket only through a folder it may pass; it reports Connect's answer.
    auto connectAsNobody = [&]() {
        // The lambda returns Connect's answer, or a negative number when there is none: -2 without
        // a pipe, -1 when the child ended well but its answer could not be read, and -10 minus the
        // exit status when the child failed.
        int out[2];
        if (::pipe(out) != 0) return -2;
        pid_t child = ::fork();
        // The child leaves through _exit on each path. Returning from here would run the rest of
        // the test a second time and destroy a copy of the parent's harness. The alarm ends the
        // child if a call hangs.
        if (child == 0) {
            ::alarm(10);
            ::close(out[0]);
            // The group has to change first: once setuid has given up root, the process may no
            // longer change its group.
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
                // One byte is enough for the answers expected here, 0 for crOk and 5 for
                // crNotAllowed, as the texts of the TCP tests show.
                char answer = static_cast<char>(result.AsInteger());
                (void)!::write(out[1], &answer, 1);
            } catch (...) {
                ::_exit(5);
            }
            ::_exit(0);
        }
        ::close(out[1]);
        // The parent has closed its copy of the write end, so a child that dies without writing
        // makes read return 0 at once and the answer stays -1. After ten seconds without data the
        // poll gives up, also with -1.
        char answer = -1;
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) == 1 && ::read(out[0], &answer, 1) != 1) answer = -1;
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that could not connect leaves with 2 and gives -12. One ended by the alarm has
        // no exit status, so WEXITSTATUS yields 0 on Linux and the result is -10.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? int(answer) : -10 - WEXITSTATUS(status);
    };
    // Cuts the last path component: /tmp/p1/run becomes /tmp/p1.
    const std::string process = runtime.substr(0, runtime.rfind('/'));   // the test process's folder
    // Mode 0711 lets another account pass through a folder without listing it. Both levels need
    // it, because reaching the socket takes search permission on each folder along the path. The
    // modes go back to 0700 at the end.
    for (const std::string& f : {process, runtime}) ASSERT_EQ(::chmod(f.c_str(), 0711), 0);
    EXPECT_EQ(connectAsNobody(), TAppServerSession::crNotAllowed);
    // The mapping is given by number, so it does not matter what login name, if any, the system
    // has for this uid.
    WithDatabase([&](TSqlDatabase& db) { AllowAccount(db, "65534", kTestCompany, kTestUser); });
    EXPECT_EQ(connectAsNobody(), TAppServerSession::crOk);
    for (const std::string& f : {process, runtime}) ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
}

// TCP only when configured, and then over TLS only: a TCP client proves an account by its password, or
// gets a session whose Connect answers the refusal to anything, and no other object.
constexpr const char* kRemoteAccount = "remote1";
constexpr const char* kRemotePassword = "correct horse";
// The server listens on this address, the clients connect to it, and TlsConnect takes it as the
// host, so the three have to stay the same.
constexpr const char* kTcpHost = "127.0.0.2";

// Writes text to a new file that only its owner can read, and returns its path. A second call with
// the same name replaces the file, as happens for each login made through Client.
std::string PrivateFile(const std::string& name, const std::string& text) {
    std::string path = TestProcessFolder() + "/" + name;
    ::unlink(path.c_str());
    // The mode given to open applies only when the file is created. Removing the old file and
    // asking for O_EXCL therefore guarantees 0600, whatever mode an earlier file of that name had.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    return path;
}

// Runs the server with a TCP listener. Client goes through the real client class, while Tcp and
// Greet speak the protocol by hand to see the single answers.
class TcpPeerTest : public ::testing::Test {
protected:
    // A remote client needs both rows: the password proves the account, and the mapping says which
    // user code that account may use.
    TcpPeerTest() {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        SetAccountPassword(*db, kRemoteAccount, kRemotePassword);
        AllowAccount(*db, kRemoteAccount, kTestCompany, kTestUser);
    }
    TServerHarness harness{false, [](TAppServerConfig& c) { c.listenAddress = kTcpHost; }};

    // Gives a bare connected socket, which the caller must close. It throws on failure because
    // GoogleTest's ASSERT macros work only in functions that return void.
    int Tcp() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(harness.Port()));
        ::inet_pton(AF_INET, kTcpHost, &a.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
        return fd;
    }
    // Open does the TLS handshake and the greeting. It throws when the certificate cannot be
    // verified, but a wrong password passes here and shows only in Connect's answer.
    std::unique_ptr<TSocketConnection> Client(const std::string& account, const std::string& password,
                                              const std::string& trustFile = TestCertificate().certFile) {
        auto c = std::make_unique<TSocketConnection>();
        c->Address = kTcpHost;
        c->Port = harness.Port();
        c->TrustFile = trustFile;
        c->Account = account;
        c->PasswordFile = PrivateFile("password", password);
        c->Open();
        return c;
    }
    // The greeting over TLS, with an account and password when given, and the answers it gets: the
    // welcome, Connect's answer and the lookup server's.
    std::string Greet(const std::optional<std::pair<std::string, std::string>>& login) {
        // Each server object gets a connection of its own, and the answers are joined into one
        // text, so a test can compare the whole exchange at once.
        std::string answers;
        for (const char* progId : {kAppServerProgId, kLookupServerProgId}) {
            int fd = Tcp();
            auto tls = TlsConnect(fd, kTcpHost, TestCertificate().certFile, 5000);
            std::string p;
            PutString(p, progId);
            // No login sends the program id alone, while a pair of empty strings sends two empty
            // fields after it. The payloads differ, and the tests cover both.
            if (login) {
                PutString(p, login->first);
                PutString(p, login->second);
            }
            WriteFrame(*tls, TFrameKind::Hello, p, 5000);
            TFrame f = ReadFrame(*tls, 1 << 20, 5000, 5000);
            answers += "hello " + std::to_string(static_cast<int>(f.kind)) + "; ";
            // Connect is sent only after a welcome. Otherwise f still holds the answer to the
            // greeting, and the code below decodes that one as the error.
            if (f.kind == TFrameKind::HelloOk) {
                WriteFrame(*tls, TFrameKind::Call, EncodeCall("Connect", 0, {ConnectParams()}), 5000);
                f = ReadFrame(*tls, 1 << 20, 5000, 5000);
            }
            if (f.kind == TFrameKind::Error) {
                std::string cls, msg;
                DecodeError(f.payload, cls, msg);
                answers += msg + "; ";
            } else {
                OleVariant result;
                std::vector<OleVariant> back;
                DecodeResult(f.payload, result, back);
                answers += "answer " + result.AsString() + "; ";
            }
            // The stream works on fd, so it has to be gone before the descriptor is closed.
            tls.reset();
            ::close(fd);
        }
        return answers;
    }
};

TEST_F(TcpPeerTest, TheRightPasswordOverTlsIsTheAccountWithItsUserCodes) {
    EXPECT_TRUE(harness.Socket()->ListensOnTcp());
    // The password file ends in a newline, as an editor would leave it, while the stored password
    // has none. The connection succeeds, so the line end is not taken as part of the password.
    auto c = Client(kRemoteAccount, std::string(kRemotePassword) + "\n");
    ConnectOk(*c);
    EXPECT_EQ(Call(*c, "WhatIs", {"SQLTYPE"}).AsInteger(), 0);
    // The account is proved again, this time from a file without a newline, but it is mapped to
    // kTestUser only. Proving an account does not open other user codes.
    auto other = Client(kRemoteAccount, kRemotePassword);
    OleVariant params = ConnectParams(kOtherUser);
    EXPECT_EQ(Call(*other, "Connect", {OleVariant::ByRef(&params)}).AsInteger(), TAppServerSession::crNotAllowed);
    // The second half shows that a proved client also reaches the lookup server: it is welcomed,
    // and the error comes from that object having no Connect.
    EXPECT_EQ(Greet(std::make_pair(std::string(kRemoteAccount), std::string(kRemotePassword))),
              "hello 2; answer 0; hello 2; Unknown name: Connect; ");
}

// A wrong password, an unknown account and none at all: the same refusal, and no other object.
TEST_F(TcpPeerTest, AnyOtherGreetingGetsTheSameRefusal) {
    // The two fives differ in meaning. "answer 5" is Connect's crNotAllowed after a normal welcome
    // from the application server; "hello 5" is an error frame with which the lookup server's
    // greeting is turned down.
    const std::string refusal = "hello 2; answer 5; hello 5; the application server serves only a client that proved its account; ";
    // In turn: a known account with a wrong password, an unknown account with a password that is
    // right for another, two empty fields, and no login. Comparing whole texts makes sure a client
    // cannot tell from the answer whether an account exists.
    struct Case {
        std::optional<std::pair<std::string, std::string>> login;
    } cases[] = {{std::make_pair(std::string(kRemoteAccount), std::string("wrong"))},
                 {std::make_pair(std::string("nobody"), std::string(kRemotePassword))},
                 {std::make_pair(std::string(), std::string())},
                 {std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(Greet(c.login), refusal) << (c.login ? c.login->first : "(none)");
    auto wrong = Client(kRemoteAccount, "wrong");
    // Valid parameters, an unknown user, company and database, and text that is no parameter set
    // at all get the same code, so the answer tells nothing about the parameters either.
    for (OleVariant params : {ConnectParams(), ConnectParams("NOBODY", "C99", "NODB"), OleVariant("garbage")})
        EXPECT_EQ(Call(*wrong, "Connect", {OleVariant::ByRef(&params)}).AsInteger(), TAppServerSession::crNotAllowed);
    try {
        Call(*wrong, "WhatIs", {"SQLTYPE"});
        ADD_FAILURE() << "an unproved peer was answered";
    } catch (const EOleError& e) {
        EXPECT_NE(e.Message().find("Connect must succeed"), std::string::npos) << e.Message();
    }
}

TEST_F(TcpPeerTest, AClientWithoutTlsGetsNothingButTheRefusal) {
    int fd = Tcp();
    std::string p;
    PutString(p, kAppServerProgId);
    // The frame goes out without TLS, so the server sees no handshake. It closes the connection
    // without sending a frame back, which ReadFrame reports as EWireClosed.
    WriteFrame(fd, TFrameKind::Hello, p, 5000);
    EXPECT_THROW(ReadFrame(fd, 1 << 20, 5000, 5000), EWireClosed);
    ::close(fd);
    // The local socket is there all the same, on the same port.
    EXPECT_EQ(harness.Socket()->SocketPath(), LocalSocketPath(std::getenv("QW_RUNTIME_DIR"), harness.Port()));
    ConnectOk(*harness.Client(TTransport::Socket));
}

TEST_F(TcpPeerTest, AClientThatCannotVerifyTheCertificateIsRefused) {
    // This certificate is newly made, so a trust file holding only it cannot vouch for the
    // server's.
    const TTestCertificate stranger = MakeTestCertificate();
    try {
        Client(kRemoteAccount, kRemotePassword, stranger.certFile);
        FAIL() << "connected with a trust file that does not hold the server's certificate";
    } catch (const EWireError& e) {
        EXPECT_NE(e.Message().find("certificate was refused"), std::string::npos) << e.Message();
    }
    // An empty trust file is an error of its own and does not mean connecting unverified.
    try {
        Client(kRemoteAccount, kRemotePassword, "");
        FAIL() << "connected without a trust file";
    } catch (const EWireError& e) {
        EXPECT_NE(e.Message().find("no trust file"), std::string::npos) << e.Message();
    }
}

// TCP never without TLS, and the key must be the server's own secret.
TEST(SocketServerListeners, TcpNeedsACertificateAndAPrivateKey) {
    TTempFolder data;
    const TTestCertificate good = MakeTestCertificate();
    // The file gets the good key's content and then mode 0644. The chmod comes last because
    // copying may also change the mode. The key itself is valid, so only its permissions can cause
    // the refusal.
    const std::string open = PrivateFile("open.key", "");
    std::filesystem::copy_file(good.keyFile, open, std::filesystem::copy_options::overwrite_existing);
    ::chmod(open.c_str(), 0644);
    // The link points to a key that is accepted under its own path, so the refusal can only be
    // about the link.
    const std::string link = TestProcessFolder() + "/link.key";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(good.keyFile.c_str(), link.c_str()), 0);
    // An empty error means that Start must succeed. The last row is that control case: the same
    // certificate and key, with nothing wrong.
    struct Case {
        std::string cert, key, error;
    } cases[] = {{"", "", "needs TLS"},
                 {good.certFile, "", "needs TLS"},
                 {good.certFile, open, "may be read by others"},
                 {good.certFile, link, "is a link"},
                 {good.certFile, good.keyFile, ""}};
    for (const Case& c : cases) {
        TAppServerConfig config = TestServerConfig(data.Path(), kTestDatabase, kTestCompany, kTestUser, kTestGroup, false);
        config.port = 0;
        config.listenAddress = kTcpHost;
        config.tlsCertFile = c.cert;
        config.tlsKeyFile = c.key;
        TSocketServer socket(std::make_shared<TAppServer>(config));
        try {
            socket.Start();
            EXPECT_EQ(c.error, "") << c.key;
            EXPECT_TRUE(socket.ListensOnTcp());
        } catch (const EAppServerError& e) {
            EXPECT_NE(c.error, "") << e.Message();
            // Searching for an empty text succeeds in any message, so an unexpected exception in
            // the control case looks for "(none)" instead and fails.
            EXPECT_NE(e.Message().find(c.error.empty() ? "(none)" : c.error), std::string::npos) << e.Message();
        }
    }
}

// The daemon reads the password from its standard input and keeps only a salted slow hash of it.
TEST_F(TcpPeerTest, SetPasswordStoresAHashOfTheTextOnStandardInput) {
    // Runs the real daemon as a separate process on the harness's data folder. The single quotes
    // keep paths with spaces whole for the shell, and what is written to the pipe becomes the
    // daemon's standard input.
    const std::string command = "QW_APPSERVER_DATA='" + harness.Server()->Config().dataFolder + "' QW_APPSERVER_DATABASE=" +
                                kTestDatabase + " '" + QW_APPSERVER_DAEMON + "' --set-password remote2 >/dev/null";
    FILE* daemon = ::popen(command.c_str(), "w");
    ASSERT_NE(daemon, nullptr);
    std::fputs("another secret\n", daemon);
    // pclose waits for the daemon to end and returns its status, so the hash has been stored
    // before it is read below.
    ASSERT_EQ(::pclose(daemon), 0);
    std::string hash;
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        hash = AccountPasswordHash(*db, "remote2");
    }
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // that names the hash algorithm.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("another secret"), std::string::npos);
    // The newline that ended the input is not part of the password: the text matches without it
    // and fails with it.
    EXPECT_TRUE(PasswordMatches(hash, "another secret"));
    EXPECT_FALSE(PasswordMatches(hash, "another secret\n"));
    // An empty hash matches no password, not even an empty one.
    EXPECT_FALSE(PasswordMatches("", ""));
}

TEST(SocketServerListeners, NoTcpUnlessConfigured) {
    TServerHarness harness;
    EXPECT_FALSE(harness.Socket()->ListensOnTcp());
    // Stopping removes the socket file.
    std::string path = harness.Socket()->SocketPath();
    struct stat st {};
    // lstat looks at the path itself and does not follow a link, so the failure after StopSocket
    // means that nothing is left under that name.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    harness.StopSocket();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

}  // namespace
