// Settings of the server and its databases: which names may be created, and the settings file.
#include "appserver/AppServer.h"

#include <mutex>

#include "platform/rtl/SysUtils.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// The first column of a statement's first row, "<none>" without a row.
std::string FirstText(TSqlDatabase& db, const std::string& sql) {
    // Takes no lock itself. The statement ends with the function, so it does not stay open across
    // the schema changes that the tests make.
    TSqlStatement st(db, sql);
    return st.Step() ? st.ColumnText(0) : std::string("<none>");
}

TEST(AppServer, OnlyConfiguredDatabasesAreCreated) {
    TTempFolder folder;
    TAppServerConfig c;
    c.dataFolder = folder.Path();
    c.seedDatabase = "MAIN";
    c.databases = {"SECOND"};
    c.seed = {"C01", "Company", "U01", "User", "G1", false};
    auto server = std::make_shared<TAppServer>(c);
    // Letter case does not matter, so main opens MAIN. A name outside the settings gives a null
    // pointer and no exception, and so do names with a path, a space or no characters.
    struct Case {
        const char* name;
        bool opens;
    } cases[] = {{"MAIN", true}, {"main", true}, {"SECOND", true}, {"THIRD", false},
                 {"../MAIN", false}, {"MA IN", false}, {"", false}, {"A/B", false}};
    for (auto& k : cases) EXPECT_EQ(server->OpenDatabase(k.name) != nullptr, k.opens) << k.name;
    // Config() is the server's own copy of the settings, whose dataFolder takes a file name
    // directly after it. The second check makes sure that a refused name leaves no file behind.
    EXPECT_TRUE(FileExists(server->Config().dataFolder + "MAIN.db"));
    EXPECT_FALSE(FileExists(server->Config().dataFolder + "THIRD.db"));
}

TEST(AppServer, SettingsFile) {
    TTempFolder folder;
    std::string path = folder.Path() + "/appserver.conf";
    {
        // The stream has its own block so that the file is flushed and closed before FromFile
        // reads it.
        std::ofstream out(path);
        // The text also covers the forms the reader must accept: a comment line, spaces around key
        // and value, and a list with a space after the comma.
        out << "# test\n dataFolder = /tmp/x \nport=4211\nseedUser=ADMIN\nseedDemoYear=false\ndatabases=A, B\n"
               "seedAccount=installer\nsocketFolder=/run/velmora\n";
    }
    // The second argument supplies the values of settings that the file does not mention, such as
    // listenAddress, which stays empty here.
    TAppServerConfig c = TAppServerConfig::FromFile(path, TAppServerConfig());
    EXPECT_EQ(c.dataFolder, "/tmp/x");
    EXPECT_EQ(c.port, 4211);
    EXPECT_EQ(c.seed.user, "ADMIN");
    EXPECT_FALSE(c.seed.demoYear);
    EXPECT_EQ(c.databases, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(c.seedAccount, "installer");
    EXPECT_EQ(c.socketFolder, "/run/velmora");
    EXPECT_EQ(c.listenAddress, "");   // no TCP unless configured
    EXPECT_EQ(TAppServerConfig().listenAddress, "");
    // A port that is no number, a line without an equals sign and a password entry each make the
    // whole file fail; none is skipped. The temporary stream replaces the file and closes it at
    // the end of its statement, before the file is read.
    for (const char* bad : {"port=abc\n", "nonsense\n", "password=x\n"}) {
        std::ofstream(path) << bad;
        EXPECT_THROW(TAppServerConfig::FromFile(path, TAppServerConfig()), EAppServerError) << bad;
    }
}

TEST(AppServer, CommitsAreFullySynchronousUnlessASettingLowersIt) {
    TTempFolder folder;
    std::string path = folder.Path() + "/appserver.conf";
    struct Case {
        const char* settings;
        int mode;   // PRAGMA synchronous: 1 NORMAL, 2 FULL, 3 EXTRA
    } cases[] = {{"", 2}, {"synchronous=normal\n", 1}, {"synchronous = EXTRA\n", 3}};
    for (const Case& k : cases) {
        std::ofstream(path) << k.settings;
        TAppServerConfig c = TAppServerConfig::FromFile(path, TAppServerConfig());
        // Each mode gets a folder of its own, data2, data1 and data3, so each server creates its
        // database from nothing.
        c.dataFolder = folder.Path() + "/data" + std::to_string(k.mode);
        c.seedDatabase = "MAIN";
        c.seed = {"C01", "Company", "U01", "User", "G1", false};
        auto server = std::make_shared<TAppServer>(c);
        auto db = server->OpenDatabase("MAIN");
        ASSERT_NE(db, nullptr);
        // SQLite keeps this setting per connection and not in the database file, so it has to be
        // asked through the handle the server opened. A second connection would only report its
        // own value.
        TSqlStatement st(*db, "PRAGMA synchronous");
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.ColumnText(0), std::to_string(k.mode)) << k.settings;
    }
    std::ofstream(path) << "synchronous=OFF\n";   // a commit must at least reach the log on disk
    EXPECT_THROW(TAppServerConfig::FromFile(path, TAppServerConfig()), EAppServerError);
}

TEST(AppServer, SeedCreatesTheDemoCompanyUserAndYear) {
    // The argument asks the harness for the demo year, which the other tests of this file do
    // without.
    TServerHarness harness(true);
    auto c = harness.Client(TTransport::InProcess);
    ConnectOk(*c);
    TDataPacket p = OpenAll(*c, "");
    // One master row is expected, with the twelve detail rows nested inside it as a packet of
    // their own. at(0) throws if the row carries no nested packet, so that would fail the test
    // too.
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].nested.at(0).rows.size(), 12u);
    EXPECT_NE(Call(*c, "SvrData").AsString().find("USER_GROUP=G1"), std::string::npos);
}

// The upgrade tests share one method: take a database of the current schema, remove what later
// versions added, set user_version back, and let EnsureSchema bring it up again. A new schema
// version therefore means new expected numbers here, and further tables to drop in the older
// cases.
TEST(AppServer, ADatabaseOfVersionOneIsBroughtUpToDate) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    {
        // The lock covers only the preparation. It is given back at the end of the block, before
        // EnsureSchema runs, and taken again for the checks.
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("DROP TABLE QWKBL");
        for (const char* t : {"WARRANT", "ADMMR", "ADMMQ", "OVSMC", "ADMNH", "ADMTK", "ADMTL", "CMSMF", "OVJOBQUE", "OVSME", "QWKMB", "NUMFD"})
            db->Exec(std::string("DROP TABLE ") + t);
        // These two rows get the short statement that the upgrade has to replace. The same text is
        // then stored under another program, where it must stay as it is.
        db->Exec("UPDATE ADMMC SET MC003 = 'SELECT PERMG.* FROM PERMG PERMG' WHERE MC002 = 'M11_SELECT'");
        db->Exec("UPDATE ADMMC SET MC003 = 'SELECT PERMH.* FROM PERMH PERMH' WHERE MC002 = 'D11_SELECT'");
        db->Exec("INSERT INTO ADMMC VALUES ('OTHER01', 'M11_SELECT', 'SELECT PERMG.* FROM PERMG PERMG')");
        db->Exec("DROP TABLE OVAPPR");
        for (const char* t : {"ADMMD", "F2LINK", "ADMTJ"}) db->Exec(std::string("DROP TABLE ") + t);
        db->Exec("DROP TABLE OVJOB");
        // user_version is a number that SQLite keeps in the database file. Here it tells
        // EnsureSchema which steps are still to be done.
        db->Exec("PRAGMA user_version = 1");
    }
    EnsureSchema(*db, TSeedSettings{});
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    EXPECT_EQ(text("SELECT COUNT(*) FROM QWKBL"), "0");
    // NUMFD was dropped above, so its 24 rows show that the upgrade fills the table as well as
    // creating it. The ADMMQ row below is likewise put back by the upgrade.
    EXPECT_EQ(text("SELECT COUNT(*) FROM NUMFD"), "24");
    EXPECT_EQ(text("SELECT MQ003 FROM ADMMQ WHERE MQ001 = 'PERI07' AND MQ002 = '****'"), "N");
    EXPECT_EQ(text("SELECT COUNT(*) FROM OVJOBQUE"), "0");
    // Only the first 31 characters are compared, exactly the length of the expected text, so the
    // list of columns after them can change without breaking the test.
    EXPECT_EQ(text("SELECT MC003 FROM ADMMC WHERE MC001 = 'PERI07' AND MC002 = 'M11_SELECT'").substr(0, 31),
              "SELECT PERMG.*, PERMG.COMPANY, ");
    EXPECT_EQ(text("SELECT MC003 FROM ADMMC WHERE MC001 = 'PERI07' AND MC002 = 'D11_SELECT'").substr(0, 31),
              "SELECT PERMH.*, PERMH.COMPANY, ");
    // Settings of other programs are theirs.
    EXPECT_EQ(text("SELECT MC003 FROM ADMMC WHERE MC001 = 'OTHER01'"), "SELECT PERMG.* FROM PERMG PERMG");
}

// Version 3 had no field settings; the user settings it holds stay.
TEST(AppServer, ADatabaseOfVersionThreeGetsTheFieldSettings) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("DROP TABLE NUMFD");
        // This row stands for data a user has saved. It must still be there, and only once, after
        // the upgrade.
        db->Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings003', '<a/>')");
        db->Exec("DROP TABLE OVAPPR");
        for (const char* t : {"ADMMD", "F2LINK", "ADMTJ"}) db->Exec(std::string("DROP TABLE ") + t);
        db->Exec("DROP TABLE OVJOB");
        db->Exec("PRAGMA user_version = 3");
    }
    EnsureSchema(*db, TSeedSettings{});
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    // Joins two columns into one text: 16 and 4 give "16.4".
    EXPECT_EQ(text("SELECT FD003 || '.' || FD004 FROM NUMFD WHERE FD001 = 'PERMH' AND FD002 = 'UDF62'"), "16.4");
    EXPECT_EQ(text("SELECT COUNT(*) FROM QWKUS"), "1");
    // CMSMF was not dropped in this test, so a count of one shows that the upgrade did not add its
    // row a second time.
    EXPECT_EQ(text("SELECT COUNT(*) FROM CMSMF"), "1");
}

// Version 4 kept schemes without a company: each goes to every company its creator belongs to, and a
// scheme of nobody's is not carried over.
TEST(AppServer, ADatabaseOfVersionFourGivesTheSchemesTheirCompany) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    // Unlike FirstText this joins all rows with line breaks, because one old scheme is expected to
    // become several.
    auto text = [&](const std::string& sql) {
        TSqlStatement st(*db, sql);
        std::string out;
        while (st.Step()) out += (out.empty() ? "" : "\n") + st.ColumnText(0);
        return out;
    };
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("DROP TABLE DOCUS");
        // The old form of the table: no company column, and a key of name, creator and program
        // only.
        db->Exec("CREATE TABLE DOCUS (NCONDITION TEXT, CREATOR TEXT, PROGRAMME TEXT, CREATE_DATE TEXT, VCONDITION TEXT, "
                 "ActivePage INTEGER, PRIMARY KEY (NCONDITION, CREATOR, PROGRAMME))");
        // In the C++ string \a is the control character BEL, not a backslash and a letter. It has
        // to come through the copying unchanged.
        db->Exec("INSERT INTO DOCUS VALUES ('kept', 'U01', 'PERI07', '20240101', '500\a', 1)");
        db->Exec("INSERT INTO DOCUS VALUES ('lost', 'NOBODY', 'PERI07', '20240101', '', 0)");
        // U01 now belongs to C01 and C02, so its one scheme becomes two rows. NOBODY belongs to no
        // company, so that scheme becomes none.
        db->Exec("INSERT INTO QWKMA VALUES ('C02', 'U01', 'same code', 'G1')");
        db->Exec("DROP TABLE OVAPPR");
        for (const char* t : {"ADMMD", "F2LINK", "ADMTJ"}) db->Exec(std::string("DROP TABLE ") + t);
        db->Exec("DROP TABLE OVJOB");
        db->Exec("PRAGMA user_version = 4");
    }
    EnsureSchema(*db, TSeedSettings{});
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    EXPECT_EQ(text("SELECT COMPANY || '|' || NCONDITION || '|' || VCONDITION || '|' || ActivePage FROM DOCUS ORDER BY COMPANY"),
              "C01|kept|500\a|1\nC02|kept|500\a|1");
    // Checks that no table named DOCUS_V4 is left in the database after the upgrade.
    EXPECT_EQ(text("SELECT COUNT(*) FROM sqlite_master WHERE name = 'DOCUS_V4'"), "0");
}

// Version 5 kept the attachments' names only: their rows stay and get room for the content.
TEST(AppServer, ADatabaseOfVersionFiveKeepsItsAttachmentsAndStoresTheirContent) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // Only Content is removed; FileSize, which came later, stays. The upgrade must therefore
        // cope with a column that is already there.
        db->Exec("ALTER TABLE ATTACH DROP COLUMN Content");
        db->Exec("INSERT INTO ATTACH (DocID, Parent, CompanyID, KeyValues, FileName) VALUES ('1', 'PERI07', 'C01', '2024', 'a.txt')");
        db->Exec("DROP TABLE OVAPPR");
        for (const char* t : {"ADMMD", "F2LINK", "ADMTJ"}) db->Exec(std::string("DROP TABLE ") + t);
        db->Exec("DROP TABLE OVJOB");
        db->Exec("PRAGMA user_version = 5");
    }
    EnsureSchema(*db, TSeedSettings{});
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    // Joining text with NULL gives NULL in SQL, so COALESCE is needed to see the file name next to
    // content that is still missing.
    EXPECT_EQ(text("SELECT FileName || '|' || COALESCE(Content, 'none') FROM ATTACH"), "a.txt|none");
    // Writing and reading a value shows that the new column can be used, not just that it exists.
    db->Exec("UPDATE ATTACH SET Content = 'eA=='");
    EXPECT_EQ(text("SELECT Content FROM ATTACH"), "eA==");
}

// Version 6 kept no sign-off history: the table comes, empty, and nothing else changes.
TEST(AppServer, ADatabaseOfVersionSixGetsTheSignOffHistory) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("DROP TABLE OVAPPR");
        for (const char* t : {"ADMMD", "F2LINK", "ADMTJ"}) db->Exec(std::string("DROP TABLE ") + t);
        // A complete attachment from before the upgrade. Its content must not be emptied by the
        // step that adds the Content column for older databases.
        db->Exec("INSERT INTO ATTACH (DocID, Parent, CompanyID, KeyValues, FileName, Content) VALUES ('1', 'PERI07', 'C01', '2024', 'a.txt', 'eA==')");
        db->Exec("DROP TABLE OVJOB");
        db->Exec("PRAGMA user_version = 6");
    }
    EnsureSchema(*db, TSeedSettings{});
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    EXPECT_EQ(text("SELECT COUNT(*) FROM OVAPPR"), "0");
    EXPECT_EQ(text("SELECT FileName || '|' || Content FROM ATTACH"), "a.txt|eA==");
}

// Version 7 had no tables of the user-defined fields: they come, empty, and the data stays.
TEST(AppServer, ADatabaseOfVersionSevenGetsTheUserDefinedFieldTables) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        for (const char* t : {"ADMMD", "F2LINK", "ADMTJ"}) db->Exec(std::string("DROP TABLE ") + t);
        // OVAPPR already exists at this version, so its row has to outlive the step that creates
        // the table for older databases.
        db->Exec("INSERT INTO OVAPPR (AP001, AP002, AP003, AP004, AP005) VALUES ('C01', 'PERI07', 'F', 'K', 1)");
        db->Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings003', '<a/>')");
        db->Exec("DROP TABLE OVJOB");
        db->Exec("PRAGMA user_version = 7");
    }
    EnsureSchema(*db, TSeedSettings{});
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    for (const char* t : {"ADMMD", "F2LINK", "ADMTJ"}) EXPECT_EQ(text(std::string("SELECT COUNT(*) FROM ") + t), "0") << t;
    // The three columns are joined without a separator: C01, PERI07 and 1 give C01PERI071.
    EXPECT_EQ(text("SELECT AP001 || AP002 || AP005 FROM OVAPPR"), "C01PERI071");
    EXPECT_EQ(text("SELECT US005 FROM QWKUS"), "<a/>");
    EXPECT_EQ(text("SELECT COUNT(*) FROM NUMFD"), "24");
    // Names each column it fills, so the statement fails if the newly created table lacks one of
    // them.
    db->Exec("INSERT INTO ADMTJ (TJ006, TJ001, TJ002, TJ003, TJ004, TJ005) VALUES ('C01', 'PERI07', 'F01', 'PERMG.', 1, 'MG001')");
    EXPECT_EQ(text("SELECT TJ003 || TJ005 FROM ADMTJ"), "PERMG.MG001");
}

// Version 8 kept the workflow jobs in the host: the job table comes, empty, and the queue and the rest stay.
TEST(AppServer, ADatabaseOfVersionEightGetsTheWorkflowJobTable) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("DROP TABLE OVJOB");
        // The queue and the field names existed before this version and hold data here. Only OVJOB
        // is missing, so the upgrade must create that table and leave these rows alone.
        db->Exec("INSERT INTO OVJOBQUE VALUES ('C01', 'PERI07', '2024', '7')");
        db->Exec("INSERT INTO ADMMD VALUES ('C01', 'PERMG', 'UDF01', '部门', 'Dept')");
        db->Exec("PRAGMA user_version = 8");
    }
    EnsureSchema(*db, TSeedSettings{});
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    EXPECT_EQ(text("SELECT COUNT(*) FROM OVJOB"), "0");
    EXPECT_EQ(text("SELECT OV003 || '/' || REC FROM OVJOBQUE"), "2024/7");
    EXPECT_EQ(text("SELECT MD005 FROM ADMMD"), "Dept");
    EXPECT_EQ(text("SELECT COUNT(*) FROM NUMFD"), "24");
}

// Version 9 kept no attachment sizes: each file's size comes from its content, which stays.
TEST(AppServer, ADatabaseOfVersionNineGetsTheAttachmentSizes) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // SQLite refuses to drop a column that an index still uses, so the index goes before
        // FileSize.
        db->Exec("DROP INDEX ATTACH_OWNER");
        db->Exec("ALTER TABLE ATTACH DROP COLUMN FileSize");
        // The content is base64, four characters for three bytes, less one byte for each equals
        // sign: eA== holds 1 byte, eHk= 2 and eHl6 3. Empty content and NULL both have to count as
        // 0.
        db->Exec("INSERT INTO ATTACH (DocID, CompanyID, FileName, Content) VALUES ('1', 'C01', 'a', 'eA=='), "
                 "('2', 'C01', 'b', 'eHk='), ('3', 'C01', 'c', 'eHl6'), ('4', 'C01', 'd', ''), ('5', 'C01', 'e', NULL)");
        db->Exec("PRAGMA user_version = 9");
    }
    EnsureSchema(*db, TSeedSettings{});
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    // The inner query fixes the order before the values are joined. GROUP_CONCAT leaves out NULL,
    // so a size that was not filled in would shorten the list to fewer than five numbers.
    EXPECT_EQ(text("SELECT GROUP_CONCAT(FileSize, ',') FROM (SELECT FileSize FROM ATTACH ORDER BY DocID)"), "1,2,3,0,0");
    EXPECT_EQ(text("SELECT Content FROM ATTACH WHERE DocID = '3'"), "eHl6");
}

// A new database maps the server's own account to the seed user; one of version 10 had no account table,
// and the server's own account gets every user it has (anybody could be any of them before), nobody else.
TEST(AppServer, TheServersOwnAccountMayUseTheUsersOfANewOrOlderDatabase) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    // The test sets no seedAccount itself; the harness's server ends up with the account it runs
    // under.
    EXPECT_EQ(harness.Server()->Config().seedAccount, OwnAccount());
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        EXPECT_EQ(text("SELECT GROUP_CONCAT(AC001 || '/' || AC002 || '/' || AC003) FROM QWKAC"),
                  OwnAccount() + "/" + kTestCompany + "/" + kTestUser);
        db->Exec("DROP TABLE QWKAC");
        // A second user in a second company, so the check can tell a mapping for each user from a
        // mapping for the seed user only.
        db->Exec("INSERT INTO QWKMA VALUES ('C02', 'U02', 'other', 'G1')");
        db->Exec("PRAGMA user_version = 10");
    }
    // The last argument names the account that receives the mappings. It differs from the account
    // running the test, so the result shows that the argument is used.
    EnsureSchema(*db, TSeedSettings{}, "installer");
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    EXPECT_EQ(text("SELECT GROUP_CONCAT(AC001 || '/' || AC002 || '/' || AC003) FROM (SELECT * FROM QWKAC ORDER BY AC002)"),
              "installer/C01/U01,installer/C02/U02");
}

// One of version 11 had no password table: it gets an empty one, and its account table stays as it was.
TEST(AppServer, ADatabaseOfVersionElevenGetsThePasswordTable) {
    TServerHarness harness;
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    auto text = [&](const std::string& sql) { return FirstText(*db, sql); };
    {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("DROP TABLE QWKAP");
        db->Exec("PRAGMA user_version = 11");
    }
    // The account is passed again, but this database already had its account table. The last check
    // finds only the old mapping, so installer gets nothing when the upgrade starts from version
    // 11.
    EnsureSchema(*db, TSeedSettings{}, "installer");
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_EQ(text("PRAGMA user_version"), "12");
    // Counting rows fails if the table does not exist, so a result of 0 shows that it is there and
    // empty.
    EXPECT_EQ(text("SELECT COUNT(*) FROM QWKAP"), "0");
    EXPECT_EQ(text("SELECT GROUP_CONCAT(AC001) FROM QWKAC"), OwnAccount());
}

}  // namespace
