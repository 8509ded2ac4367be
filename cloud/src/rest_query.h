#pragma once
// The table query language of the REST layer (the subset the client library speaks) and its SQL builder.
// Identifiers come only from the table metadata; every value becomes a bound parameter, and every
// statement carries the table's owner predicate.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db.h"
#include "schema.h"

namespace pagora::cloud {

// A client-visible REST failure, in the error shape the table client reads.
struct RestError : std::runtime_error {
  RestError(int status, std::string code, const std::string& message, std::string details = {},
            std::string hint = {})
      : std::runtime_error(message),
        status(status),
        code(std::move(code)),
        details(std::move(details)),
        hint(std::move(hint)) {}
  int status;
  std::string code, details, hint;
};

struct SelectItem {
  std::string alias;                      // output key
  std::string column;                     // for a plain column
  const RelationDef* relation = nullptr;  // for an embedded table
  std::vector<SelectItem> children;       // columns of the embedded table
};

struct Filter {
  std::string column;
  std::string op;  // eq neq gt gte lt lte is in
  bool negate = false;
  std::vector<Value> values;  // one for comparisons, the list for in; is: "null" "true" "false"
};

struct OrderItem {
  std::string column;
  bool desc = false;
  std::optional<bool> nullsFirst;
};

struct ParsedQuery {
  std::vector<SelectItem> select;  // empty means every column
  std::vector<Filter> filters;
  std::vector<OrderItem> order;
  std::map<std::string, std::vector<OrderItem>> embedOrder;  // relation name → order
  std::optional<int64_t> limit;
  int64_t offset = 0;
  std::optional<std::vector<std::string>> columns;  // `columns=` of an insert
  std::optional<std::string> onConflict;
};

struct Sql {
  std::string text;
  Params params;
};

constexpr int64_t kMaxRows = 1000;
constexpr size_t kMaxInList = 1000;

using QueryParams = std::multimap<std::string, std::string>;

ParsedQuery parseQuery(const TableDef& table, const QueryParams& params);
std::vector<SelectItem> parseSelect(const TableDef& table, const std::string& text);

// Typed value of a filter or body value for a column; throws RestError on a type mismatch.
Value filterValue(const TableDef& table, const ColumnDef& col, const std::string& text);
Value bodyValue(const TableDef& table, const ColumnDef& col, const nlohmann::json& v);

// The plain columns a select needs from the table itself, including join keys of embeddings.
std::vector<std::string> fetchColumns(const TableDef& table, const std::vector<SelectItem>& select);

Sql buildSelect(const TableDef& table, const ParsedQuery& q, const std::string& uid);
// Rows of `target` related to the given keys, for an embedding.
Sql buildEmbedSelect(const TableDef& target, const RelationDef& rel, const std::vector<SelectItem>& cols,
                     const std::vector<OrderItem>& order, const std::vector<Value>& keys,
                     const std::string& uid);
Sql buildUpdate(const TableDef& table, const ParsedQuery& q,
                const std::vector<std::pair<std::string, Value>>& set, const std::string& uid,
                const std::vector<std::string>& returning);
Sql buildDelete(const TableDef& table, const ParsedQuery& q, const std::string& uid,
                const std::vector<std::string>& returning);
// `conflict`: "" plain insert, "merge" update the caller's existing row, "ignore" skip duplicates.
Sql buildInsert(const TableDef& table, const std::vector<std::pair<std::string, Value>>& row,
                const std::string& conflict, const std::vector<std::string>& updateColumns,
                const std::string& uid, const std::vector<std::string>& returning);

// A database row turned into the JSON the client sees: select order, aliases, typed values.
nlohmann::json shapeRow(const TableDef& table, const std::vector<SelectItem>& select, const Row& row);

}  // namespace pagora::cloud
