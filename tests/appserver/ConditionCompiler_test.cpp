// The restricted condition grammar: the shapes the screens and the query dialog send are accepted and
// compiled with bound literals; hostile texts are refused before anything runs, and the stored data
// stays as it was.
#include "appserver/ConditionCompiler.h"

#include <gtest/gtest.h>

#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// The scope shared by these tests: PERMG is the table being queried, whose columns may be written
// with or without its name, PERMH is the one a count sub-query may read, and TESTDB is the
// database name accepted in front of a table.
TQueryScope PeriodScope() {
    return {FindTableDef("PERMG"), FindTableDef("PERMH"), "TESTDB"};
}

TEST(ConditionCompiler, NoConditionTexts) {
    // An empty result means that no limit is to be applied. "All" counts as such a text in either
    // case and with blanks around it.
    for (const char* t : {"", "   ", "All", "ALL", " all "}) EXPECT_TRUE(CompileCondition(t, PeriodScope()).sql.empty()) << t;
}

TEST(ConditionCompiler, LiteralsAreBoundNeverWritten) {
    // The doubled quote is undone before binding, so the parameter holds O'Neil. A bare MG002 is
    // written with its table name, and the number is bound as a number, not as text.
    TCompiledSql c = CompileCondition("PERMG.MG001 = 'O''Neil' or MG002 > 20240101", PeriodScope());
    EXPECT_EQ(c.sql, "\"PERMG\".\"MG001\" = ? OR \"PERMG\".\"MG002\" > ?");
    // Stops the test here on a wrong count, as the lines below index into the list.
    ASSERT_EQ(c.params.size(), 2u);
    EXPECT_EQ(c.params[0].AsString(), "O'Neil");
    EXPECT_EQ(c.params[1].AsInt64(), 20240101);
    EXPECT_EQ(c.sql.find("Neil"), std::string::npos);
}

TEST(ConditionCompiler, ScreenAndDialogShapesAreAccepted) {
    const char* accepted[] = {
        "1=2",
        "1=1",
        " (PERMG.MG001 = 'O''Neil' ) ",
        " (PERMG.MG001 = '2023')  OR (PERMG.MG001 = '2024' ) ",
        "PERMG.MG001 IN ('1','b')",
        "PERMG.FLAG IN (1,2)",
        "PERMG.MG001 like '12%'",
        "(PERMG.MG001 = '2024')\r\n  OR (PERMG.MG001 = '2025')\r\n",
        "(SUBSTRING(PERMG.CREATE_DATE ,1,8 ) >= '20240101')",
        " ( select count(*) FROM TESTDB..PERMH PERMH where  (PERMG.MG001=PERMH.MH001) and  ( (PERMH.MH002 = '01') ) ) > 0 ",
        "(PERMG.MG003 like '%x%') and  ( select count(*) FROM $$PERMH PERMH where  (PERMG.MG001=PERMH.MH001) and  ( (PERMH.MH004 <> '') ) ) > 0 ",
        "PERMG.MG001+PERMG.MG002>='202420240101'",
        "PERMG.MG001 >= '2024' and PERMG.MG002 is not null",
        "not (MG003 is null) and UPPER(RTRIM(LTRIM(MG003))) <> 'X'",
        "RPAD(PERMG.MG001, 6) = '2024  '",
        "TESTDB..PERMG.MG001 = '2024'",
        "MG001 not in ('2020', '2021') and MG003 not like 'z%'",
        "PERMG.UDF51 > -1.5",
    };
    // This shows only that the texts compile. Whether such conditions pick the right rows is
    // checked against a database in LegitimateShapesSelectTheRightRows.
    for (const char* t : accepted) EXPECT_NO_THROW(CompileCondition(t, PeriodScope())) << t;
}

TEST(ConditionCompiler, CastComparesAValueAsText) {
    // The type comes out as TEXT and the length of 40 is dropped. With the cast, a numeric column
    // can be matched by a LIKE pattern.
    TCompiledSql c = CompileCondition("CAST(PERMG.UDF51 AS VARCHAR(40)) like '12%'", PeriodScope());
    EXPECT_EQ(c.sql, "CAST(\"PERMG\".\"UDF51\" AS TEXT) LIKE ?");
    ASSERT_EQ(c.params.size(), 1u);
    EXPECT_EQ(c.params[0].AsString(), "12%");
    for (const char* t : {"CAST(UDF51 AS TEXT) = '1'", "CAST(PERMG.UDF51 AS NVARCHAR) = '1'", "CAST(MG001 + MG002 AS CHAR(12)) = 'x'"})
        EXPECT_NO_THROW(CompileCondition(t, PeriodScope())) << t;
    // Refused in turn: a type that is not text, a length of zero, a missing type, a parenthesis
    // left open, a length that is too large, extra text after the type, and a sub-query as the
    // value.
    for (const char* t : {"CAST(PERMG.UDF51 AS BLOB) = 1", "CAST(PERMG.UDF51 AS VARCHAR(0)) = '1'", "CAST(PERMG.UDF51) = '1'",
                          "CAST(PERMG.UDF51 AS VARCHAR(40) = '1'", "CAST(UDF51 AS VARCHAR(9000)) = '1'",
                          "CAST(UDF51 AS TEXT; DROP TABLE PERMG) = '1'", "CAST((select count(*) FROM QWKMA QWKMA where 1=1) AS TEXT) = '1'"})
        EXPECT_THROW(CompileCondition(t, PeriodScope()), EConditionError) << t;
}

TEST(ConditionCompiler, OrderByShapesAreAccepted) {
    // A direction is written only when the text gives one, and an empty text gives an empty
    // clause.
    struct Case {
        const char* text;
        const char* sql;
    } cases[] = {
        {"MG001", "\"PERMG\".\"MG001\""},
        {"PERMG.MG001 asc,PERMG.MG002 desc", "\"PERMG\".\"MG001\" ASC, \"PERMG\".\"MG002\" DESC"},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(CompileOrderBy(c.text, PeriodScope()).sql, c.sql) << c.text;
}

class HostileTexts : public ::testing::Test {
protected:
    // Declared before the client, whose initialiser uses it; the client is also destroyed first.
    TServerHarness harness;
    std::unique_ptr<TSocketConnection> client = harness.Client(TTransport::InProcess);
};

TEST_F(HostileTexts, AreRefusedAndChangeNothing) {
    ConnectOk(*client);
    int64_t cursor = 0;
    // The condition matches no row, but the packet still brings the field descriptions that
    // NewYearDelta needs to build a change.
    TPacketMeta meta = *client->Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 40, cursor).meta;
    // Stores a year first, so that there is data which a statement slipping through could damage.
    // The dump taken next is the state to compare with.
    ASSERT_TRUE(client->Provider()->ApplyUpdates("pvdMain", NewYearDelta(meta, "2024", 12), 0).committed);
    std::string before = DumpPeriods(*harness.Server());
    // Condition and order are tried separately: where one is hostile, the other is empty, so the
    // refusal belongs to the text under test. Strings are used because the last case, 40000 open
    // parentheses, is built at run time; it must end in an ordinary refusal and not exhaust the
    // stack.
    struct Case {
        std::string condition;
        std::string order;
    } hostile[] = {
        {"1=1; DROP TABLE PERMG", ""},
        {"1=1; DELETE FROM PERMH", ""},
        {"1=1 -- comment", ""},
        {"1=1 /* comment */", ""},
        {"MG001 IN (SELECT MA001 FROM QWKMA)", ""},
        {"(select count(*) FROM QWKMA QWKMA where 1=1) > 0", ""},
        {"(select count(*) FROM PERMH PERMH where (select count(*) FROM PERMH X where 1=1) > 0) > 0", ""},
        {"1=1 UNION SELECT MA001 FROM QWKMA", ""},
        {"load_extension('/tmp/x.so') = 1", ""},
        {"sqlite_version() = '3'", ""},
        {"randomblob(1000000000) = 1", ""},
        {"MG001 = 'abc", ""},
        {"QWKMA.MA001 = 'U01'", ""},
        {"MA001 = 'U01'", ""},
        {"PERMG.NOPE = 1", ""},
        {"MG001 = \"MG002\"", ""},
        {"MG001 = [MG002]", ""},
        {"MG001 || MG002 = 'x'", ""},
        {"MG001 = :param", ""},
        {"MG001 = ?", ""},
        {"OTHERDB..PERMG.MG001 = '2024'", ""},
        {"EXISTS (select count(*) FROM PERMH PERMH where 1=1)", ""},
        {"MG001 = 'x' ESCAPE '\\'", ""},
        {"", "MG001; DROP TABLE PERMG"},
        {"", "(select MA001 from QWKMA)"},
        {"", "MG001 desc, QWKMA.MA001"},
        {"", "1 -- x"},
        {"", "MG001 collate nocase"},
        {std::string(40000, '('), ""},
    };
    // Keeps the loop below from passing with a table that was emptied or cut down.
    ASSERT_GE(std::size(hostile), 20u);
    for (auto& h : hostile) {
        EXPECT_THROW(client->Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({h.condition, h.order}), 40, cursor),
                     EOleError)
            << h.condition << " / " << h.order;
    }
    // The refusals alone do not prove that nothing ran, so the stored periods are compared as
    // well.
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    EXPECT_EQ(Call(*client, "GetRecCount").AsInteger(), 0) << "a refused query counts no rows";
}

TEST_F(HostileTexts, LegitimateShapesSelectTheRightRows) {
    ConnectOk(*client);
    int64_t cursor = 0;
    TPacketMeta meta = *client->Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 40, cursor).meta;
    // Three years are stored, and only 2024 has a thirteenth period, which lets the sub-query case
    // below single it out.
    for (const char* y : {"2023", "2024", "2025"})
        ASSERT_TRUE(client->Provider()->ApplyUpdates("pvdMain", NewYearDelta(meta, y, std::string(y) == "2024" ? 13 : 12), 0).committed);
    // The expected counts are out of three. In "like '202%' and not ... = '2023'" the NOT applies
    // to its own comparison, which leaves 2024 and 2025. MG001+MG002 joins texts, so the 2023 row
    // starts with "2023" and sorts below '202420240101', while the other two reach it. The
    // sub-query finds period 13 in one year.
    struct Case {
        const char* condition;
        size_t rows;
    } cases[] = {
        {"", 3},
        {"1=2", 0},
        {" (PERMG.MG001 = '2023')  OR (PERMG.MG001 = '2024' ) ", 2},
        {"PERMG.MG001 IN ('2024','2025')", 2},
        {"PERMG.MG001 like '202%' and not PERMG.MG001 = '2023'", 2},
        {"RPAD(PERMG.MG001, 6) = '2024  '", 1},
        {"RPAD(PERMG.MG001, 6, '年度') = '2024年年'", 1},   // the pad's first character, whole
        {"(SUBSTRING(PERMG.CREATE_DATE ,1,8 ) >= '20240101')", 3},
        {"PERMG.MG001+PERMG.MG002 >= '202420240101'", 2},
        {" ( select count(*) FROM TESTDB..PERMH PERMH where  (PERMG.MG001=PERMH.MH001) and  ( (PERMH.MH002 = '13') ) ) > 0 ", 1},
        {"PERMG.MG003 is null", 0},
        {"LEN(PERMG.MG001) = 4", 3},
    };
    for (auto& c : cases)
        EXPECT_EQ(client->Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({c.condition, "MG001"}), -1, cursor).rows.size(), c.rows)
            << c.condition;
}

// Compares the years themselves and not just their number, because a negation that was lost could
// still return the expected count: here both IN and NOT IN select two of the four years.
TEST_F(HostileTexts, NegatedInAndLikeSelectTheOtherRows) {
    ConnectOk(*client);
    int64_t cursor = 0;
    TPacketMeta meta = *client->Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 40, cursor).meta;
    for (const char* y : {"2022", "2023", "2024", "2025"})
        ASSERT_TRUE(client->Provider()->ApplyUpdates("pvdMain", NewYearDelta(meta, y, 12), 0).committed);
    // The last case negates twice: NOT IN gives all years but 2023, and the NOT in front turns
    // that back into 2023 alone.
    struct Case {
        const char* condition;
        std::vector<std::string> years;
    } cases[] = {
        {"PERMG.MG001 NOT IN ('2022', '2024')", {"2023", "2025"}},
        {"PERMG.MG001 IN ('2022', '2024')", {"2022", "2024"}},
        {"MG001 not like '%4'", {"2022", "2023", "2025"}},
        {"MG001 like '%4'", {"2024"}},
        {"MG001 not in ('2022') and MG001 not like '%5'", {"2023", "2024"}},
        {"not MG001 not in ('2023')", {"2023"}},
    };
    for (auto& c : cases) {
        // Sorting by MG001 fixes the order of the rows, so the lists can be compared as they are.
        TDataPacket p = client->Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({c.condition, "MG001"}), -1, cursor);
        std::vector<std::string> years;
        // The column's position comes from the first packet, which was opened on the same provider
        // and so has the same fields.
        for (auto& row : p.rows) years.push_back(row.values[meta.IndexOf("MG001")].AsString());
        EXPECT_EQ(years, c.years) << c.condition;
    }
}

// An opening parenthesis may start a grouped condition or a value such as a sub-query. Whichever
// way it is read, the message must name the fault inside the sub-query and not complain about the
// parentheses around it.
TEST(ConditionCompiler, ABadSubQueryInParenthesesIsRefusedForItsOwnFault) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"((select count(*) FROM PERMH PERMH where PERMH.NOPE = 1) > 0)", "NOPE is not a column of PERMH"},
        {"(((select count(*) FROM PERMH PERMH where (PERMH.MH002 = ) ) > 0))", "expected a value"},
    };
    for (auto& c : cases) {
        try {
            CompileCondition(c.text, PeriodScope());
            // Without this line an accepted text would pass unnoticed, as the check on the message
            // runs only when something is thrown.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EConditionError& e) {
            EXPECT_NE(e.Message().find(c.reason), std::string::npos) << c.text << ": " << e.Message();
        }
    }
    // The same sub-query, well formed, inside parentheses.
    EXPECT_NO_THROW(CompileCondition("((select count(*) FROM PERMH PERMH where PERMH.MH002 = '01') > 0)", PeriodScope()));
}

TEST(ConditionCompiler, DeepNestingIsBounded) {
    // The innermost condition is valid and the parentheses match, so the depth is the one thing
    // left to refuse. Six levels, as in the second text, must still be accepted.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "(";
    deep += "1=1";
    for (int i = 0; i < 200; ++i) deep += ")";
    EXPECT_THROW(CompileCondition(deep, PeriodScope()), EConditionError);
    std::string fine = "((((((MG001 = '1'))))))";
    EXPECT_NO_THROW(CompileCondition(fine, PeriodScope()));
}

TEST(ConditionCompiler, AnInListIsBoundedAtFiveHundredItems) {
    // Builds a list of distinct quoted numbers; three items give MG001 IN ('0','1','2').
    auto inList = [](int items) {
        std::string list;
        for (int i = 0; i < items; ++i) list += (i ? "," : "") + std::string("'") + std::to_string(i) + "'";
        return "MG001 IN (" + list + ")";
    };
    // Declared outside the macro, which runs its statement in a block of its own, so that the
    // result can be checked afterwards.
    TCompiledSql at;
    EXPECT_NO_THROW(at = CompileCondition(inList(500), PeriodScope()));
    EXPECT_EQ(at.params.size(), 500u);
    try {
        CompileCondition(inList(501), PeriodScope());
        ADD_FAILURE() << "501 items accepted";
    } catch (const EConditionError& e) {
        // The reason is checked too, so that a refusal for something else does not pass as the
        // limit on items.
        EXPECT_NE(e.Message().find("too many IN items"), std::string::npos) << e.Message();
    }
}

// Client statements: parameters are numbered, since the FROM clause (and its company limits) is
// compiled before the select list; literals and the company are bound, never written.
TEST(ConditionCompiler, StatementsBindLiteralsAndTheCompany) {
    // Both tables may be used, but only ATTACH is listed as having a company column, so only its
    // statements are limited to C01.
    TStatementScope scope{{"ATTACH", "WARRANT"}, {"ATTACH"}, "TESTDB", "C01"};
    // Numbers are given in the order of compiling: 3 from TOP becomes ?1, the company ?2, 'a' ?3
    // and O'Neil ?4. In the finished text they stand as ?3, ?4, ?2, ?1, so plain marks would bind
    // the wrong values. The client's condition is put in parentheses because AND binds more
    // tightly than OR; without them an OR in it could bring in other companies' rows.
    TCompiledStatement c = CompileStatement("SELECT TOP 3 'a' + KeyValues AS K FROM $$ATTACH A WHERE A.Parent = 'O''Neil'", scope);
    EXPECT_EQ(c.sql, "SELECT (?3 || \"A\".\"KeyValues\") AS \"K\" FROM \"ATTACH\" AS \"A\" WHERE (\"A\".\"Parent\" = ?4) AND "
                     "\"A\".\"CompanyID\" = ?2 LIMIT ?1");
    ASSERT_EQ(c.params.size(), 4u);
    EXPECT_EQ(c.params[0].AsInteger(), 3);
    EXPECT_EQ(c.params[1].AsString(), "C01");
    EXPECT_EQ(c.params[2].AsString(), "a");
    EXPECT_EQ(c.params[3].AsString(), "O'Neil");
    EXPECT_TRUE(c.reads);
    // A table without a company column is shared; a delete carries the limit too.
    EXPECT_EQ(CompileStatement("SELECT NT002 FROM WARRANT", scope).sql, "SELECT \"WARRANT\".\"NT002\" AS \"NT002\" FROM \"WARRANT\" AS \"WARRANT\"");
    // With no TOP the company is the first value compiled and takes ?1, and the id takes ?2. The
    // statement is marked as one that does not read.
    c = CompileStatement("DELETE FROM ATTACH WHERE DocID = '1'", scope);
    EXPECT_FALSE(c.reads);
    EXPECT_EQ(c.sql, "DELETE FROM \"ATTACH\" WHERE (\"ATTACH\".\"DocID\" = ?2) AND \"ATTACH\".\"CompanyID\" = ?1");
    // Runs of "+" stay flat, however long.
    std::string chain = "KeyValues";
    // Joins 501 operands. Nesting each "+" in its own parentheses would open the text with "(("
    // and grow deeper with every operand; a single pair around the whole run does not.
    for (int i = 0; i < 500; ++i) chain += " + 'x'";
    EXPECT_EQ(CompileStatement("SELECT " + chain + " AS K FROM ATTACH", scope).sql.find("(("), std::string::npos);
}

}  // namespace
