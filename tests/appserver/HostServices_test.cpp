// What the host stand-in asks of the server: validator checks, system parameters, user settings and
// the SQL-carrying counter actions under their authorizer, all bound to the session's identity.
#include "appserver/HostServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include <pugixml.hpp>

#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// Fixture for the calls a connected client makes. gtest builds a new object for each test, so
// every test has its own server harness and socket session and sees no rows left by another one.
class HostServicesTest : public ::testing::Test {
protected:
    TServerHarness harness{true};
    // Members are built in the order they are declared, so the harness has to stay above the
    // client that it hands out. Destruction runs the other way round, and the connection goes
    // before the server it talks to.
    std::unique_ptr<TSocketConnection> client = harness.Client(TTransport::Socket);
    void SetUp() override { ConnectOk(*client); }

    // Sends the company and database the session was connected with as the context argument. A
    // test that wants a foreign context, such as company C99, has to use Call directly, as
    // CountersActOnlyForTheSessionsCompanyAndUser does.
    OleVariant Counter(const std::string& name, const OleVariant& params) {
        return Call(*client, "GETCOUNTER", {name, params, OleVariant::ArrayOf({kTestCompany, kTestDatabase})});
    }
    // The returned boolean says whether the value was found, while the details come back through
    // the reference in result. A request that is not permitted does not give false: it surfaces as
    // EOleError, which the tests expect separately. The local db outlives the call, so the
    // reference to it stays valid.
    bool Check(const std::string& table, const std::string& kind, const OleVariant& keys, OleVariant& result) {
        OleVariant db(kTestDatabase);
        return Call(*client, "CheckValue", {table, kind, OleVariant::ByRef(&db), keys, OleVariant::ByRef(&result)}).AsBoolean();
    }
};

// The action is spelled SimpleSql here and SimpleSQL below, and both must be accepted. Cells come
// in the order of the column list, so rows[0][0] is MB002 and rows[0][1] is MB011.
TEST_F(HostServicesTest, SimpleSqlReadsTheListedColumns) {
    OleVariant rows = Counter("SimpleSql", OleVariant::ArrayOf({"SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='PERI07'",
                                                                "MB002,MB011,MB012,MB013", kTestDatabase, "N"}));
    ASSERT_TRUE(rows.IsArray());
    EXPECT_EQ(rows[0][0].AsString(), "会计期间设置作业");
    EXPECT_EQ(rows[0][1].AsString(), "Accounting Period Setup");
    OleVariant none = Counter("SimpleSQL", OleVariant::ArrayOf({"SELECT MB002 FROM ADMMB WHERE MB001='NONE'", "MB002",
                                                                 kTestDatabase, "N"}));
    // A query without rows answers an Empty variant and not an array of length zero, so a caller
    // has to test for that before it indexes the rows.
    EXPECT_TRUE(none.IsEmpty());
}

// Rows of the tables the screens read, for this company and for another one.
class ClientSqlTest : public HostServicesTest {
protected:
    // gtest calls just the most derived SetUp, so the base one must be called here or the client
    // would not be connected. The rows go in through the server's database object, which avoids
    // the rules for client statements. Several expected texts in the tests below depend on exactly
    // these rows.
    void SetUp() override {
        HostServicesTest::SetUp();
        Exec("INSERT INTO WARRANT (NT001, NT002) VALUES ('PERI07', 'O''Neil format'), ('PERI07', 'A4'), ('PERI08', 'B5')");
        // Documents 1 and 2 share the key 2024, so DISTINCT has something to fold and a delete by
        // that key removes two rows. Document 4 is the one row of company C99, and its survival or
        // absence shows whether the company limit works.
        Exec("INSERT INTO ATTACH (DocID, ProgramID, Parent, CompanyID, KeyValues) VALUES ('1', 'PERI07', 'PERI07', 'C01', '2024'), "
             "('2', 'PERI07', 'PERI07', 'C01', '2024'), ('3', 'PERI07', 'PERI07', 'C01', '2025'), ('4', 'PERI07', 'PERI07', 'C99', '2026')");
        Exec("INSERT INTO ADMMR (MR001, MR002, MR004, MR005, MR011) VALUES ('PERI07', '01', 'MG001', 'MG002', '1')");
        // Adds just the rule of type 01. The tests also expect a row of type '****' for PERI07,
        // which comes from the harness's own data and not from these inserts.
        Exec("INSERT INTO ADMMQ (MQ001, MQ002, MQ003, MQ004, MQ006, MQ007, MQ008) VALUES ('PERI07', '01', 'Y', 'R1', 'Y', 'N', 'Y')");
        Exec("INSERT INTO OVSMC (MC001, MC002, MC006, MC007, MC008, MC009) VALUES ('PERI07', '****', 'Y', 'N', 'N', 'W1')");
        Exec("INSERT INTO ADMNH VALUES ('PERI07', '', '<colors/>')");
        Exec("INSERT INTO ADMTK (TK001, TK003) VALUES ('K1', 'Y'), ('K2', 'N')");
        // TL011 runs against the order of insertion: UDF52 has 1 and UDF51 has 2, so a correct
        // ORDER BY TL011 lists UDF52 first. The row for K2 has to stay out of the answer because
        // its ADMTK row has TK003 = 'N'.
        Exec("INSERT INTO ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) VALUES "
             "('K1', '1', 'PERI07', 'Z01', 'UDF51', 'Y', '2', 'PERMG.MG001;', 'a+b'), "
             "('K1', '2', 'PERI07', 'Z01', 'UDF52', 'Y', '1', '', 'c'), ('K2', '1', 'PERI07', 'Z01', 'UDF53', 'Y', '0', 'x', 'd')");
        Exec("INSERT INTO OVJOBQUE VALUES ('C01', 'PERI07', '2024', 'R-1'), ('C99', 'PERI07', '2024', 'R-9')");
        Exec("INSERT INTO OVSME VALUES ('PERI07', '2024', '', '', '', '', '<Response/>')");
        Exec("INSERT INTO QWKMB (MB001, MB008, MB009, MB010, MB011) VALUES ('C01', 'h1', 'p1', 's1', 'r1'), ('C99', 'h9', 'p9', 's9', 'r9')");
    }
    // Takes the database lock because the server works on the same object for its clients. The
    // guard is declared after db, so the lock is released before this pointer to the database
    // goes.
    void Exec(const std::string& sql) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec(sql);
    }
    // Straight from the file, past every scope.
    std::string Raw(const std::string& sql) {
        // Joins the first column of the rows with "|". The statement is declared after the guard
        // and is therefore destroyed while the lock is still held. A separator is written once
        // there is text before it, so an empty first value leaves no trace: "" followed by "b"
        // gives "b".
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, sql);
        std::string out;
        while (st.Step()) out += (out.empty() ? "" : "|") + st.ColumnText(0);
        return out;
    }
    // Snapshot for the tests that must change nothing: the dumped periods plus the attachments of
    // both companies. After SetUp its second half reads 1C01|2C01|3C01|4C99, so a lost row of the
    // other company shows up too.
    std::string State() { return DumpPeriods(*harness.Server()) + "/" + Raw("SELECT DocID || CompanyID FROM ATTACH ORDER BY DocID"); }
    // The answer as "a,b|c,d".
    std::string Rows(const std::string& sql, const std::string& columns) {
        // Runs the text as a client statement under the session's rules, unlike Raw. The cells
        // follow the columns argument, not the select list. An answer without rows becomes "",
        // which is how the tables of cases below write "nothing found".
        OleVariant rows = Counter("SimpleSQL", OleVariant::ArrayOf({sql, columns, kTestDatabase, "N"}));
        std::string out;
        for (auto& r : ArrayElements(rows)) {
            std::string line;
            for (auto& v : ArrayElements(r)) line += (line.empty() ? "" : ",") + v.AsString();
            out += (out.empty() ? "" : "|") + line;
        }
        return out;
    }
    // Turns the outcome into text so that it can be searched. The two actions take different
    // arguments: SimpleSQL wants the text, the column list, the database and a flag,
    // TransactionSQL an array of statements. For SimpleSQL the column asked for is MB002, which is
    // why the accepted statements below name their result AS MB002.
    std::string Refusal(const std::string& action, const std::string& sql) {
        OleVariant params = action == "SimpleSQL" ? OleVariant::ArrayOf({sql, "MB002", kTestDatabase, "N"})
                                                  : OleVariant::ArrayOf({OleVariant::ArrayOf({sql}), ""});
        try {
            Counter(action, params);
        } catch (const EOleError& e) {
            return e.Message();
        }
        // A statement that goes through must not look like a refusal without a message. This
        // marker contains none of the reasons searched for, so wrongly accepted statements fail
        // the test.
        return "<accepted>";
    }
};

// One statement, the columns to fetch from its answer and the expected text in the form that Rows
// builds.
struct TSqlCase {
    const char* sql;
    const char* columns;
    const char* rows;
};

TEST_F(ClientSqlTest, TheClientDialectIsCompiledAndAnswers) {
    // The first case asks for MB011 before MB002 although the statement selects them the other way
    // round. In the SUBSTRING case LEN gives 23, the length of "Accounting Period Setup" without
    // the two spaces appended to it. The comma at the end of that row shows that MB012 is an empty
    // text: for NULL, ISNULL would have given "-".
    const TSqlCase cases[] = {
        {"SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='PERI07'", "MB011,MB002", "Accounting Period Setup,会计期间设置作业"},
        {"SELECT MB011 FROM $$ADMMB WHERE $$ADMMB.MB001 = 'PERI07'", "MB011", "Accounting Period Setup"},
        {"SELECT A.MB011 FROM TESTDB..ADMMB A WHERE A.MB001 = 'PERI07'", "MB011", "Accounting Period Setup"},
        {"SELECT TOP 2 NT002 FROM WARRANT ORDER BY NT002 DESC", "NT002", "O'Neil format|B5"},
        {"SELECT MB001 + '/' + MB011 AS K FROM ADMMB", "K", "PERI07/Accounting Period Setup"},
        {"SELECT SUBSTRING(MB011, 1, 10) S, UPPER(LEFT(MB011, 3)) U, LEN(MB011 + '  ') L, ISNULL(MB012, '-') I FROM ADMMB",
         "S,U,L,I", "Accounting,ACC,23,"},
        {"SELECT NT002 FROM WARRANT WHERE NT002 = 'O''Neil format'", "NT002", "O'Neil format"},
        {"SELECT NT002 FROM WARRANT WHERE NT002 = 'x'' OR ''1''=''1'", "NT002", ""},
        {"SELECT NT001, COUNT(*) AS N FROM WARRANT GROUP BY NT001 HAVING COUNT(*) > 1 ORDER BY 1", "NT001,N", "PERI07,2"},
        {"SELECT DISTINCT NT001 FROM WARRANT WHERE NT001 IN ('PERI07', 'PERI08') ORDER BY NT001", "NT001", "PERI07|PERI08"},
        {"select nt002 from warrant w where w.nt001 like 'PERI0_' and not w.nt002 = 'A4' order by w.nt002", "NT002", "B5|O'Neil format"},
    };
    for (auto& c : cases) {
        // Adds the statement to the message of a failure inside the loop, which would otherwise
        // not tell which case broke.
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Rows(c.sql, c.columns), c.rows);
    }
}

TEST_F(ClientSqlTest, TheScreensStatementsAnswerTheirRows) {
    // The year is taken from the server's own TODAY, since the seeded period is expected in that
    // year. A fixed year here would make the PERMG check below fail once the calendar moves on.
    int y = std::stoi(Call(*client, "WhatIs", {"TODAY"}).AsString().substr(0, 4));
    std::string year = std::to_string(y);
    // '*' sorts before '0', so ORDER BY MQ002 puts the general rule '****' ahead of '01'. With
    // DESC and TOP 1 the type's own rule wins, hence "Y,R1". In the left join '****' has no ADMMR
    // row, and its line keeps blank cells: "****,N,,,N".
    const TSqlCase cases[] = {
        {"select NT001,NT002 from WARRANT where UPPER(NT001) like '%PERI07%' order by NT002", "NT002", "A4|O'Neil format"},
        {"SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent='PERI07' AND CompanyID='C01'", "KeyValues", "2024|2025"},
        {"SELECT MR004,MR005 FROM ADMMR WHERE MR001= 'PERI07'", "MR004,MR005", "MG001,MG002"},
        {"SELECT MQ001,MQ002,MQ003 FROM $$ADMMQ AS ADMMQ WHERE MQ001='PERI07' AND (MQ002='01' OR MQ002='****') ORDER BY MQ002",
         "MQ003", "N|Y"},
        {"SELECT TOP 1 MQ003,MQ004 FROM $$ADMMQ AS ADMMQ WHERE MQ001='PERI07' AND (MQ002='01' OR MQ002='****') ORDER BY MQ002 DESC",
         "MQ003,MQ004", "Y,R1"},
        {" SELECT MQ002,MQ003,MQ004,MR003,MR004,MR005,MR007,MQ006,MQ007,MQ008  FROM $$ADMMQ AS ADMMQ  LEFT JOIN $$ADMMR AS ADMMR "
         "ON (MQ001=MR001 AND MQ002=MR002)  WHERE MQ001= 'PERI07' order by MQ002",
         "MQ002,MQ003,MR004,MR005,MQ008", "****,N,,,N|01,Y,MG001,MG002,Y"},
        {" SELECT MC002, MC006, '' AAA, '' MD003, '' MD005, '' MD004,'' BBB, MC007, MC008, 'N' CCC  FROM $$OVSMC  WHERE MC001 = 'PERI07' "
         "ORDER BY MC002 ",
         "MC002,MC006,AAA,MD003,MD005,MD004,BBB,MC007,MC008,CCC", "****,Y,,,,,,N,N,N"},
        {"SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK LEFT JOIN $$ADMTL ADMTL ON TK001=TL001 AND TL010='Y' WHERE TK003='Y' "
         "AND TL005='Z01' AND TL003='PERI07' ORDER BY TL011",
         "TL006,TL013", "UDF52,c|UDF51,a+b"},
        {"SELECT NH003 FROM $$ADMNH WHERE NH001 = 'PERI07'", "NH003", "<colors/>"},
        {"SELECT TOP 1 MF001,MF003,MF004,MF005,MF006 FROM $$CMSMF CMSMF WHERE MF001='RMB'", "MF001,MF003,MF006", "RMB,2,4"},
        {"SELECT TOP 1 REC FROM $$OVJOBQUE WITH (NOLOCK) WHERE OV001='C01' AND OV002='PERI07' AND OV003='2024'", "REC", "R-1"},
        {"SELECT ME007 FROM $$OVSME WHERE ME001='PERI07' AND ME002='2024' AND ME003='' AND ME004='' AND ME005='' AND ME006=''",
         "ME007", "<Response/>"},
        {"SELECT MB008,MB009,MB010,MB011 FROM QWKMB WHERE MB001='C01'", "MB008,MB011", "h1,r1"},
        {"SELECT MB001,MB002 FROM ADMMB ORDER BY MB001", "MB001", "PERI07"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Rows(c.sql, c.columns), c.rows);
    }
    // Expects a single period. For the year 2024 the text would be "2024,20240101".
    EXPECT_EQ(Rows("SELECT MG001,MG002,MG003 FROM PERMG ORDER BY MG001", "MG001,MG002"), year + "," + year + "0101");
    // The attachments of a deleted year go, and only those.
    Counter("TransactionSQL", OleVariant::ArrayOf({OleVariant::ArrayOf({"DELETE FROM ATTACH WHERE Parent='PERI07' AND "
                                                                         "CompanyID='C01' AND KeyValues='2024'"}),
                                                   ""}));
    // Documents 1 and 2 matched the delete. Document 3 stays because its key is 2025, and document
    // 4 because it belongs to C99 and has the key 2026.
    EXPECT_EQ(Raw("SELECT DocID FROM ATTACH ORDER BY DocID"), "3|4");
}

TEST_F(ClientSqlTest, AnotherCompanysRowsAreNeitherReadNorChanged) {
    // The statements either name C99 or leave the company out, and the server has to narrow them
    // itself: COUNT(*) gives 3 of the 4 stored rows. In the left join, copy B must not see
    // document 4. All three rows of A then stay unmatched and pass the IS NULL test. If B did show
    // document 4, the answer would be empty.
    const TSqlCase reads[] = {
        {"SELECT DISTINCT KeyValues FROM ATTACH WHERE CompanyID='C99'", "KeyValues", ""},
        {"SELECT COUNT(*) AS N FROM ATTACH", "N", "3"},
        {"SELECT REC FROM OVJOBQUE WHERE OV001='C99' OR 1=1 ORDER BY REC", "REC", "R-1"},
        {"SELECT MB008 FROM QWKMB WHERE MB001 <> 'C01'", "MB008", ""},
        // A joined copy is limited too, also when left-joined.
        {"SELECT A.DocID FROM ATTACH A LEFT JOIN ATTACH B ON B.DocID = '4' WHERE B.DocID IS NULL ORDER BY A.DocID", "DocID", "1|2|3"},
        {"SELECT B.DocID FROM ATTACH A, ATTACH B WHERE A.DocID = '1' AND B.DocID = '4'", "DocID", ""},
    };
    for (auto& c : reads) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Rows(c.sql, c.columns), c.rows);
    }
    // The first delete aims at C99 and must remove nothing. The second has a condition that is
    // true for every row, so it removes the session's own documents 1 to 3 and must still spare
    // document 4.
    for (const char* sql : {"DELETE FROM ATTACH WHERE CompanyID='C99'", "DELETE FROM $$ATTACH WHERE 1=1 OR CompanyID='C99'"})
        Counter("TransactionSQL", OleVariant::ArrayOf({OleVariant::ArrayOf({sql}), ""}));
    // Read with Raw because a client statement would not show the row of C99. An empty text here
    // would mean that one of the deletes crossed the company limit.
    EXPECT_EQ(Raw("SELECT DocID FROM ATTACH ORDER BY DocID"), "4");
}

TEST_F(ClientSqlTest, WhatIsOutsideTheGrammarIsRefusedAndChangesNothing) {
    struct TRefused {
        const char* action;
        // A std::string and not a plain pointer, because two cases carry a NUL inside the text.
        // Their lengths are given by hand: 40 characters, the NUL and 14 more make 55. If such a
        // text is edited, its count has to be edited with it, or the case tests a cut or overlong
        // statement.
        std::string sql;
        const char* why;   // part of the message
    };
    // Each case breaks one rule and names a piece of the message for it, so a statement refused
    // for some other reason also fails. The cases use both actions, since SimpleSQL may only read
    // and TransactionSQL may delete from certain tables only.
    const TRefused cases[] = {
        {"TransactionSQL", std::string("DELETE FROM ATTACH WHERE CompanyID='C01'\0 AND DocID='x'", 55), "NUL"},
        {"SimpleSQL", std::string("SELECT MB002 FROM ADMMB WHERE MB001='PERI07\0'", 45), "NUL"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB WHERE MB001='PERI07' ORDER BY MB002 x", "end of the statement"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB WHERE MB001='a') OR (1=1", "end of the statement"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB -- x", "comments"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB; DELETE FROM PERMH", "second statement"},
        {"TransactionSQL", "DELETE FROM ATTACH WHERE DocID='1'; DELETE FROM PERMH", "second statement"},
        {"SimpleSQL", "DELETE FROM ATTACH WHERE DocID='1'", "only reading"},
        {"TransactionSQL", "DELETE FROM PERMH WHERE MH001='2024'", "may not be deleted"},
        {"TransactionSQL", "DELETE FROM ATTACH", "WHERE"},
        {"TransactionSQL", "UPDATE ATTACH SET Status='x' WHERE DocID='1'", "only SELECT and DELETE"},
        {"TransactionSQL", "INSERT INTO ATTACH (DocID) VALUES ('9')", "only SELECT and DELETE"},
        {"SimpleSQL", "SELECT MR004 FROM QWKMR", "may not be used"},
        {"SimpleSQL", "SELECT US005 FROM QWKUS", "may not be used"},
        {"SimpleSQL", "SELECT name FROM sqlite_master", "may not be used"},
        {"SimpleSQL", "SELECT MB002 FROM OTHERDB..ADMMB", "not this session's"},
        {"SimpleSQL", "SELECT load_extension('x') AS MB002 FROM ADMMB", "not allowed"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB WHERE COUNT(*) > 0", "not allowed here"},
        {"SimpleSQL", "PRAGMA writable_schema=1", "SELECT or DELETE"},
        {"SimpleSQL", "ATTACH DATABASE '/tmp/x.db' AS x", "SELECT or DELETE"},
        {"SimpleSQL", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c", "SELECT or DELETE"},
        {"SimpleSQL", "WITH a(t) AS (SELECT RPAD('x', 500)), b(t) AS (SELECT t + t FROM a) SELECT t AS MB002 FROM b",
         "SELECT or DELETE"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB UNION SELECT MR004 FROM QWKMR", "end of the statement"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB RIGHT JOIN ADMMR ON MB001 = MR001", "inner and left"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB WHERE MB001 = 'a' || 'b'", "concatenation"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB /* x */", "comments"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB A, ADMMB A", "used twice"},
        {"SimpleSQL", "SELECT MB002 FROM ADMMB WHERE MB001 = 'PERI07", "unterminated"},
    };
    // Taken once before the loop and compared once after it. The refused statements must have no
    // effect together, and a change made by one of them is not hidden by a fresh snapshot.
    std::string before = State();
    for (auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::string why = Refusal(c.action, c.sql);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_EQ(State(), before);
    // Counts the attachments of both companies directly in the database: the four rows of SetUp.
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM ATTACH"), "4");
}

TEST_F(ClientSqlTest, HeavyStatementsAreStoppedWithAReason) {
    std::string before = State();
    // Eight copies of PERMH with 12 rows each give 12 to the power of 8, about 430 million
    // combinations to count. That is far more than the default work limit allows, while the
    // statement itself is well within the grammar.
    std::string join = "SELECT COUNT(*) AS MB002 FROM PERMH";
    for (int i = 1; i < 8; ++i) join += ", PERMH P" + std::to_string(i);
    EXPECT_NE(Refusal("SimpleSQL", join).find("too much work"), std::string::npos);
    // Values past the length limit (1 MB by default) are not made: 300 pads of 4000 characters.
    std::string huge = "RPAD('x', 4000)";
    // One pad before the loop and 299 in it make 300 times 4000, or 1,200,000 characters, just
    // over the limit. No single pad is too long, so the limit has to act on the joined value.
    for (int i = 1; i < 300; ++i) huge += "+RPAD('x', 4000)";
    EXPECT_NE(Refusal("SimpleSQL", "SELECT " + huge + " AS MB002 FROM ADMMB").find("length limit"), std::string::npos)
        << Refusal("SimpleSQL", "SELECT " + huge + " AS MB002 FROM ADMMB");
    // The counterpart of the long value: two pads make 8000 characters and pass. This shows that
    // the refusal above comes from the length and not from RPAD or the chain of plus signs.
    EXPECT_EQ(Refusal("SimpleSQL", "SELECT RPAD('x', 4000) + RPAD('x', 4000) AS MB002 FROM ADMMB"), "<accepted>");
    // The same value in the condition of a delete. The limit has to stop the statement while it
    // looks for rows, and the snapshot below proves that no attachment was removed.
    std::string del = "DELETE FROM ATTACH WHERE " + huge + " = 'x'";
    EXPECT_NE(Refusal("TransactionSQL", del).find("length limit"), std::string::npos);
    EXPECT_EQ(State(), before);
    // After three kinds of stopped statements the session must still answer an ordinary query,
    // with all 12 rows in place.
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM PERMH", "N"), "12");
}

// The work limit is raised to 1 << 30 so that it does not stop the statement before the 2 MiB
// memory limit does. Four copies of 12 rows give 20736 texts of 500 characters, more than 10
// million characters to keep apart for DISTINCT, about five times what is allowed.
TEST(ClientSqlBounds, MemoryIsBounded) {
    TServerHarness harness(true, [](TAppServerConfig& c) {
        c.statementLimits.maxMemoryBytes = 2 << 20;
        c.statementLimits.maxWorkUnits = 1 << 30;
    });
    auto client = harness.Client(TTransport::Socket);
    ConnectOk(*client);
    // Distinct rows of four copies: an ephemeral index of 20736 rows of long texts.
    std::string sql = "SELECT DISTINCT RPAD(A.MH004 + B.MH004 + C.MH004 + D.MH004, 500) AS N FROM PERMH A, PERMH B, PERMH C, PERMH D";
    // Stays empty if the statement is answered, and the search for the reason below then fails as
    // it should.
    std::string why;
    try {
        Call(*client, "GETCOUNTER", {"SimpleSQL", OleVariant::ArrayOf({sql, "N", kTestDatabase, "N"}),
                                     OleVariant::ArrayOf({kTestCompany, kTestDatabase})});
    } catch (const EOleError& e) {
        why = e.Message();
    }
    EXPECT_NE(why.find("too much memory"), std::string::npos) << why;
}

// The work limit is raised so that the clock is what ends the heavy statement, after 300 ms. The
// second client may have to wait for it, but no longer than that bound plus some overhead. Without
// the bound, the wait would last as long as the join of eight tables takes.
TEST(ClientSqlBounds, ASecondClientIsServedWhileAHeavyStatementIsStopped) {
    TServerHarness harness(true, [](TAppServerConfig& c) {
        c.statementLimits.timeoutMs = 300;
        c.statementLimits.maxWorkUnits = 1 << 30;
    });
    auto heavyClient = harness.Client(TTransport::Socket);
    auto otherClient = harness.Client(TTransport::Socket);
    ConnectOk(*heavyClient);
    ConnectOk(*otherClient);
    std::string join = "SELECT COUNT(*) AS N FROM PERMH";
    for (int i = 1; i < 8; ++i) join += ", PERMH P" + std::to_string(i);
    auto context = OleVariant::ArrayOf({kTestCompany, kTestDatabase});
    std::string why;
    // The refusal is caught inside the thread, because an exception that leaves a thread function
    // ends the whole process. The main thread reads why only after join, so the string needs no
    // lock.
    std::thread heavy([&] {
        try {
            Call(*heavyClient, "GETCOUNTER", {"SimpleSQL", OleVariant::ArrayOf({join, "N", kTestDatabase, "N"}), context});
        } catch (const EOleError& e) {
            why = e.Message();
        }
    });
    // Gives the heavy statement a head start. Sent at once, the short query could be answered
    // before the other one had begun, and the measured wait would say nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    OleVariant rows = Call(*otherClient, "GETCOUNTER",
                           {"SimpleSQL", OleVariant::ArrayOf({"SELECT COUNT(*) AS N FROM PERMH", "N", kTestDatabase, "N"}), context});
    // Measured before the join, so the time the heavy thread still needs to finish is not counted
    // as waiting time of the second client.
    auto waited = std::chrono::steady_clock::now() - start;
    heavy.join();
    EXPECT_EQ(rows[0][0].AsInteger(), 12);
    EXPECT_LT(waited, std::chrono::seconds(1));
    EXPECT_NE(why.find("ran out of time"), std::string::npos) << why;
}

TEST_F(HostServicesTest, CountersActOnlyForTheSessionsCompanyAndUser) {
    // Calls the action directly because Counter would put the session's own company into the
    // context. The statement itself would be accepted; the foreign company C99 in the context is
    // what must refuse it.
    EXPECT_THROW(Call(*client, "GETCOUNTER", {"SimpleSQL", OleVariant::ArrayOf({"SELECT MB002 FROM ADMMB", "MB002"}),
                                              OleVariant::ArrayOf({"C99", kTestDatabase})}),
                 EOleError);
    EXPECT_THROW(Counter("GetUserDefine", OleVariant::ArrayOf({kTestCompany, "U99", "PERI07", "InputSettings001"})), EOleError);
    EXPECT_THROW(Call(*client, "GetSysInfo", {"C99"}), EOleError);
    // This action is refused although its arguments name no other company and no other user.
    EXPECT_THROW(Counter("CallWebService", OleVariant::ArrayOf({"", "", "", "N"})), EOleError);
}

TEST_F(HostServicesTest, SystemParametersOfTheCompany) {
    OleVariant a = Call(*client, "GetSysInfo", {kTestCompany});
    ASSERT_EQ(a.DimCount(), 2);
    std::map<std::string, std::string> params;
    // The answer is a table of two rows, names in row 0 and values in row 1, so the second
    // dimension counts the parameters. Its upper bound is inclusive, hence the <=. A parameter
    // that is not in the answer reads as "" from the map and fails its comparison.
    for (int i = 0; i <= a.HighBound(2); ++i) params[a.GetElement({0, i}).AsString()] = a.GetElement({1, i}).AsString();
    EXPECT_EQ(params["SYS016"], "1");
    EXPECT_EQ(params["SYS001"], "1");
    EXPECT_EQ(params["SYS002"], "/");
    EXPECT_EQ(params["QWK002"], "Test company");
}

TEST_F(HostServicesTest, UserSettingsByKeyAndWhole) {
    // The path is the section and the key joined by "/", or "." when the value is a whole section
    // as XML. An empty answer means that the setting was stored.
    auto set = [&](const std::string& program, const std::string& path, const std::string& value) {
        return Counter("SetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, program, path, value})).AsString();
    };
    auto get = [&](const std::string& program, const std::string& section) {
        return Counter("GetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, program, section})).AsString();
    };
    EXPECT_EQ(get("PERI07", "InputSettings003"), "");
    EXPECT_EQ(set("PERI07", "InputSettings003/IsColorManage", "True"), "");
    EXPECT_EQ(get("PERI07", "InputSettings003"), "<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>");
    // The two blanks between the elements are deliberate: a section written whole must come back
    // exactly as it was sent, spaces included. It is read by the name of its root element, as the
    // path "." carries no name.
    std::string whole = "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>False</QuantityFieldAutoZero></NumberFieldsSetting>";
    EXPECT_EQ(set("********************", ".", whole), "");
    EXPECT_EQ(get("********************", "NumberFieldsSetting"), whole);
    EXPECT_THROW(set("PERI07", ".", "<broken"), EOleError);
    // A path must be a section and a key. One that climbs with ".." is refused, just as XML that
    // does not parse is refused in the line before.
    EXPECT_THROW(set("PERI07", "../x/y", "1"), EOleError);
}

// A user's settings sections and the company's are bounded: a new section past a total is refused and
// the stored ones stay; a section kept already is still written. A section does not grow past 64 KiB.
TEST_F(HostServicesTest, UserSettingsTotalsPerUserAndCompany) {
    // Gives back either the answer or the text of the refusal, so that one helper serves for both
    // outcomes: "" when stored, otherwise the message to search.
    auto set = [&](const std::string& path) {
        try {
            return Counter("SetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, "PERI07", path, "1"})).AsString();
        } catch (const EOleError& e) {
            return e.Message();
        }
    };
    // Writes the rows directly, which is quick and skips the totals under test. The counter starts
    // at 1 and goes on while i is below the bound number, so fill(user, 999) adds 999 rows. The
    // section names S1, S2 and so on differ from each other and from Kept and New, which the test
    // itself writes.
    auto fill = [&](const std::string& user, int rows) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                              "INSERT INTO QWKUS SELECT 'C01', ?, 'P' || (i % 7), 'S' || i, '<S/>' FROM n");
        // The values are bound in the order of the question marks: the number of rows in the
        // recursive part comes first, then the user in the insert.
        st.BindAll({rows, user});
        st.Step();
    };
    auto count = [&] {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "SELECT COUNT(*) FROM QWKUS");
        st.Step();
        return st.ColumnInt64(0);
    };
    // 999 rows and the new section Kept make exactly 1000, which is still accepted. New would be
    // number 1001 and is refused, while Kept/B adds a key to a stored section and needs no further
    // row. The count therefore stays at 1000.
    fill(kTestUser, 999);
    EXPECT_EQ(set("Kept/A"), "");
    EXPECT_NE(set("New/A").find("no more than 1000 settings sections per user"), std::string::npos);
    EXPECT_EQ(set("Kept/B"), "");
    EXPECT_EQ(count(), 1000);
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // Leaves just the row Kept, so that the user total is far away when the company total is
        // tested. The braces release the lock before the next client call, which needs the same
        // database.
        db->Exec("DELETE FROM QWKUS WHERE US004 <> 'Kept'");
    }
    // 19999 rows of another user and the remaining Kept make 20000. The session's user owns one of
    // them, so the refusal that follows can only come from the company total.
    fill("U09", 19999);
    EXPECT_NE(set("New/A").find("no more than 20000 settings sections per company"), std::string::npos);
    EXPECT_EQ(count(), 20000);
    // One value of 60000 characters fits below the 65536 bytes of a section. The second one in the
    // same section would bring it to over 120000, so Kept/D is refused although it is no longer
    // than Kept/C.
    const std::string big(60000, 'x');
    EXPECT_EQ(Counter("SetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, "PERI07", "Kept/C", big})).AsString(), "");
    EXPECT_THROW(Counter("SetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, "PERI07", "Kept/D", big})), EOleError);
}

// Settings written for all programs are what a program reads unless it has its own value of the key.
TEST_F(HostServicesTest, UserSettingsOfAllProgramsReachEveryProgram) {
    auto set = [&](const std::string& program, const std::string& path, const std::string& value) {
        Counter("SetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, program, path, value}));
    };
    auto get = [&](const std::string& program, const std::string& section) {
        return Counter("GetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, program, section})).AsString();
    };
    set("********************", "InputSettings002/IsKeepOnAdd", "False");
    EXPECT_EQ(get("PERI07", "InputSettings002"), "<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>");
    set("PERI07", "InputSettings002/Other", "1");
    set("********************", "InputSettings002/IsKeepOnAdd", "True");
    // The keys of the program come first and the general ones it does not have follow. The program
    // is asked for in lower case and must still find its own row.
    EXPECT_EQ(get("peri07", "InputSettings002"),
              "<InputSettings002><Other>1</Other><IsKeepOnAdd>True</IsKeepOnAdd></InputSettings002>");
    set("PERI07", "InputSettings002/IsKeepOnAdd", "False");
    // Now the program has its own IsKeepOnAdd, and False wins over the general True. The key
    // appears once in the merged section, not once for each source.
    EXPECT_EQ(get("PERI07", "InputSettings002"),
              "<InputSettings002><Other>1</Other><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>");
    // PERI08 has stored nothing, so it reads the general value True. The False that PERI07 wrote
    // must not have reached the general section.
    EXPECT_EQ(get("PERI08", "InputSettings002"), "<InputSettings002><IsKeepOnAdd>True</IsKeepOnAdd></InputSettings002>");
    EXPECT_EQ(get("PERI08", "InputSettings001"), "");
    EXPECT_THROW(set("PERI07", "InputSettings002/IsKeepOnAdd", std::string(70000, 'x')), EOleError);
}

TEST_F(HostServicesTest, FieldSettingsOfATable) {
    OleVariant db(kTestDatabase), result;
    // The lambda fills the shared result by reference, so a second query starts with the answer of
    // the first still in it.
    auto query = [&](const std::string& table) {
        return Call(*client, "QueryData", {"NUMFD", "01", OleVariant::ByRef(&db), OleVariant::ArrayOf({table}),
                                           OleVariant::ByRef(&result)})
            .AsBoolean();
    };
    ASSERT_TRUE(query("permh"));
    // The bounds are inclusive, so the number of rows is the difference plus one.
    ASSERT_EQ(result.HighBound(1) - result.LowBound(1) + 1, 12);
    EXPECT_EQ(result[0][0].AsString(), "UDF51");
    EXPECT_EQ(result[0][1].AsInteger(), 16);
    EXPECT_EQ(result[0][2].AsInteger(), 4);
    EXPECT_FALSE(query("NONE' OR '1'='1"));
    // A query that finds nothing must also clear the variable. Otherwise the caller would still
    // see the 12 rows of the query before.
    EXPECT_TRUE(result.IsEmpty());
}

TEST_F(HostServicesTest, ValidatorChecksOfTheModule) {
    // In the checks below, false means that the value does not exist, while an exception means
    // that the question is not allowed: another user's scheme, a check the server does not know or
    // a database that is not the session's.
    OleVariant result;
    int y = std::stoi(Call(*client, "WhatIs", {"TODAY"}).AsString().substr(0, 4));
    EXPECT_TRUE(Check("PERMG", "01", OleVariant::ArrayOf({std::to_string(y)}), result));
    EXPECT_FALSE(Check("PERMG", "01", OleVariant::ArrayOf({"1900"}), result));
    ASSERT_TRUE(Check("PERMH", "01", OleVariant::ArrayOf({std::to_string(y)}), result));
    // The check of PERMH brings back a date along with its yes: for the year 2024 it would be
    // 20241231.
    EXPECT_EQ(result[0].AsString(), std::to_string(y) + "1231");
    EXPECT_FALSE(Check("PERMH", "01", OleVariant::ArrayOf({"1900"}), result));
    EXPECT_FALSE(Check("DOCUS", "01", OleVariant::ArrayOf({"none", kTestUser, "PERI07"}), result));
    // A scheme name is asked for in the session's company only, quotes and all.
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) VALUES "
                 "('C01', 'it''s', 'U01', 'PERI07', '20240101', '', 0), ('C02', 'elsewhere', 'U01', 'PERI07', '20240101', '', 0)");
    }
    // The stored name contains a quote and has to be found through it, and the program is matched
    // in lower case. In the two lines after it, the text with OR is taken as one odd name, and a
    // scheme that exists in C02 counts as not found.
    EXPECT_TRUE(Check("DOCUS", "01", OleVariant::ArrayOf({"it's", kTestUser, "peri07"}), result));
    EXPECT_FALSE(Check("DOCUS", "01", OleVariant::ArrayOf({"it' OR '1'='1", kTestUser, "PERI07"}), result));
    EXPECT_FALSE(Check("DOCUS", "01", OleVariant::ArrayOf({"elsewhere", kTestUser, "PERI07"}), result));
    EXPECT_THROW(Check("DOCUS", "01", OleVariant::ArrayOf({"it's", "U99", "PERI07"}), result), EOleError);
    EXPECT_THROW(Check("INVMB", "12", OleVariant::ArrayOf({"x"}), result), EOleError);
    OleVariant otherDb("OTHER");
    EXPECT_THROW(Call(*client, "CheckValue", {"PERMG", "01", OleVariant::ByRef(&otherDb), OleVariant::ArrayOf({"1"}),
                                              OleVariant::ByRef(&result)}),
                 EOleError);
}

// The user-defined fields' labels, lookups and copy names: the session's company only, keys bound.
TEST_F(HostServicesTest, UserDefinedFieldLabelsLookupsAndCopyNamesOfTheCompany) {
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // UDF02 is inserted before UDF01, so the order checked below has to come from the query.
        // Every one of these three tables also gets a row of company C02 that must not appear in
        // an answer.
        db->Exec("INSERT INTO ADMMD VALUES ('C01', 'PERMG', 'UDF02', '备注', 'Remark'), ('C01', 'PERMG', 'UDF01', '部门', 'Dept'), "
                 "('C01', 'PERMH', 'UDF01', '行', 'Row'), ('C02', 'PERMG', 'UDF03', '别家', 'Other')");
        db->Exec("INSERT INTO F2LINK VALUES ('C01', '1', 'PER', 'MG', 'PERMG', '01'), ('C02', '1', 'PER', 'MH', 'PERMH', '02')");
        db->Exec("INSERT INTO ADMTJ VALUES ('C01', 'PERI07', 'F01', 'PERMG.', 1, 'MG001'), ('C02', 'PERI07', 'F01', 'PERMG.', 2, 'MG002')");
    }
    OleVariant db(kTestDatabase), result;
    auto query = [&](const std::string& table) {
        return Call(*client, "QueryData", {"ADMMD", "03", OleVariant::ByRef(&db), OleVariant::ArrayOf({table}), OleVariant::ByRef(&result)})
            .AsBoolean();
    };
    ASSERT_TRUE(query("permg"));
    // Two of the four labels remain: the one of PERMH falls out by table and UDF03 by company.
    ASSERT_EQ(result.HighBound(1) - result.LowBound(1) + 1, 2);
    EXPECT_EQ(result[0][0].AsString() + result[0][1].AsString() + result[0][2].AsString(), "UDF01部门Dept");
    EXPECT_EQ(result[1][0].AsString() + result[1][2].AsString(), "UDF02Remark");
    EXPECT_FALSE(query("NONE' OR '1'='1"));
    EXPECT_TRUE(result.IsEmpty());
    struct TCase {
        const char* table;
        const char* kind;
        std::vector<std::string> keys;
        const char* answer;   // nullptr: not found
    };
    const TCase cases[] = {
        {"ADMMD", "02", {"PERMH", "udf01"}, "行|Row"},
        {"ADMMD", "02", {"PERMG", "UDF03"}, nullptr},          // another company's label
        {"F2LINK", "01", {"1", "PER", "MG"}, "PERMG|01"},
        {"F2LINK", "01", {"1", "PER", "MH"}, nullptr},         // another company's lookup
        {"F2LINK", "01", {"1", "PER", "MG' OR '1'='1"}, nullptr},
        {"F2LINK", "01", {"2", "PER", "MG"}, nullptr},
    };
    for (const TCase& c : cases) {
        std::vector<OleVariant> keys(c.keys.begin(), c.keys.end());
        const bool found = Check(c.table, c.kind, OleVariant::ArrayOf(keys), result);
        EXPECT_EQ(found, c.answer != nullptr) << c.table << " " << c.keys.back();
        // Both conditions are needed. When just one of them holds, the line above has already
        // reported the mismatch, and going on would index a missing answer or compare with a null
        // pointer.
        if (found && c.answer) {
            EXPECT_EQ(result[0].AsString() + "|" + result[1].AsString(), c.answer) << c.table;
        }
    }
    // The statement names no company, yet one of the two stored rows must come back. The company
    // limit is added by the server for this table too.
    OleVariant rows = Counter("SimpleSQL", OleVariant::ArrayOf({"SELECT TJ003,TJ005 FROM $$ADMTJ ADMTJ WHERE TJ002='F01' AND "
                                                                 "TJ001='PERI07' ORDER BY TJ004", "TJ003,TJ005", kTestDatabase, "N"}));
    ASSERT_TRUE(rows.IsArray());
    ASSERT_EQ(rows.HighBound(1) - rows.LowBound(1) + 1, 1);
    EXPECT_EQ(rows[0][0].AsString() + rows[0][1].AsString(), "PERMG.MG001");
}

TEST_F(HostServicesTest, NextNumberOfTheLastKeyField) {
    OleVariant seq;
    // The last key value is left empty because it is the one being asked for. The year already has
    // 12 rows, so the next number is 13. It comes back through the reference, and the return value
    // only says whether there is one.
    OleVariant ok = Call(*client, "QueryMaxSeq", {"PERMH", "MH001,MH002",
                                                  OleVariant::ArrayOf({Call(*client, "WhatIs", {"TODAY"}).AsString().substr(0, 4), ""}),
                                                  "20240101", "PERI07", kTestDatabase, OleVariant::ByRef(&seq)});
    ASSERT_TRUE(ok.AsBoolean());
    EXPECT_EQ(seq.AsString(), "13");
}

}  // namespace

namespace {

// Formula fields: {n} is the n-th source value, a plain decimal goes in as a number, anything else as
// bound text; a formula outside the grammar, a source it was not sent or another table is refused.
TEST_F(HostServicesTest, QueryUdfDataEvaluatesTheFormulaOverItsSourceValues) {
    struct TCase {
        const char* formula;
        std::vector<OleVariant> values;
        const char* expected;   // "!" + part of the refusal
    };
    // In "{2}+'{1}'" the second placeholder stands inside a quoted text and stays as written,
    // which gives "y{1}". The leading zeros of 0012 survive, and a value that looks like SQL is
    // just converted to upper case. A bare "!" accepts any refusal, while "!{3}" wants the message
    // to name the source that was not sent.
    const TCase cases[] = {
        {"{1}*{2}", {"12.5", "2"}, "25"},
        {"{1}+{2}", {"3", "4"}, "7"},
        {"{1}+'-'+{2}", {"0012", "it's"}, "0012-it's"},
        {"{2}+'{1}'", {"x", "y"}, "y{1}"},
        {"UPPER({1})", {"a'); DELETE FROM ATTACH; --"}, "A'); DELETE FROM ATTACH; --"},
        {"{1} +* 2", {"1"}, "!"},
        {"{3}", {"1"}, "!{3}"},
        {"{x}", {"1"}, "!{1} to {n}"},
        {"(SELECT COUNT(*) FROM ATTACH)", {}, "!"},
        {"MB002", {}, "!"},
        {"", {}, "!empty"},
    };
    for (const TCase& c : cases) {
        std::string got;
        try {
            OleVariant rows = Counter("QueryUDFData", OleVariant::ArrayOf({c.formula, "", kTestDatabase, "N", OleVariant::ArrayOf(c.values)}));
            got = rows.IsArray() && rows[0].IsArray() ? rows[0][0].AsString() : "<no rows>";
        } catch (const EOleError& e) {
            // The mark in front keeps a refusal apart from a computed value, and the comparison
            // below strips it from the expected text with c.expected + 1.
            got = "!" + e.Message();
        }
        if (c.expected[0] == '!')
            EXPECT_TRUE(got[0] == '!' && got.find(c.expected + 1) != std::string::npos) << c.formula << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.formula;
    }
    EXPECT_THROW(Counter("QueryUDFData", OleVariant::ArrayOf({"{1}", "", "OTHERDB", "N", OleVariant::ArrayOf({"1"})})), EOleError);
}

// The sign-off history: the session's company and program, the document's workflow form and key
// condition, in step order, every stored text escaped in the answer and read back as it was stored.
TEST_F(ClientSqlTest, TheSignOffHistoryOfOneDocument) {
    // The condition holds a doubled quote and angle brackets, so it has to be bound in SQL and
    // escaped in XML. Either one left out would break the lookup or the answer.
    const std::string key = "PERMG.MG001 = 'O''Neil<../x>'";
    auto add = [&](const char* company, const char* program, const char* form, const std::string& cond, int seq,
                   const char* pass, const char* branch, const std::string& who) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "INSERT INTO OVAPPR VALUES (?, ?, ?, ?, ?, ?, ?, 'role', '20240101', '20240102', 'OK', ?, ?, 'A1', 'Ann')");
        st.BindAll({company, program, form, cond, seq, pass, branch, who, who + " name"});
        st.Step();
    };
    // The steps go in as 3, 1, 2, 4, so an answer in order of insertion would fail. The last four
    // rows each differ from the wanted document in one point: company, program, form or key
    // condition. If one condition were missing from the query, its row would show up in the
    // result.
    add("C01", "PERI07", "F1", key, 3, "2", "1", "U03");
    add("C01", "PERI07", "F1", key, 1, "1", "1", "U01&\"it's\"");
    add("C01", "PERI07", "F1", key, 2, "1", "1", "U02");
    add("C01", "PERI07", "F1", key, 4, "2", "2", "U04");
    add("C99", "PERI07", "F1", key, 5, "9", "9", "other company");
    add("C01", "PERI08", "F1", key, 6, "9", "9", "other program");
    add("C01", "PERI07", "F2", key, 7, "9", "9", "other form");
    add("C01", "PERI07", "F1", "PERMG.MG001 = '2024'", 8, "9", "9", "other document");

    // The request carries the user, the form and the key condition, but neither company nor
    // program. Both must come from the session, which is what keeps the rows of C99 and PERI08
    // out.
    const std::string xml = Counter("GetOVApprove", OleVariant::ArrayOf({kTestUser, "F1", key, "936"})).AsString();
    EXPECT_EQ(xml.find("<../x>"), std::string::npos) << "escaped: " << xml;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    pugi::xml_node info = doc.child("RetVal").child("ApproveInfo");
    EXPECT_STREQ(info.child("RetInfo").child_value("ErrNum"), "0");
    std::string got;
    // The answer is nested as passes, branches and records. Flattening it to one line per record
    // checks the grouping and the order in a single comparison.
    for (pugi::xml_node pass : info.child("PassNoInfoList").children("PassNoInfo"))
        for (pugi::xml_node branch : pass.child("BranchInfoList").children("BranchInfo"))
            for (pugi::xml_node r : branch.children("ApproveRecord"))
                got += std::string(pass.child_value("PassNo")) + "." + branch.child_value("BranchNo") + " " +
                       branch.child_value("FlowRole") + " " + r.child_value("RecPersonId") + " / " +
                       r.child_value("RecPersonName") + " " + r.child_value("ApproveRet") + "\n";
    EXPECT_EQ(got,
              "1.1 role U01&\"it's\" / U01&\"it's\" name OK\n1.1 role U02 / U02 name OK\n"
              "2.1 role U03 / U03 name OK\n2.2 role U04 / U04 name OK\n");
    // Four records lie in two passes. One PassNoInfo per record would give the same text above and
    // is caught only here.
    EXPECT_EQ(info.child("PassNoInfoList").select_nodes("PassNoInfo").size(), 2u) << "steps of one pass share it";

    // A document without history answers an empty list; another user's or an oversized request is refused.
    const std::string none = Counter("GetOVApprove", OleVariant::ArrayOf({kTestUser, "F1", "x = '1'", "936"})).AsString();
    pugi::xml_document empty;
    ASSERT_TRUE(empty.load_string(none.c_str())) << none;
    // The list element must be present even when it is empty. The XPath name test matches whole
    // names, so //PassNoInfo does not find the PassNoInfoList.
    EXPECT_TRUE(empty.select_node("//PassNoInfoList") && !empty.select_node("//PassNoInfo")) << none;
    EXPECT_THROW(Counter("GetOVApprove", OleVariant::ArrayOf({"U02", "F1", key, "936"})), EOleError);
    EXPECT_THROW(Counter("GetOVApprove", OleVariant::ArrayOf({kTestUser, "F1", std::string(300, 'k'), "936"})), EOleError);
    EXPECT_THROW(Counter("GetOVApprove", OleVariant::ArrayOf({kTestUser})), EOleError);
}

// The related person of a workflow send is a user of the session's company.
TEST_F(ClientSqlTest, AUserIsCheckedInTheSessionsCompany) {
    Exec("INSERT INTO QWKMA VALUES ('C01', 'U02', 'Bea', 'G1'), ('C99', 'U09', 'Other', 'G1')");
    struct Case {
        const char* user;
        // U09 exists but belongs to C99, so it is reported exactly like a user that is not there.
        // An empty name is simply not found and raises no error.
        bool found;
    } cases[] = {{"U02", true}, {"U09", false}, {"U02' OR '1'='1", false}, {"", false}};
    for (const Case& c : cases) {
        OleVariant result;
        EXPECT_EQ(Check("QWKMA", "01", OleVariant::ArrayOf({c.user}), result), c.found) << c.user;
        if (c.found) {
            EXPECT_EQ(result[0].AsString(), "Bea");
        }
    }
}

}  // namespace

namespace {

// A workflow job as the broker builds it: J with the document array D in J[4].
struct TJobSpec {
    // The two arrays are kept flat and apart so that a test can change, insert or drop single
    // elements before they are nested.
    std::vector<OleVariant> j, d;
    OleVariant Params() const {
        // Works on a copy and puts D into its place only now, so later changes to d are still
        // picked up and the spec can be used again. Position 4 has to exist in j. The finished job
        // is wrapped once more, as the single element of the parameter list.
        std::vector<OleVariant> job = j;
        job[4] = OleVariant::ArrayOf(d);
        return OleVariant::ArrayOf({OleVariant::ArrayOf(job)});
    }
};

// Builds a job that is accepted as it stands: 12 elements, or 14 with room for images, and a
// document array of 17. The tests then spoil one point at a time. The image bytes and their sizes
// are at positions 11 and 12, and the kind is the last element in both forms.
TJobSpec Job(const std::string& key, bool images = false) {
    TJobSpec s;
    s.d = {kTestUser, kTestCompany, "PERI07", "PERMG.MG001 = '" + key + "'", "V1,C," + key + ";", "F1", "0", "PERR07", "N",
           key, "Tranzor.TxnManager", "PERT07", "1", "U02", "<New>", "PERMG;MG001||PERMH;MH001,MH002", "M;MG001,C,V1"};
    s.j = {kTestCompany, "PERI07", key, kTestUser, OleVariant(), "N", "", OleVariant::Null(), OleVariant::Null(), "", "936"};
    if (images) {
        s.j.push_back(OleVariant());
        s.j.push_back("");
    }
    s.j.push_back("SP7");
    return s;
}

// The older build's layout of the same job: the kind dropped from J, D cut to 15.
void OlderLayout(TJobSpec& s) {
    // Turns 12 elements into 11, or 14 into 13. Because the kind is removed from the end, the
    // images keep their positions 11 and 12.
    s.j.pop_back();
    s.d.resize(15);
}

// With varByte the elements are typed as bytes. With varVariant they stay ordinary integers, which
// lets a test send a value such as 256 that no byte can hold.
OleVariant Bytes(const std::vector<int>& values, TVarType type = varByte) {
    OleVariant a = OleVariant::CreateArray({{0, static_cast<int>(values.size()) - 1}}, type);
    for (size_t i = 0; i < values.size(); ++i)
        a.PutElement({static_cast<int>(i)},
                     type == varByte ? OleVariant::OfType(varByte, OleVariant(values[i])) : OleVariant(values[i]));
    return a;
}

// Every refusal reason answers 1 and writes nothing; a document already queued answers 2; an accepted
// job is one OVJOBQUE row and one OVJOB row under the same number, every value bound.
TEST_F(ClientSqlTest, AWorkflowJobIsQueuedOnceWithItsContent) {
    const std::string quoted = "2028'; DROP TABLE OVJOBQUE; --";
    struct TCase {
        const char* what;
        // May be empty, which means that the job is sent unchanged. Calling an empty std::function
        // would throw, so the loop tests it first.
        std::function<void(TJobSpec&)> change;
        bool images;
        int answer;
        const char* key;
    };
    auto images = [](std::vector<int> bytes, const char* sizes, TVarType type = varByte) {
        // Captures by value, since the function runs long after the arguments of this helper are
        // gone. For the sizes only the pointer is copied, so the text behind it, such as
        // manySizes, has to live until the loop has ended.
        return [=](TJobSpec& s) {
            s.j[11] = Bytes(bytes, type);
            s.j[12] = sizes;
        };
    };
    // 101 files of one byte and 101 sizes of 1 add up correctly, so the number of files is the one
    // thing left to refuse.
    std::vector<int> many(101, 7);
    std::string manySizes;
    for (int i = 0; i < 101; ++i) manySizes += i ? ";1" : "1";
    // The order matters: "the same key again" needs the 2025 queued by the first case, and 2024
    // was queued in SetUp. The refused cases share the key 2030. If one of them were queued by
    // mistake, the next would answer 2 instead of 1. The two layouts must not be mixed: an older J
    // with a D of 17 is refused, and so is a current J with a D of 15.
    const TCase cases[] = {
        {"twelve elements", {}, false, 0, "2025"},
        {"fourteen with images", images({1, 2, 3, 4, 5}, "2;3"), true, 0, "2026"},
        {"fourteen, no images", {}, true, 0, "2027"},
        {"quotes stay one literal", {}, false, 0, nullptr},
        {"the same key again", {}, false, 2, "2025"},
        {"queued before", {}, false, 2, "2024"},
        {"thirteen elements", [](TJobSpec& s) { s.j.insert(s.j.begin() + 5, ""); }, false, 1, "2030"},
        {"a document of 16", [](TJobSpec& s) { s.d.pop_back(); }, false, 1, "2030"},
        {"another company", [](TJobSpec& s) { s.j[0] = "C99"; }, false, 1, "2030"},
        {"another user", [](TJobSpec& s) { s.j[3] = "U02"; }, false, 1, "2030"},
        {"no such program", [](TJobSpec& s) { s.j[1] = "NOPE01"; }, false, 1, "2030"},
        {"empty key", [](TJobSpec& s) { s.j[2] = ""; }, false, 1, "2030"},
        {"key too long", [](TJobSpec& s) { s.j[2] = std::string(256, 'k'); }, false, 1, "2030"},
        {"control character", [](TJobSpec& s) { s.j[2] = "20\t30"; }, false, 1, "2030"},
        {"no workflow form", [](TJobSpec& s) { s.d[5] = " "; }, false, 1, "2030"},
        {"a kind of two lines", [](TJobSpec& s) { s.j.back() = "SP7\nX"; }, false, 1, "2030"},
        {"text past 64 KiB", [](TJobSpec& s) { s.d[16] = std::string(65537, 'x'); }, false, 1, "2030"},
        {"sizes that do not add up", images({1, 2, 3, 4, 5}, "2;2"), true, 1, "2030"},
        {"bytes without sizes", images({1}, ""), true, 1, "2030"},
        {"a negative size", images({1, 2, 3}, "-1;4"), true, 1, "2030"},
        {"101 files", images(many, manySizes.c_str()), true, 1, "2030"},
        {"not a byte", images({1, 256}, "2", varVariant), true, 1, "2030"},
        {"images as text", [](TJobSpec& s) { s.j[11] = "abc"; s.j[12] = "3"; }, true, 1, "2030"},
        // The older build's jobs: no document kind, a D of 15 without the table text and the field map.
        {"the older build's eleven", [](TJobSpec& s) { OlderLayout(s); }, false, 0, "2031"},
        {"the older build's thirteen with images", [&](TJobSpec& s) { images({1, 2}, "2")(s); OlderLayout(s); }, true, 0, "2032"},
        {"an older job with a D of 17", [](TJobSpec& s) { s.j.pop_back(); }, false, 1, "2030"},
        {"a current job with a D of 15", [](TJobSpec& s) { s.d.resize(15); }, false, 1, "2030"},
    };
    for (const TCase& c : cases) {
        TJobSpec s = Job(c.key ? c.key : quoted, c.images);
        if (c.change) c.change(s);
        EXPECT_EQ(Counter("INSERTOVJOB", s.Params()).AsInteger(), c.answer) << c.what;
    }
    // Arguments that are no job at all, an empty variant and a plain text, are answered with 1
    // like the other refusals and raise no error.
    EXPECT_EQ(Counter("INSERTOVJOB", OleVariant()).AsInteger(), 1);
    EXPECT_EQ(Counter("INSERTOVJOB", OleVariant::ArrayOf({"x"})).AsInteger(), 1);

    // The join demands the same number, company, program and key in both tables. The numbers run
    // from 1 to 6 without a gap, so refused jobs use none up. The cast sorts them as numbers and
    // not as text.
    EXPECT_EQ(Raw("SELECT OV003 || '=' || REC FROM OVJOBQUE q JOIN OVJOB j ON j.JB001 = q.REC AND j.JB002 = q.OV001 AND "
                  "j.JB003 = q.OV002 AND j.JB004 = q.OV003 ORDER BY CAST(REC AS INTEGER)"),
              "2025=1|2026=2|2027=3|" + quoted + "=4|2031=5|2032=6");
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM OVJOB"), "6");
    // Six accepted jobs and the two rows that SetUp put into the queue.
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM OVJOBQUE"), "8");
    // In SQL a chain of || becomes NULL as soon as one part is NULL. The expected text therefore
    // also shows that the parts an older job lacks are stored as empty texts.
    EXPECT_EQ(Raw("SELECT JB006 || '|' || JB017 || '|' || JB018 || '|' || JB019 || '|' || JB020 || '|' || JB021 FROM OVJOB "
                  "WHERE JB004 = '2032'"),
              "F1|||2|AQI=|") << "the older job keeps what it carries";
    // Compares nearly the whole row at once, so a value stored in a neighbouring column is
    // noticed. The sizes stay as sent, and the image bytes are kept as a text.
    EXPECT_EQ(Raw("SELECT JB005 || '|' || JB006 || '|' || JB007 || '|' || JB008 || '|' || JB009 || '|' || JB010 || '|' || JB011 "
                  "|| '|' || JB012 || '|' || JB013 || '|' || JB014 || '|' || JB015 || '|' || JB016 || '|' || JB017 || '|' || "
                  "JB018 || '|' || JB019 || '|' || JB020 || '|' || JB021 FROM OVJOB WHERE JB004 = '2026'"),
              "U01|F1|PERMG.MG001 = '2026'|V1,C,2026;|0|PERR07|N|Tranzor.TxnManager|PERT07|1|U02|<New>|"
              "PERMG;MG001||PERMH;MH001,MH002|M;MG001,C,V1|2;3|AQIDBAU=|SP7");
    EXPECT_EQ(Raw("SELECT JB019 || '|' || JB020 || '|' || JB021 FROM OVJOB WHERE JB004 = '2027'"), "||SP7");
    EXPECT_EQ(Raw("SELECT LENGTH(JB022) FROM OVJOB WHERE JB004 = '2025'"), "17");
    // The job's content is the server's: no client statement reads it.
    EXPECT_NE(Refusal("SimpleSQL", "SELECT JB020 AS MB002 FROM OVJOB").find("may not be used"), std::string::npos);
}

// A user's jobs and the company's are bounded: past a total the job is refused with the reason and
// nothing is queued.
TEST_F(ClientSqlTest, WorkflowJobTotalsPerUserAndCompany) {
    // Fills OVJOB alone and leaves the queue untouched, so the totals checked below must be
    // counted from the jobs. The number is made of x, the counter and the user, which keeps it
    // distinct between the two users and from the numbers that the server gives.
    auto fill = [&](const std::string& user, int rows) {
        Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
             ") INSERT INTO OVJOB (JB001, JB002, JB003, JB004, JB005) SELECT 'x' || i || '" + user + "', 'C01', 'PERI07', "
             "'k' || i, '" + user + "' FROM n");
    };
    auto answer = [&](const std::string& key) {
        try {
            return Counter("INSERTOVJOB", Job(key).Params()).AsString();
        } catch (const EOleError& e) {
            return e.Message();
        }
    };
    // With 999 rows present, the job for 2030 is number 1000 and still fits; 2031 would be one too
    // many. Asking for 2030 again must answer 2, so the look into the queue has to come before the
    // check of the total.
    fill("U01", 999);
    EXPECT_EQ(answer("2030"), "0");
    EXPECT_NE(answer("2031").find("no more than 1000 workflow jobs per user"), std::string::npos);
    EXPECT_EQ(answer("2030"), "2") << "a document queued already is still told so";
    // Only the job for 2030 remains. With 9999 rows of U09 the company then stands at 10000, while
    // the session's user has a single job and is far from the user total.
    Exec("DELETE FROM OVJOB WHERE JB005 = 'U01' AND JB004 <> '2030'");
    fill("U09", 9999);
    EXPECT_NE(answer("2031").find("no more than 10000 workflow jobs per company"), std::string::npos);
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM OVJOB"), "10000");
    // The refused job must not leave a queue entry without its content, because such an entry
    // would make a later attempt answer 2.
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM OVJOBQUE WHERE OV003 = '2031'"), "0");
}

// A counter action that changes data reads the rights as they stand when it runs: one withdrawn
// after Connect refuses it and changes nothing, granted back it goes through.
TEST_F(ClientSqlTest, ChangingCountersFollowTheRightsOfTheMoment) {
    const std::string full = "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY";
    // Changes the stored rights behind the back of the session, which connected in SetUp and is
    // not connected again. A server that kept the rights read at Connect would let the withdrawn
    // action through.
    auto rights = [&](const std::string& power) {
        Exec("UPDATE QWKMR SET MR004 = '" + power + "' WHERE MR001 = 'C01' AND MR002 = 'U01' AND MR003 = 'PERI07'");
    };
    // A refusal arrives in two ways: TransactionSQL and SetUserDefine raise an error, while
    // INSERTOVJOB answers 1. Turning both into text lets one loop check them.
    auto answer = [&](const std::string& name, const OleVariant& params) {
        try {
            return Counter(name, params).AsString();
        } catch (const EOleError& e) {
            return e.Message();
        }
    };
    // For TransactionSQL the withdrawn rights differ from the full ones in the third letter of
    // each of the three long groups, and the refusal must name the right to delete. The state
    // query reads a table that the action changes, so it tells a done action from a refused one.
    struct TCase {
        const char* action;
        const char* withdrawn;   // POWER_DATA without the right the action needs
        OleVariant params;
        const char* refused;     // the answer, or a part of the error
        const char* done;
        const char* state;       // what a done action leaves
    } cases[] = {
        {"TransactionSQL", "0,Y,Y,YYNYYYYYYYYY,YYNYYYY,YYNYYYY",
         OleVariant::ArrayOf({OleVariant::ArrayOf({"DELETE FROM ATTACH WHERE Parent='PERI07' AND CompanyID='C01' AND KeyValues='2024'"}), ""}),
         "no right to delete", "", "SELECT DocID FROM ATTACH ORDER BY DocID"},
        {"SetUserDefine", "", OleVariant::ArrayOf({kTestCompany, kTestUser, "PERI07", "InputSettings003/IsColorManage", "True"}),
         "no rights for PERI07", "", "SELECT COUNT(*) FROM QWKUS"},
        {"INSERTOVJOB", "", Job("2030").Params(), "1", "0", "SELECT COUNT(*) FROM OVJOB"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.action);
        // The state is taken before the rights go. It must be the same after the refusal and
        // different after the rights are back, which proves that the same request fails and
        // succeeds on the rights alone.
        const std::string before = Raw(c.state);
        rights(c.withdrawn);
        EXPECT_NE(answer(c.action, c.params).find(c.refused), std::string::npos);
        EXPECT_EQ(Raw(c.state), before);
        rights(full);
        EXPECT_EQ(answer(c.action, c.params), c.done);
        EXPECT_NE(Raw(c.state), before);
    }
}

TEST(WorkflowJobImages, SizesDescribeTheBytesWithinTheLimits) {
    std::string hundred, hundredAndOne;
    for (int i = 0; i < 100; ++i) hundred += i ? ";1" : "1";
    // Adding a size of 0 keeps the sum at 100 bytes, so this list can fail only because it has 101
    // entries.
    hundredAndOne = hundred + ";0";
    // The sizes must be plain numbers separated by single semicolons and add up to the bytes.
    // "1;2" fits 3 bytes but not 4, and "-1;4" is refused although it adds up to 3. The limit of
    // 2097152 bytes is inclusive: one byte more fails even when size and bytes agree.
    struct TCase {
        std::string sizes;
        size_t bytes;
        bool fits;
    } cases[] = {
        {"", 0, true},          {"", 1, false},          {"0", 0, true},           {"1;2", 3, true},
        {"1;2", 4, false},      {"1;;2", 3, false},      {"1;2;", 3, false},       {"a", 1, false},
        {" 1", 1, false},       {"-1;4", 3, false},      {"2097152", 2u << 20, true}, {"2097153", (2u << 20) + 1, false},
        {hundred, 100, true},   {hundredAndOne, 100, false}, {"99999999999", 1, false},
    };
    // The message shows at most 20 characters of the list, as the long ones would flood the
    // output.
    for (const TCase& c : cases) EXPECT_EQ(JobImageSizesFit(c.sizes, c.bytes), c.fits) << c.sizes.substr(0, 20) << " " << c.bytes;
}

// The screen's workflow questions: is the document queued, which sign rule applies (the type's own,
// else "****"), and which fields the rule maps, in their order.
TEST_F(ClientSqlTest, WorkflowQueueAndSignRuleChecks) {
    // The second mapped field of type 01 has MR011 = '0' and the one from SetUp has '1'. It is
    // inserted later but must be listed first.
    Exec("INSERT INTO ADMMR (MR001, MR002, MR004, MR005, MR007, MR011) VALUES ('PERI07', '01', 'MG003', 'PERMG', 'V3', '0')");
    // Gives the general rule a value of its own, so an answer that fell back to it reads "N|ALL"
    // and cannot be mistaken for the rule of type 01, "Y|R1".
    Exec("UPDATE ADMMQ SET MQ004 = 'ALL' WHERE MQ001 = 'PERI07' AND MQ002 = '****'");
    struct TCase {
        const char* table;
        std::vector<std::string> keys;
        const char* answer;   // nullptr: not found
    } cases[] = {
        {"OVJOBQUE", {"C01", "PERI07", "2024"}, "R-1"},
        {"OVJOBQUE", {"C01", "peri07", "2024"}, "R-1"},
        {"OVJOBQUE", {"C99", "PERI07", "2024"}, nullptr},   // another company's job
        {"OVJOBQUE", {"C01", "PERI07", "2025"}, nullptr},
        {"OVJOBQUE", {"C01", "PERI07", "2024' OR '1'='1"}, nullptr},
        {"ADMMQ", {"PERI07", "01"}, "Y|R1"},
        {"ADMMQ", {"PERI07", "02"}, "N|ALL"},               // no rule of its own
        {"ADMMQ", {"PERI08", "01"}, nullptr},
    };
    for (const TCase& c : cases) {
        std::vector<OleVariant> keys(c.keys.begin(), c.keys.end());
        OleVariant result;
        const bool found = Check(c.table, "02", OleVariant::ArrayOf(keys), result);
        EXPECT_EQ(found, c.answer != nullptr) << c.table << " " << c.keys.back();
        if (found && c.answer) {
            std::string got;
            for (auto& v : ArrayElements(result)) got += (got.empty() ? "" : "|") + v.AsString();
            EXPECT_EQ(got, c.answer) << c.table << " " << c.keys.back();
        }
    }
    auto rules = [&](const std::string& program, const std::string& type) {
        OleVariant db(kTestDatabase), result;
        const bool found = Call(*client, "QueryData", {"ADMMQ", "02", OleVariant::ByRef(&db), OleVariant::ArrayOf({program, type}),
                                                       OleVariant::ByRef(&result)})
                               .AsBoolean();
        std::string out = found ? "" : "<none>";
        for (auto& r : ArrayElements(result)) {
            std::string line;
            for (auto& v : ArrayElements(r)) line += (line.empty() ? "" : ",") + v.AsString();
            out += (out.empty() ? "" : "|") + line;
        }
        return out;
    };
    EXPECT_EQ(rules("PERI07", "01"), "Y,R1,,MG003,PERMG,V3|Y,R1,,MG001,MG002,");
    // The general rule maps no fields, yet it still answers one row with its own two values and
    // blanks for the rest. A caller can thus tell a rule without fields from no rule at all.
    EXPECT_EQ(rules("PERI07", "02"), "N,ALL,,,,");
    EXPECT_EQ(rules("PERI08", "01"), "<none>");
    // The odd type is taken as one unknown value and falls back to the general rule. Had its OR
    // been read as SQL, the rows of type 01 would appear as well.
    EXPECT_EQ(rules("PERI07", "0' OR '1'='1"), "N,ALL,,,,");
}

// A client's list may end its bounds at the largest int; the walk ends there too.
TEST(HostServicesArguments, ListsEndingAtTheLargestIntAreRead) {
    const int top = std::numeric_limits<int>::max();
    // The bounds are the last two values of int. A loop that counts an int up to and including the
    // upper bound would have to step past the largest value, which is undefined in C++, so the
    // walk has to end without that step.
    OleVariant list = OleVariant::CreateArray({{top - 1, top}});
    list.PutElement({top - 1}, "a");
    list.PutElement({top}, "b");
    std::vector<OleVariant> got = ArrayElements(list);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].AsString(), "b");
    // An upper bound one below the lower one is the form of an empty list, and it must give no
    // elements at this end of the range too.
    EXPECT_TRUE(ArrayElements(OleVariant::CreateArray({{top, top - 1}})).empty());
}

}  // namespace
