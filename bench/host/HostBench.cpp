// bench_host [RUNS]: the time from the host's open to the accounting-period screen shown, and the peak
// memory of the process, against a bare Qt window process measured the same way in the same run. Both
// are child programs started by posix_spawn, offscreen, timed by wall clock from the spawn until the
// child writes "shown" on a pipe; their peak memory is wait4's ru_maxrss. The data (client root,
// registry, a database of 50 fiscal years with their periods) is prepared once, by bench_host_data,
// in a temporary folder that HOME, the XDG folders and the server's settings point into for every
// child; it is removed at the end. Medians of RUNS runs of each (7 unless told), after one warm-up of
// each, the two kinds taking turns; the ratios are printed last.
//
// A spawned child's ru_maxrss starts from the spawning process's own peak (the kernel carries the old
// address space's high-water mark across exec), so this driver links neither Qt nor the project, and
// its own peak is printed beside the figures.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kYears = 50;
constexpr int kDefaultRuns = 7;
constexpr int kMaxRuns = 51;
constexpr int kShownFd = 3;   // where each child finds the pipe's writing end
// The children end themselves after 30 s; the driver's own bounds only catch one that hangs before that.
constexpr auto kShownBound = std::chrono::seconds(40);
constexpr auto kExitBound = std::chrono::seconds(30);
constexpr auto kPrepareBound = std::chrono::seconds(120);

class EBench : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The temporary folder every file of the run lives in, removed with all it holds.
class TBenchFolder {
public:
    TBenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "qwhostbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw EBench(Errno("cannot create a temporary folder"));
        path_ = pattern;
    }
    ~TBenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TBenchFolder(const TBenchFolder&) = delete;
    TBenchFolder& operator=(const TBenchFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

void MakeFolder(const fs::path& path) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all);
}

// HOME, the XDG folders, the temporary folder, the registry file and the server's data folder all point
// into the bench folder, for this process and every child; the children draw offscreen.
void IsolateEnvironment(const fs::path& root) {
    const fs::path home = root / "home";
    const std::pair<const char*, fs::path> folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_STATE_HOME", home / ".local/state"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_RUNTIME_DIR", root / "run"},
        {"TMPDIR", root / "tmp"},
    };
    for (const auto& [name, path] : folders) {
        MakeFolder(path);
        ::setenv(name, path.c_str(), 1);
    }
    MakeFolder(root / "data");
    MakeFolder(root / "logs");
    ::setenv("QW_REGISTRY_FILE", (root / "registry").c_str(), 1);
    ::setenv("QW_APPSERVER_DATA", (root / "data/").c_str(), 1);
    for (const char* name : {"QW_APPSERVER_DATABASE", "QW_SEED_COMPANY", "QW_SEED_USER"}) ::setenv(name, "BENCH", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* name : {"QW_APPSERVER_CONFIG", "QW_WORKCENTRE_CONFIG", "QW_APPSERVER_LISTEN", "QW_APPSERVER_PORT"})
        ::unsetenv(name);
}

std::string Tail(const fs::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    constexpr size_t kTail = 3000;
    return all.size() > kTail ? "..." + all.substr(all.size() - kTail) : all;
}

std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// stdin from /dev/null, stdout and stderr to the log, and the pipe's end (when given) as kShownFd.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log, int shownWrite) {
    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) throw EBench(std::strerror(rc));
    const std::string logPath = log.string();
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (shownWrite >= 0) ::posix_spawn_file_actions_adddup2(&actions, shownWrite, kShownFd);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw EBench("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// Waits for the child until the deadline, then kills it (only this child, by its id).
int WaitExit(pid_t pid, rusage& usage, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) throw EBench(Errno("lost a child"));
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::wait4(pid, &status, 0, &usage) < 0)
                if (errno != EINTR) throw EBench(Errno("lost a child"));
            throw EBench("a child did not exit within its bound and was killed");
        }
        ::usleep(1000);
    }
}

enum class TShown { Shown, Ended, TimedOut };

// Reads the pipe until the "shown" line, the child's end of it (closed without the line), or the deadline.
TShown WaitShown(int fd, Clock::time_point deadline) {
    std::string got;
    constexpr size_t kMaxLine = 64;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return TShown::TimedOut;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw EBench(Errno("poll"));
        if (r == 0) return TShown::TimedOut;
        char buf[kMaxLine];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return TShown::Ended;
        got.append(buf, static_cast<size_t>(n));
        if (got.find("shown\n") != std::string::npos) return TShown::Shown;
        if (got.size() > kMaxLine) return TShown::Ended;
    }
}

struct TChildRun {
    double ms = 0;
    long peakKb = 0;
};

// One child: spawned, timed until "shown", then left to close its window and exit within the bound.
TChildRun RunChild(const std::string& program, std::vector<std::string> extra, const fs::path& log) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw EBench(Errno("pipe"));
    // Above the child's descriptor, so the dup2 of the spawn always makes a copy without close-on-exec.
    int readEnd = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10), writeEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[0]);
    ::close(ends[1]);
    if (readEnd < 0 || writeEnd < 0) throw EBench(Errno("fcntl"));
    std::vector<std::string> args{program, std::to_string(kShownFd)};
    args.insert(args.end(), extra.begin(), extra.end());

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    try {
        pid = Spawn(args, log, writeEnd);
    } catch (...) {
        ::close(readEnd);
        ::close(writeEnd);
        throw;
    }
    ::close(writeEnd);
    TShown shown = WaitShown(readEnd, start + kShownBound);
    const Clock::time_point end = Clock::now();
    ::close(readEnd);
    if (shown == TShown::TimedOut) ::kill(pid, SIGKILL);
    rusage usage{};
    int status = WaitExit(pid, usage, Clock::now() + kExitBound);
    if (shown != TShown::Shown || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw EBench(fs::path(program).filename().string() + (shown == TShown::Shown ? " showed, then failed" : " did not show") +
                     " (" + DescribeStatus(status) + "); its output:\n" + Tail(log));
    return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

void Prepare(const fs::path& root) {
    const fs::path log = root / "logs/data.log";
    pid_t pid = Spawn({QW_BENCH_DATA_PROGRAM, std::to_string(kYears)}, log, -1);
    rusage usage{};
    int status = WaitExit(pid, usage, Clock::now() + kPrepareBound);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw EBench("preparing the data failed (" + DescribeStatus(status) + "):\n" + Tail(log));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct TSeries {
    std::vector<double> ms, peakMib;
    void Add(const TChildRun& r) {
        ms.push_back(r.ms);
        peakMib.push_back(r.peakKb / 1024.0);
    }
    void Print(const char* name) const {
        std::printf("%-12s time to shown: median %7.1f ms (min %.1f, max %.1f); peak RSS: median %6.1f MiB (min %.1f, max %.1f)\n",
                    name, Median(ms), *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                    Median(peakMib), *std::min_element(peakMib.begin(), peakMib.end()),
                    *std::max_element(peakMib.begin(), peakMib.end()));
    }
};

bool IsFile(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    long runs = kDefaultRuns;
    char* end = nullptr;
    if (argc > 2 || (argc == 2 && ((runs = std::strtol(argv[1], &end, 10)) < 1 || runs > kMaxRuns || *end))) {
        std::fprintf(stderr, "usage: bench_host [RUNS] (1..%d, default %d)\n", kMaxRuns, kDefaultRuns);
        return 2;
    }
    for (const char* file : {QW_BENCH_PERI07_MODULE, QW_BENCH_DATA_PROGRAM, QW_BENCH_SCREEN_PROGRAM, QW_BENCH_WINDOW_PROGRAM})
        if (!IsFile(file)) {
            std::fprintf(stderr, "bench_host: %s is missing (build the target bench_host)\n", file);
            return 1;
        }
    try {
        TBenchFolder folder;
        const fs::path& root = folder.Path();
        IsolateEnvironment(root);
        Prepare(root);
        std::printf("bench_host: %d fiscal years with 12 periods each, in-process server, offscreen; %ld run(s) of "
                    "each after one warm-up\n", kYears, runs);
        TSeries bare, host;
        int n = 0;
        auto runBare = [&] {
            return RunChild(QW_BENCH_WINDOW_PROGRAM, {}, root / "logs" / ("window-" + std::to_string(n) + ".log"));
        };
        auto runHost = [&] {
            return RunChild(QW_BENCH_SCREEN_PROGRAM, {QW_BENCH_PERI07_MODULE},
                            root / "logs" / ("screen-" + std::to_string(n) + ".log"));
        };
        runBare();   // cold caches are paid by the warm-up
        runHost();
        for (n = 1; n <= runs; ++n) {
            TChildRun b, h;
            if (n % 2) {
                b = runBare();
                h = runHost();
            } else {
                h = runHost();
                b = runBare();
            }
            bare.Add(b);
            host.Add(h);
            std::printf("run %d: bare window %.1f ms %.1f MiB, host screen %.1f ms %.1f MiB\n", n, b.ms, b.peakKb / 1024.0,
                        h.ms, h.peakKb / 1024.0);
        }
        rusage self{};
        ::getrusage(RUSAGE_SELF, &self);
        bare.Print("bare window");
        host.Print("host screen");
        std::printf("spawning process peak RSS %.1f MiB (the floor of every child's figure)\n", self.ru_maxrss / 1024.0);
        std::printf("ratio screen open: %.2f\n", Median(host.ms) / Median(bare.ms));
        std::printf("ratio screen memory: %.2f\n", Median(host.peakMib) / Median(bare.peakMib));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_host: %s\n", e.what());
        return 1;
    }
}
