// The server's own parser for the query conditions and ORDER BY texts that clients send with a data
// request. It accepts a restricted SQL Server style dialect (WhatIs "SQLTYPE" answers 0): comparisons,
// LIKE, IN over literals, IS NULL, AND/OR/NOT, parentheses, "+" concatenation, an allowlist of functions,
// columns of the provider's tables (with or without table prefixes, "db.." and "$$" prefixes) and the one
// body sub-query shape of the query dialog. Output is SQLite text in which every literal is a bound
// parameter; anything outside the grammar raises EConditionError and nothing is run.
#pragma once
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
