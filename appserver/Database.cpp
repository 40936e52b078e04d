// SQLite wrappers of the application server (see Database.h).
#include "appserver/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/rtl/SysUtils.h"

namespace {

// RPAD(text, width [, pad]): the condition dialect's right-padding, counted in characters.
void RpadFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    sqlite3_int64 width = sqlite3_value_int64(argv[1]);
    std::string pad = " ";
    if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL) pad = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    // Width 0 passes and yields an empty text, and a NULL width reads as 0. The cap of 4000
    // characters bounds the padding loop and the reserve below.
    if (pad.empty() || width < 0 || width > 4000) {
        sqlite3_result_error(ctx, "RPAD: invalid width or pad", -1);
        return;
    }
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is the two bytes C3
    // A9 and counts as 1.
    auto chars = [](const std::string& s) {
        sqlite3_int64 n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    sqlite3_int64 have = chars(text);
    if (have >= width) {
        // Cut to width characters, on a character boundary.
        size_t i = 0;
        sqlite3_int64 n = 0;
        // A pass takes one lead byte and then its continuation bytes. For "aéb" (4 bytes) and
        // width 2, i goes 1, then 3, so the cut leaves "aé".
        while (i < text.size() && n < width) {
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
            ++n;
        }
        text.resize(i);
    } else {
        // Padded with the pad's first character, whole (a Chinese pad is three bytes).
        size_t first = 1;
        while (first < pad.size() && (static_cast<unsigned char>(pad[first]) & 0xC0) == 0x80) ++first;
        const std::string_view one(pad.data(), first);
        // The view points into pad, so pad must stay unchanged until the loop ends. RPAD('ab', 5,
        // 'xy') appends "x" three times and gives "abxxx".
        text.reserve(text.size() + static_cast<size_t>(width - have) * one.size());
        for (; have < width; ++have) text.append(one);
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because text is destroyed on return.
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// SQLite's allocations counted per thread, so a statement's budget sees its own growth and not that of
// the reads other sessions run on their threads at the same time.
thread_local int64_t threadSqliteBytes = 0;
// The allocator that was in place before the counting wrappers; they forward to it, so it must be
// filled in before they are installed.
sqlite3_mem_methods baseAllocator;
// Set once in OpenConnection, before its first open; tells SqliteMemoryOfThread which of the two
// counters holds.
bool perThreadCount = false;

// Counts the block's real size from xSize, not n: CountedFree has nothing but the pointer and must
// take off the same amount.
void* CountedMalloc(int n) {
    void* p = baseAllocator.xMalloc(n);
    if (p) threadSqliteBytes += baseAllocator.xSize(p);
    return p;
}

// The size has to be read before the block is gone. A block freed on another thread than it came
// from lowers that thread's count, even below zero, so the counter is good for differences, not as
// a total.
void CountedFree(void* p) {
    if (p) threadSqliteBytes -= baseAllocator.xSize(p);
    baseAllocator.xFree(p);
}

// The old size is taken first because p may be invalid after the call. When xRealloc fails the old
// block lives on, and the count rightly stays as it was.
void* CountedRealloc(void* p, int n) {
    const int before = p ? baseAllocator.xSize(p) : 0;
    void* q = baseAllocator.xRealloc(p, n);
    if (q) threadSqliteBytes += baseAllocator.xSize(q) - before;
    return q;
}

// Without the counting allocator this falls back to the memory of the whole process, so a budget
// then also sees the growth caused by other threads.
int64_t SqliteMemoryOfThread() {
    return perThreadCount ? threadSqliteBytes : sqlite3_memory_used();
}

// Opens one connection, after a one-time setup of the library. SQLITE_OPEN_NOMUTEX leaves out
// SQLite's own serialization, so two threads must not use a connection at once: users of the main
// one hold Lock(), and a pooled reader belongs to one TSqlReader at a time.
void OpenConnection(const std::string& path, int flags, sqlite3*& db) {
    static std::once_flag setUp;
    std::call_once(setUp, [] {
        // Only before SQLite starts; should something else have started it, budgets count all of it.
        sqlite3_mem_methods counted{};
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &baseAllocator) == SQLITE_OK) {
            // Starts from a full copy so that the entries not replaced below, such as xSize, stay
            // those of the base allocator.
            counted = baseAllocator;
            counted.xMalloc = CountedMalloc;
            counted.xFree = CountedFree;
            counted.xRealloc = CountedRealloc;
            perThreadCount = sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK;
        }
        // A ceiling for all of SQLite in this process, under the per-statement budgets.
        sqlite3_hard_heap_limit64(int64_t{1} << 30);
    });
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands back a connection. It carries the message, which is
        // copied before the close releases it.
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        db = nullptr;
        throw ESqliteError("cannot open database " + path + ": " + msg, rc);
    }
}

}  // namespace

// An inner quote is doubled so that it cannot end the identifier: a"b becomes "a""b".
std::string QuoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

TSqlDatabase::TSqlDatabase(const std::string& path, bool create, const std::string& synchronous) : path_(path) {
    std::string sync = UpperCase(synchronous);
    if (sync != "FULL" && sync != "EXTRA" && sync != "NORMAL")
        throw EAppServerError("synchronous must be FULL, EXTRA or NORMAL, not " + synchronous);
    OpenConnection(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), db_);
    Configure();
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=" + sync);
    Exec("PRAGMA foreign_keys=ON");
}

// Opens a pooled reader. The journal mode is not set here because WAL is recorded in the database
// file itself.
TSqlDatabase::TSqlDatabase(const std::string& path, TReadOnly) : path_(path) {
    OpenConnection(path, SQLITE_OPEN_READONLY, db_);
    Configure();
    Exec("PRAGMA query_only=ON");
}

void TSqlDatabase::Configure() {
    // Step and ESqliteError rely on extended codes. A unique clash arrives as 2067, whose low byte
    // is still 19, so IsConstraint matches it.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // With an untrusted schema, views and triggers may call just the functions marked
    // SQLITE_INNOCUOUS, hence that flag on qw_rpad below.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Registered for two and for three arguments, so RpadFunction can read argv[1] unchecked; a
    // call with another count fails when it is prepared.
    sqlite3_create_function(db_, "qw_rpad", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            RpadFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "qw_rpad", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            RpadFunction, nullptr, nullptr);
    // Sorts and transient indices stay in memory, where the statement budget sees them.
    Exec("PRAGMA temp_store=MEMORY");
}

TSqlDatabase::~TSqlDatabase() {
    cache_.clear();   // statements go before their connection
    sqlite3_close_v2(db_);
}

TSqlReader::TSqlReader(TSqlDatabase& db) : db_(db) {
    const int timeoutMs = db.limits_.timeoutMs > 0 ? db.limits_.timeoutMs : 10000;
    {
        std::unique_lock<std::mutex> guard(db.readersLock_);
        // Waits until a reader is idle or another may be opened. The predicate is tested under
        // readersLock_, so a reader returned just before the wait is not missed.
        if (!db.readerReturned_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
                return !db.idleReaders_.empty() || db.readersOut_ < TSqlDatabase::kMaxReaders;
            }))
            throw EAppServerError("the server is busy: every reader of the database is in use");
        // The place is claimed before the connection exists. This lets the opening below run
        // without the lock while the count still respects kMaxReaders.
        ++db.readersOut_;
        if (!db.idleReaders_.empty()) {
            reader_ = std::move(db.idleReaders_.back());
            db.idleReaders_.pop_back();
        }
    }
    try {
        if (!reader_) reader_.reset(new TSqlDatabase(db.path_, TSqlDatabase::TReadOnly{}));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the claimed place is given
        // back here and a waiter is woken to use it.
        std::lock_guard<std::mutex> guard(db.readersLock_);
        --db.readersOut_;
        db.readerReturned_.notify_one();
        throw;
    }
    // Copied at every checkout, since an idle reader may still carry limits from before a
    // SetStatementLimits call.
    reader_->limits_ = db.limits_;
}

TSqlReader::~TSqlReader() {
    // A read left open (an exception between steps) ends here, so the reader holds no old snapshot.
    if (!sqlite3_get_autocommit(reader_->Handle())) sqlite3_exec(reader_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> guard(db_.readersLock_);
    // The reader goes back before the notification, so a woken waiter finds it idle. The database
    // must outlive its TSqlReader objects, as this touches its pool.
    db_.idleReaders_.push_back(std::move(reader_));
    --db_.readersOut_;
    db_.readerReturned_.notify_one();
}

// Looks the SQL text up in the cache, preparing it on a miss, and marks the entry busy until the
// destructor. A text that is already busy gets a private statement.
TSqlPrepared::TSqlPrepared(TSqlDatabase& db, const std::string& sql) {
    auto it = db.cache_.find(sql);
    if (it == db.cache_.end()) {
        if (db.cache_.size() >= TSqlDatabase::kMaxCachedStatements) {
            // Busy entries are spared because a live TSqlPrepared points at their statement and
            // flag. If all 128 are busy, the cache simply grows past the limit.
            for (auto i = db.cache_.begin(); i != db.cache_.end();) i = i->second.busy ? std::next(i) : db.cache_.erase(i);
        }
        auto st = std::make_unique<TSqlStatement>(db, sql);
        it = db.cache_.emplace(sql, TSqlDatabase::TCachedStatement{std::move(st), false}).first;
    }
    if (it->second.busy) {
        // Sharing the busy statement would reset or rebind it under its current user, for example
        // when a loop over its rows runs the same SQL again.
        own_ = std::make_unique<TSqlStatement>(db, sql);
        st_ = own_.get();
        return;
    }
    it->second.busy = true;
    // This pointer into the map stays valid while other texts are added or erased, because
    // std::map does not move its nodes.
    busy_ = &it->second.busy;
    st_ = it->second.statement.get();
}

TSqlPrepared::~TSqlPrepared() {
    // No flag means a private statement, which own_ finalizes by itself.
    if (!busy_) return;
    // Reset comes before the flag is cleared, so the next user gets a statement without open read
    // or old bindings.
    st_->Reset();
    *busy_ = false;
}

// Reads the connection's latest error, so it must be called before another SQLite call replaces
// that message.
void TSqlDatabase::Fail(const std::string& what, int code) const {
    throw ESqliteError(what + ": " + sqlite3_errmsg(db_), code);
}

void TSqlDatabase::Exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The message buffer belongs to SQLite, so it is copied and freed before the throw.
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw ESqliteError(msg, sqlite3_extended_errcode(db_));
    }
}

TSqlStatement::TSqlStatement(TSqlDatabase& db, const std::string& sql) : db_(db) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) db.Fail("cannot prepare statement", sqlite3_extended_errcode(db.Handle()));
    // A blank text or a mere comment prepares without error but yields no statement.
    if (!stmt_) throw EAppServerError("empty statement");
}

TSqlStatement::~TSqlStatement() {
    sqlite3_finalize(stmt_);
}

void TSqlStatement::Bind(int index, const OleVariant& value) {
    const OleVariant& v = value.Deref();
    int rc = SQLITE_OK;
    if (v.IsEmpty() || v.IsNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (v.IsArray() || v.IsDispatch()) {
        throw EAppServerError("a list or an object cannot be stored in a column");
    } else if (v.IsText()) {
        std::string s = v.AsString();
        // SQLITE_TRANSIENT is needed because s dies before the statement is stepped.
        rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else if (v.BaseType() == varBoolean) {
        // Tested ahead of the ordinals so that True is stored as 1, whatever number the variant
        // uses for it.
        rc = sqlite3_bind_int(stmt_, index, v.AsBoolean() ? 1 : 0);
    } else if (v.IsOrdinal()) {
        rc = sqlite3_bind_int64(stmt_, index, v.AsInt64());
    } else if (v.IsNumeric() || v.IsFloat()) {
        rc = sqlite3_bind_double(stmt_, index, v.AsDouble());
    } else {
        std::string s = v.AsString();
        rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) db_.Fail("cannot bind parameter", rc);
}

void TSqlStatement::BindAll(const std::vector<OleVariant>& values) {
    // SQLite counts parameters from 1, so values[0] goes to parameter 1. Parameters beyond the
    // list keep what was bound before, or NULL after a Reset.
    for (size_t i = 0; i < values.size(); ++i) Bind(static_cast<int>(i + 1), values[i]);
}

bool TSqlStatement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Code and message are saved before the reset, as later calls on the connection may overwrite
    // them.
    int code = sqlite3_extended_errcode(db_.Handle());
    std::string msg = sqlite3_errmsg(db_.Handle());
    sqlite3_reset(stmt_);
    // A budget stops a statement through the progress handler, which SQLite reports as a plain
    // interrupt; the budget's reason is raised in its place.
    if (const TStatementBudget* b = db_.ActiveBudget(); b && b->Exhausted())
        throw EAppServerError("statement stopped: " + b->Reason());
    // The length limit is the one TStatementBudget lowers on the connection for maxValueBytes.
    if ((code & 0xFF) == SQLITE_TOOBIG) throw EAppServerError("statement stopped: a value exceeds the length limit");
    throw ESqliteError(msg, code);
}

void TSqlStatement::Reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings; without this call a cached statement would carry one
    // caller's values into the next use.
    sqlite3_clear_bindings(stmt_);
}

int TSqlStatement::ColumnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string TSqlStatement::ColumnName(int column) const {
    const char* n = sqlite3_column_name(stmt_, column);
    return n ? n : "";
}

OleVariant TSqlStatement::Column(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
        return OleVariant::Null();
    case SQLITE_INTEGER: {
        sqlite3_int64 v = sqlite3_column_int64(stmt_, column);
        // Values that fit 32 bits become int, larger ones long long: 2147483647 is an int,
        // 2147483648 is not.
        if (v >= INT32_MIN && v <= INT32_MAX) return OleVariant(static_cast<int>(v));
        return OleVariant(static_cast<long long>(v));
    }
    case SQLITE_FLOAT:
        return OleVariant(sqlite3_column_double(stmt_, column));
    default:
        return OleVariant(ColumnText(column));
    }
}

// Repeats the type mapping of Column, so a change to one belongs in both. Existing elements of
// values are kept.
void TSqlStatement::AppendColumns(std::vector<OleVariant>& values) const {
    for (int c = 0, n = sqlite3_column_count(stmt_); c < n; ++c) {
        switch (sqlite3_column_type(stmt_, c)) {
        case SQLITE_NULL: values.push_back(OleVariant::Null()); break;
        case SQLITE_INTEGER: {
            sqlite3_int64 v = sqlite3_column_int64(stmt_, c);
            if (v >= INT32_MIN && v <= INT32_MAX) values.emplace_back(static_cast<int>(v));
            else values.emplace_back(static_cast<long long>(v));
            break;
        }
        case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt_, c)); break;
        default: {
            const unsigned char* t = sqlite3_column_text(stmt_, c);
            if (!t) values.emplace_back(std::string_view());
            else values.emplace_back(std::string_view(reinterpret_cast<const char*>(t),
                                                      static_cast<size_t>(sqlite3_column_bytes(stmt_, c))));
        }
        }
    }
}

std::string TSqlStatement::ColumnText(int column) const {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    if (!t) return "";
    // The length is asked after the text, when it counts the UTF-8 bytes, so the copy does not
    // stop at an embedded NUL.
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

TSqlStatement::TColumnType TSqlStatement::ColumnType(int column) const {
    // Ask for the type before fetching the value: a fetch that converts the column leaves
    // sqlite3_column_type undefined.
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL: return TColumnType::Null;
    case SQLITE_INTEGER: return TColumnType::Integer;
    case SQLITE_FLOAT: return TColumnType::Float;
    default: return TColumnType::Text;   // blobs read as text, as Column does
    }
}

int64_t TSqlStatement::ColumnInt64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double TSqlStatement::ColumnDouble(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string_view TSqlStatement::ColumnTextView(int column) const {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    if (!t) return {};
    return std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool TSqlStatement::ColumnIsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int TSqlStatement::Changes() const {
    // The count belongs to the connection, not to this statement, so read it before another write
    // runs there.
    return sqlite3_changes(db_.Handle());
}

TSqlTransaction::TSqlTransaction(TSqlDatabase& db) : db_(db) {
    // IMMEDIATE takes the write lock now, so a clash with another writer shows here, after the
    // busy timeout, and not halfway through the work.
    db_.Exec("BEGIN IMMEDIATE");
}

TSqlTransaction::~TSqlTransaction() {
    if (open_) {
        try {
            db_.Exec("ROLLBACK");
        } catch (...) {
            // A rollback that fails has nothing left to undo (SQLite already rolled back).
        }
    }
}

void TSqlTransaction::Commit() {
    // If COMMIT throws, open_ is still true and the destructor rolls back.
    db_.Exec("COMMIT");
    open_ = false;
}

void TSqlTransaction::Rollback() {
    // Cleared first, so that a failing ROLLBACK is not tried again by the destructor.
    open_ = false;
    db_.Exec("ROLLBACK");
}

TSqlReadTransaction::TSqlReadTransaction(TSqlDatabase& db) : db_(db) {
    // Autocommit is off when a transaction is already open. open_ then stays false, which leaves
    // the ending to that transaction's owner.
    if (!sqlite3_get_autocommit(db_.Handle())) return;
    db_.Exec("BEGIN");
    open_ = true;
}

TSqlReadTransaction::~TSqlReadTransaction() {
    // The second test covers a transaction that SQLite has already ended by itself after an error.
    if (!open_ || sqlite3_get_autocommit(db_.Handle())) return;
    try {
        db_.Exec("COMMIT");
    } catch (...) {
        // Nothing was written: a failed end of a read has nothing to keep.
        sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// Savepoints run per head row of an apply: their statements come from the cache, not parsed each time.
TSqlSavepoint::TSqlSavepoint(TSqlDatabase& db, std::string name) : db_(db), name_(std::move(name)) {
    // The name goes into the SQL unquoted, so it must be a plain identifier. Reusing one name lets
    // the cached statements serve again.
    Run("SAVEPOINT " + name_);
}

TSqlSavepoint::~TSqlSavepoint() {
    if (open_) {
        try {
            RollbackTo();
        } catch (...) {
            // The enclosing transaction's rollback undoes the rest.
        }
    }
}

void TSqlSavepoint::Run(const std::string& sql) {
    TSqlPrepared st(db_, sql);
    st->Step();
}

void TSqlSavepoint::Release() {
    // On failure open_ stays true, and the destructor then rolls back to the savepoint.
    Run("RELEASE " + name_);
    open_ = false;
}

void TSqlSavepoint::RollbackTo() {
    open_ = false;
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; the RELEASE after it
    // takes it off.
    Run("ROLLBACK TO " + name_);
    Run("RELEASE " + name_);
}

namespace {

// Innermost scope of this thread; outer_ links it to the enclosing ones.
thread_local TCallAbandonScope* currentAbandonScope = nullptr;

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Virtual-machine steps between two looks at the budget.
constexpr int kBudgetInterval = 1000;

}  // namespace

TCallAbandonScope::TCallAbandonScope(std::function<bool()> gone) : gone_(std::move(gone)), outer_(currentAbandonScope) {
    currentAbandonScope = this;
}

TCallAbandonScope::~TCallAbandonScope() {
    // Restores the enclosing scope, which requires scopes on a thread to end in the reverse order
    // of their creation.
    currentAbandonScope = outer_;
}

bool TCallAbandonScope::CallerGone() {
    // Asks the enclosing scopes too, so an inner scope does not hide that an outer caller has
    // left.
    for (TCallAbandonScope* s = currentAbandonScope; s; s = s->outer_)
        if (s->gone_ && s->gone_()) return true;
    return false;
}

TStatementBudget::TStatementBudget(TSqlDatabase& db, const TStatementLimits& limits)
    : db_(db), outer_(db.budget_), limits_(limits) {
    // A new limit of -1 changes nothing and returns the current one, kept for the destructor.
    oldLength_ = sqlite3_limit(db_.Handle(), SQLITE_LIMIT_LENGTH, -1);
    // Taking the smaller value means a nested budget can tighten the length limit but not raise
    // it.
    if (limits_.maxValueBytes > 0) sqlite3_limit(db_.Handle(), SQLITE_LIMIT_LENGTH, std::min(limits_.maxValueBytes, oldLength_));
    memoryStart_ = SqliteMemoryOfThread();
    // A timeout of 0 or less becomes a deadline 24 hours away.
    deadline_ = SteadyMs() + (limits_.timeoutMs > 0 ? limits_.timeoutMs : int64_t{24} * 3600 * 1000);
    // A connection has one progress handler, so this replaces that of an outer budget; the outer
    // one counts no calls while this one lives.
    sqlite3_progress_handler(db_.Handle(), kBudgetInterval, Tick, this);
    db_.budget_ = this;
}

TStatementBudget::~TStatementBudget() {
    sqlite3_limit(db_.Handle(), SQLITE_LIMIT_LENGTH, oldLength_);
    db_.budget_ = outer_;
    // The outer budget resumes with its own count and its original deadline, which ran on
    // meanwhile.
    if (outer_)
        sqlite3_progress_handler(db_.Handle(), kBudgetInterval, Tick, outer_);
    else
        sqlite3_progress_handler(db_.Handle(), 0, nullptr, nullptr);
}

int TStatementBudget::Tick(void* self) {
    auto* b = static_cast<TStatementBudget*>(self);
    ++b->calls_;
    // With maxWorkUnits 5 the sixth call stops the statement, after about 6000 steps.
    if (b->limits_.maxWorkUnits > 0 && b->calls_ > b->limits_.maxWorkUnits) b->reason_ = "it does too much work";
    else if (b->limits_.maxMemoryBytes > 0 && SqliteMemoryOfThread() - b->memoryStart_ > b->limits_.maxMemoryBytes)
        b->reason_ = "it needs too much memory";
    // The clock and the caller are asked every 16th call only: a poll per thousand steps would cost.
    else if ((b->calls_ & 15) == 1 && SteadyMs() > b->deadline_) b->reason_ = "it ran out of time";
    else if ((b->calls_ & 15) == 1 && TCallAbandonScope::CallerGone()) b->reason_ = "its client has gone";
    // A nonzero result makes SQLite interrupt the statement. reason_ is not cleared, so later
    // calls under this budget stop as well. The clock is looked at on calls 1, 17, 33 and so on.
    return b->reason_.empty() ? 0 : 1;
}
