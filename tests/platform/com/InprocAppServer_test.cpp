// The application server's own in-process library DEZID01I.so: registered by the daemon's --register-inproc
// (or RegisterInprocServer), created through CreateOleObject and the connection's "127.0.0.1" path, and
// connected against a temporary data folder. This binary has no server code of its own.
#include "platform/classes/InprocServers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/net/Connection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "tests/platform/com/support/ComTestSupport.h"

extern char** environ;

namespace {

#ifdef QW_DEZID01I

// The server in the library is made once per process, from the environment as it is at the first object.
class InprocAppServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new TTempFolder;
        for (auto [name, value] : {std::pair{"QW_APPSERVER_DATA", data_->Path() + "/data/"},
                                   {"QW_APPSERVER_DATABASE", std::string("TESTDB")},
                                   {"QW_SEED_COMPANY", std::string("C01")},
                                   {"QW_SEED_USER", std::string("U01")},
                                   {"QW_SEED_GROUP", std::string("G1")}})
            setenv(name, value.c_str(), 1);
        unsetenv("QW_APPSERVER_CONFIG");
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override {
        RegisterInprocServer(kAppServerProgId, QW_DEZID01I);
        RegisterInprocServer(kLookupServerProgId, QW_DEZID01I);
    }

    static OleVariant ConnectParams() { return OleVariant::ArrayOf({"PERI07", "U01", "C01", "TESTDB", true, false}); }

    static TTempFolder* data_;
    TTempRegistry registry_;
};
TTempFolder* InprocAppServerTest::data_ = nullptr;

// Runs the daemon with these arguments under the test's registry file; its exit status.
int RunAppServer(std::vector<std::string> args) {
    args.insert(args.begin(), QW_APPSERVER_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InprocAppServerTest, SessionIsCreatedInProcessAndConnects) {
    OleVariant session = CreateOleObject("dezid01i.class1");
    // The server's refusal is its own EAppServerError; here it is the EOleError it derives from.
    std::string refused = OleErrorOf([&] { session.Invoke("WhatIs", {"SQLTYPE"}); });
    EXPECT_EQ(refused.rfind("not connected", 0), 0u) << refused;

    OleVariant params = ConnectParams();
    EXPECT_EQ(session.Invoke("Connect", {OleVariant::ByRef(&params)}).AsInteger(), 0);
    EXPECT_EQ(session.Invoke("WhatIs", {"SQLTYPE"}).AsInteger(), 0);
    OleVariant stranger = OleVariant::ArrayOf({"PERI07", "NOBODY", "C01", "TESTDB", true, false});
    EXPECT_NE(CreateOleObject(kAppServerProgId).Invoke("Connect", {OleVariant::ByRef(&stranger)}).AsInteger(), 0);

    EXPECT_TRUE(CreateOleObject(kLookupServerProgId).IsDispatch());
    EXPECT_TRUE(FileExists(data_->Path() + "/data/TESTDB.db"));
}

TEST_F(InprocAppServerTest, TheConnectionReachesItThroughTheRegistration) {
    TSocketConnection c;
    c.Address = "127.0.0.1";
    c.Open();
    OleVariant params = ConnectParams();
    std::vector<OleVariant> args{OleVariant::ByRef(&params)};
    ASSERT_EQ(c.AppServer().AsDispatch()->Invoke("Connect", InvokeKind::Method, args).AsInteger(), 0);
    // The session is a provider server itself: packets come across without conversion.
    int64_t cursor = 0;
    TDataPacket packet = c.Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"", ""}), -1, cursor);
    ASSERT_EQ(packet.rows.size(), 1u);   // the seeded year
    EXPECT_EQ(packet.rows[0].nested.at(0).rows.size(), 12u);
}

TEST_F(InprocAppServerTest, TheDaemonRegistersAndUnregistersTheLibrary) {
    ASSERT_TRUE(UnregisterInprocServer(kAppServerProgId));
    ASSERT_TRUE(UnregisterInprocServer(kLookupServerProgId));
    EXPECT_EQ(RunAppServer({"--register-inproc", QW_DEZID01I}), 0);
    EXPECT_EQ(InprocServerPath(kAppServerProgId), QW_DEZID01I);
    EXPECT_EQ(InprocServerPath(kLookupServerProgId), QW_DEZID01I);
    EXPECT_EQ(RunAppServer({"--register-inproc"}), 0);   // the library beside the program
    EXPECT_EQ(InprocServerPath(kAppServerProgId), QW_DEZID01I);

    EXPECT_EQ(RunAppServer({"--unregister-inproc"}), 0);
    EXPECT_EQ(InprocServerPath(kAppServerProgId), "");
    EXPECT_EQ(OleErrorOf([] { CreateOleObject(kAppServerProgId); }), "Invalid class string");

    EXPECT_EQ(RunAppServer({"--register-inproc", "DEZID01I.so"}), 1);   // refused, nothing written
    EXPECT_EQ(InprocServerPath(kAppServerProgId), "");
    EXPECT_EQ(RunAppServer({"--register-inproc", "a", "b"}), 2);
}

#else

TEST(InprocAppServer, NotBuilt) { GTEST_SKIP() << "the build has no DEZID01I target"; }

#endif

}  // namespace
