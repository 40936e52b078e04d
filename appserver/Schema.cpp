// Table definitions, DDL and seed data of the application server (see Schema.h).
#include "appserver/Schema.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/rtl/Rtl.h"

namespace {

constexpr int kSchemaVersion = 12;

std::string Zero2(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

void AddAudit(std::vector<TColumnDef>& c) {
    c.push_back({"COMPANY", TColumnKind::Text, 10});
    c.push_back({"CREATOR", TColumnKind::Text, 10});
    c.push_back({"USR_GROUP", TColumnKind::Text, 10});
    c.push_back({"CREATE_DATE", TColumnKind::Text, 17});
    c.push_back({"MODIFIER", TColumnKind::Text, 10});
    c.push_back({"MODI_DATE", TColumnKind::Text, 17});
    c.push_back({"FLAG", TColumnKind::Float, 0});
}

// UDF01-UDF06, UDF51-UDF56, UDF07-UDF12, UDF57-UDF62, in the order the module's data sets declare them.
void AddUdf(std::vector<TColumnDef>& c) {
    auto texts = [&](int from, int to) {
        for (int i = from; i <= to; ++i) c.push_back({"UDF" + Zero2(i), TColumnKind::Text, 255});
    };
    auto numbers = [&](int from, int to) {
        for (int i = from; i <= to; ++i) c.push_back({"UDF" + Zero2(i), TColumnKind::Float, 0});
    };
    texts(1, 6);
    numbers(51, 56);
    texts(7, 12);
    numbers(57, 62);
}

std::vector<TColumnDef> Texts(std::initializer_list<std::pair<const char*, int>> cols) {
    std::vector<TColumnDef> out;
    for (auto& [n, s] : cols) out.push_back({n, TColumnKind::Text, s});
    return out;
}

std::vector<TTableDef> BuildTables() {
    std::vector<TTableDef> t;
    {
        TTableDef d{"PERMG", Texts({{"MG001", 4}, {"MG002", 8}, {"MG003", 255}}), {"MG001"}};
        AddAudit(d.columns);
        AddUdf(d.columns);
        t.push_back(d);
    }
    {
        TTableDef d{"PERMH", Texts({{"MH001", 4}, {"MH002", 2}, {"MH003", 8}, {"MH004", 8}}), {"MH001", "MH002"}};
        AddAudit(d.columns);
        AddUdf(d.columns);
        t.push_back(d);
    }
    // Programs: MB002 title, MB003-MB010 attributes [1]-[8] of the validator's ADMMB check, MB011 English title.
    t.push_back({"ADMMB",
                 Texts({{"MB001", 20}, {"MB002", 60}, {"MB003", 20}, {"MB004", 60}, {"MB005", 20}, {"MB006", 60},
                        {"MB007", 60}, {"MB008", 60}, {"MB009", 1}, {"MB010", 1}, {"MB011", 60}, {"MB012", 60},
                        {"MB013", 60}}),
                 {"MB001"}});
    // Program settings sent by SvrData (M11_TABLE, M11_KEY, ..., MAX_RECORD).
    t.push_back({"ADMMC", Texts({{"MC001", 20}, {"MC002", 20}, {"MC003", 1000}}), {"MC001", "MC002"}});
    t.push_back({"QWKCO", Texts({{"CO001", 10}, {"CO002", 60}}), {"CO001"}});
    // Users per company: MA002 name, MA003 group.
    t.push_back({"QWKMA", Texts({{"MA004", 10}, {"MA001", 10}, {"MA002", 30}, {"MA003", 10}}), {"MA004", "MA001"}});
    // Rights texts per company, user and program.
    t.push_back({"QWKMR",
                 Texts({{"MR001", 10}, {"MR002", 10}, {"MR003", 20}, {"MR004", 100}, {"MR005", 1000}, {"MR006", 1000},
                        {"MR007", 100}}),
                 {"MR001", "MR002", "MR003"}});
    t.push_back({"QWKSP", Texts({{"SP001", 10}, {"SP002", 20}, {"SP003", 255}}), {"SP001", "SP002"}});
    t.push_back({"QWKUS", Texts({{"US001", 10}, {"US002", 10}, {"US003", 20}, {"US004", 60}, {"US005", 0}}),
                 {"US001", "US002", "US003", "US004"}});
    t.push_back({"QWKLD", Texts({{"LD001", 10}, {"LD002", 20}, {"LD003", 0}}), {"LD001", "LD002"}});
    // Base-data limits per company and user: the values of a table's column whose rows the user may
    // touch (BL003 table, BL004 column, BL005 value). A table without limits for the user is open.
    t.push_back({"QWKBL", Texts({{"BL001", 10}, {"BL002", 10}, {"BL003", 20}, {"BL004", 20}, {"BL005", 255}}),
                 {"BL001", "BL002", "BL003", "BL004", "BL005"}});
    // Saved query schemes per company, user and program (users are per company, so is what they keep).
    {
        TTableDef d{"DOCUS",
                    Texts({{"COMPANY", 10}, {"NCONDITION", 40}, {"CREATOR", 10}, {"PROGRAMME", 20}, {"CREATE_DATE", 8},
                           {"VCONDITION", 0}}),
                    {"COMPANY", "NCONDITION", "CREATOR", "PROGRAMME"}};
        d.columns.push_back({"ActivePage", TColumnKind::Integer, 0});
        t.push_back(d);
    }
    t.push_back({"ATTACH",
                 Texts({{"DocID", 40}, {"ProgramID", 20}, {"CompanyID", 10}, {"UserID", 10}, {"KeyValues", 255},
                        {"KeyFields", 255}, {"Parent", 40}, {"Type", 10}, {"SeqNo", 10}, {"FileName", 255},
                        {"Revision", 10}, {"AddDate", 8}, {"AddTime", 8}, {"Status", 10}, {"DocName", 255},
                        {"DocType", 20}, {"Description", 255}, {"Content", 0}}),
                 {"DocID"}});
    // The file's size in bytes, so the store's totals never read the content.
    t.back().columns.push_back({"FileSize", TColumnKind::Integer, 0});
    // Read by the screens' simple queries: print formats, field links, document-type and sign-off
    // settings (and their web form), colour rules, formula definitions, currencies, the workflow queue,
    // web form targets and the company's web service.
    t.push_back({"WARRANT", Texts({{"NT001", 20}, {"NT002", 60}, {"NT003", 255}}), {"NT001", "NT002"}});
    t.push_back({"ADMMR",
                 Texts({{"MR001", 20}, {"MR002", 4}, {"MR003", 20}, {"MR004", 20}, {"MR005", 20}, {"MR006", 20},
                        {"MR007", 20}, {"MR008", 20}, {"MR009", 10}, {"MR010", 60}, {"MR011", 10}}),
                 {"MR001", "MR002", "MR011"}});
    t.push_back({"ADMMQ",
                 Texts({{"MQ001", 20}, {"MQ002", 4}, {"MQ003", 1}, {"MQ004", 60}, {"MQ005", 60}, {"MQ006", 1},
                        {"MQ007", 1}, {"MQ008", 1}}),
                 {"MQ001", "MQ002"}});
    t.push_back({"OVSMC",
                 Texts({{"MC001", 20}, {"MC002", 4}, {"MC003", 60}, {"MC004", 60}, {"MC005", 60}, {"MC006", 1},
                        {"MC007", 1}, {"MC008", 1}, {"MC009", 60}}),
                 {"MC001", "MC002"}});
    t.push_back({"ADMNH", Texts({{"NH001", 20}, {"NH002", 60}, {"NH003", 0}}), {"NH001"}});
    t.push_back({"ADMTK", Texts({{"TK001", 20}, {"TK002", 60}, {"TK003", 1}}), {"TK001"}});
    t.push_back({"ADMTL",
                 Texts({{"TL001", 20}, {"TL002", 10}, {"TL003", 20}, {"TL004", 20}, {"TL005", 10}, {"TL006", 60},
                        {"TL007", 60}, {"TL008", 60}, {"TL009", 60}, {"TL010", 1}, {"TL011", 10}, {"TL012", 1000},
                        {"TL013", 1000}}),
                 {"TL001", "TL002"}});
    t.push_back({"CMSMF",
                 Texts({{"MF001", 4}, {"MF002", 30}, {"MF003", 1}, {"MF004", 1}, {"MF005", 1}, {"MF006", 1}}),
                 {"MF001"}});
    t.push_back({"OVJOBQUE", Texts({{"OV001", 10}, {"OV002", 20}, {"OV003", 255}, {"REC", 40}}), {"OV001", "OV002", "OV003"}});
    t.push_back({"OVSME",
                 Texts({{"ME001", 20}, {"ME002", 60}, {"ME003", 60}, {"ME004", 60}, {"ME005", 60}, {"ME006", 60},
                        {"ME007", 0}}),
                 {"ME001", "ME002", "ME003", "ME004", "ME005", "ME006"}});
    // Precision and scale of numeric columns (FD001 table, FD002 column), read by the number formats.
    {
        TTableDef d{"NUMFD", Texts({{"FD001", 20}, {"FD002", 20}}), {"FD001", "FD002"}};
        d.columns.push_back({"FD003", TColumnKind::Integer, 0});
        d.columns.push_back({"FD004", TColumnKind::Integer, 0});
        t.push_back(d);
    }
    t.push_back({"QWKMB",
                 Texts({{"MB001", 10}, {"MB002", 60}, {"MB003", 60}, {"MB004", 60}, {"MB005", 60}, {"MB006", 60},
                        {"MB007", 60}, {"MB008", 255}, {"MB009", 255}, {"MB010", 60}, {"MB011", 255}}),
                 {"MB001"}});
    // Sign-off history of documents sent to the workflow, per company, program, workflow form and the
    // document's key condition; AP005 orders the steps: pass, branch, role, then one approval record.
    {
        TTableDef d{"OVAPPR",
                    Texts({{"AP001", 10}, {"AP002", 20}, {"AP003", 60}, {"AP004", 255}}),
                    {"AP001", "AP002", "AP003", "AP004", "AP005"}};
        d.columns.push_back({"AP005", TColumnKind::Integer, 0});
        for (auto [n, size] : {std::pair{"AP006", 10}, {"AP007", 10}, {"AP008", 60}, {"AP009", 20}, {"AP010", 20},
                               {"AP011", 20}, {"AP012", 10}, {"AP013", 30}, {"AP014", 10}, {"AP015", 30}})
            d.columns.push_back({n, TColumnKind::Text, size});
        t.push_back(d);
    }
    // User-defined fields, per company: labels of a table's fields (MD004 for the Chinese code pages,
    // MD005 for the others), the lookups a layout's RefFileID names (LK003-LK004 -> table LK005 and
    // lookup id LK006), and the names a copy gives the source document's keys (TJ003 the table with its
    // ".", TJ005 the field, TJ004 the key's position).
    t.push_back({"ADMMD", Texts({{"MD001", 10}, {"MD002", 20}, {"MD003", 20}, {"MD004", 60}, {"MD005", 60}}),
                 {"MD001", "MD002", "MD003"}});
    t.push_back({"F2LINK",
                 Texts({{"LK001", 10}, {"LK002", 1}, {"LK003", 20}, {"LK004", 20}, {"LK005", 20}, {"LK006", 20}}),
                 {"LK001", "LK002", "LK003", "LK004"}});
    {
        TTableDef d{"ADMTJ", Texts({{"TJ006", 10}, {"TJ001", 20}, {"TJ002", 10}, {"TJ003", 21}}),
                    {"TJ006", "TJ001", "TJ002", "TJ004"}};
        d.columns.push_back({"TJ004", TColumnKind::Integer, 0});
        d.columns.push_back({"TJ005", TColumnKind::Text, 20});
        t.push_back(d);
    }
    // The workflow job queue's content: one row per job that OVJOBQUE lists (JB001 is its REC), per company.
    // JB002 company, JB003 program, JB004 the document's key values joined by "||" (OVJOBQUE.OV003),
    // JB005 the sender, JB006 the workflow form, JB007 the key condition, JB008 the value list
    // (variable,type,value;...), JB009 the workflow action code, JB010 the print program, JB011 the
    // workflow status, JB012-JB013 the transaction server's ProgID and program, JB014 the urgency, JB015
    // the related person, JB016 the default print format, JB017 the table text, JB018 the field map,
    // JB019 the images' sizes joined by ";", JB020 the images concatenated (base64), JB021 the document
    // kind (SP7/SP8), JB022 when it was queued (server time stamp).
    t.push_back({"OVJOB",
                 Texts({{"JB001", 40}, {"JB002", 10}, {"JB003", 20}, {"JB004", 255}, {"JB005", 10}, {"JB006", 60},
                        {"JB007", 0}, {"JB008", 0}, {"JB009", 2}, {"JB010", 20}, {"JB011", 1}, {"JB012", 60},
                        {"JB013", 20}, {"JB014", 1}, {"JB015", 10}, {"JB016", 60}, {"JB017", 0}, {"JB018", 0},
                        {"JB019", 0}, {"JB020", 0}, {"JB021", 3}, {"JB022", 17}}),
                 {"JB001"}});
    // Who may connect (Accounts.h): an account (AC001, a login name or a uid) may use the user code
    // AC002 company + AC003 user. Read by Connect only; no client statement reaches it.
    t.push_back({"QWKAC", Texts({{"AC001", 64}, {"AC002", 10}, {"AC003", 10}}), {"AC001", "AC002", "AC003"}});
    // The password of an account for TCP clients (AP002: a salted slow hash, never the password).
    // Read by the socket server only.
    t.push_back({"QWKAP", Texts({{"AP001", 64}, {"AP002", 255}}), {"AP001"}});
    // A document with a confirmation status (TC004, its date TC005), a workflow status (TC007) and a copy
    // of the confirmation on its rows (TD004), for the framework's tests of confirmation and the workflow.
    // No seeded database has them; a test creates them.
    {
        TTableDef d{"TSTCG", Texts({{"TC001", 4}, {"TC002", 11}, {"TC003", 8}, {"TC004", 1}, {"TC005", 8}, {"TC006", 60},
                                    {"TC007", 1}}),
                    {"TC001", "TC002"}};
        AddAudit(d.columns);
        t.push_back(d);
    }
    {
        TTableDef d{"TSTCH", Texts({{"TD001", 4}, {"TD002", 11}, {"TD003", 4}, {"TD004", 1}, {"TD005", 60}}),
                    {"TD001", "TD002", "TD003"}};
        AddAudit(d.columns);
        t.push_back(d);
    }
    return t;
}

// The tests' confirmation document: known to the server, created only by the tests that use it.
bool IsTestTable(const TTableDef& t) { return t.name == "TSTCG" || t.name == "TSTCH"; }

// Tables added in version 3, with the seed rows they start with.
const char* const kVersion3Tables[] = {"WARRANT", "ADMMR", "ADMMQ", "OVSMC", "ADMNH", "ADMTK",
                                       "ADMTL", "CMSMF", "OVJOBQUE", "OVSME", "QWKMB"};

std::string ColumnDdl(const TColumnDef& c) {
    switch (c.kind) {
    case TColumnKind::Float: return QuoteIdent(c.name) + " REAL";
    case TColumnKind::Integer: return QuoteIdent(c.name) + " INTEGER";
    default: return QuoteIdent(c.name) + " TEXT";
    }
}

}  // namespace

std::string TableDdl(const TTableDef& t) {
    std::string sql = "CREATE TABLE " + QuoteIdent(t.name) + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) sql += (i ? ", " : "") + ColumnDdl(t.columns[i]);
    sql += ", PRIMARY KEY (";
    for (size_t i = 0; i < t.key.size(); ++i) sql += (i ? ", " : "") + QuoteIdent(t.key[i]);
    sql += ")";
    // Periods belong to their year: the year cannot go while periods remain.
    if (t.name == "PERMH") sql += ", FOREIGN KEY (\"MH001\") REFERENCES \"PERMG\" (\"MG001\")";
    return sql + ")";
}

namespace {

void Insert(TSqlDatabase& db, const std::string& table, const std::vector<OleVariant>& values) {
    std::string sql = "INSERT INTO " + QuoteIdent(table) + " VALUES (";
    for (size_t i = 0; i < values.size(); ++i) sql += i ? ",?" : "?";
    TSqlStatement st(db, sql + ")");
    st.BindAll(values);
    st.Step();
}

void InsertAudited(TSqlDatabase& db, const TTableDef& t, const std::vector<std::pair<std::string, OleVariant>>& values,
                   const TSeedSettings& seed, const std::string& stamp) {
    std::vector<OleVariant> row(t.columns.size(), OleVariant::Null());
    for (auto& [n, v] : values) row[t.IndexOf(n)] = v;
    row[t.IndexOf("COMPANY")] = seed.company;
    row[t.IndexOf("CREATOR")] = seed.user;
    row[t.IndexOf("USR_GROUP")] = seed.userGroup;
    row[t.IndexOf("CREATE_DATE")] = stamp;
    row[t.IndexOf("FLAG")] = 1.0;
    Insert(db, t.name, row);
}

void SeedDemoYear(TSqlDatabase& db, const TSeedSettings& seed) {
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    std::string year = IntToStr(y);
    std::string stamp = ServerTimeStamp();
    InsertAudited(db, *FindTableDef("PERMG"), {{"MG001", year}, {"MG002", year + "0101"}, {"MG003", ""}}, seed, stamp);
    for (int p = 1; p <= 12; ++p) {
        std::string start = FormatDateTime("yyyymmdd", EncodeDate(y, p, 1));
        std::string end = FormatDateTime("yyyymmdd", EncodeDate(y, p, DaysInAMonth(y, p)));
        InsertAudited(db, *FindTableDef("PERMH"),
                      {{"MH001", year}, {"MH002", Zero2(p)}, {"MH003", start}, {"MH004", end}}, seed, stamp);
    }
}

// The select lists name the audit columns after the table's "*": the query dialog takes the column
// items after the first as the expressions of the fields that are not numbered columns, and a list
// with no such item would leave those fields out of the query.
const char* const kHeadSelect =
    "SELECT PERMG.*, PERMG.COMPANY, PERMG.CREATOR, PERMG.USR_GROUP, PERMG.CREATE_DATE, PERMG.MODIFIER, "
    "PERMG.MODI_DATE, PERMG.FLAG FROM PERMG PERMG";
const char* const kBodySelect =
    "SELECT PERMH.*, PERMH.COMPANY, PERMH.CREATOR, PERMH.USR_GROUP, PERMH.CREATE_DATE, PERMH.MODIFIER, "
    "PERMH.MODI_DATE, PERMH.FLAG FROM PERMH PERMH";

// Version 1 had no base-data limits and select lists of the table's "*" alone.
void UpgradeFromVersion1(TSqlDatabase& db) {
    db.Exec(TableDdl(*FindTableDef("QWKBL")));
    const std::pair<const char*, const char*> lists[] = {
        {"M11_SELECT", kHeadSelect}, {"D11_SELECT", kBodySelect}};
    const char* const old[] = {"SELECT PERMG.* FROM PERMG PERMG", "SELECT PERMH.* FROM PERMH PERMH"};
    for (int i = 0; i < 2; ++i) {
        TSqlStatement st(db, "UPDATE ADMMC SET MC003 = ? WHERE MC001 = 'PERI07' AND MC002 = ? AND MC003 = ?");
        st.BindAll({lists[i].second, lists[i].first, old[i]});
        st.Step();
    }
}

// The module's program has no document types (one wildcard row, no sign-off); the system currency.
void SeedVersion3(TSqlDatabase& db) {
    Insert(db, "ADMMQ", {"PERI07", "****", "N", "", "", "N", "N", "N"});
    Insert(db, "CMSMF", {"RMB", "人民币", "2", "2", "2", "4"});
}

// Version 2 had none of the tables the screens' simple queries read.
void UpgradeFromVersion2(TSqlDatabase& db) {
    for (const char* name : kVersion3Tables) db.Exec(TableDdl(*FindTableDef(name)));
    SeedVersion3(db);
}

// The numeric user-defined columns of the module's tables: 16 digits, 4 of them decimals.
void SeedVersion4(TSqlDatabase& db) {
    for (const char* table : {"PERMG", "PERMH"})
        for (int from : {51, 57})
            for (int i = from; i < from + 6; ++i) Insert(db, "NUMFD", {table, "UDF" + Zero2(i), 16, 4});
}

// Version 3 had no field settings.
void UpgradeFromVersion3(TSqlDatabase& db) {
    db.Exec(TableDdl(*FindTableDef("NUMFD")));
    SeedVersion4(db);
}

// Version 4 kept schemes per user only: each goes to the companies its creator belongs to.
void UpgradeFromVersion4(TSqlDatabase& db) {
    db.Exec("ALTER TABLE \"DOCUS\" RENAME TO \"DOCUS_V4\"");
    db.Exec(TableDdl(*FindTableDef("DOCUS")));
    db.Exec("INSERT INTO \"DOCUS\" (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
            "SELECT MA004, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage "
            "FROM \"DOCUS_V4\" JOIN QWKMA ON MA001 = CREATOR");
    db.Exec("DROP TABLE \"DOCUS_V4\"");
}

// Version 5 kept only the attachments' names: their content is stored with them since (base64).
// A file whose ATTACH was made from the current definition has the column already.
void UpgradeFromVersion5(TSqlDatabase& db) {
    TSqlStatement columns(db, "SELECT 1 FROM pragma_table_info('ATTACH') WHERE name = 'Content'");
    const bool present = columns.Step();
    columns.Reset();
    if (!present) db.Exec("ALTER TABLE \"ATTACH\" ADD COLUMN \"Content\" TEXT");
}

// Version 6 kept no sign-off history.
void UpgradeFromVersion6(TSqlDatabase& db) { db.Exec(TableDdl(*FindTableDef("OVAPPR"))); }

// Version 7 had no tables of the user-defined fields' labels, lookups and copy names.
void UpgradeFromVersion7(TSqlDatabase& db) {
    for (const char* name : {"ADMMD", "F2LINK", "ADMTJ"}) db.Exec(TableDdl(*FindTableDef(name)));
}

// Version 8 kept no workflow job content (the host held the jobs).
void UpgradeFromVersion8(TSqlDatabase& db) { db.Exec(TableDdl(*FindTableDef("OVJOB"))); }

// The stores' totals per company and user are counted over these.
void CreateOwnerIndexes(TSqlDatabase& db) {
    db.Exec("CREATE INDEX IF NOT EXISTS \"ATTACH_OWNER\" ON \"ATTACH\" (\"CompanyID\", \"UserID\", \"FileSize\")");
    db.Exec("CREATE INDEX IF NOT EXISTS \"OVJOB_OWNER\" ON \"OVJOB\" (\"JB002\", \"JB005\")");
}

// Version 9 kept no attachment sizes: they come from the base64 length and its padding.
void UpgradeFromVersion9(TSqlDatabase& db) {
    TSqlStatement columns(db, "SELECT 1 FROM pragma_table_info('ATTACH') WHERE name = 'FileSize'");
    const bool present = columns.Step();
    columns.Reset();
    if (!present) db.Exec("ALTER TABLE \"ATTACH\" ADD COLUMN \"FileSize\" INTEGER");
    db.Exec("UPDATE \"ATTACH\" SET \"FileSize\" = LENGTH(COALESCE(Content, '')) / 4 * 3 - "
            "(SUBSTR(COALESCE(Content, ''), -2) = '==') - (SUBSTR(COALESCE(Content, ''), -1) = '=') WHERE \"FileSize\" IS NULL");
    CreateOwnerIndexes(db);
}

// The server's own account may use every user the database has when its account table is made: in a
// new database the seed user, in an older one the users it had, whom anybody could be before.
void MapOwnAccount(TSqlDatabase& db, const std::string& account) {
    if (account.empty()) return;
    TSqlStatement st(db, "INSERT OR IGNORE INTO QWKAC (AC001, AC002, AC003) SELECT ?, MA004, MA001 FROM QWKMA");
    st.Bind(1, account);
    st.Step();
}

// Version 10 had no account table: any local account could be any user. A file whose tables were made
// from the current definitions has it already.
void UpgradeFromVersion10(TSqlDatabase& db, const std::string& account) {
    TSqlStatement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'QWKAC'");
    const bool present = table.Step();
    table.Reset();
    if (!present) db.Exec(TableDdl(*FindTableDef("QWKAC")));
    MapOwnAccount(db, account);
}

// Version 11 had no password table: TCP clients could not prove an account.
void UpgradeFromVersion11(TSqlDatabase& db) {
    TSqlStatement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'QWKAP'");
    const bool present = table.Step();
    table.Reset();
    if (!present) db.Exec(TableDdl(*FindTableDef("QWKAP")));
}

void Seed(TSqlDatabase& db, const TSeedSettings& seed) {
    const std::string program = "PERI07";
    Insert(db, "ADMMB", {program, "会计期间设置作业", "", "", "", "", "", "", "N", "", "Accounting Period Setup", "", ""});
    const std::pair<const char*, const char*> settings[] = {
        {"M11_TABLE", "PERMG"},
        {"M11_KEY", "MG001"},
        {"M11_SELECT", kHeadSelect},
        {"D11_TABLE", "PERMH"},
        {"D11_KEY", "MH001,MH002"},
        {"D11_SELECT", kBodySelect},
        {"MAX_RECORD", "40"},
    };
    for (auto& [n, v] : settings) Insert(db, "ADMMC", {program, n, v});
    SeedVersion3(db);
    SeedVersion4(db);
    if (seed.company.empty()) return;
    Insert(db, "QWKCO", {seed.company, seed.companyName});
    const std::pair<const char*, std::string> params[] = {
        {"SYS001", "1"}, {"SYS002", "/"}, {"SYS003", "RMB"}, {"SYS016", "1"}, {"SYS024", ""},
        {"SYS025", "1"}, {"SYS060", "N"}, {"sys068", "3"}, {"SYS150", "Y"}, {"SYS151", "500"},
        {"SYS174", "N"}, {"QWK002", seed.companyName},
    };
    for (auto& [n, v] : params) Insert(db, "QWKSP", {seed.company, n, v});
    if (seed.user.empty()) return;
    Insert(db, "QWKMA", {seed.company, seed.user, seed.userName, seed.userGroup});
    // Every operation, record-level rights on, with the same rights on group and other users' records.
    Insert(db, "QWKMR", {seed.company, seed.user, program, "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY",
                         "'" + seed.userGroup + "'", "", ""});
    if (seed.demoYear) SeedDemoYear(db, seed);
}

}  // namespace

int TTableDef::IndexOf(const std::string& column) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (SameText(columns[i].name, column)) return static_cast<int>(i);
    return -1;
}

const TColumnDef* TTableDef::Find(const std::string& column) const {
    int i = IndexOf(column);
    return i < 0 ? nullptr : &columns[i];
}

bool TTableDef::IsKey(const std::string& column) const {
    for (auto& k : key)
        if (SameText(k, column)) return true;
    return false;
}

const std::vector<TTableDef>& AllTableDefs() {
    static const std::vector<TTableDef> tables = BuildTables();
    return tables;
}

std::string CompanyColumn(const TTableDef& table) {
    static const std::pair<const char*, const char*> columns[] = {
        {"ATTACH", "CompanyID"}, {"QWKMA", "MA004"}, {"QWKCO", "CO001"},  {"QWKSP", "SP001"},
        {"QWKMR", "MR001"},      {"QWKUS", "US001"}, {"QWKBL", "BL001"},  {"OVJOBQUE", "OV001"},
        {"QWKMB", "MB001"},      {"DOCUS", "COMPANY"}, {"OVAPPR", "AP001"},
        {"ADMMD", "MD001"},      {"F2LINK", "LK001"}, {"ADMTJ", "TJ006"},  {"OVJOB", "JB002"},
    };
    for (auto& [t, c] : columns)
        if (SameText(table.name, t)) return c;
    return "";
}

const TTableDef* FindTableDef(const std::string& name) {
    for (auto& t : AllTableDefs())
        if (SameText(t.name, name)) return &t;
    return nullptr;
}

std::string ServerTimeStamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

void EnsureSchema(TSqlDatabase& db, const TSeedSettings& seed, const std::string& ownAccount) {
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    int version = 0;
    {
        TSqlStatement st(db, "PRAGMA user_version");
        st.Step();
        version = st.Column(0).AsInteger();
    }
    if (version >= kSchemaVersion) return;
    TSqlTransaction tx(db);
    if (version == 0) {
        for (auto& t : AllTableDefs())
            if (!IsTestTable(t)) db.Exec(TableDdl(t));
        CreateOwnerIndexes(db);
        Seed(db, seed);
        MapOwnAccount(db, ownAccount);
    } else {
        if (version == 1) UpgradeFromVersion1(db);
        if (version <= 2) UpgradeFromVersion2(db);
        if (version <= 3) UpgradeFromVersion3(db);
        if (version <= 4) UpgradeFromVersion4(db);
        if (version <= 5) UpgradeFromVersion5(db);
        if (version <= 6) UpgradeFromVersion6(db);
        if (version <= 7) UpgradeFromVersion7(db);
        if (version <= 8) UpgradeFromVersion8(db);
        if (version <= 9) UpgradeFromVersion9(db);
        if (version <= 10) UpgradeFromVersion10(db, ownAccount);
        UpgradeFromVersion11(db);
    }
    db.Exec("PRAGMA user_version = " + IntToStr(kSchemaVersion));
    tx.Commit();
}
