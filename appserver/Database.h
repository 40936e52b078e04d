// SQLite storage of the application server: one database file per database name, RAII wrappers for the
// connection, prepared statements and transactions, values moved as OleVariants.
// Leans on libsqlite3 and platform/variant; every failure is an EAppServerError.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/variant/OleVariant.h"

struct sqlite3;
struct sqlite3_stmt;

// Server failures reach a client as automation errors, in process as over the socket.
QW_DECLARE_EXCEPTION(EAppServerError, EOleError)

// Extended SQLite result code of a failed step, so callers can tell a key clash from other failures.
class ESqliteError : public EAppServerError {
public:
    ESqliteError(std::string message, int code) : EAppServerError(std::move(message)), code_(code) {}
    const char* ClassName() const noexcept override { return "ESqliteError"; }
    int Code() const { return code_; }
    bool IsConstraint() const { return (code_ & 0xFF) == 19; }   // SQLITE_CONSTRAINT

private:
    int code_;
};

class TSqlDatabase;
class TStatementBudget;

// Bounds of one statement run for a client. Temporary storage (sorts, transient indices) is kept in
// memory, so it counts against maxMemoryBytes instead of spilling to files without bound.
struct TStatementLimits {
    int maxValueBytes = 1 << 20;            // longest text or blob a statement may make
    int64_t maxMemoryBytes = 64 << 20;      // growth of SQLite's memory on the statement's thread
    int timeoutMs = 10000;                  // wall clock
    int maxWorkUnits = 0;                   // progress calls (1000 virtual-machine steps each); 0: none
};

class TSqlStatement {
public:
    TSqlStatement(TSqlDatabase& db, const std::string& sql);
    ~TSqlStatement();
    TSqlStatement(const TSqlStatement&) = delete;
    TSqlStatement& operator=(const TSqlStatement&) = delete;

    // Parameters count from 1. Text and wide text bind as text, integers and booleans as integers,
    // floats and dates as reals, Null and Unassigned as NULL; arrays and dispatch handles are refused.
    void Bind(int index, const OleVariant& value);
    void BindAll(const std::vector<OleVariant>& values);
    // True while a row is ready; false once done. Raises ESqliteError on failure.
    bool Step();
    void Reset();   // also clears the bindings
    int ColumnCount() const;
    std::string ColumnName(int column) const;
    OleVariant Column(int column) const;        // NULL -> Null, TEXT -> wide text, INTEGER, REAL
    // Every column of the current row, as Column gives them, built in place at the end of `values`.
    void AppendColumns(std::vector<OleVariant>& values) const;
    std::string ColumnText(int column) const;   // NULL -> ""
    bool ColumnIsNull(int column) const;
    // A column as stored, without a variant, for rows written straight to the wire.
    enum class TColumnType { Null, Integer, Float, Text };
    TColumnType ColumnType(int column) const;
    int64_t ColumnInt64(int column) const;
    double ColumnDouble(int column) const;
    std::string_view ColumnTextView(int column) const;   // valid until the next step or reset
    int Changes() const;                        // rows touched by the last step of a write

private:
    TSqlDatabase& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A statement from its database's cache: prepared once per SQL text, reset (bindings cleared, no read
// left open) when given back. Server-written SQL only; a text already in use gets a statement of its own.
class TSqlPrepared {
public:
    TSqlPrepared(TSqlDatabase& db, const std::string& sql);
    ~TSqlPrepared();
    TSqlPrepared(const TSqlPrepared&) = delete;
    TSqlPrepared& operator=(const TSqlPrepared&) = delete;
    TSqlStatement& operator*() const { return *st_; }
    TSqlStatement* operator->() const { return st_; }

private:
    std::unique_ptr<TSqlStatement> own_;
    TSqlStatement* st_ = nullptr;
    bool* busy_ = nullptr;
};

class TSqlDatabase {
public:
    // Opens (creating when asked) the file; WAL journal, foreign keys on, defensive mode on, temporary
    // storage in memory.
    // `synchronous` is SQLite's mode ("FULL", "EXTRA" or "NORMAL"); FULL keeps every commit across a crash.
    TSqlDatabase(const std::string& path, bool create, const std::string& synchronous = "FULL");
    ~TSqlDatabase();
    TSqlDatabase(const TSqlDatabase&) = delete;
    TSqlDatabase& operator=(const TSqlDatabase&) = delete;

    void Exec(const std::string& sql);             // trusted, server-written SQL only
    sqlite3* Handle() const { return db_; }
    const std::string& Path() const { return path_; }
    // Sessions of several socket clients share one database; every use holds this lock.
    std::recursive_mutex& Lock() { return lock_; }
    [[noreturn]] void Fail(const std::string& what, int code) const;
    // The bounds a TStatementBudget applies by default.
    void SetStatementLimits(const TStatementLimits& limits) { limits_ = limits; }
    const TStatementLimits& StatementLimits() const { return limits_; }
    const TStatementBudget* ActiveBudget() const { return budget_; }

private:
    friend class TStatementBudget;
    friend class TSqlPrepared;
    friend class TSqlReader;
    struct TReadOnly {};
    TSqlDatabase(const std::string& path, TReadOnly);
    void Configure();
    struct TCachedStatement {
        std::unique_ptr<TSqlStatement> statement;
        bool busy = false;
    };
    // Far more than the server's distinct statements; past it the idle ones are dropped.
    static constexpr size_t kMaxCachedStatements = 128;
    std::map<std::string, TCachedStatement> cache_;
    sqlite3* db_ = nullptr;
    std::string path_;
    std::recursive_mutex lock_;
    TStatementLimits limits_;
    TStatementBudget* budget_ = nullptr;
    // Reader connections of this file, opened on demand and kept for the next read.
    static constexpr int kMaxReaders = 16;
    std::mutex readersLock_;
    std::condition_variable readerReturned_;
    std::vector<std::unique_ptr<TSqlDatabase>> idleReaders_;
    int readersOut_ = 0;
};

// A read-only connection of its own for one read: over WAL it sees the last commit and neither takes
// nor waits for the writers' Lock(), so a long read holds up no other session. Taken from the
// database's pool (at most kMaxReaders at once; past that a read waits, bounded by the statement
// timeout) and given back when it goes. It carries its database's statement limits.
class TSqlReader {
public:
    explicit TSqlReader(TSqlDatabase& db);
    ~TSqlReader();
    TSqlReader(const TSqlReader&) = delete;
    TSqlReader& operator=(const TSqlReader&) = delete;
    TSqlDatabase& Db() const { return *reader_; }

private:
    TSqlDatabase& db_;
    std::unique_ptr<TSqlDatabase> reader_;
};

// While one exists on a thread, statements under a TStatementBudget of that thread ask `gone` now and
// then whether the caller is still there (the socket client of the call), and stop when it is not.
class TCallAbandonScope {
public:
    explicit TCallAbandonScope(std::function<bool()> gone);
    ~TCallAbandonScope();
    TCallAbandonScope(const TCallAbandonScope&) = delete;
    TCallAbandonScope& operator=(const TCallAbandonScope&) = delete;
    static bool CallerGone();

private:
    std::function<bool()> gone_;
    TCallAbandonScope* outer_;
};

// Bounds the statements stepped while it lives (value length, memory growth, deadline, work, a caller
// gone); one guard per client call, set up under the database's lock. A statement it stopped raises
// EAppServerError from TSqlStatement::Step with the reason, instead of SQLite's "interrupted".
class TStatementBudget {
public:
    explicit TStatementBudget(TSqlDatabase& db) : TStatementBudget(db, db.StatementLimits()) {}
    TStatementBudget(TSqlDatabase& db, const TStatementLimits& limits);
    ~TStatementBudget();
    TStatementBudget(const TStatementBudget&) = delete;
    TStatementBudget& operator=(const TStatementBudget&) = delete;

    bool Exhausted() const { return !reason_.empty(); }
    const std::string& Reason() const { return reason_; }

private:
    static int Tick(void* self);
    TSqlDatabase& db_;
    TStatementBudget* outer_;
    TStatementLimits limits_;
    int oldLength_ = 0;
    int64_t memoryStart_ = 0;
    int64_t deadline_ = 0;   // steady clock, milliseconds
    int calls_ = 0;
    std::string reason_;
};

// BEGIN IMMEDIATE .. COMMIT; rolled back by the destructor unless committed.
class TSqlTransaction {
public:
    explicit TSqlTransaction(TSqlDatabase& db);
    ~TSqlTransaction();
    TSqlTransaction(const TSqlTransaction&) = delete;
    TSqlTransaction& operator=(const TSqlTransaction&) = delete;
    void Commit();
    void Rollback();

private:
    TSqlDatabase& db_;
    bool open_ = true;
};

// BEGIN (deferred) .. COMMIT for reads: the statements see one snapshot and take SQLite's read locks
// once instead of once per statement. Inside an open transaction it does nothing.
class TSqlReadTransaction {
public:
    explicit TSqlReadTransaction(TSqlDatabase& db);
    ~TSqlReadTransaction();
    TSqlReadTransaction(const TSqlReadTransaction&) = delete;
    TSqlReadTransaction& operator=(const TSqlReadTransaction&) = delete;

private:
    TSqlDatabase& db_;
    bool open_ = false;
};

// A named savepoint inside a transaction; released on Release, rolled back to and released otherwise.
class TSqlSavepoint {
public:
    TSqlSavepoint(TSqlDatabase& db, std::string name);
    ~TSqlSavepoint();
    TSqlSavepoint(const TSqlSavepoint&) = delete;
    TSqlSavepoint& operator=(const TSqlSavepoint&) = delete;
    void Release();
    void RollbackTo();

private:
    TSqlDatabase& db_;
    std::string name_;
    bool open_ = true;
    void Run(const std::string& sql);
};

// Double-quoted SQL identifier for names the server itself chose (table and column definitions).
std::string QuoteIdent(const std::string& name);
