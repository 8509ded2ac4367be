/*
 * Supplies two things: the ordered database migrations and the fixed table metadata that drives
 * the generic REST layer. Migrations are lists of SQL statements grouped in batches. The metadata
 * is a list of TableDef values built once on the first findTable call. Each table lists its
 * columns with read and write flags, an owner predicate with a {uid} placeholder, whether insert,
 * update or delete are allowed, and the relations a select may embed. TableDef::column and
 * TableDef::relation look entries up by name and return pointers into that static list.
 */
#include "schema.h"

namespace pagora::cloud {

// Each inner vector is one batch of statements. The second and third batches alter tables the
// first batch creates (flow_states, objects), so batches only work when run in list order. The
// whole list is built once and returned by reference.
const std::vector<std::vector<std::string>>& migrations() {
  static const std::vector<std::vector<std::string>> list = {
      {
          R"(CREATE TABLE users (
            id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT,
            email_confirmed_at TEXT, user_metadata TEXT NOT NULL DEFAULT '{}',
            app_metadata TEXT NOT NULL DEFAULT '{}', last_sign_in_at TEXT,
            created_at TEXT NOT NULL, updated_at TEXT NOT NULL))",
          R"(CREATE TABLE sessions (
            id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            created_at TEXT NOT NULL, refreshed_at TEXT))",
          R"(CREATE TABLE refresh_tokens (
            id TEXT PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE,
            session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
            parent_hash TEXT, revoked_at BIGINT, created_at TEXT NOT NULL))",
          R"(CREATE TABLE flow_states (
            id TEXT PRIMARY KEY, user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
            code_challenge TEXT NOT NULL, code_challenge_method TEXT NOT NULL,
            auth_code_hash TEXT UNIQUE, auth_code_expires BIGINT, kind TEXT NOT NULL,
            expires BIGINT NOT NULL, created_at TEXT NOT NULL))",
          R"(CREATE TABLE one_time_tokens (
            id TEXT PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE, type TEXT NOT NULL,
            user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, redirect_to TEXT NOT NULL,
            flow_id TEXT, expires BIGINT NOT NULL, used_at TEXT, created_at TEXT NOT NULL))",
          R"(CREATE TABLE outbox (
            id TEXT PRIMARY KEY, to_email TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL,
            link TEXT, kind TEXT NOT NULL, created_at TEXT NOT NULL))",
          "CREATE INDEX outbox_to ON outbox(to_email, created_at)",
          R"(CREATE TABLE objects (
            id TEXT PRIMARY KEY, bucket TEXT NOT NULL, name TEXT NOT NULL,
            owner TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, size BIGINT NOT NULL,
            mime TEXT NOT NULL, sha256 TEXT NOT NULL, created_at TEXT NOT NULL, UNIQUE (bucket, name)))",
          R"(CREATE TABLE folders (
            id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 255),
            parent_id TEXT REFERENCES folders(id) ON DELETE CASCADE,
            created_at TEXT NOT NULL, deleted_at TEXT))",
          "CREATE INDEX folders_owner ON folders(owner_id, parent_id)",
          R"(CREATE TABLE files (
            id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 255), size BIGINT NOT NULL CHECK (size >= 0),
            version BIGINT NOT NULL DEFAULT 1,
            folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
            storage_path TEXT NOT NULL UNIQUE, sha256 TEXT, updated_by_device TEXT,
            created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT))",
          "CREATE INDEX files_owner ON files(owner_id, folder_id)",
          R"(CREATE TABLE file_versions (
            id TEXT PRIMARY KEY, file_id TEXT NOT NULL REFERENCES files(id) ON DELETE CASCADE,
            version BIGINT NOT NULL, size BIGINT NOT NULL, storage_path TEXT NOT NULL,
            created_at TEXT NOT NULL, UNIQUE (file_id, version)))",
          R"(CREATE TABLE profiles (
            id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
            display_name TEXT CHECK (display_name IS NULL OR length(display_name) <= 255),
            created_at TEXT NOT NULL, updated_at TEXT))",
          R"(CREATE TABLE signatures (
            id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            png TEXT NOT NULL, width BIGINT NOT NULL, height BIGINT NOT NULL, created_at TEXT NOT NULL))",
          "CREATE INDEX signatures_owner ON signatures(owner_id, created_at)",
          R"(CREATE TABLE shares (
            id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            file_id TEXT NOT NULL REFERENCES files(id) ON DELETE CASCADE, token TEXT NOT NULL UNIQUE,
            password_hash TEXT, allow_download INTEGER NOT NULL DEFAULT 1, expires_at TEXT,
            revoked_at TEXT, view_count BIGINT NOT NULL DEFAULT 0, created_at TEXT NOT NULL))",
          R"(CREATE TABLE signature_requests (
            id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            title TEXT NOT NULL, message TEXT, status TEXT NOT NULL, sequential INTEGER NOT NULL DEFAULT 0,
            reminder_days BIGINT, expires_at TEXT, page_count BIGINT NOT NULL DEFAULT 0,
            created_at TEXT NOT NULL, completed_at TEXT))",
          R"(CREATE TABLE signers (
            id TEXT PRIMARY KEY, request_id TEXT NOT NULL REFERENCES signature_requests(id) ON DELETE CASCADE,
            name TEXT NOT NULL, email TEXT NOT NULL, role TEXT NOT NULL, order_index BIGINT NOT NULL,
            status TEXT, color TEXT, signed_at TEXT, viewed_at TEXT, declined_at TEXT, decline_reason TEXT,
            created_at TEXT NOT NULL))",
          R"(CREATE TABLE audit_events (
            id TEXT PRIMARY KEY, request_id TEXT NOT NULL REFERENCES signature_requests(id) ON DELETE CASCADE,
            at TEXT NOT NULL, actor TEXT NOT NULL, event TEXT NOT NULL, ip TEXT, created_at TEXT NOT NULL))",
          R"(CREATE TABLE signature_captures (
            id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            token TEXT NOT NULL UNIQUE, png TEXT, width BIGINT, height BIGINT, expires_at TEXT NOT NULL,
            submitted_at TEXT, created_at TEXT NOT NULL))",
      },
      {
          "ALTER TABLE flow_states ADD COLUMN provider TEXT",
          "ALTER TABLE flow_states ADD COLUMN redirect_to TEXT",
      },
      {
          // Raised whenever a row comes to refer to the object, so the orphan clean-up can tell that it
          // changed between choosing an object and deleting it.
          "ALTER TABLE objects ADD COLUMN claims BIGINT NOT NULL DEFAULT 0",
          // Housekeeping runs in one process at a time when several share the database.
          "CREATE TABLE leases (name TEXT PRIMARY KEY, holder TEXT, until_ms BIGINT NOT NULL)",
          "INSERT INTO leases (name, holder, until_ms) VALUES ('maintenance', NULL, 0)",
      },
      {
          // Every upload sums the account's stored bytes against its quota: by index, not by a scan of
          // every account's objects.
          "CREATE INDEX objects_owner ON objects(owner, bucket)",
      },
  };
  // The reference points at the function-local static, so it stays valid for the rest of the
  // program.
  return list;
}

namespace {

// Fills ColumnDef by position: name, type, insertable, updatable, readable (always true here),
// then an empty mask. For example, col("name", T::Text, true, true) gives a readable column that a
// client may both insert and update. Reordering the fields of ColumnDef would silently shift these
// arguments.
ColumnDef col(const char* n, ColType t, bool ins = false, bool upd = false) {
  return {n, t, ins, upd, true, {}};
}

// A TableDef starts with canInsert, canUpdate and canDelete all false and hasCreatedAt true. A
// table that sets none of the can flags is therefore read-only through REST.
std::vector<TableDef> makeTables() {
  using T = ColType;
  std::vector<TableDef> t;

  TableDef folders;
  folders.name = "folders";
  folders.columns = {col("id", T::Text),
                     col("owner_id", T::Text),
                     col("name", T::Text, true, true),
                     col("parent_id", T::Text, true, true),
                     col("created_at", T::Text),
                     col("deleted_at", T::Text, false, true)};
  // The {uid} placeholder is replaced by a bound parameter. Setting ownerColumn as well makes the
  // server, not the body, fill owner_id on insert.
  folders.ownerPredicate = "owner_id = {uid}";
  folders.ownerColumn = "owner_id";
  // The server makes the id because no id column here is insertable, so a client cannot supply
  // one.
  folders.generatedId = true;
  folders.canInsert = folders.canUpdate = folders.canDelete = true;
  t.push_back(folders);

  TableDef files;
  files.name = "files";
  // Here id is insertable and generatedId is also set. A client may therefore send its own id, and
  // the server makes one only when the body has none. version is neither insertable nor updatable,
  // so clients cannot set it.
  files.columns = {col("id", T::Text, true),
                   col("owner_id", T::Text),
                   col("name", T::Text, true, true),
                   col("size", T::Int, true),
                   col("version", T::Int),
                   col("folder_id", T::Text, true, true),
                   col("storage_path", T::Text, true),
                   col("sha256", T::Text, true),
                   col("updated_by_device", T::Text, true),
                   col("created_at", T::Text),
                   col("updated_at", T::Text, false, true),
                   col("deleted_at", T::Text, false, true)};
  files.ownerPredicate = "owner_id = {uid}";
  files.ownerColumn = "owner_id";
  files.generatedId = true;
  files.canInsert = files.canUpdate = files.canDelete = true;
  // files is the only table here with hasUpdatedAt. Its updated_at is also listed as updatable.
  files.hasUpdatedAt = true;
  t.push_back(files);

  TableDef versions;
  versions.name = "file_versions";
  versions.columns = {col("id", T::Text),  col("file_id", T::Text),      col("version", T::Int),
                      col("size", T::Int), col("storage_path", T::Text), col("created_at", T::Text)};
  // file_versions has no owner column of its own, so it is scoped through the parent file's owner
  // by a subquery. It sets no can flags, so it is read-only.
  versions.ownerPredicate = "file_id IN (SELECT id FROM files WHERE owner_id = {uid})";
  t.push_back(versions);

  TableDef profiles;
  profiles.name = "profiles";
  // id is insertable and the predicate is id = {uid}. A profile row is therefore keyed by the
  // caller's own user id rather than by a generated one. updated_at is left for the client to
  // write, since hasUpdatedAt stays false.
  profiles.columns = {col("id", T::Text, true), col("display_name", T::Text, true, true),
                      col("created_at", T::Text), col("updated_at", T::Text, true, true)};
  profiles.ownerPredicate = "id = {uid}";
  // No canDelete, so a profile can be created and edited but not removed through REST.
  profiles.canInsert = profiles.canUpdate = true;
  t.push_back(profiles);

  TableDef signatures;
  signatures.name = "signatures";
  // Signatures can be inserted and deleted but never updated: canUpdate stays false and no column
  // is updatable.
  signatures.columns = {col("id", T::Text, true),   col("owner_id", T::Text),    col("png", T::Text, true),
                        col("width", T::Int, true), col("height", T::Int, true), col("created_at", T::Text)};
  signatures.ownerPredicate = "owner_id = {uid}";
  signatures.ownerColumn = "owner_id";
  signatures.generatedId = true;
  signatures.canInsert = signatures.canDelete = true;
  t.push_back(signatures);

  TableDef shares;
  shares.name = "shares";
  // Only revoked_at is updatable, and canInsert stays false. Through REST an owner can therefore
  // only revoke or delete a share, not create one or change its other fields.
  shares.columns = {col("id", T::Text),
                    col("owner_id", T::Text),
                    col("file_id", T::Text),
                    col("token", T::Text),
                    col("password_hash", T::Text),
                    col("allow_download", T::Bool),
                    col("expires_at", T::Text),
                    col("revoked_at", T::Text, false, true),
                    col("view_count", T::Int),
                    col("created_at", T::Text)};
  // The owner learns only whether a password is set.
  for (auto& c : shares.columns)
    if (c.name == "password_hash") c.mask = kSecretMarker;
  shares.ownerPredicate = "owner_id = {uid}";
  shares.canUpdate = shares.canDelete = true;
  // A many-to-one relation from shares.file_id to files.id. Selecting files embeds a single
  // object, the share's file.
  shares.relations = {{"files", "files", false, "file_id", "id"}};
  t.push_back(shares);

  TableDef requests;
  requests.name = "signature_requests";
  requests.columns = {col("id", T::Text),           col("owner_id", T::Text),    col("title", T::Text),
                      col("message", T::Text),      col("status", T::Text),      col("sequential", T::Bool),
                      col("reminder_days", T::Int), col("expires_at", T::Text),  col("page_count", T::Int),
                      col("created_at", T::Text),   col("completed_at", T::Text)};
  requests.ownerPredicate = "owner_id = {uid}";
  // A one-to-many relation from signature_requests.id to signers.request_id. Selecting signers
  // embeds an array of rows.
  requests.relations = {{"signers", "signers", true, "id", "request_id"}};
  // signature_requests sets no can flags, so it is read-only here like signers and audit_events.
  t.push_back(requests);

  TableDef signers;
  signers.name = "signers";
  signers.columns = {col("id", T::Text),        col("request_id", T::Text),  col("name", T::Text),
                     col("email", T::Text),     col("role", T::Text),        col("order_index", T::Int),
                     col("status", T::Text),    col("color", T::Text),       col("signed_at", T::Text),
                     col("viewed_at", T::Text), col("declined_at", T::Text), col("decline_reason", T::Text),
                     col("created_at", T::Text)};
  // signers is scoped through the request it belongs to. A caller sees signers only for requests
  // they own.
  signers.ownerPredicate = "request_id IN (SELECT id FROM signature_requests WHERE owner_id = {uid})";
  t.push_back(signers);

  TableDef audit;
  audit.name = "audit_events";
  audit.columns = {col("id", T::Text),    col("request_id", T::Text), col("at", T::Text),
                   col("actor", T::Text), col("event", T::Text),      col("ip", T::Text)};
  // Audit events use the same request-owner scoping as signers.
  audit.ownerPredicate = "request_id IN (SELECT id FROM signature_requests WHERE owner_id = {uid})";
  audit.hasCreatedAt = true;
  t.push_back(audit);

  TableDef captures;
  captures.name = "signature_captures";
  captures.columns = {col("id", T::Text),         col("owner_id", T::Text),     col("token", T::Text),
                      col("png", T::Text),        col("width", T::Int),         col("height", T::Int),
                      col("expires_at", T::Text), col("submitted_at", T::Text), col("created_at", T::Text)};
  captures.ownerPredicate = "owner_id = {uid}";
  // Captures can only be deleted; none of their columns is insertable or updatable.
  captures.canDelete = true;
  t.push_back(captures);

  return t;
}

}  // namespace

// Linear scan that returns the first column with that exact name, or nullptr when there is none.
// The pointer stays valid as long as the TableDef does, which for tables from findTable is the
// whole program.
const ColumnDef* TableDef::column(const std::string& n) const {
  for (const auto& c : columns)
    if (c.name == n) return &c;
  return nullptr;
}

// Same lookup for relations, matched on the name used in select (not the target table). Returns
// nullptr for an unknown name.
const RelationDef* TableDef::relation(const std::string& n) const {
  for (const auto& r : relations)
    if (r.name == n) return &r;
  return nullptr;
}

// The table list is built on the first call and then shared by every later call, so the returned
// pointers stay valid. Only tables made in makeTables can be found. Any other name, such as users
// or sessions, returns nullptr, and callers must check for it.
const TableDef* findTable(const std::string& name) {
  static const std::vector<TableDef> tables = makeTables();
  for (const auto& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace pagora::cloud
