// The server's own parser for the query conditions and ORDER BY texts that clients send with a data
// request. It accepts a restricted SQL Server style dialect (WhatIs "SQLTYPE" answers 0): comparisons,
// LIKE, IN over literals, IS NULL, AND/OR/NOT, parentheses, "+" concatenation, an allowlist of functions,
// columns of the provider's tables (with or without table prefixes, "db.." and "$$" prefixes) and the one
// body sub-query shape of the query dialog. Output is SQLite text in which every literal is a bound
// parameter; anything outside the grammar raises EConditionError and nothing is run.
// The same grammar, widened by the SELECT and DELETE shapes the screens send, compiles the client
// statements of the "SimpleSQL" and "TransactionSQL" counter actions.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "appserver/Database.h"
#include "appserver/Schema.h"

QW_DECLARE_EXCEPTION(EConditionError, EAppServerError)

struct TQueryScope {
    const TTableDef* head = nullptr;   // the provider's table; its alias in the query is its name
    const TTableDef* body = nullptr;   // the table the body sub-query may count; nullptr: no sub-query
    std::string databaseName;          // what a "db.." prefix must name
};

struct TCompiledSql {
    std::string sql;                   // empty: no condition / no order
    std::vector<OleVariant> params;
};

// "" and "All" (any case, blanks around) mean no condition.
TCompiledSql CompileCondition(const std::string& text, const TQueryScope& scope);
// Items "expression [ASC|DESC]" separated by commas; "" means none.
TCompiledSql CompileOrderBy(const std::string& text, const TQueryScope& scope);

// What a client statement may touch; every table with a company column is limited to `company`.
struct TStatementScope {
    std::set<std::string> readable;    // upper-case table names
    std::set<std::string> deletable;
    std::string databaseName;          // what a "db.." prefix must name
    std::string company;
};

struct TCompiledStatement : TCompiledSql {
    bool reads = true;                 // SELECT; false: DELETE
};

// One statement, nothing after it: SELECT [DISTINCT] [TOP n] items FROM tables [joins] [WHERE ..]
// [GROUP BY .. [HAVING ..]] [ORDER BY ..], or DELETE [FROM] table WHERE ... A NUL character anywhere,
// a second statement, or any text left over is refused.
TCompiledStatement CompileStatement(const std::string& text, const TStatementScope& scope);
