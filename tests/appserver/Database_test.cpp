// The bounds of one client statement: the longest value, the memory it may take, the wall clock and a
// caller that has gone each stop it with their reason, and the database is as before afterwards.
#include "appserver/Database.h"

#include <chrono>

#include <gtest/gtest.h>

#include "tests/appserver/support/ServerTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Endless unless stopped: counts up for ever.
const char* const kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

class StatementBudgetTest : public ::testing::Test {
protected:
    TTempFolder folder;
    TSqlDatabase db{folder.Path() + "/budget.db", true};

    // The message the statement is stopped with ("" when it ends normally), and how long it ran.
    std::string Run(const std::string& sql, const TStatementLimits& limits, std::chrono::milliseconds& took) {
        auto start = std::chrono::steady_clock::now();
        std::string why;
        try {
            TStatementBudget budget(db, limits);
            TSqlStatement st(db, sql);
            while (st.Step()) {
            }
        } catch (const EAppServerError& e) {
            why = e.Message();
        }
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return why;
    }
};

TEST_F(StatementBudgetTest, EachBoundStopsTheStatementWithItsReason) {
    TStatementLimits fast;
    fast.timeoutMs = 200;
    TStatementLimits shortValues = fast;
    shortValues.maxValueBytes = 100000;
    TStatementLimits littleMemory = fast;
    littleMemory.timeoutMs = 20000;
    littleMemory.maxMemoryBytes = 1 << 20;
    TStatementLimits tempMemory = littleMemory;
    tempMemory.maxMemoryBytes = 16 << 20;
    TStatementLimits fewSteps = fast;
    fewSteps.timeoutMs = 20000;
    fewSteps.maxWorkUnits = 50;
    struct Case {
        const char* name;
        std::string sql;
        TStatementLimits limits;
        const char* reason;
    } cases[] = {
        {"wall clock", kEndless, fast, "statement stopped: it ran out of time"},
        {"value length", "SELECT length(hex(zeroblob(60000)))", shortValues,
         "statement stopped: a value exceeds the length limit"},
        {"memory", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 400000) "
                   "SELECT x FROM c ORDER BY randomblob(64) || x",
         littleMemory, "statement stopped: it needs too much memory"},
        // A sort far past SQLite's cache would spill to temporary files; kept in memory, it is counted.
        {"temporary storage", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 200000) "
                              "SELECT x FROM c ORDER BY hex(randomblob(100)) || x",
         tempMemory, "statement stopped: it needs too much memory"},
        {"work", kEndless, fewSteps, "statement stopped: it does too much work"},
    };
    for (const Case& k : cases) {
        std::chrono::milliseconds took{};
        EXPECT_EQ(Run(k.sql, k.limits, took), k.reason) << k.name;
        EXPECT_LT(took, 10s) << k.name;
    }
    // Outside a budget the same value is made again.
    TSqlStatement st(db, "SELECT length(hex(zeroblob(60000)))");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.ColumnText(0), "120000");
}

TEST_F(StatementBudgetTest, AStatementStopsWhenItsCallerHasGone) {
    bool gone = false;
    TCallAbandonScope scope([&] { return gone; });
    TStatementLimits limits;
    limits.timeoutMs = 20000;
    limits.maxWorkUnits = 100000;   // a safety stop far beyond the caller check
    int seen = 0;
    TStatementBudget budget(db, limits);
    TSqlStatement st(db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c");
    try {
        while (st.Step())
            if (++seen == 1000) gone = true;
        ADD_FAILURE() << "the statement ended by itself";
    } catch (const EAppServerError& e) {
        EXPECT_EQ(e.Message(), "statement stopped: its client has gone");
    }
    EXPECT_GE(seen, 1000);
}

}  // namespace

// Cached statements come back with no bindings and no step in progress, so a later use sees nothing
// of an earlier one; a text taken twice at once gets two statements.
TEST(PreparedStatementCache, AUseLeavesNothingBehind) {
    TTempFolder folder;
    TSqlDatabase db{folder.Path() + "/cache.db", true};
    db.Exec("CREATE TABLE T (A TEXT PRIMARY KEY)");
    const std::string insert = "INSERT INTO T (A) VALUES (?)", read = "SELECT A FROM T ORDER BY A";
    {
        TSqlTransaction tx(db);
        TSqlPrepared st(db, insert);
        st->Bind(1, OleVariant("x"));
        st->Step();
        tx.Commit();
    }
    {
        TSqlPrepared st(db, insert);   // the old binding is gone: NULL is a new, distinct key
        st->Step();
    }
    TSqlStatement* first = nullptr;
    {
        TSqlPrepared outer(db, read);
        first = &*outer;
        ASSERT_TRUE(outer->Step());   // left in the middle of its rows
        TSqlPrepared inner(db, read);
        EXPECT_NE(&*inner, first);
        ASSERT_TRUE(inner->Step());
        EXPECT_TRUE(inner->ColumnIsNull(0));
    }
    // A statement given back in the middle of its rows must not keep its snapshot: another
    // connection's write is seen by the next read.
    TSqlDatabase other{folder.Path() + "/cache.db", false};
    other.Exec("INSERT INTO T (A) VALUES ('y')");
    TSqlPrepared again(db, read);
    EXPECT_EQ(&*again, first);
    int rows = 0;
    while (again->Step()) ++rows;
    EXPECT_EQ(rows, 3);
}

// A row taken whole (as the packets take it) holds what each column read alone gives: integers as
// Integer or Int64 by size, reals, NULL, and texts and blobs as wide text with every byte, past the
// values already there.
TEST(SqlStatementColumns, AWholeRowReadsAsEachColumnAlone) {
    TTempFolder folder;
    TSqlDatabase db{folder.Path() + "/columns.db", true};
    TSqlStatement st(db, "SELECT NULL, 7, -2147483648, 2147483648, 1.5, 'abc', '', 'a' || char(0) || 'b', x'4142', "
                         "'a text of forty characters, past inline'");
    ASSERT_TRUE(st.Step());
    struct Expected {
        TVarType type;
        std::string text;
    } expected[] = {{varNull, ""},      {varInteger, "7"},     {varInteger, "-2147483648"},
                    {varInt64, "2147483648"}, {varDouble, "1.5"}, {varOleStr, "abc"},
                    {varOleStr, ""},     {varOleStr, std::string("a\0b", 3)}, {varOleStr, "AB"},
                    {varOleStr, "a text of forty characters, past inline"}};
    std::vector<OleVariant> row{OleVariant("before")};
    st.AppendColumns(row);
    ASSERT_EQ(row.size(), std::size(expected) + 1);
    EXPECT_EQ(row[0].AsString(), "before");
    for (size_t c = 0; c < std::size(expected); ++c) {
        const OleVariant& v = row[c + 1];
        EXPECT_EQ(v.VarType(), expected[c].type) << "column " << c;
        EXPECT_EQ(v.AsString(), expected[c].text) << "column " << c;
        OleVariant alone = st.Column(static_cast<int>(c));
        EXPECT_EQ(v.VarType(), alone.VarType()) << "column " << c;
        EXPECT_EQ(v.AsString(), alone.AsString()) << "column " << c;
    }
}
