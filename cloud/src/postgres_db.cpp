// PostgreSQL adapter (libpq): a pool of connections, values sent as text, results typed by column type.
// Several server processes may share one database: migrations run under an advisory lock, and statements
// that decide a single winner lock the rows they read (`forUpdate`).
#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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
  std::string msg = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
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
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  throw DbError(kind, msg);
}

class PgConn : public Conn {
 public:
  explicit PgConn(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
      // libpq's message names the host and the reason, never the password.
      std::string why = conn_ ? PQerrorMessage(conn_.get()) : "out of memory";
      throw std::runtime_error("cannot connect to PostgreSQL: " + why.substr(0, why.find('\n')));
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
    Lease lease(*this);
    return lease.conn->query(sql, params);
  }

  int64_t exec(const std::string& sql, const Params& params) override {
    Lease lease(*this);
    return lease.conn->exec(sql, params);
  }

  void tx(const std::function<void(Conn&)>& fn) override {
    Lease lease(*this);
    PgConn& c = *lease.conn;
    c.exec("BEGIN");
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
  // A connection for the length of one call or transaction. A connection that broke is dropped, and the
  // next caller opens a fresh one.
  struct Lease {
    explicit Lease(PgDb& db) : db(db) {
      std::unique_lock lock(db.m_);
      db.cv_.wait(lock, [&] { return !db.idle_.empty() || db.open_ < db.max_; });
      if (!db.idle_.empty()) {
        conn = std::move(db.idle_.back());
        db.idle_.pop_back();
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
