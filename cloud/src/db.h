#pragma once
// The database interface. SQL is written once, in the subset both SQLite and PostgreSQL speak:
// `$1…$n` placeholders, RETURNING, ON CONFLICT … DO UPDATE. Timestamps are ISO-8601 text made in C++,
// ids are UUID text made in C++, booleans are integers 0/1.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pagora::cloud {

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Params = std::vector<Value>;
// One row: column name → value (null, integer, real or text).
using Row = nlohmann::json;
using Rows = std::vector<Row>;

// Database failures, classified the way callers need them.
class DbError : public std::runtime_error {
 public:
  // Unavailable: the database cannot be reached (restarting, or the connection was cut); worth retrying.
  enum class Kind { Unique, NotNull, ForeignKey, Check, Busy, Unavailable, Other };
  DbError(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
  Kind kind;
};

class Conn {
 public:
  virtual ~Conn() = default;
  virtual Rows query(const std::string& sql, const Params& params = {}) = 0;
  // Runs a statement and returns the number of rows it changed.
  virtual int64_t exec(const std::string& sql, const Params& params = {}) = 0;
  // Appended to a SELECT inside a transaction to lock the rows it reads until the transaction ends. SQLite
  // needs none: its write transactions already run one at a time.
  virtual const char* forUpdate() const { return ""; }
};

class Db : public Conn {
 public:
  // Runs `fn` in one write transaction; commits when it returns, rolls back when it throws.
  virtual void tx(const std::function<void(Conn&)>& fn) = 0;
  virtual void migrate() = 0;
};

std::unique_ptr<Db> openSqlite(const std::string& path, int readers = 8);
// `url` is a postgresql:// connection address. Several server processes may share the database.
std::unique_ptr<Db> openPostgres(const std::string& url, int connections = 8);

Value jsonToValue(const nlohmann::json& v);

}  // namespace pagora::cloud
