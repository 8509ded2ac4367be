#pragma once
// Database migrations and the metadata that drives the generic REST layer: which tables exist,
// which columns may be read and written, and how every statement is scoped to the caller.
#include <string>
#include <vector>

namespace pagora::cloud {

const std::vector<std::vector<std::string>>& migrations();

enum class ColType { Text, Int, Real, Bool, Json };

struct ColumnDef {
  std::string name;
  ColType type;
  bool insertable = false;
  bool updatable = false;
  bool readable = true;
  // For a secret (a password hash): a value that is set reads back as this text, never as itself.
  std::string mask;
};

struct RelationDef {
  std::string name;        // as written in select, e.g. files or signers
  std::string target;      // table name
  bool many = false;       // one-to-many embeds an array, many-to-one an object
  std::string localKey;    // column in this table
  std::string foreignKey;  // column in the target table
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  // Scopes every statement to the caller; `{uid}` is replaced by a bound parameter.
  std::string ownerPredicate;
  std::string ownerColumn;   // set by the server on insert; empty when there is none
  bool generatedId = false;  // the server makes `id` when the body has none
  bool canInsert = false, canUpdate = false, canDelete = false;
  bool hasCreatedAt = true, hasUpdatedAt = false;
  std::vector<RelationDef> relations;

  const ColumnDef* column(const std::string& n) const;
  const RelationDef* relation(const std::string& n) const;
};

const TableDef* findTable(const std::string& name);

// What a share's password hash reads back as when the share has a password.
inline constexpr const char* kSecretMarker = "********";

}  // namespace pagora::cloud
