// The daemon's socket side under bad input: truncated, oversized, wrong-version and wrongly typed
// frames get an error answer or a closed connection, and the server goes on serving other clients.
#include "appserver/SocketServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/net/LocalSocket.h"
#include "platform/net/WireFormat.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// A client of the daemon's local socket that sends what the test says, byte for byte.
class RawSocket {
public:
    explicit RawSocket(int port) : fd_(ConnectLocalSocket("localhost", port, 5000)) {}
    ~RawSocket() { ::close(fd_); }
    int fd() const { return fd_; }
    void Send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    void Hello() {
        std::string p;
        PutString(p, kAppServerProgId);
        Send(FrameHeader(TFrameKind::Hello, p.size()) + p);
        TFrame ok = ReadFrame(fd_, 1 << 20, 5000, 5000);
        ASSERT_EQ(ok.kind, TFrameKind::HelloOk);
    }
    // The server's answer: an error frame's message, or "closed" when it just hung up.
    std::string Answer() {
        try {
            TFrame f = ReadFrame(fd_, 1 << 20, 5000, 5000);
            if (f.kind != TFrameKind::Error) return "kind " + std::to_string(static_cast<int>(f.kind));
            std::string cls, msg;
            DecodeError(f.payload, cls, msg);
            return msg;
        } catch (const EWireClosed&) {
            return "closed";
        }
    }
    // Sends a call and returns the answer as Answer() does ("kind 4" for a result). A server that has
    // closed the connection may have left its last answer: a local socket refuses the send at once.
    std::string Invoke(const std::string& member, const std::vector<OleVariant>& args) {
        std::string payload = EncodeCall(member, 0, args);
        std::string call = FrameHeader(TFrameKind::Call, payload.size()) + payload;
        [[maybe_unused]] ssize_t sent = ::send(fd_, call.data(), call.size(), MSG_NOSIGNAL);
        return Answer();
    }
    void Connect() { ASSERT_EQ(Invoke("Connect", {ConnectParams()}), "kind 4"); }
    bool ClosedByPeer() {
        try {
            ReadFrame(fd_, 1 << 20, 5000, 5000);
            return false;
        } catch (const EWireClosed&) {
            return true;
        }
    }

private:
    int fd_ = -1;
};

class SocketServerTest : public ::testing::Test {
protected:
    TServerHarness harness;

    // Goes through a new connection, a login and a call, so it covers accepting clients as well as
    // answering them.
    void ExpectStillServing() {
        auto c = harness.Client(TTransport::Socket);
        ConnectOk(*c);
        EXPECT_EQ(Call(*c, "WhatIs", {"SQLTYPE"}).AsInteger(), 0);
    }
};

TEST_F(SocketServerTest, BadFramesAreRefusedAndOthersGoOn) {
    struct Case {
        const char* name;
        // Whether a valid greeting precedes the bytes, so that the case reaches the handling of
        // call frames.
        bool hello;
        std::string bytes;
        const char* expected;   // part of the error message, or "closed"
    };
    std::string call = EncodeCall("WhatIs", 0, {OleVariant("SQLTYPE")});
    // Both payloads are built by hand in the layout of a call: member name, one byte, the argument
    // count (1 here), then the argument itself, which is the broken part.
    std::string badTypes;
    PutString(badTypes, "WhatIs");
    PutU8(badTypes, 0);
    PutU32(badTypes, 1);
    badTypes += std::string("\x77\x77", 2);   // no such variant type
    std::string hugeArray;
    PutString(hugeArray, "WhatIs");
    PutU8(hugeArray, 0);
    PutU32(hugeArray, 1);
    // The lengths are given explicitly because the second literal begins with a zero byte, where a
    // conversion from a plain C string would stop.
    hugeArray += std::string("\x0C\x20\x01", 3) + std::string("\x00\x00\x00\x00\xff\xff\xff\x7f", 8);
    // The first three cases fail at the greeting, the last three after it. The oversized case
    // declares 1 << 30 = 1073741824 bytes and sends none of them, so the header alone must bring
    // the refusal. The truncated case announces the full call but delivers 5 bytes, so the answer
    // comes only when the server stops waiting for the rest.
    Case cases[] = {
        {"garbage instead of a greeting", false, "GET / HTTP/1.0\r\n\r\n", "not an application server frame"},
        {"wrong version", false, FrameHeader(TFrameKind::Hello, 0, 99), "version 99"},
        {"unknown ProgID", false, [] { std::string p; PutString(p, "Evil.Class1"); return FrameHeader(TFrameKind::Hello, p.size()) + p; }(), "Invalid class string"},
        {"oversized frame", true, FrameHeader(TFrameKind::Call, 1u << 30), "exceeds the maximum"},
        {"truncated frame", true, FrameHeader(TFrameKind::Call, call.size()) + call.substr(0, 5), "timed out"},
        {"wrong frame kind", true, FrameHeader(TFrameKind::Result, 0), "a call was expected"},
    };
    for (auto& c : cases) {
        RawSocket s(harness.Port());
        if (c.hello) s.Hello();
        s.Send(c.bytes);
        std::string answer = s.Answer();
        EXPECT_NE(answer.find(c.expected), std::string::npos) << c.name << ": " << answer;
        // The bad connection is still open at this point, so the other client is served beside it
        // and not just after it.
        ExpectStillServing();
    }
    // A well-framed call with wrongly typed contents is answered, and the connection stays usable.
    for (const std::string& payload : {badTypes, hugeArray}) {
        RawSocket s(harness.Port());
        s.Hello();
        s.Send(FrameHeader(TFrameKind::Call, payload.size()) + payload);
        EXPECT_NE(s.Answer(), "closed");
        // A valid call on the same connection. Being refused for the missing Connect shows that
        // the server read the bad payload to its end and found the next frame at the right place.
        s.Send(FrameHeader(TFrameKind::Call, call.size()) + call);
        EXPECT_NE(s.Answer().find("Connect must succeed"), std::string::npos);
    }
    ExpectStillServing();
}

TEST_F(SocketServerTest, AClientThatHangsUpMidFrameDoesNotStopOthers) {
    {
        RawSocket s(harness.Port());
        s.Hello();
        // Promises 100 bytes, sends 3, and the end of the scope closes the socket while the server
        // is still owed 97.
        s.Send(FrameHeader(TFrameKind::Call, 100) + "abc");
    }
    ExpectStillServing();
}

TEST_F(SocketServerTest, LookupServerIsAcceptedOnTheSocket) {
    TSocketConnection c;
    c.Address = "localhost";
    c.Port = harness.Port();
    c.ServerName = "PickWinS.Class1";
    c.Open();
    // GetVersion is called without a ConnectOk before it. The second connection repeats this with
    // the ProgID and the member name in lower case, as neither may depend on case.
    EXPECT_EQ(Call(c, "GetVersion").AsInteger(), 1);
    TSocketConnection ci;
    ci.Address = "127.0.0.1";
    ci.ServerName = "pickwins.class1";
    ci.Open();
    EXPECT_EQ(Call(ci, "getversion").AsInteger(), 1);
}

TEST_F(SocketServerTest, ClosingTheConnectionEndsItsServerObject) {
    auto c = harness.Client(TTransport::Socket);
    ConnectOk(*c);
    // Must be taken before Close, after which AppServer() is empty. The copy still holds a
    // dispatch object, and a call through it has to throw.
    OleVariant kept = c->AppServer();   // a copy such as the data module's AppServer
    c->Close();
    EXPECT_FALSE(c->Connected());
    EXPECT_TRUE(c->AppServer().IsEmpty());
    std::vector<OleVariant> args{OleVariant("SQLTYPE")};
    EXPECT_THROW(kept.AsDispatch()->Invoke("WhatIs", InvokeKind::Method, args), EOleError);
    TSocketConnection callbacks;
    callbacks.Address = "localhost";
    callbacks.Port = harness.Port();
    callbacks.SupportCallbacks = true;
    EXPECT_THROW(callbacks.Open(), EOleError);
    TSocketConnection nowhere;
    nowhere.Address = "";
    EXPECT_THROW(nowhere.Open(), EOleError);
}

TEST_F(SocketServerTest, ProgIdSpellingsOfTheServerObject) {
    for (const char* id : {"DEZID01I.Class1", "DezID01I.Class1"}) {
        for (const char* address : {"127.0.0.1", "localhost"}) {
            TSocketConnection c;
            c.Address = address;
            c.Port = harness.Port();
            c.ServerName = id;
            c.Open();
            ConnectOk(c);
        }
    }
    TSocketConnection bad;
    bad.Address = "localhost";
    bad.Port = harness.Port();
    bad.ServerName = "Other.Class1";
    // An unknown ProgID makes Open throw and must not leave the object marked as connected.
    EXPECT_THROW(bad.Open(), EOleError);
    EXPECT_FALSE(bad.Connected());
}

// Strangers: connections whose session is not connected. Short handshake time, few places.
class StrangerTest : public ::testing::Test {
protected:
    // The limits are chosen so that only the strangers' limit can refuse: five sessions, three
    // strangers and a fourth make 9 connections, below maxClients = 12.
    TServerHarness harness{false, [](TAppServerConfig& c) {
                               c.handshakeTimeoutMs = 1000;
                               c.maxUnconnected = 3;
                               c.maxClients = 12;
                           }};
};

TEST_F(StrangerTest, StrangersHaveTheirOwnFewPlacesAndLittleTime) {
    // Sessions are not counted against the strangers' places.
    std::vector<std::unique_ptr<TSocketConnection>> sessions;
    for (int i = 0; i < 5; ++i) {
        sessions.push_back(harness.Client(TTransport::Socket));
        ConnectOk(*sessions.back());
    }
    auto start = std::chrono::steady_clock::now();
    RawSocket silent(harness.Port()), greeted(harness.Port()), calling(harness.Port());
    greeted.Hello();
    calling.Hello();
    // Wait (bounded) until the daemon has taken all three; a fixed pause is too short on a busy machine.
    for (int i = 0; i < 200 && harness.Socket()->UnconnectedClients() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(harness.Socket()->UnconnectedClients(), 3);
    {
        // A newcomer takes the silent stranger's place; once every stranger has greeted, one more is refused.
        RawSocket fourth(harness.Port());
        EXPECT_EQ(silent.Answer(), "closed");
        fourth.Hello();
        RawSocket fifth(harness.Port());
        EXPECT_EQ(fifth.Answer(), "too many clients waiting to connect");
    }
    // The sessions go on meanwhile.
    for (auto& c : sessions) EXPECT_EQ(Call(*c, "WhatIs", {"SQLTYPE"}).AsInteger(), 0);
    // A stranger that keeps calling without connecting is closed all the same.
    std::string answer = calling.Invoke("WhatIs", {OleVariant("SQLTYPE")});
    for (int i = 0; i < 80 && answer.find("Connect must succeed") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = calling.Invoke("WhatIs", {OleVariant("SQLTYPE")});
    }
    EXPECT_NE(answer.find("timed out"), std::string::npos) << answer;
    EXPECT_NE(greeted.Answer().find("timed out"), std::string::npos);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    // Their places are free again, and a client that connects in time stays.
    RawSocket late(harness.Port());
    late.Hello();
    late.Connect();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));   // past the handshake time
    EXPECT_EQ(late.Invoke("WhatIs", {OleVariant("SQLTYPE")}), "kind 4");
}

TEST_F(StrangerTest, FramesBeforeASessionAreSmall) {
    std::string big(64 * 1024, 'x');
    {
        RawSocket s(harness.Port());
        s.Hello();
        std::string call = EncodeCall("WhatIs", 0, {OleVariant(big)});
        // Only the header goes out, as the announced size must be enough for the refusal.
        s.Send(FrameHeader(TFrameKind::Call, call.size()));
        EXPECT_NE(s.Answer().find("exceeds the maximum"), std::string::npos);
    }
    RawSocket s(harness.Port());
    s.Hello();
    s.Connect();
    // The same 64 KiB argument is now let through: the error comes from WhatIs itself, so the
    // frame was read and the call carried out.
    EXPECT_NE(s.Invoke("WhatIs", {OleVariant(big)}).find("WhatIs does not know"), std::string::npos);
}

// Places are shared out: a full server makes its oldest idle session give way, and one peer (here the
// TCP address, apart from this process's account on the local socket) holds no more than its share.
class PlacesTest : public ::testing::Test {
protected:
    TServerHarness harness{false, [](TAppServerConfig& c) {
                               c.listenAddress = "127.0.0.1";
                               c.maxClients = 4;
                               c.maxClientsPerPeer = 3;
                               c.maxUnconnected = 3;
                               c.maxUnconnectedPerPeer = 2;
                           }};
    // A silent TCP client from a loopback address of its own choosing.
    int TcpFrom(const char* source) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        a.sin_port = htons(static_cast<uint16_t>(harness.Port()));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
        return fd;
    }
    // Waits (bounded) until the daemon counts n clients of the peer.
    // The server has taken note that each of the peer's n sessions finished its last call (the client
    // has its answer a moment before the server marks the session idle).
    void IdleSettled(const TPeer& peer, int n) {
        for (int i = 0; i < 200 && harness.Socket()->IdleSessionsOf(peer) != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(harness.Socket()->IdleSessionsOf(peer), n);
    }
    int Settled(const TPeer& peer, int n) {
        for (int i = 0; i < 200 && harness.Socket()->ClientsOf(peer) != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return harness.Socket()->ClientsOf(peer);
    }
    static bool Closed(int fd) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        return ::poll(&p, 1, 2000) == 1;
    }
    // The server closes a session's socket after it counts the place free: the client sees it shortly.
    static bool GoneWithin2s(TSocketConnection& c) {
        for (int i = 0; i < 200 && c.Alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !c.Alive();
    }
};

TEST_F(PlacesTest, AFullServerMakesItsOldestIdleSessionGiveWay) {
    std::vector<std::unique_ptr<TSocketConnection>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(harness.Client(TTransport::Socket));
        ConnectOk(*sessions.back());
    }
    // The first is busy again, so the second is the one idle longest; the peer is at its share of three.
    EXPECT_EQ(Call(*sessions[0], "WhatIs", {"SQLTYPE"}).AsInteger(), 0);
    IdleSettled(TPeer::ThisProcess(), 3);
    auto newcomer = harness.Client(TTransport::Socket);
    ConnectOk(*newcomer);
    EXPECT_EQ(Settled(TPeer::ThisProcess(), 3), 3);
    EXPECT_TRUE(GoneWithin2s(*sessions[1]));
    for (size_t i : {0u, 2u}) EXPECT_EQ(Call(*sessions[i], "WhatIs", {"SQLTYPE"}).AsInteger(), 0) << i;
    IdleSettled(TPeer::ThisProcess(), 3);
    // Another peer fills the last place. The server is full, and a newcomer of a third peer takes the
    // place of the oldest idle session of the peer holding the most: the newcomer's, idle since its Connect.
    int second = TcpFrom("127.0.0.2");
    EXPECT_EQ(Settled(TPeer::OfRemote("127.0.0.2:1"), 1), 1);
    EXPECT_EQ(harness.Socket()->ActiveClients(), 4);
    int third = TcpFrom("127.0.0.4");
    EXPECT_EQ(Settled(TPeer::OfRemote("127.0.0.4:1"), 1), 1);
    EXPECT_EQ(Settled(TPeer::ThisProcess(), 2), 2);
    EXPECT_TRUE(GoneWithin2s(*newcomer));
    for (size_t i : {0u, 2u}) EXPECT_EQ(Call(*sessions[i], "WhatIs", {"SQLTYPE"}).AsInteger(), 0) << i;
    EXPECT_EQ(harness.Socket()->ActiveClients(), 4);
    ::close(second);
    ::close(third);
}

TEST_F(PlacesTest, APeerHoldsNoMoreThanItsShareOfTheStrangersPlaces) {
    // One address opens silent connections without end: it keeps two, the newest; the others' places stay.
    auto waiting = std::make_unique<RawSocket>(harness.Port());   // a stranger of this process's account
    std::vector<int> flood;
    for (int i = 0; i < 6; ++i) flood.push_back(TcpFrom("127.0.0.3"));
    TPeer flooder = TPeer::OfRemote("127.0.0.3:1");
    EXPECT_EQ(Settled(flooder, 2), 2);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Closed(flood[i])) << i;
    EXPECT_EQ(harness.Socket()->UnconnectedClients(), 3);
    // The other peer's stranger is still there and connects.
    waiting->Hello();
    waiting->Connect();
    for (int fd : flood) ::close(fd);
}

// Provider opens run the client's condition under the statement bounds of the database.
class ProviderBoundsTest : public ::testing::Test {
protected:
    static constexpr int kTimeoutMs = 300;
    // The default argument lets gtest construct the fixture without arguments, while a derived
    // fixture can pass another limit.
    explicit ProviderBoundsTest(int timeoutMs = kTimeoutMs)
        : harness(false, [timeoutMs](TAppServerConfig& c) { c.statementLimits.timeoutMs = timeoutMs; }) {
        // Many years and periods, so that a sub-query over padded texts takes long.
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // Adds 600 rows, for the years 1000 to 1599; 1000 gets the MG002 value '10000101'. The
        // tests later look up '1234', which lies in this range.
        db->Exec("WITH RECURSIVE y(n) AS (SELECT 1000 UNION ALL SELECT n + 1 FROM y WHERE n < 1599) "
                 "INSERT INTO PERMG (MG001, MG002, COMPANY, CREATOR, USR_GROUP, FLAG) "
                 "SELECT n, n || '0101', 'C01', 'U01', 'G1', 1 FROM y");
        // Has to run second, since it joins PERMG with the numbers 1 to 12: the 600 years alone
        // give 7200 rows.
        db->Exec("WITH RECURSIVE p(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p WHERE n < 12) "
                 "INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) "
                 "SELECT MG001, printf('%02d', n), MG002, MG002, 'C01', 'U01', 'G1', 1 FROM PERMG, p");
    }
    // The sub-query refers to PERMG.MG001 and so depends on the outer row. With the rows added
    // above, that is at least 600 x 7200 = 4320000 texts padded to 4000 characters, and the
    // leading % forces a search through each of them.
    static OleVariant HeavyOpen() {
        return OleVariant::ArrayOf({"(select count(*) FROM PERMH where RPAD(PERMH.MH003, 4000) + PERMG.MG001 like '%zz%') > 0", ""});
    }
    TServerHarness harness;
};

TEST_F(ProviderBoundsTest, AnOpenThatRunsTooLongIsStopped) {
    auto c = harness.Client(TTransport::Socket);
    ConnectOk(*c);
    auto start = std::chrono::steady_clock::now();
    int64_t cursor = 0;
    try {
        c->Provider()->OpenProvider("pvdMain", HeavyOpen(), -1, cursor);
        ADD_FAILURE() << "the open ended by itself";
    } catch (const EOleError& e) {
        EXPECT_EQ(e.Message(), "statement stopped: it ran out of time");
    }
    // Ten times the limit of 300 ms, which leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(OpenAll(*c, "PERMG.MG001 = '1234'").rows.size(), 1u);   // the session goes on
}

class ProviderHangUpTest : public ProviderBoundsTest {
protected:
    // With 60 s allowed, the statement limit cannot be what frees the database within the 4 s
    // checked below.
    ProviderHangUpTest() : ProviderBoundsTest(60000) {}
};

TEST_F(ProviderHangUpTest, AnOpenStopsWhenItsClientHangsUp) {
    auto other = harness.Client(TTransport::Socket);
    ConnectOk(*other);
    // Bounds the wait of the second client, so the test fails rather than hangs if the statement
    // is not stopped.
    other->CallTimeoutMs = 5000;
    auto start = std::chrono::steady_clock::now();
    {
        RawSocket s(harness.Port());
        s.Hello();
        s.Connect();
        // The call is sent raw and its answer is not read, so that this thread can hang up while
        // the statement runs. The arguments follow the order of OpenProvider: provider, condition,
        // -1 and the cursor.
        std::string call = EncodeCall("AS_Open", 0, {OleVariant("pvdMain"), HeavyOpen(), OleVariant(-1), OleVariant(0)});
        s.Send(FrameHeader(TFrameKind::Call, call.size()) + call);
        // Gives the server time to start the statement before the socket closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }   // hangs up while its statement holds the database
    EXPECT_EQ(OpenAll(*other, "PERMG.MG001 = '1234'").rows.size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
