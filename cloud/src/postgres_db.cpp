// PostgreSQL adapter (libpq): a pool of connections, values sent as text, results typed by column type.
// Several server processes may share one database: migrations run under an advisory lock, and statements
// that decide a single winner lock the rows they read (`forUpdate`).
#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "crypto.h"
#include "db.h"
#include "schema.h"

namespace pagora::cloud {
namespace {

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnCloser>;
using ResultPtr = std::unique_ptr<PGresult, ResultClear>;

// Type ids from pg_type, fixed since the catalogue's beginning.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;
constexpr int64_t kMigrationLock = 0x7061676f7261;  // "pagora": one migrating process at a time

[[noreturn]] void fail(PGconn* conn, PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state ? state : "";
  // The primary message only: the detail line names the values involved (a key that was duplicated may be
  // a token's hash), and this text reaches the log.
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string msg = primary ? primary : PQerrorMessage(conn);
  msg = msg.substr(0, msg.find('\n'));
  DbError::Kind kind = DbError::Kind::Other;
  if (code == "23505")
    kind = DbError::Kind::Unique;
  else if (code == "23502")
    kind = DbError::Kind::NotNull;
  else if (code == "23503")
    kind = DbError::Kind::ForeignKey;
  else if (code == "23514")
    kind = DbError::Kind::Check;
  else if (code == "40001" || code == "40P01" || code == "55P03" || code == "57014")
    kind = DbError::Kind::Busy;
  // Connection exceptions (class 08), the server shutting down or starting (57P01-57P03), or a failure
  // without any code: libpq's own, when the connection broke under the statement.
  else if (code.empty() || code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" ||
           code == "57P03" || PQstatus(conn) != CONNECTION_OK)
    kind = DbError::Kind::Unavailable;
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  throw DbError(kind, msg);
}

class PgConn : public Conn {
 public:
  explicit PgConn(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
      // libpq's message names the host and the reason, never the password.
      std::string why = conn_ ? PQerrorMessage(conn_.get()) : "out of memory";
      throw DbError(DbError::Kind::Unavailable,
                    "cannot connect to PostgreSQL: " + why.substr(0, why.find('\n')));
    }
    // Notices (an index that already exists, and the like) are not for the request log.
    PQsetNoticeProcessor(
        conn_.get(), [](void*, const char*) {}, nullptr);
    exec("SET TIME ZONE 'UTC'");
  }

  Rows query(const std::string& sql, const Params& params) override {
    ResultPtr r = run(sql, params);
    Rows rows;
    int n = PQntuples(r.get()), cols = PQnfields(r.get());
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      Row row = Row::object();
      for (int c = 0; c < cols; ++c) {
        const char* name = PQfname(r.get(), c);
        if (PQgetisnull(r.get(), i, c)) {
          row[name] = nullptr;
          continue;
        }
        const char* v = PQgetvalue(r.get(), i, c);
        switch (PQftype(r.get(), c)) {
          case kInt2:
          case kInt4:
          case kInt8:
            row[name] = static_cast<int64_t>(std::strtoll(v, nullptr, 10));
            break;
          case kFloat4:
          case kFloat8:
          case kNumeric:
            row[name] = std::strtod(v, nullptr);
            break;
          case kBool:
            row[name] = static_cast<int64_t>(v[0] == 't' ? 1 : 0);
            break;
          default:
            row[name] = std::string(v, static_cast<size_t>(PQgetlength(r.get(), i, c)));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  int64_t exec(const std::string& sql, const Params& params = {}) override {
    ResultPtr r = run(sql, params);
    const char* n = PQcmdTuples(r.get());
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
  }

  const char* forUpdate() const override { return " FOR UPDATE"; }
  bool healthy() const { return PQstatus(conn_.get()) == CONNECTION_OK; }

 private:
  ResultPtr run(const std::string& sql, const Params& params) {
    std::vector<std::string> text(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    // Numbers carry their type; text and null are left for the server to infer from the column.
    std::vector<Oid> types(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
      const Value& v = params[i];
      if (std::holds_alternative<std::nullptr_t>(v)) continue;
      if (auto* n = std::get_if<int64_t>(&v)) {
        text[i] = std::to_string(*n);
        types[i] = kInt8;
      } else if (auto* d = std::get_if<double>(&v)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        text[i] = buf;
        types[i] = kFloat8;
      } else {
        text[i] = std::get<std::string>(v);
      }
      values[i] = text[i].c_str();
    }
    ResultPtr r(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(params.size()),
                             params.empty() ? nullptr : types.data(),
                             params.empty() ? nullptr : values.data(), nullptr, nullptr, 0));
    auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(conn_.get(), r.get());
    return r;
  }

  ConnPtr conn_;
};

class PgDb : public Db {
 public:
  PgDb(std::string url, int connections) : url_(std::move(url)), max_(std::max(2, connections)) {
    // Connect once now, so a wrong address stops the start instead of the first request.
    idle_.push_back(std::make_unique<PgConn>(url_));
    open_ = 1;
  }

  Rows query(const std::string& sql, const Params& params) override {
    return firstStatement([&](PgConn& c) { return c.query(sql, params); });
  }

  int64_t exec(const std::string& sql, const Params& params) override {
    return firstStatement([&](PgConn& c) { return c.exec(sql, params); });
  }

  void tx(const std::function<void(Conn&)>& fn) override {
    std::unique_ptr<Lease> lease;
    firstStatement([&](PgConn& c) { return c.exec("BEGIN"); }, &lease);
    PgConn& c = *lease->conn;
    try {
      fn(c);
      c.exec("COMMIT");
    } catch (...) {
      try {
        c.exec("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }

  void migrate() override {
    Lease lease(*this);
    PgConn& c = *lease.conn;
    // Processes starting together: the first migrates, the others wait and then find nothing to do.
    c.exec("SELECT pg_advisory_lock($1)", {kMigrationLock});
    try {
      c.exec(
          "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, applied_at TEXT NOT "
          "NULL)");
      std::vector<int64_t> applied;
      for (auto& r : c.query("SELECT version FROM schema_migrations", {}))
        applied.push_back(r["version"].get<int64_t>());
      const auto& list = migrations();
      for (size_t i = 0; i < list.size(); ++i) {
        int64_t v = static_cast<int64_t>(i + 1);
        if (std::find(applied.begin(), applied.end(), v) != applied.end()) continue;
        c.exec("BEGIN");
        try {
          for (const auto& stmt : list[i]) c.exec(stmt);
          c.exec("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)", {v, nowIso()});
          c.exec("COMMIT");
        } catch (...) {
          c.exec("ROLLBACK");
          throw;
        }
      }
    } catch (...) {
      c.exec("SELECT pg_advisory_unlock($1)", {kMigrationLock});
      throw;
    }
    c.exec("SELECT pg_advisory_unlock($1)", {kMigrationLock});
  }

 private:
  struct Lease;

  // Runs the first statement on a connection. After a database restart every idle connection is cut, and
  // the first statement on one fails before it ran: the idle ones are dropped and the statement is tried
  // once more on a fresh connection, so a restart costs the requests in flight at that moment and not one
  // per pooled connection. While the database is still down that fails too (Unavailable: answered 503).
  // With `keep`, the lease stays with the caller (a transaction goes on on it).
  template <typename Fn>
  std::invoke_result_t<Fn&, PgConn&> firstStatement(Fn&& fn, std::unique_ptr<Lease>* keep = nullptr) {
    for (int attempt = 0;; ++attempt) {
      auto lease = std::make_unique<Lease>(*this);
      try {
        auto result = fn(*lease->conn);
        if (keep) *keep = std::move(lease);
        return result;
      } catch (const DbError& e) {
        if (e.kind != DbError::Kind::Unavailable || !lease->reused || attempt > 0) throw;
      }
      lease.reset();
      dropIdle();
    }
  }

  void dropIdle() {
    std::lock_guard lock(m_);
    open_ -= static_cast<int>(idle_.size());
    idle_.clear();
    cv_.notify_all();
  }

  // A connection for the length of one call or transaction. A connection that broke is dropped, and the
  // next caller opens a fresh one.
  struct Lease {
    explicit Lease(PgDb& db) : db(db) {
      std::unique_lock lock(db.m_);
      db.cv_.wait(lock, [&] { return !db.idle_.empty() || db.open_ < db.max_; });
      if (!db.idle_.empty()) {
        conn = std::move(db.idle_.back());
        db.idle_.pop_back();
        reused = true;
        return;
      }
      ++db.open_;
      lock.unlock();
      try {
        conn = std::make_unique<PgConn>(db.url_);
      } catch (...) {
        std::lock_guard again(db.m_);
        --db.open_;
        db.cv_.notify_one();
        throw;
      }
    }
    ~Lease() {
      {
        std::lock_guard lock(db.m_);
        if (conn->healthy())
          db.idle_.push_back(std::move(conn));
        else
          --db.open_;
      }
      db.cv_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PgDb& db;
    std::unique_ptr<PgConn> conn;
    bool reused = false;  // taken from the pool rather than opened for this call
  };

  std::string url_;
  int max_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<PgConn>> idle_;
  int open_ = 0;
};

}  // namespace

std::unique_ptr<Db> openPostgres(const std::string& url, int connections) {
  return std::make_unique<PgDb>(url, connections);
}

}  // namespace pagora::cloud
