// SQLite adapter: WAL, one writer connection behind a mutex, a small pool of reader connections.
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "crypto.h"
#include "db.h"
#include "schema.h"

namespace pagora::cloud {
namespace {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Turns an SQLite failure into a DbError. When there is no handle, the message comes from the bare
// result code. Unique and primary-key violations both become Unique, and the listed constraint
// codes map one to one.
[[noreturn]] void fail(sqlite3* db, int rc) {
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  DbError::Kind kind = DbError::Kind::Other;
  switch (ext) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      kind = DbError::Kind::Unique;
      break;
    case SQLITE_CONSTRAINT_NOTNULL:
      kind = DbError::Kind::NotNull;
      break;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      kind = DbError::Kind::ForeignKey;
      break;
    case SQLITE_CONSTRAINT_CHECK:
      kind = DbError::Kind::Check;
      break;
    default:
      // Extended codes keep their primary code in the low eight bits, so every BUSY_* and LOCKED_*
      // variant lands on Busy. Everything else stays Other.
      if ((ext & 0xFF) == SQLITE_BUSY || (ext & 0xFF) == SQLITE_LOCKED) kind = DbError::Kind::Busy;
  }
  throw DbError(kind, msg);
}

class SqliteConn : public Conn {
 public:
  // NOMUTEX leaves a connection unserialized, so one connection must never be used by two threads
  // at once. SqliteDb keeps that rule with its writer mutex and its reader leases.
  SqliteConn(const std::string& path, bool readonly) {
    sqlite3* raw = nullptr;
    int flags =
        (readonly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    db_.reset(raw);
    // The handle is owned before the check, so it is closed when fail() throws, and fail() can
    // still read its message from it.
    if (rc != SQLITE_OK) fail(raw, rc);
    // A locked database is retried for up to five seconds before the step fails as Busy.
    sqlite3_busy_timeout(db_.get(), 5000);
    sqlite3_extended_result_codes(db_.get(), 1);
    if (!readonly) {
      exec("PRAGMA journal_mode=WAL");
      exec("PRAGMA synchronous=NORMAL");
    }
    // Foreign-key enforcement is set per connection, so every connection, read-only or not, turns
    // it on.
    exec("PRAGMA foreign_keys=ON");
  }

  Rows query(const std::string& sql, const Params& params) override {
    Rows rows;
    run(sql, params, &rows);
    return rows;
  }

  // Returns the rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
  int64_t exec(const std::string& sql, const Params& params = {}) override {
    run(sql, params, nullptr);
    return sqlite3_changes64(db_.get());
  }

 private:
  // Prepares only the first statement in `sql`; any text after it is not run. With `rows` null,
  // result rows are stepped through and dropped.
  void run(const std::string& sql, const Params& params, Rows* rows) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    StmtPtr stmt(raw);
    if (rc != SQLITE_OK) fail(db_.get(), rc);
    // `$k` is a named parameter in SQLite, so bind by name: positions follow first appearance.
    for (size_t i = 0; i < params.size(); ++i) {
      std::string name = "$" + std::to_string(i + 1);
      int idx = sqlite3_bind_parameter_index(raw, name.c_str());
      // A parameter the SQL never names is skipped. For example, params {x, y} against "a = $2"
      // binds only y.
      if (idx == 0) continue;
      const Value& v = params[i];
      if (std::holds_alternative<std::nullptr_t>(v))
        rc = sqlite3_bind_null(raw, idx);
      else if (auto* n = std::get_if<int64_t>(&v))
        rc = sqlite3_bind_int64(raw, idx, *n);
      else if (auto* d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(raw, idx, *d);
      else {
        const auto& s = std::get<std::string>(v);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the
        // statement.
        rc = sqlite3_bind_text64(raw, idx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) fail(db_.get(), rc);
    }
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      if (!rows) continue;
      // Each row becomes an object keyed by column name, so two columns with the same name keep
      // only the later value.
      Row row = Row::object();
      int n = sqlite3_column_count(raw);
      for (int c = 0; c < n; ++c) {
        const char* name = sqlite3_column_name(raw, c);
        switch (sqlite3_column_type(raw, c)) {
          case SQLITE_NULL:
            row[name] = nullptr;
            break;
          case SQLITE_INTEGER:
            row[name] = static_cast<int64_t>(sqlite3_column_int64(raw, c));
            break;
          case SQLITE_FLOAT:
            row[name] = sqlite3_column_double(raw, c);
            break;
          // Text and blob columns both become strings of the exact byte length, so embedded zero
          // bytes survive.
          default: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            row[name] = std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(raw, c)));
          }
        }
      }
      rows->push_back(std::move(row));
    }
    // Anything but DONE, such as Busy after the timeout, throws, and any rows already gathered are
    // lost with the exception.
    if (rc != SQLITE_DONE) fail(db_.get(), rc);
  }

  SqlitePtr db_;
};

// Reads go to a pooled connection leased per call. Every write, transaction and migration goes
// through the single writer under writeMutex_.
class SqliteDb : public Db {
 public:
  SqliteDb(const std::string& path, int readers) : path_(path), writer_(path, false) {
    // The writer is built first, in the initializer list, so WAL mode is already set when the
    // readers open.
    for (int i = 0; i < readers; ++i) idle_.push_back(std::make_unique<SqliteConn>(path, false));
  }

  Rows query(const std::string& sql, const Params& params) override {
    ReaderLease lease(*this);
    return lease.conn->query(sql, params);
  }

  int64_t exec(const std::string& sql, const Params& params) override {
    std::lock_guard lock(writeMutex_);
    return writer_.exec(sql, params);
  }

  // BEGIN IMMEDIATE takes the write lock up front. A failing ROLLBACK is swallowed so that the
  // error from `fn` is the one rethrown.
  void tx(const std::function<void(Conn&)>& fn) override {
    std::lock_guard lock(writeMutex_);
    writer_.exec("BEGIN IMMEDIATE");
    try {
      fn(writer_);
      writer_.exec("COMMIT");
    } catch (...) {
      try {
        writer_.exec("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }

  // Migration versions are 1-based indexes into migrations(). Each one is applied together with
  // its record row in one transaction, so a failure leaves earlier versions recorded, and the
  // failed one is retried on the next start.
  void migrate() override {
    std::lock_guard lock(writeMutex_);
    writer_.exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT "
        "NULL)");
    auto done = writer_.query("SELECT version FROM schema_migrations", {});
    std::vector<int64_t> applied;
    for (auto& r : done) applied.push_back(r["version"].template get<int64_t>());
    const auto& list = migrations();
    for (size_t i = 0; i < list.size(); ++i) {
      int64_t v = static_cast<int64_t>(i + 1);
      if (std::find(applied.begin(), applied.end(), v) != applied.end()) continue;
      writer_.exec("BEGIN IMMEDIATE");
      try {
        for (const auto& stmt : list[i]) writer_.exec(stmt);
        writer_.exec("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)", {v, nowIso()});
        writer_.exec("COMMIT");
      } catch (...) {
        writer_.exec("ROLLBACK");
        throw;
      }
    }
  }

 private:
  // Blocks until a reader is idle. The destructor returns the connection and wakes one waiting
  // caller, even when the query throws.
  struct ReaderLease {
    explicit ReaderLease(SqliteDb& db) : db(db) {
      std::unique_lock lock(db.poolMutex_);
      db.poolCv_.wait(lock, [&] { return !db.idle_.empty(); });
      conn = std::move(db.idle_.back());
      db.idle_.pop_back();
    }
    ~ReaderLease() {
      {
        std::lock_guard lock(db.poolMutex_);
        db.idle_.push_back(std::move(conn));
      }
      db.poolCv_.notify_one();
    }
    ReaderLease(const ReaderLease&) = delete;
    ReaderLease& operator=(const ReaderLease&) = delete;
    SqliteDb& db;
    std::unique_ptr<SqliteConn> conn;
  };

  std::string path_;
  std::mutex writeMutex_;
  SqliteConn writer_;
  std::mutex poolMutex_;
  std::condition_variable poolCv_;
  std::vector<std::unique_ptr<SqliteConn>> idle_;
};

}  // namespace

std::unique_ptr<Db> openSqlite(const std::string& path, int readers) {
  return std::make_unique<SqliteDb>(path, readers);
}

}  // namespace pagora::cloud
