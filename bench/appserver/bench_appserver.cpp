// Opening "pvdMain" for 10,000 years of 13 periods each, and saving one new year with its 13 periods, in
// process and over the socket. The baselines are plain SQLite on the same file, opened with the server's
// flags and settings: the same per-head reads, one ordered scan of each table, and one transaction of
// the 14 inserts with prepared statements. Times are wall clock (the socket's server works on another
// thread); the ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "appserver/AppServer.h"
#include "appserver/Database.h"
#include "appserver/Schema.h"
#include "appserver/SocketServer.h"
#include "platform/net/Connection.h"

namespace {

constexpr int kYears = 10000;   // keys "0000".."9999": MG001 is four characters
constexpr int kPeriods = 13;
// 10,000 heads and 130,000 periods make 140,000 rows. Each timed open has to return exactly this
// many, or its benchmark is marked as failed.
constexpr int kRows = kYears * (kPeriods + 1);
constexpr int kSaveRows = kPeriods + 1;

// Owns everything the benchmarks share: a temporary folder, the server with its filled database,
// and the socket server in front of it. The database is filled before the socket starts, so
// clients find all the years in place.
struct Fixture {
    std::string folder;
    std::shared_ptr<TAppServer> server;
    std::unique_ptr<TSocketServer> socket;

    Fixture() {
        // mkdtemp replaces the X's inside the buffer it is given, so the template has to be a
        // writable string of its own.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qwbench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data());
        TAppServerConfig c;
        c.dataFolder = folder;
        c.seedDatabase = "BENCH";
        c.seed = {"C01", "Bench", "U01", "Bench", "G1", false};
        // Port 0 is the usual request for any free port, so Connect asks the socket server for the
        // actual number instead of reading this setting.
        c.port = 0;
        server = std::make_shared<TAppServer>(c);
        Fill(*server->OpenDatabase("BENCH"));
        RegisterAppServerClasses(server);
        socket = std::make_unique<TSocketServer>(server);
        socket->Start();
    }
    ~Fixture() {
        // Teardown runs against the order of the constructor: the socket stops first, then the
        // class registration goes, and the files are deleted last.
        socket->Stop();
        UnregisterAppServerClasses();
        std::filesystem::remove_all(folder);
    }

    // Joined without a separator, so it relies on the server's own copy of the settings giving a
    // folder that ends in one; the constructor passes the folder without it.
    std::string Path() const { return server->Config().dataFolder + "BENCH.db"; }

    // A connection to the file exactly as the server makes one (flags, pragmas, limits).
    std::unique_ptr<TSqlDatabase> OpenLikeServer() const {
        return std::make_unique<TSqlDatabase>(Path(), false, server->Config().synchronous);
    }

    // Writes all years under the database lock in a single transaction, so the 140,000 inserts
    // cost one commit instead of one each. The period dates are the same for every period, as the
    // open benchmarks only count and read them.
    static void Fill(TSqlDatabase& db) {
        std::lock_guard<std::recursive_mutex> guard(db.Lock());
        TSqlTransaction tx(db);
        TSqlStatement head(db, "INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                               "VALUES (?, ?, '', 'C01', 'U01', 'G1', '20240101000000000', 1)");
        TSqlStatement body(db, "INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                               "VALUES (?, ?, ?, ?, 'C01', 'U01', 'G1', '20240101000000000', 1)");
        for (int y = 0; y < kYears; ++y) {
            char year[8];
            // Zero padding makes text order equal number order: "0009" sorts before "0010". The
            // periods below are padded to two digits for the same reason.
            std::snprintf(year, sizeof year, "%04d", y);
            head.Reset();
            head.BindAll({std::string(year), std::string("20240101")});
            head.Step();
            for (int p = 1; p <= kPeriods; ++p) {
                char no[8];
                std::snprintf(no, sizeof no, "%02d", p);
                // SQLite rejects new bindings on a statement that has been stepped and not reset,
                // so the reset comes before the bind.
                body.Reset();
                body.BindAll({std::string(year), std::string(no), std::string("20240101"), std::string("20240128")});
                body.Step();
            }
        }
        tx.Commit();
    }

    // Saved years start with a letter, so they never meet the digits of the filled ones; removing them
    // after each save benchmark leaves the opens reading the same rows.
    void RemoveSaved() {
        auto db = server->OpenDatabase("BENCH");
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlTransaction tx(*db);
        // In byte order 'A' comes after '9', so the condition matches "A000" but not "9999".
        // Periods are deleted before their heads, in one transaction.
        db->Exec("DELETE FROM PERMH WHERE MH001 >= 'A'");
        db->Exec("DELETE FROM PERMG WHERE MG001 >= 'A'");
        tx.Commit();
        TSqlStatement count(*db, "SELECT COUNT(*) FROM PERMG");
        // A leftover year would make later opens return more than kRows rows, so the cleanup is
        // checked here instead of surfacing there as a wrong count.
        if (!count.Step() || count.Column(0).AsInteger() != kYears) throw std::runtime_error("saved years were not removed");
    }
};

// The fixture is built on the first call and lives until the program exits. Benchmarks call this
// before their timed loop, so filling the database is not measured.
Fixture& Shared() {
    static Fixture f;
    return f;
}

// The n-th key of a saved year: a letter, then three of 0-9A-Z. Empty past the last one.
constexpr int kSaveKeys = 26 * 36 * 36 * 36;
// Counts in base 36 behind a leading letter: 0 gives "A000", 37 gives "A011", 46,655 gives "AZZZ"
// and 46,656 gives "B000". The limit is 1,213,056 keys.
std::string SaveKey(int n) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (n < 0 || n >= kSaveKeys) return {};
    std::string k(4, ' ');
    // The letter has to be taken before the loop below divides n away. The loop needs no
    // subtraction of the letter's share, since that is a multiple of 36 * 36 * 36 and leaves the
    // three low digits unchanged.
    k[0] = static_cast<char>('A' + n / (36 * 36 * 36));
    for (int i = 3; i >= 1; --i, n /= 36) k[i] = digits[n % 36];
    return k;
}

// Start and end dates (yyyymmdd) of 13 periods of 28 days from 1 January 2024.
std::pair<std::string, std::string> PeriodDates(int period) {
    using namespace std::chrono;
    auto text = [](sys_days d) {
        year_month_day ymd(d);
        char s[16];
        std::snprintf(s, sizeof s, "%04d%02u%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()));
        return std::string(s);
    };
    // Periods count from 1, so period 1 starts on 1 January itself. Period 2 runs from 20240129 to
    // 20240225 and period 13 from 20241202 to 20241229. The end is start + 27 because both days
    // belong to the period.
    sys_days start = sys_days(2024y / January / 1) + days(28 * (period - 1));
    return {text(start), text(start + days(27))};
}

// Opens the connection and signs in on the server. On a nonzero result it marks the benchmark as
// skipped and returns false, and the caller must then return without entering its loop.
bool Connect(benchmark::State& state, TSocketConnection& c, const char* address) {
    c.Address = address;
    c.Port = Shared().socket->Port();
    c.Open();
    OleVariant params = OleVariant::ArrayOf({"PERI07", "U01", "C01", "BENCH", true, false});
    // The argument refers to params instead of holding the array, so params has to stay alive
    // until Invoke returns.
    std::vector<OleVariant> args{OleVariant::ByRef(&params)};
    if (c.AppServer().AsDispatch()->Invoke("Connect", InvokeKind::Method, args).AsInteger() != 0) {
        state.SkipWithError("Connect failed");
        return false;
    }
    return true;
}

// Reads the whole provider packet by packet and returns heads plus periods. Each row counts as one
// head and adds the size of its first nested set, so a head with 13 periods adds 14.
int64_t OpenAll(const TSocketConnection& c) {
    auto prov = c.Provider();
    int64_t cursor = 0, rows = 0;
    TDataPacket p = prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"", ""}), 40, cursor);
    for (int packets = 0;; ++packets) {
        for (auto& r : p.rows) rows += 1 + static_cast<int64_t>(r.nested[0].rows.size());
        // Tested after the rows are counted, because the packet that reports the end can still
        // carry rows.
        if (p.eof) break;
        // Stops a run in which the end is never reported. Even one head per packet would need far
        // fewer packets than kRows.
        if (packets > kRows) throw std::runtime_error("open does not end");
        p = prov->NextPacket("pvdMain", cursor, 40);
    }
    return rows;
}

// Shared body of both open benchmarks. Connecting and signing in happen before the loop, so an
// iteration measures just the provider open and its packets.
void OpenOver(benchmark::State& state, const char* address) {
    TSocketConnection c;
    if (!Connect(state, c, address)) return;
    int64_t rows = 0;
    for (auto _ : state) rows += OpenAll(c);
    // The rows are summed over all iterations: three iterations must give 420,000.
    if (rows != static_cast<int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// Differs from BM_OpenSocket in the address text alone; that text is what selects the path being
// measured.
void BM_OpenInProcess(benchmark::State& state) {
    OpenOver(state, "127.0.0.1");
}

void BM_OpenSocket(benchmark::State& state) {
    OpenOver(state, "localhost");
}

// Reads every column of the current row and folds it into one number, which the callers pass to
// DoNotOptimize so that the reads cannot be dropped. Text is copied into a string, so the baseline
// also pays for taking values out of SQLite's buffers.
size_t Touch(sqlite3_stmt* st) {
    size_t n = 0;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_TEXT)
            n += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).size();
        else
            n += static_cast<size_t>(sqlite3_column_double(st, c));
    }
    return n;
}

// The caller owns the statement and must finalize it before its connection closes. An SQL error
// becomes an exception with SQLite's message.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return st;
}

// The same rows read straight from the file as the provider reads them: each head, then its periods,
// every column touched.
void BM_PlainSqlite(benchmark::State& state) {
    auto conn = Shared().OpenLikeServer();
    sqlite3* db = conn->Handle();
    sqlite3_stmt* head = Prepare(db, "SELECT * FROM PERMG ORDER BY MG001");
    sqlite3_stmt* body = Prepare(db, "SELECT * FROM PERMH WHERE MH001 = ? ORDER BY MH001, MH002");
    int64_t rows = 0;
    for (auto _ : state) {
        // Rewinds the head query, which the previous iteration left at its end.
        sqlite3_reset(head);
        while (sqlite3_step(head) == SQLITE_ROW) {
            benchmark::DoNotOptimize(Touch(head));
            ++rows;
            // Needed before the bind below, since the previous head left this statement stepped.
            sqlite3_reset(body);
            // Column 0 of the head has to be its key, MG001. SQLITE_TRANSIENT makes SQLite copy
            // the text, whose pointer is valid only until the head statement moves on.
            sqlite3_bind_text(body, 1, reinterpret_cast<const char*>(sqlite3_column_text(head, 0)), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(body) == SQLITE_ROW) {
                benchmark::DoNotOptimize(Touch(body));
                ++rows;
            }
        }
    }
    // Both statements go before conn, which closes the handle they belong to when the function
    // ends.
    sqlite3_finalize(head);
    sqlite3_finalize(body);
    if (rows != static_cast<int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// The best case: each table read once in key order, no lookup per head.
void BM_PlainSqliteScan(benchmark::State& state) {
    auto conn = Shared().OpenLikeServer();
    sqlite3* db = conn->Handle();
    sqlite3_stmt* head = Prepare(db, "SELECT * FROM PERMG ORDER BY MG001");
    sqlite3_stmt* body = Prepare(db, "SELECT * FROM PERMH ORDER BY MH001, MH002");
    int64_t rows = 0;
    for (auto _ : state) {
        // All heads are read first and then all periods, so no row is matched to its head; the
        // total is still 140,000 per iteration.
        for (sqlite3_stmt* st : {head, body}) {
            sqlite3_reset(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                benchmark::DoNotOptimize(Touch(st));
                ++rows;
            }
        }
    }
    sqlite3_finalize(head);
    sqlite3_finalize(body);
    if (rows != static_cast<int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// The client's delta of one new year with its periods, stamped as the signed-in user.
struct TYearDelta {
    // Built once before the timed loop. Between saves SetYear changes the keys and leaves the rest
    // of the rows as they are.
    TDelta delta;
    int headKey = -1, bodyKey = -1;

    explicit TYearDelta(const std::shared_ptr<TPacketMeta>& meta) {
        delta.meta = meta;
        const TPacketMeta* bodyMeta = nullptr;
        // The periods' layout is nested in the head's data-set field. The raw pointer stays valid
        // because meta owns that layout.
        for (auto& f : meta->fields)
            if (f.type == TFieldType::ftDataSet) bodyMeta = f.nested.get();
        if (!bodyMeta) throw std::runtime_error("pvdMain has no body");
        std::string stamp = ServerTimeStamp();
        // Makes one row in the field order of the given layout. Fields not named stay Null and
        // data-set fields are left unassigned, as their rows travel in nested. The five audit
        // fields are added here for heads and periods alike.
        auto row = [&](const TPacketMeta& m, std::initializer_list<std::pair<const char*, OleVariant>> values) {
            std::vector<OleVariant> r(m.fields.size(), OleVariant::Null());
            for (size_t i = 0; i < m.fields.size(); ++i)
                if (m.fields[i].type == TFieldType::ftDataSet) r[i] = OleVariant();
            auto put = [&](const char* name, const OleVariant& v) {
                int i = m.IndexOf(name);
                // A missing name gives a negative index, which would write outside the row, so it
                // is turned into an error naming the field.
                if (i < 0) throw std::runtime_error(std::string("pvdMain has no field ") + name);
                r[i] = v;
            };
            for (auto& [name, v] : values) put(name, v);
            put("COMPANY", "C01");
            put("CREATOR", "U01");
            put("USR_GROUP", "G1");
            put("CREATE_DATE", stamp);
            put("FLAG", 1.0);
            return r;
        };
        TDeltaRow head;
        head.kind = TUpdateKind::ukInsert;
        head.rowId = 1;
        // The year is left blank here, as in the periods below; SetYear has to be called before
        // the delta is sent.
        head.current = row(*meta, {{"MG001", ""}, {"MG002", "20240101"}, {"MG003", ""}});
        // One nested set, at index 0, holds the periods.
        head.nested.resize(1);
        for (int p = 1; p <= kPeriods; ++p) {
            char no[8];
            std::snprintf(no, sizeof no, "%02d", p);
            auto [from, to] = PeriodDates(p);
            TDeltaRow b;
            b.kind = TUpdateKind::ukInsert;
            // Periods get the ids 101 to 113, clear of the head's 1.
            b.rowId = 100 + p;
            b.current = row(*bodyMeta, {{"MH001", ""}, {"MH002", std::string(no)}, {"MH003", from}, {"MH004", to}});
            head.nested[0].rows.push_back(std::move(b));
        }
        delta.rows.push_back(std::move(head));
        // The key positions are looked up once, so SetYear needs no search by name inside the
        // timed loop.
        headKey = meta->IndexOf("MG001");
        bodyKey = bodyMeta->IndexOf("MH001");
    }
    // The head and all 13 periods must carry the same year, because MH001 is what ties a period to
    // its head.
    void SetYear(const std::string& year) {
        TDeltaRow& head = delta.rows[0];
        head.current[headKey] = OleVariant::AnsiText(year);
        for (auto& b : head.nested[0].rows) b.current[bodyKey] = OleVariant::AnsiText(year);
    }
};

// Shared body of both save benchmarks. Every iteration saves one new year under the next key;
// making the key and putting it into the delta are part of the measured time.
void SaveOver(benchmark::State& state, const char* address) {
    TSocketConnection c;
    if (!Connect(state, c, address)) return;
    auto prov = c.Provider();
    int64_t cursor = 0;
    // This open serves to get the field layout for the delta, and its cursor is closed straight
    // away.
    TDataPacket meta = prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"", ""}), 0, cursor);
    prov->CloseCursor("pvdMain", cursor);
    TYearDelta year(meta.meta);
    // Keys restart at "A000" on each call, and the library calls a benchmark several times. That
    // works because RemoveSaved below clears the years of the previous call.
    int n = 0;
    for (auto _ : state) {
        std::string key = SaveKey(n++);
        if (key.empty()) {
            state.SkipWithError("out of keys for saved years");
            break;
        }
        year.SetYear(key);
        TApplyResult r = prov->ApplyUpdates("pvdMain", year.delta, 0);
        // A save counts only if it was committed with no errors. The error list is tested before
        // its first message is used, since a refusal may come without one.
        if (!r.committed || r.errorCount != 0) {
            state.SkipWithError(("save refused: " + (r.errors.empty() ? std::string() : r.errors[0].message)).c_str());
            break;
        }
    }
    // Reached after a break as well, so a failed run does not leave its years behind for the next
    // benchmark.
    Shared().RemoveSaved();
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSaveRows, benchmark::Counter::kIsRate);
}

void BM_SaveInProcess(benchmark::State& state) {
    SaveOver(state, "127.0.0.1");
}

void BM_SaveSocket(benchmark::State& state) {
    SaveOver(state, "localhost");
}

// The same 14 rows in one transaction with prepared statements, on a connection opened as the server's.
void BM_SavePlainSqlite(benchmark::State& state) {
    auto conn = Shared().OpenLikeServer();
    sqlite3* db = conn->Handle();
    sqlite3_stmt* head = Prepare(db, "INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* body = Prepare(db, "INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::string stamp = ServerTimeStamp();
    std::vector<std::pair<std::string, std::string>> dates;
    // The dates are worked out ahead of the loop and stored from index 0, so period p is found at
    // p - 1.
    for (int p = 1; p <= kPeriods; ++p) dates.push_back(PeriodDates(p));
    // The copy made by SQLITE_TRANSIENT is required: literals such as "C01" arrive as temporary
    // strings that are gone once this call returns.
    auto text = [](sqlite3_stmt* st, int i, const std::string& s) {
        sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    };
    // Binds the five audit columns from the given position on: parameters 4 to 8 for a head, 5 to
    // 9 for a period.
    auto audit = [&](sqlite3_stmt* st, int from) {
        text(st, from, "C01");
        text(st, from + 1, "U01");
        text(st, from + 2, "G1");
        text(st, from + 3, stamp);
        sqlite3_bind_double(st, from + 4, 1.0);
    };
    // An insert returns no rows, so anything but SQLITE_DONE is an error. The reset makes the
    // statement ready for the next binds.
    auto step = [&](sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(st);
    };
    int n = 0;
    for (auto _ : state) {
        std::string key = SaveKey(n++);
        if (key.empty()) {
            state.SkipWithError("out of keys for saved years");
            break;
        }
        // IMMEDIATE takes the write lock at the start instead of at the first insert. Each
        // iteration has its own transaction, so it pays for one commit.
        conn->Exec("BEGIN IMMEDIATE");
        text(head, 1, key);
        text(head, 2, "20240101");
        text(head, 3, "");
        audit(head, 4);
        step(head);
        for (int p = 1; p <= kPeriods; ++p) {
            char no[8];
            std::snprintf(no, sizeof no, "%02d", p);
            text(body, 1, key);
            text(body, 2, no);
            text(body, 3, dates[p - 1].first);
            text(body, 4, dates[p - 1].second);
            audit(body, 5);
            step(body);
        }
        conn->Exec("COMMIT");
    }
    sqlite3_finalize(head);
    sqlite3_finalize(body);
    // Closes this connection once its statements are finalized, before RemoveSaved deletes the
    // rows through the server's connection.
    conn.reset();
    Shared().RemoveSaved();
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSaveRows, benchmark::Counter::kIsRate);
}

// Five repetitions each, run in a random interleaving (see main), so a change of the machine's load
// falls on the baselines and the measured paths alike; the ratios take each one's best repetition.
BENCHMARK(BM_PlainSqlite)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_PlainSqliteScan)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_OpenInProcess)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_OpenSocket)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->UseRealTime();
// Saves are shown in microseconds and opens in milliseconds; RatioReporter converts both to
// seconds.
BENCHMARK(BM_SavePlainSqlite)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_SaveInProcess)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_SaveSocket)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(5)->UseRealTime();

// Keeps each benchmark's best wall-clock seconds per iteration over its repetitions, so the ratios can
// be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the function name alone, so all repetitions of a benchmark share one entry.
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (auto& r : runs) {
            // Failed runs and aggregates such as mean and median are left out. A benchmark without
            // a good repetition therefore has no entry.
            if (r.iterations <= 0 || r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            // The adjusted time is per iteration in the benchmark's own unit; 70 in milliseconds
            // is divided by 1,000 and gives 0.07 seconds.
            const double s = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            // emplace leaves an existing entry as it is, so from the second repetition on the
            // smaller time is chosen below.
            auto [it, added] = seconds.emplace(r.run_name.function_name, s);
            if (!added) it->second = std::min(it->second, s);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Interleaved unless the command line says otherwise (a later flag wins).
    std::vector<char*> args(argv, argv + argc);
    // args keeps a pointer into this string, so it must outlive the call to Initialize.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, ahead of the user's own flags, so that those come
    // later.
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0 for a benchmark that was filtered out or failed. The tests below rely on this to
    // avoid dividing by zero.
    auto time = [&](const std::string& name) {
        auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    double plain = time("BM_PlainSqlite"), scan = time("BM_PlainSqliteScan");
    double inproc = time("BM_OpenInProcess"), sock = time("BM_OpenSocket");
    // The ordered scan is optional: without it its rate prints as 0 and its comparison is left
    // out.
    if (plain > 0 && inproc > 0 && sock > 0) {
        std::printf("rows per open: %d\n", kRows);
        std::printf("rows/s plain SQLite %.0f, ordered scan %.0f, in process %.0f, socket %.0f\n", kRows / plain,
                    scan > 0 ? kRows / scan : 0.0, kRows / inproc, kRows / sock);
        // Ratios divide seconds by the baseline's seconds, so 2.00 means twice as slow as plain
        // SQLite.
        std::printf("ratio open in process: %.2f\n", inproc / plain);
        std::printf("ratio open socket: %.2f\n", sock / plain);
        if (scan > 0) std::printf("against the ordered scan: in process %.2f, socket %.2f\n", inproc / scan, sock / scan);
    }
    double savePlain = time("BM_SavePlainSqlite"), saveIn = time("BM_SaveInProcess"), saveSock = time("BM_SaveSocket");
    if (savePlain > 0 && saveIn > 0 && saveSock > 0) {
        // One iteration is one save, so saves per second is 1 divided by its seconds: 0.0005 gives
        // 2,000.
        std::printf("rows per save: %d; saves/s plain SQLite %.0f, in process %.0f, socket %.0f\n", kSaveRows, 1 / savePlain,
                    1 / saveIn, 1 / saveSock);
        std::printf("ratio save socket: %.2f\n", saveSock / savePlain);
        std::printf("ratio save in process: %.2f\n", saveIn / savePlain);
    }
    benchmark::Shutdown();
    return 0;
}
