// Sessions opening databases while others apply: setting up a database never holds up the sessions of
// other databases, every opener of a name shares one database, and opening and applying side by side
// always comes to an end.
#include "appserver/AppServer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "appserver/ServerSession.h"
#include "platform/rtl/Rtl.h"
#include "tests/appserver/support/ServerTestSupport.h"
#include "tests/appserver/support/TestServerConfig.h"

namespace {

using namespace std::chrono_literals;

TPacketMeta MainMeta(IProviderServer& provider) {
    int64_t cursor = 0;
    return *provider.OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 0, cursor).meta;
}

// A hung wait cannot be unwound while threads still use the test's objects: report it and stop.
template <class T>
void WaitOrAbort(std::future<T>& f, std::chrono::steady_clock::time_point deadline, const char* what) {
    if (f.wait_until(deadline) == std::future_status::ready) return;
    std::fprintf(stderr, "DEADLOCK: %s did not end in time\n", what);
    std::abort();
}

TEST(DatabaseLocks, SettingUpADatabaseDoesNotHoldUpSessionsOfOthers) {
    TServerHarness harness;
    auto client = harness.Client(TTransport::InProcess);
    ConnectOk(*client);
    TPacketMeta meta = MainMeta(*client->Provider());
    // Another connection holds the write lock of a new database file, so its set-up has to wait.
    std::string path = harness.Server()->Config().dataFolder + "SLOW.db";
    TSqlDatabase holder(path, true);
    auto hold = std::make_unique<TSqlTransaction>(holder);
    auto open = [&] { return harness.Server()->OpenDatabase("SLOW"); };
    auto first = std::async(std::launch::async, open);
    auto second = std::async(std::launch::async, open);
    EXPECT_EQ(first.wait_for(300ms), std::future_status::timeout) << "the set-up did not wait for the file";
    auto apply = std::async(std::launch::async, [&] {
        return client->Provider()->ApplyUpdates("pvdMain", NewYearDelta(meta, "2024", 12), 0).committed;
    });
    bool appliedMeanwhile = apply.wait_for(2s) == std::future_status::ready;
    hold.reset();   // the set-up goes on (it gives up by itself after the busy timeout)
    EXPECT_TRUE(appliedMeanwhile) << "an apply on another database waited for the set-up";
    EXPECT_TRUE(apply.get());
    auto a = first.get(), b = second.get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "two openers of one name got two databases";
    EXPECT_EQ(harness.Server()->OpenDatabase("slow"), a);
    auto session = std::make_shared<TAppServerSession>(harness.Server());
    EXPECT_EQ(session->Connect(ConnectParams(kTestUser, kTestCompany, "SLOW")), 0) << "set-up left no seed";
}

TEST(DatabaseLocks, OpeningAndApplyingSideBySideEnds) {
    constexpr int kThreads = 3, kRounds = 15;
    const std::vector<std::string> names = {"DB1", "DB2", "DB3", "DB4", "DB5", "DB6"};
    TTempFolder folder;
    TAppServerConfig config = TestServerConfig(folder.Path(), kTestDatabase, kTestCompany, kTestUser, kTestGroup, false);
    config.databases = names;
    auto server = std::make_shared<TAppServer>(config);
    // Each apply opens a database while it holds its own database's lock.
    std::atomic<int> hookCalls{0};
    server->SetApplyHook([&](const std::string& table, TUpdateKind, int, int body) {
        if (table == "PERMG" && body < 0) server->OpenDatabase(names[hookCalls++ % names.size()]);
    });
    auto deadline = std::chrono::steady_clock::now() + 8s;

    auto applier = [&](int id) {
        auto s = std::make_shared<TAppServerSession>(server);
        if (s->Connect(ConnectParams()) != 0) return std::string("connect failed");
        TPacketMeta meta = MainMeta(*s);
        std::string year = IntToStr(2030 + id);
        for (int r = 0; r < kRounds; ++r) {
            if (!s->ApplyUpdates("pvdMain", NewYearDelta(meta, year, 12), 0).committed) return "insert " + year;
            int64_t cursor = 0;
            TDataPacket p = s->OpenProvider("pvdMain", OleVariant::ArrayOf({"MG001 = '" + year + "'", ""}), -1, cursor);
            if (p.rows.size() != 1 || !s->ApplyUpdates("pvdMain", DeleteYearDelta(p, 0), 0).committed) return "delete " + year;
        }
        return std::string();
    };
    // Openers connect sessions to every name and note which database each name gave them.
    auto opener = [&](int id) {
        std::map<std::string, std::set<TSqlDatabase*>> seen;
        for (int r = 0; r < kRounds; ++r) {
            const std::string& name = names[(id + r) % names.size()];
            auto s = std::make_shared<TAppServerSession>(server);
            if (s->Connect(ConnectParams(kTestUser, kTestCompany, name)) != 0) seen[name].insert(nullptr);
            seen[name].insert(server->OpenDatabase(name).get());
            seen[kTestDatabase].insert(server->OpenDatabase(kTestDatabase).get());
        }
        return seen;
    };
    std::vector<std::future<std::string>> applies;
    std::vector<std::future<std::map<std::string, std::set<TSqlDatabase*>>>> opens;
    for (int i = 0; i < kThreads; ++i) {
        applies.push_back(std::async(std::launch::async, applier, i));
        opens.push_back(std::async(std::launch::async, opener, i));
    }
    for (auto& f : applies) WaitOrAbort(f, deadline, "an applying session");
    for (auto& f : opens) WaitOrAbort(f, deadline, "an opening session");
    server->SetApplyHook({});
    for (auto& f : applies) EXPECT_EQ(f.get(), "");
    std::map<std::string, std::set<TSqlDatabase*>> all;
    for (auto& f : opens)
        for (auto& [name, dbs] : f.get()) all[name].insert(dbs.begin(), dbs.end());
    for (auto& [name, dbs] : all) {
        EXPECT_EQ(dbs.size(), 1u) << name << " was opened as more than one database";
        EXPECT_EQ(dbs.count(nullptr), 0u) << name;
        EXPECT_EQ(server->OpenDatabase(name).get(), *dbs.begin()) << name;
    }
    EXPECT_EQ(all.size(), names.size() + 1);
    EXPECT_EQ(hookCalls.load(), 2 * kThreads * kRounds);
}

}  // namespace
