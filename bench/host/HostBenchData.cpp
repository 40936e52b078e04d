// bench_host_data YEARS: prepares what the host benchmark opens, once, before anything is timed. The
// work centre's first run makes the client root (where $XDG_DATA_HOME points), the registry file
// ($QW_REGISTRY_FILE) and the seeded database in $QW_APPSERVER_DATA, without the demo year; then YEARS
// fiscal years from 1980 on, each with its twelve monthly periods, go into PERMG and PERMH in one
// transaction.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "appserver/Database.h"
#include "appserver/Schema.h"
#include "host/FirstRun.h"
#include "platform/rtl/Rtl.h"

namespace {

constexpr int kFirstYear = 1980;
constexpr int kMaxYears = 1000;   // keeps the years four digits

int DaysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::string Digits(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

std::string Ymd(int year, int month, int day) { return Digits(year, 4) + Digits(month, 2) + Digits(day, 2); }

int Count(TSqlDatabase& db, const std::string& sql) {
    TSqlStatement st(db, sql);
    return st.Step() ? std::atoi(st.ColumnText(0).c_str()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int years = argc == 2 ? std::atoi(argv[1]) : 0;
    if (years < 1 || years > kMaxYears) {
        std::fprintf(stderr, "usage: bench_host_data YEARS (1..%d)\n", kMaxYears);
        return 2;
    }
    try {
        const std::string name = "BENCH";
        TAppServerConfig server = AppServerConfigFromEnvironment();
        server.seed.demoYear = false;   // exactly the years below
        TFirstRunSources sources{QW_BENCH_DEVIRIREDU, QW_BENCH_MAKELANGUAGETABLE, QW_BENCH_INPROC_SERVER};
        TFirstRunResult setup = EnsureFirstRun({name, name, name, "127.0.0.1", 211}, sources, server);
        if (!setup.databaseCreated) throw EFirstRunError("the data folder already held a database");

        TSqlDatabase db(IncludeTrailingPathDelimiter(server.dataFolder) + name + ".db", false);
        const std::string stamp = ServerTimeStamp();
        TSqlTransaction tx(db);
        TSqlStatement head(db, "INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                               "VALUES (?, ?, '', ?, ?, ?, ?, 1)");
        TSqlStatement body(db, "INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, "
                               "FLAG) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)");
        for (int y = kFirstYear; y < kFirstYear + years; ++y) {
            const std::string year = Digits(y, 4);
            head.Reset();
            head.BindAll({year, Ymd(y, 1, 1), name, name, server.seed.userGroup, stamp});
            head.Step();
            for (int m = 1; m <= 12; ++m) {
                body.Reset();
                body.BindAll({year, Digits(m, 2), Ymd(y, m, 1), Ymd(y, m, DaysIn(y, m)), name, name,
                              server.seed.userGroup, stamp});
                body.Step();
            }
        }
        tx.Commit();
        const int heads = Count(db, "SELECT COUNT(*) FROM PERMG"), periods = Count(db, "SELECT COUNT(*) FROM PERMH");
        if (heads != years || periods != years * 12)
            throw EFirstRunError("stored " + std::to_string(heads) + " years, " + std::to_string(periods) + " periods");
        std::printf("bench_host_data: %d years, %d periods in %s\n", heads, periods, db.Path().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_host_data: %s\n", e.what());
        return 1;
    }
}
