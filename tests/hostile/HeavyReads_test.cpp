// Heavy reads beside a bystander: three sessions sort a cross join over and over, each statement
// stopped by its budget with its reason, while a fourth session opens the periods; reads run on
// connections of their own, so the bystander's open never waits behind them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPrograms = 3000;
constexpr int kHeavySessions = 3;
constexpr auto kLoad = 3s;

// A sort over a cross join, stopped by its memory (temporary storage counted), and a scan of a wider one,
// stopped by the clock: each would hold a shared lock for as long as it runs.
const char* const kHeavy[] = {"SELECT a.MB002 FROM ADMMB a, ADMMB b ORDER BY a.MB002 + b.MB011 + a.MB001",
                              "SELECT MAX(a.MB002 + b.MB011) AS MB002 FROM ADMMB a, ADMMB b, ADMMB c"};

TEST(HeavyReads, ABystandersOpenDoesNotWaitForHeavyStatements) {
    TServerHarness harness(true, [](TAppServerConfig& c) {
        c.statementLimits.timeoutMs = 1500;
        c.statementLimits.maxMemoryBytes = 16 << 20;
        c.statementLimits.maxWorkUnits = 1000000;
    });
    auto bystander = harness.Client(TTransport::Socket);
    ConnectOk(*bystander);   // sets the database up
    {
        TSqlDatabase db(harness.DatabasePath(), false);
        TSqlTransaction tx(db);
        TSqlStatement st(db, "INSERT INTO ADMMB (MB001, MB002, MB011) VALUES (?, ?, ?)");
        for (int i = 0; i < kPrograms; ++i) {
            st.Reset();
            st.BindAll({"P" + std::to_string(i), std::string(50, 'a' + i % 26), std::string(50, 'z' - i % 26)});
            st.Step();
        }
        tx.Commit();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> heavyCalls{0}, heavyStopped{0};
    std::set<std::string> reasons;
    std::atomic<int64_t> longestHeavyMs{0};
    std::vector<std::thread> heavy;
    std::mutex reasonLock;
    for (int s = 0; s < kHeavySessions; ++s)
        heavy.emplace_back([&, s] {
            auto client = harness.Client(TTransport::Socket);
            ConnectOk(*client);
            for (int n = s; !stop; ++n) {
                const char* heavySql = kHeavy[n % 2];
                const auto start = Clock::now();
                try {
                    Call(*client, "GETCOUNTER", {"SimpleSQL", OleVariant::ArrayOf({heavySql, "MB002", kTestDatabase, "N"}),
                                                 OleVariant::ArrayOf({kTestCompany, kTestDatabase})});
                } catch (const EOleError& e) {
                    ++heavyStopped;
                    std::lock_guard<std::mutex> guard(reasonLock);
                    reasons.insert(e.Message());
                }
                ++heavyCalls;
                const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                for (int64_t seen = longestHeavyMs; ms > seen && !longestHeavyMs.compare_exchange_weak(seen, ms);) {
                }
            }
        });

    std::this_thread::sleep_for(300ms);   // the heavy statements are under way
    Clock::duration longest{};
    int opens = 0;
    for (const auto end = Clock::now() + kLoad; Clock::now() < end; ++opens) {
        const auto start = Clock::now();
        OpenAll(*bystander, "");
        longest = std::max(longest, Clock::now() - start);
        std::this_thread::sleep_for(50ms);
    }
    stop = true;
    for (auto& t : heavy) t.join();

    const auto longestMs = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    std::cout << "bystander: " << opens << " opens, longest " << longestMs << " ms; heavy: " << heavyCalls << " statements, "
              << heavyStopped << " stopped, longest " << longestHeavyMs << " ms\n";
    EXPECT_LT(longest, 1s);
    EXPECT_GT(heavyCalls, 0);
    EXPECT_EQ(heavyStopped, heavyCalls);
    // Which limit stops a statement first depends on the machine's speed (the sort runs out of time
    // before memory under a sanitizer); the budget's memory stop is pinned in the database's own tests.
    const std::set<std::string> limits{"statement stopped: it needs too much memory", "statement stopped: it ran out of time"};
    for (const std::string& r : reasons) EXPECT_TRUE(limits.count(r)) << r;
}

}  // namespace
