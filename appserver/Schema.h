// Tables of the application server's databases: the module's PERMG/PERMH with their audit and
// user-defined columns, and the framework tables the client reads (programs, users, rights, system
// parameters, base-data limits, saved query schemes, user settings, layouts, attachments). One
// definition serves the DDL, the packet metadata and the column checks of the condition compiler.
// Seed data comes from settings; a database of an older schema version is brought up to date.
#pragma once
#include <string>
#include <vector>

#include "appserver/Database.h"

enum class TColumnKind { Text, Float, Integer };

struct TColumnDef {
    std::string name;
    TColumnKind kind = TColumnKind::Text;
    int size = 0;        // characters of a text column (0: unbounded)
};

struct TTableDef {
    std::string name;
    std::vector<TColumnDef> columns;
    std::vector<std::string> key;
    int IndexOf(const std::string& column) const;   // ignoring case; -1 when absent
    const TColumnDef* Find(const std::string& column) const;
    bool IsKey(const std::string& column) const;
};

// Known tables; names compare ignoring case. nullptr when the table is not one of them.
const TTableDef* FindTableDef(const std::string& name);
const std::vector<TTableDef>& AllTableDefs();
// The column naming the company a row belongs to; "" for tables shared by every company.
std::string CompanyColumn(const TTableDef& table);

// Identity and defaults written into a database the first time it is opened. The client's Connect names
// user, company and database, and the server checks they belong together and that the peer's account
// may use that user (QWKAC, Accounts.h).
struct TSeedSettings {
    std::string company;         // company code of the demo company
    std::string companyName;
    std::string user;            // demo user with full rights; empty: no user is seeded
    std::string userName;
    std::string userGroup;
    bool demoYear = true;        // one fiscal year (this year, 12 monthly periods)
};

// CREATE TABLE of a known table, for a database that lacks it (the seeded ones have all but the tests' tables).
std::string TableDdl(const TTableDef& table);
// Creates tables and seed rows in a new database (user_version 0); an existing one of version 1 to 10
// gets the tables and seeded rows added since, and a current one is left alone. ownAccount (the
// server's own account) is mapped to every user the database has when its account table is made.
void EnsureSchema(TSqlDatabase& db, const TSeedSettings& seed, const std::string& ownAccount = {});
// Server time stamp of 17 characters: yyyymmddhhnnsszzz.
std::string ServerTimeStamp();
