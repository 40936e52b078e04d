// The daemon killed with SIGKILL at random moments while a client applies years over the socket: after
// each restart every year is whole (its head and all its periods) or absent, every year the client saw
// committed is there, and the database passes its integrity check.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "platform/net/Connection.h"
#include "platform/rtl/Rtl.h"
#include "tests/appserver/support/ServerTestSupport.h"

// Runs a real server process repeatedly over one data folder, killing it while the test applies
// year after year through a socket. Each cycle starts a TDaemon, learns its port from its stdout,
// connects, and lets a timer thread send SIGKILL while the main thread keeps applying. Once the
// process is reaped, StoredYears opens the database file directly and the result is compared with
// the set of years whose apply returned as committed. That set and the year counter outlive the
// cycles, so a later kill that damaged an earlier year is caught too.
extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kCycles = 24;
constexpr auto kMaxCycleTime = 5s;   // a cycle ends at the kill long before

// The daemon as a child process; its first line on stdout names the port it took.
class TDaemon {
public:
    TDaemon(const std::string& config) {
        int out[2];
        // Close-on-exec keeps both pipe ends out of the daemon; the copy that adddup2 makes as
        // descriptor 1 does not inherit the flag and survives the exec.
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string program = QW_APPSERVER_DAEMON;
        std::vector<std::string> args = {program, "--config", config, "--port", "0"};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must stay unchanged until posix_spawn
        // has returned.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        out_ = out[0];
        port_ = ReadPort();
    }
    ~TDaemon() {
        Kill();
        ::close(out_);
    }
    int Port() const { return port_; }
    // Waits for the process to be reaped, so nothing of it still runs on return. Setting pid_ to
    // -1 makes a second call, such as the destructor's, do nothing.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t Pid() const { return pid_; }

private:
    int ReadPort() {
        std::string line;
        // One deadline for the whole line: each poll gets only the time still left, so output
        // arriving in pieces cannot extend the wait.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (line.find('\n') == std::string::npos) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0) throw std::runtime_error("the daemon did not start: " + line);
            char buf[256];
            ssize_t n = ::read(out_, buf, sizeof buf);
            // A read of 0 means the daemon closed its stdout; it can be seen because the
            // constructor closed the parent's write end first.
            if (n <= 0) throw std::runtime_error("the daemon ended: " + line);
            line.append(buf, static_cast<size_t>(n));
            if (line.size() > 4096) throw std::runtime_error("unexpected output of the daemon");
        }
        // "appserver listening on 127.0.0.1:PORT, data in ..."
        size_t colon = line.find(':'), comma = line.find(',', colon);
        if (colon == std::string::npos || comma == std::string::npos) throw std::runtime_error("unexpected line " + line);
        return StrToInt(line.substr(colon + 1, comma - colon - 1));
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

// Neighbouring years differ in size, 1000 has 12 periods and 1001 has 13, so a year is checked
// against its own count.
int PeriodsOf(int year) { return year % 2 ? 13 : 12; }

// Years stored with their number of periods; fails the test on a broken database.
std::map<int, int> StoredYears(const std::string& file) {
    TSqlDatabase db(file, false);
    TSqlStatement check(db, "PRAGMA integrity_check");
    EXPECT_TRUE(check.Step());
    EXPECT_EQ(check.ColumnText(0), "ok");
    std::map<int, int> years;
    // A head without periods comes back with count 0 and fails the caller's comparison.
    TSqlStatement heads(db, "SELECT MG001, (SELECT COUNT(*) FROM PERMH WHERE MH001 = MG001) FROM PERMG");
    while (heads.Step()) years[StrToInt(heads.ColumnText(0))] = StrToInt(heads.ColumnText(1));
    // Periods without a head cannot show up in the query above, so they are counted here.
    TSqlStatement orphans(db, "SELECT COUNT(*) FROM PERMH WHERE MH001 NOT IN (SELECT MG001 FROM PERMG)");
    EXPECT_TRUE(orphans.Step());
    EXPECT_EQ(orphans.ColumnText(0), "0");
    return years;
}

TEST(Durability, KilledAtRandomTheDaemonLeavesWholeYearsOrNone) {
    TTempFolder folder;
    std::string config = folder.Path() + "/appserver.conf";
    {
        std::ofstream out(config);
        out << "dataFolder=" << folder.Path() << "/data\ndatabase=" << kTestDatabase << "\nseedCompany=" << kTestCompany
            << "\nseedUser=" << kTestUser << "\nseedGroup=" << kTestGroup << "\nseedDemoYear=false\n";
    }
    std::string file = folder.Path() + "/data/" + kTestDatabase + ".db";
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> pause(5, 120);   // milliseconds until the kill
    std::set<int> acknowledged;
    // Numbers are not reused: a year whose apply threw may or may not be stored, and trying it
    // again could collide with it.
    int nextYear = 1000, killedMidApply = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        TDaemon daemon(config);
        TSocketConnection c;
        c.Address = "localhost";
        c.Port = daemon.Port();
        c.CallTimeoutMs = 10000;
        c.Open();
        ConnectOk(c);
        int64_t cursor = 0;
        TPacketMeta meta = *c.Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 0, cursor).meta;
        // The delay is drawn here on the main thread, and the countdown starts only after
        // connecting and fetching the meta.
        std::thread killer([&daemon, ms = pause(random)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::kill(daemon.Pid(), SIGKILL);
        });
        for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < kMaxCycleTime;) {
            int year = nextYear++;
            try {
                TApplyResult r = c.Provider()->ApplyUpdates("pvdMain", NewYearDelta(meta, IntToStr(year), PeriodsOf(year)), 0);
                ASSERT_TRUE(r.committed) << year;
                acknowledged.insert(year);
            } catch (const std::exception&) {
                ++killedMidApply;
                break;   // the daemon is gone
            }
        }
        // Join before Kill: Kill sets pid_ to -1, and a kill() to -1 from the thread would signal
        // every process the user may signal. Until Kill reaps the child, its pid cannot be taken
        // by another process.
        killer.join();
        daemon.Kill();
        ASSERT_LT(nextYear, 10000) << "years ran out";
        std::map<int, int> stored = StoredYears(file);
        // Covers unacknowledged years as well: they may be missing, but if present they must be
        // complete.
        for (auto& [year, periods] : stored) EXPECT_EQ(periods, PeriodsOf(year)) << "year " << year << ", cycle " << cycle;
        for (int year : acknowledged) EXPECT_EQ(stored.count(year), 1u) << "committed year " << year << " lost, cycle " << cycle;
        if (HasFailure()) return;
    }
    // At least 13 of the 24 cycles must end in a failed apply.
    EXPECT_GT(killedMidApply, kCycles / 2);   // the kills came during the applies, not between cycles
    EXPECT_GT(acknowledged.size(), static_cast<size_t>(kCycles));
}

}  // namespace
