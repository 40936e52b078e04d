// Opening "pvdMain" for 10,000 years of 13 periods each, in process and over the socket, against a
// plain SQLite read of the same rows in the same run; prints rows per second and the two ratios.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "appserver/AppServer.h"
#include "appserver/SocketServer.h"
#include "platform/net/Connection.h"

namespace {

constexpr int kYears = 10000;
constexpr int kPeriods = 13;
constexpr int kRows = kYears * (kPeriods + 1);

struct Fixture {
    std::string folder;
    std::shared_ptr<TAppServer> server;
    std::unique_ptr<TSocketServer> socket;

    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qwbench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data());
        TAppServerConfig c;
        c.dataFolder = folder;
        c.seedDatabase = "BENCH";
        c.seed = {"C01", "Bench", "U01", "Bench", "G1", false};
        c.port = 0;
        server = std::make_shared<TAppServer>(c);
        Fill(*server->OpenDatabase("BENCH"));
        RegisterAppServerClasses(server);
        socket = std::make_unique<TSocketServer>(server);
        socket->Start();
    }
    ~Fixture() {
        socket->Stop();
        UnregisterAppServerClasses();
        std::filesystem::remove_all(folder);
    }

    static void Fill(TSqlDatabase& db) {
        std::lock_guard<std::recursive_mutex> guard(db.Lock());
        TSqlTransaction tx(db);
        TSqlStatement head(db, "INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                               "VALUES (?, ?, '', 'C01', 'U01', 'G1', '20240101000000000', 1)");
        TSqlStatement body(db, "INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                               "VALUES (?, ?, ?, ?, 'C01', 'U01', 'G1', '20240101000000000', 1)");
        for (int y = 0; y < kYears; ++y) {
            char year[8];
            std::snprintf(year, sizeof year, "%04d", 1000 + y);
            head.Reset();
            head.BindAll({std::string(year), std::string(year) + "0101"});
            head.Step();
            for (int p = 1; p <= kPeriods; ++p) {
                char no[8];
                std::snprintf(no, sizeof no, "%02d", p);
                body.Reset();
                body.BindAll({std::string(year), std::string(no), std::string(year) + "0101", std::string(year) + "0128"});
                body.Step();
            }
        }
        tx.Commit();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

int64_t OpenAll(const TSocketConnection& c) {
    auto prov = c.Provider();
    int64_t cursor = 0, rows = 0;
    TDataPacket p = prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"", ""}), 40, cursor);
    for (;;) {
        for (auto& r : p.rows) rows += 1 + static_cast<int64_t>(r.nested[0].rows.size());
        if (p.eof) break;
        p = prov->NextPacket("pvdMain", cursor, 40);
    }
    return rows;
}

void OpenOver(benchmark::State& state, const char* address) {
    Fixture& f = Shared();
    TSocketConnection c;
    c.Address = address;
    c.Port = f.socket->Port();
    c.Open();
    OleVariant params = OleVariant::ArrayOf({"PERI07", "U01", "C01", "BENCH", true, false});
    std::vector<OleVariant> args{OleVariant::ByRef(&params)};
    if (c.AppServer().AsDispatch()->Invoke("Connect", InvokeKind::Method, args).AsInteger() != 0) {
        state.SkipWithError("Connect failed");
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) rows += OpenAll(c);
    if (rows != static_cast<int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_OpenInProcess(benchmark::State& state) {
    OpenOver(state, "127.0.0.1");
}

void BM_OpenSocket(benchmark::State& state) {
    OpenOver(state, "localhost");
}

// The same rows read straight from the file: each head and its periods, every column touched.
void BM_PlainSqlite(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3* db = nullptr;
    sqlite3_open_v2((f.server->Config().dataFolder + "BENCH.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *head = nullptr, *body = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM PERMG ORDER BY MG001", -1, &head, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM PERMH WHERE MH001 = ? ORDER BY MH001, MH002", -1, &body, nullptr);
    int64_t rows = 0;
    auto touch = [](sqlite3_stmt* st) {
        size_t n = 0;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                n += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).size();
            else
                n += static_cast<size_t>(sqlite3_column_double(st, c));
        }
        benchmark::DoNotOptimize(n);
    };
    for (auto _ : state) {
        sqlite3_reset(head);
        while (sqlite3_step(head) == SQLITE_ROW) {
            touch(head);
            ++rows;
            sqlite3_reset(body);
            sqlite3_bind_text(body, 1, reinterpret_cast<const char*>(sqlite3_column_text(head, 0)), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(body) == SQLITE_ROW) {
                touch(body);
                ++rows;
            }
        }
    }
    sqlite3_finalize(head);
    sqlite3_finalize(body);
    sqlite3_close(db);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PlainSqlite)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenInProcess)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenSocket)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's time per iteration so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (auto& r : runs)
            if (r.iterations > 0) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1000.0;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto time = [&](const std::string& name) {
        for (auto& [k, v] : reporter.seconds)
            if (k.rfind(name, 0) == 0) return v;
        return 0.0;
    };
    double plain = time("BM_PlainSqlite"), inproc = time("BM_OpenInProcess"), sock = time("BM_OpenSocket");
    if (plain > 0 && inproc > 0 && sock > 0) {
        std::printf("rows per open: %d\n", kRows);
        std::printf("rows/s plain SQLite %.0f, in process %.0f, socket %.0f\n", kRows / plain, kRows / inproc, kRows / sock);
        std::printf("ratio in process / plain SQLite: %.2f\n", inproc / plain);
        std::printf("ratio socket / plain SQLite: %.2f\n", sock / plain);
    }
    benchmark::Shutdown();
    return 0;
}
