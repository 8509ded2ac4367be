// /rest/v1: tables and procedures, in the shapes the client library expects.
#include <iostream>
#include <set>

#include "context.h"
#include "crypto.h"
#include "rest_query.h"
#include "storage_path.h"
#include "versions.h"

namespace pagora::cloud {
namespace {

using json = nlohmann::json;

// Builds the error body the client library reads: code, message, details and hint. An empty
// details or hint is sent as JSON null, not as an empty string.
void sendError(http::Response& res, const RestError& e) {
  sendJson(res, e.status,
           {{"code", e.code},
            {"message", e.what()},
            {"details", e.details.empty() ? json(nullptr) : json(e.details)},
            {"hint", e.hint.empty() ? json(nullptr) : json(e.hint)}});
}

// Maps a database failure to an HTTP status and code in the table client's shape. Busy and
// Unavailable become 503, and guarded adds Retry-After: 1 to those. Any other kind is a generic
// 500 whose text goes only to the log.
RestError fromDb(const DbError& e, const std::string& table) {
  switch (e.kind) {
    case DbError::Kind::Unique:
      return RestError(409, "23505", "duplicate key value violates unique constraint on \"" + table + "\"");
    case DbError::Kind::NotNull:
      return RestError(400, "23502",
                       "null value in a column of \"" + table + "\" violates not-null constraint");
    case DbError::Kind::ForeignKey:
      return RestError(409, "23503",
                       "insert or update on table \"" + table + "\" violates foreign key constraint");
    case DbError::Kind::Check:
      return RestError(400, "23514", "new row for relation \"" + table + "\" violates check constraint");
    case DbError::Kind::Busy:
      return RestError(503, "PGRST003", "the database is busy, try again");
    case DbError::Kind::Unavailable:
      return RestError(503, "PGRST001", "the database is reconnecting, try again");
    default: {
      // For the operator: the first line only, which names the failure and not the values involved.
      std::string what = e.what();
      // The replace handler makes dump substitute invalid UTF-8 instead of throwing while an error
      // is already being reported.
      std::cerr << json({{"level", "error"}, {"database", what.substr(0, what.find('\n'))}})
                           .dump(-1, ' ', false, json::error_handler_t::replace) +
                       "\n";
      return RestError(500, "XX000", "database error");
    }
  }
}

RestError rlsViolation(const TableDef& t) {
  return RestError(403, "42501", "new row violates row-level security policy for table \"" + t.name + "\"");
}

struct Prefer {
  std::string ret = "minimal";
  std::string resolution;
};

// Reads every Prefer header, splits each on commas and strips leading spaces; a later item
// overrides an earlier one. For "return=representation, resolution=merge-duplicates", ret becomes
// representation and resolution becomes merge-duplicates. Unknown items are ignored and trailing
// spaces are kept.
Prefer parsePrefer(const http::Request& req) {
  Prefer p;
  for (size_t i = 0; i < req.get_header_value_count("Prefer"); ++i) {
    std::string all = req.get_header_value("Prefer", i);
    size_t start = 0;
    while (start <= all.size()) {
      size_t comma = all.find(',', start);
      std::string item = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      item.erase(0, item.find_first_not_of(' '));
      if (item.rfind("return=", 0) == 0) p.ret = item.substr(7);
      if (item.rfind("resolution=", 0) == 0) p.resolution = item.substr(11);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return p;
}

bool wantsObject(const http::Request& req) {
  return req.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos;
}

void sendRows(const http::Request& req, http::Response& res, int status, const json& rows) {
  if (wantsObject(req)) {
    if (rows.size() != 1)
      return sendError(res,
                       RestError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                                 "The result contains " + std::to_string(rows.size()) + " rows"));
    res.set_header("Content-Range", "0-0/*");
    return sendJson(res, status, rows[0]);
  }
  res.set_header("Content-Range",
                 rows.empty() ? std::string("*/*") : "0-" + std::to_string(rows.size() - 1) + "/*");
  sendJson(res, status, rows);
}

// Attaches embedded tables (one level) to already shaped rows.
void embed(Context& ctx, const TableDef& t, const ParsedQuery& q, const Rows& raw, json& shaped,
           const std::string& uid) {
  // For each embedded relation in the select list, collects the distinct string values of the
  // local key from the raw rows and fetches matching target rows in chunks, grouped by foreign
  // key. It then writes each group under the item's alias, or an empty array or null when none
  // matched.
  for (const auto& item : q.select) {
    if (!item.relation) continue;
    const RelationDef& rel = *item.relation;
    const TableDef& target = *findTable(rel.target);
    std::vector<Value> keys;
    std::set<std::string> seen;
    for (const auto& r : raw)
      if (r[rel.localKey].is_string() && seen.insert(r[rel.localKey].get<std::string>()).second)
        keys.push_back(r[rel.localKey].get<std::string>());
    std::map<std::string, json> byKey;
    auto orderIt = q.embedOrder.find(rel.name);
    std::vector<OrderItem> order = orderIt == q.embedOrder.end() ? std::vector<OrderItem>{} : orderIt->second;
    // The start == 0 clause enters the loop once when there are no keys, and the empty chunk then
    // breaks out before any query. Otherwise each pass sends at most kMaxInList keys.
    for (size_t start = 0; start < keys.size() || start == 0; start += kMaxInList) {
      std::vector<Value> chunk(keys.begin() + static_cast<long>(std::min(start, keys.size())),
                               keys.begin() + static_cast<long>(std::min(start + kMaxInList, keys.size())));
      if (chunk.empty()) break;
      Sql sql = buildEmbedSelect(target, rel, item.children, order, chunk, uid);
      for (const auto& row : ctx.db->query(sql.text, sql.params)) {
        std::string key = row[rel.foreignKey].is_string() ? row[rel.foreignKey].get<std::string>() : "";
        json child = shapeRow(target, item.children, row);
        // A to-many relation collects every child in an array; a to-one relation keeps the last
        // row seen for that key.
        if (rel.many)
          byKey[key].push_back(child);
        else
          byKey[key] = child;
      }
    }
    (void)t;
    // raw and shaped are index-aligned, because shapeAll pushes one shaped object per raw row, in
    // order, before calling this.
    for (size_t i = 0; i < raw.size(); ++i) {
      std::string key = raw[i][rel.localKey].is_string() ? raw[i][rel.localKey].get<std::string>() : "";
      auto it = byKey.find(key);
      if (it != byKey.end())
        shaped[i][item.alias] = it->second;
      else
        shaped[i][item.alias] = rel.many ? json::array() : json(nullptr);
    }
  }
}

json shapeAll(Context& ctx, const TableDef& t, const ParsedQuery& q, const Rows& rows,
              const std::string& uid) {
  json out = json::array();
  for (const auto& r : rows) out.push_back(shapeRow(t, q.select, r));
  embed(ctx, t, q, rows, out, uid);
  return out;
}

// A null folder means the top level and is always allowed; otherwise the folder must exist and
// belong to the caller.
bool ownsFolder(Conn& c, const std::string& uid, const Value& folder) {
  if (std::holds_alternative<std::nullptr_t>(folder)) return true;
  return !c.query("SELECT 1 AS x FROM folders WHERE id = $1 AND owner_id = $2", {folder, uid}).empty();
}

bool validPngDataUrl(const std::string& s, size_t maxBytes) {
  static const std::string prefix = "data:image/png;base64,";
  // Rejects oversized input before decoding. Base64 grows data by four thirds, so for 1 MiB the
  // limit is the 22 prefix characters plus 1398101 plus 8 of slack.
  if (s.rfind(prefix, 0) != 0 || s.size() > prefix.size() + (maxBytes * 4 / 3) + 8) return false;
  auto bytes = base64Decode(std::string_view(s).substr(prefix.size()));
  // The decoded bytes must fit maxBytes and start with the PNG file signature.
  return bytes && bytes->size() <= maxBytes && bytes->rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

using Assignments = std::vector<std::pair<std::string, Value>>;

// Assigns a column while keeping one entry per name, at the position the name was first given.
void setOrReplace(Assignments& a, const std::string& col, Value v) {
  for (auto& [k, val] : a)
    if (k == col) {
      val = std::move(v);
      return;
    }
  a.emplace_back(col, std::move(v));
}

// The returned pointer points into the vector, so it must not be used after a later setOrReplace
// that appends.
const Value* find(const Assignments& a, const std::string& col) {
  for (const auto& [k, v] : a)
    if (k == col) return &v;
  return nullptr;
}

// Body keys → typed column values, refusing unknown and protected columns.
Assignments columnsFromBody(const TableDef& t, const json& obj, bool forUpdate,
                            const std::optional<std::vector<std::string>>& only) {
  // A body that is not an object is refused. When only holds the ?columns= list, body keys outside
  // it are skipped without error.
  if (!obj.is_object()) throw RestError(400, "PGRST102", "Empty or invalid json");
  Assignments out;
  for (auto& [key, value] : obj.items()) {
    if (only && std::find(only->begin(), only->end(), key) == only->end()) continue;
    const ColumnDef* c = t.column(key);
    // An unknown key answers 400 with the name cut to 64 characters. A known column lacking the
    // insert or update flag for this operation answers 403.
    if (!c)
      throw RestError(
          400, "PGRST204",
          "Could not find the '" + key.substr(0, 64) + "' column of '" + t.name + "' in the schema cache");
    if (forUpdate ? !c->updatable : !c->insertable)
      throw RestError(403, "42501", "permission denied for column " + key + " of table " + t.name);
    out.emplace_back(key, bodyValue(t, *c, value));
  }
  return out;
}

std::string text(const Value* v) {
  // Missing values and non-string values read as the empty string.
  return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
}

// Server-set columns and the row rules each table has beyond its owner predicate.
void prepareInsert(const TableDef& t, Assignments& row, const std::string& uid, Conn& c) {
  std::string now = nowIso();
  // An absent or null id becomes the caller's uid on profiles and a new UUID on tables with
  // generatedId; otherwise it stays absent. A given id must be UUID text, so a numeric id fails
  // too.
  if (t.column("id")) {
    const Value* id = find(row, "id");
    if (!id || std::holds_alternative<std::nullptr_t>(*id)) {
      if (t.name == "profiles")
        setOrReplace(row, "id", uid);
      else if (t.generatedId)
        setOrReplace(row, "id", newUuid());
    } else if (!isUuid(text(id))) {
      throw RestError(400, "22P02", "invalid input syntax for type uuid");
    }
  }
  // The owner column is always overwritten with the caller, whatever the body said.
  if (!t.ownerColumn.empty()) setOrReplace(row, t.ownerColumn, uid);
  if (t.column("created_at") && !find(row, "created_at")) setOrReplace(row, "created_at", now);
  if (t.column("updated_at") && !find(row, "updated_at")) setOrReplace(row, "updated_at", now);
  // Looked up again rather than reusing the earlier pointer, since setOrReplace may have appended
  // to row.
  const std::string id = text(find(row, "id"));

  // A profile row can only be the caller's own: its id must equal uid.
  if (t.name == "profiles" && id != uid) throw rlsViolation(t);
  if (t.name == "folders") {
    const Value* parent = find(row, "parent_id");
    if (parent && !ownsFolder(c, uid, *parent)) throw rlsViolation(t);
  }
  if (t.name == "files") {
    setOrReplace(row, "version", int64_t{1});
    const Value* folder = find(row, "folder_id");
    if (folder && !ownsFolder(c, uid, *folder)) throw rlsViolation(t);
    // The row must point at the caller's own, freshly uploaded object for this file id.
    std::string path = text(find(row, "storage_path"));
    // The path must pass checkObjectPath and begin with uid/id/. For uid u1 and id f1, u1/f1/a.pdf
    // passes and u1/f2/a.pdf does not.
    if (checkObjectPath(path, uid) != PathVerdict::Ok || path.rfind(uid + "/" + id + "/", 0) != 0)
      throw rlsViolation(t);
    // A path already recorded as a version of some file cannot start another file.
    if (!c.query("SELECT 1 AS x FROM file_versions WHERE storage_path = $1", {path}).empty())
      throw rlsViolation(t);
    if (!claimObject(c, path, uid)) throw rlsViolation(t);
    const Value* size = find(row, "size");
    if (size && std::holds_alternative<int64_t>(*size) && std::get<int64_t>(*size) < 0)
      throw RestError(400, "23514", "new row for relation \"files\" violates check constraint");
  }
  if (t.name == "signatures") {
    // The signature image must be a PNG data URL of at most 1 MiB once decoded.
    if (!validPngDataUrl(text(find(row, "png")), 1024 * 1024))
      throw RestError(400, "23514", "new row for relation \"signatures\" violates check constraint \"png\"");
    // Both dimensions are required integers from 1 to 10000; an absent or non-integer value fails
    // the same check.
    for (const char* dim : {"width", "height"}) {
      const Value* v = find(row, dim);
      if (!v || !std::holds_alternative<int64_t>(*v) || std::get<int64_t>(*v) < 1 ||
          std::get<int64_t>(*v) > 10000)
        throw RestError(
            400, "23514",
            std::string("new row for relation \"signatures\" violates check constraint \"") + dim + "\"");
    }
  }
}

void prepareUpdate(const TableDef& t, const Assignments& set, const std::string& uid, Conn& c) {
  // Only moves are checked: a new parent_id for folders, or folder_id for files, must be null or a
  // folder the caller owns.
  if (t.name == "folders" || t.name == "files") {
    const Value* folder = find(set, t.name == "folders" ? "parent_id" : "folder_id");
    if (folder && !ownsFolder(c, uid, *folder)) throw rlsViolation(t);
  }
}

struct Request {
  const TableDef* table = nullptr;
  Caller caller;
};

// Common checks of every REST call. Returns false after writing the error.
bool admit(Context& ctx, const http::Request& req, http::Response& res, Caller& caller) {
  // Each step writes its own error and stops. The rate limit is therefore charged only for
  // requests that pass the key, schema and token checks.
  if (!requireApiKey(ctx, req, res)) return false;
  for (const char* h : {"Accept-Profile", "Content-Profile"}) {
    std::string v = req.get_header_value(h);
    if (!v.empty() && v != "public") {
      sendError(res, RestError(406, "PGRST106", "The schema must be one of the following: public"));
      return false;
    }
  }
  caller = authenticate(ctx, req);
  if (caller.invalid) {
    // An expired token (PGRST303) is told apart from any other bad token (PGRST301).
    bool expired = caller.error == JwtError::Expired;
    sendError(res, RestError(401, expired ? "PGRST303" : "PGRST301", jwtErrorText(caller.error)));
    return false;
  }
  // Anonymous callers share a bucket per client address; signed-in callers get one per user,
  // wherever they connect from.
  std::string key = caller.anonymous ? "rest:ip:" + clientIp(ctx, req) : "rest:user:" + caller.uid;
  int per = ctx.config.limits.restPerSecond;
  // Asks for twice the per-second figure over two seconds, for example 20 over 2000 ms for a limit
  // of 10. A non-zero result is the wait in seconds, sent back as Retry-After with the 429.
  if (int64_t wait = rateLimit(ctx, key, per * 2.0, 2000)) {
    res.set_header("Retry-After", std::to_string(wait));
    sendError(res, RestError(429, "PGRST429", "Request rate limit reached"));
    return false;
  }
  return true;
}

const TableDef* tableFor(const http::Request& req, http::Response& res, const Caller& caller) {
  // The table name is the route's capture. An unknown name is echoed cut to 64 characters, and
  // anonymous callers are refused even for known tables.
  std::string name = req.matches[1];
  const TableDef* t = findTable(name);
  if (!t) {
    sendError(res,
              RestError(404, "PGRST205",
                        "Could not find the table 'public." + name.substr(0, 64) + "' in the schema cache"));
    return nullptr;
  }
  if (caller.anonymous) {
    sendError(res, RestError(401, "42501", "permission denied for table " + t->name));
    return nullptr;
  }
  return t;
}

json jsonBody(const http::Request& req, int64_t limit) {
  // The size is checked before parsing, so an oversized body never reaches the parser.
  if (static_cast<int64_t>(req.body.size()) > limit)
    throw RestError(413, "PGRST413", "Request body too large");
  auto j = parseBody(req.body);
  if (!j) throw RestError(400, "PGRST102", "Empty or invalid json");
  return *j;
}

template <typename Fn>
void guarded(http::Response& res, const std::string& table, Fn&& fn) {
  // Only RestError and DbError are turned into responses here; any other exception leaves this
  // function.
  try {
    fn();
  } catch (const RestError& e) {
    sendError(res, e);
  } catch (const DbError& e) {
    sendError(res, fromDb(e, table));
    if (res.status == 503) res.set_header("Retry-After", "1");
  }
}

void rpcCommit(Context& ctx, const http::Request& req, http::Response& res, const Caller& caller) {
  json b = jsonBody(req, 64 * 1024);
  // The argument names must be exactly this set. A missing or extra name, or a non-object body,
  // answers 404 as if no such function existed.
  static const std::set<std::string> expected = {
      "p_file", "p_path", "p_size", "p_sha256", "p_expected_version", "p_device"};
  std::set<std::string> got;
  if (b.is_object())
    for (auto& [k, v] : b.items()) got.insert(k);
  if (got != expected)
    throw RestError(404, "PGRST202",
                    "Could not find the function public.commit_file_version with the given arguments in the "
                    "schema cache");
  auto isStr = [&](const char* k) { return b[k].is_string(); };
  // p_sha256 and p_device may be null, which becomes the empty string below; the other arguments
  // have fixed JSON types.
  if (!isStr("p_file") || !isStr("p_path") || !b["p_size"].is_number_integer() ||
      !b["p_expected_version"].is_number_integer() || !(isStr("p_sha256") || b["p_sha256"].is_null()) ||
      !(isStr("p_device") || b["p_device"].is_null()))
    throw RestError(400, "22P02", "invalid input syntax for an argument of commit_file_version");
  CommitArgs a;
  a.file = b["p_file"];
  a.path = b["p_path"];
  a.size = b["p_size"];
  a.expectedVersion = b["p_expected_version"];
  a.sha256 = b["p_sha256"].is_string() ? b["p_sha256"].get<std::string>() : "";
  a.device = b["p_device"].is_string() ? b["p_device"].get<std::string>() : "";
  // A file id that is not a UUID answers not_found without touching the database.
  if (!isUuid(a.file)) throw RestError(400, "P0001", "not_found");
  if (a.size < 0 || a.sha256.size() > 128 || a.device.size() > 200)
    throw RestError(400, "22P02", "invalid input syntax for an argument of commit_file_version");
  try {
    CommitResult r = commitFileVersion(*ctx.db, caller.uid, a);
    // The result is wrapped as a one-row array so sendRows can serve it as an array or, for the
    // object Accept type, as the single object.
    json rows = json::array({{{"version", r.version}, {"pruned", r.pruned}}});
    sendRows(req, res, 200, rows);
  } catch (const CommitError& e) {
    // Commit failures keep their message and detail and are re-thrown as RestError for guarded to
    // send.
    throw RestError(400, "P0001", e.what(), e.detail);
  }
}

}  // namespace

void registerRest(http::Server& server, Context& ctx) {
  // Table names in the path are 1 to 63 lowercase letters or underscores.
  const std::string tablePattern = "/rest/v1/([a-z_]{1,63})";
  // Bodies are capped while they arrive, in the error shape the table client reads.
  http::RouteOptions small, writes;
  small.tooLarge = [](http::Response& res) {
    sendError(res, RestError(413, "PGRST413", "Request body too large"));
  };
  // The key, the token, the table and the caller's rate are settled from the head, so no body is read
  // for a request that will be refused; the handlers then only name the (already checked) caller.
  small.admit = [&ctx](const http::Request& req, http::Response& res) {
    // admit fills a local Caller that the handlers cannot reach, which is why each handler
    // authenticates again.
    Caller caller;
    if (!admit(ctx, req, res, caller)) return false;
    if (req.path.rfind("/rest/v1/rpc/", 0) == 0) {
      // On the RPC route the capture is the function name. Only commit_file_version exists, and it
      // needs a signed-in caller.
      std::string fn = req.matches[1];
      if (fn != "commit_file_version")
        sendError(res, RestError(404, "PGRST202",
                                 "Could not find the function public." + fn + " in the schema cache"));
      else if (caller.anonymous)
        sendError(res, RestError(401, "42501", "permission denied for function " + fn));
      else
        return true;
      return false;
    }
    return tableFor(req, res, caller) != nullptr;
  };
  // Copied after admit and tooLarge are set, so both option sets share them and only maxBody
  // differs.
  writes = small;
  writes.maxBody = ctx.config.limits.jsonBodyBytes;

  server.Get(
      tablePattern,
      [&ctx](const http::Request& req, http::Response& res) {
        // tableFor runs again only to get the TableDef; admit has already refused unknown tables
        // and anonymous callers.
        Caller caller = authenticate(ctx, req);
        const TableDef* t = tableFor(req, res, caller);
        if (!t) return;
        guarded(res, t->name, [&] {
          ParsedQuery q = parseQuery(*t, req.params);
          Sql sql = buildSelect(*t, q, caller.uid);
          Rows rows = ctx.db->query(sql.text, sql.params);
          sendRows(req, res, 200, shapeAll(ctx, *t, q, rows, caller.uid));
        });
      },
      small);

  server.Post(
      tablePattern,
      [&ctx](const http::Request& req, http::Response& res) {
        Caller caller = authenticate(ctx, req);
        const TableDef* t = tableFor(req, res, caller);
        if (!t) return;
        guarded(res, t->name, [&] {
          if (!t->canInsert) throw RestError(403, "42501", "permission denied for table " + t->name);
          ParsedQuery q = parseQuery(*t, req.params);
          // Insert takes its values only from the body, so a filter in the query string is
          // refused.
          if (!q.filters.empty()) throw RestError(400, "PGRST100", "filters are not allowed on insert");
          json b = jsonBody(req, ctx.config.limits.jsonBodyBytes);
          // A single object is treated as a list of one, and the list must hold 1 to kMaxRows
          // rows.
          json list = b.is_array() ? b : json::array({b});
          if (list.empty() || list.size() > static_cast<size_t>(kMaxRows))
            throw RestError(400, "PGRST102", "Empty or invalid json");
          Prefer prefer = parsePrefer(req);
          // Any other resolution value means a plain insert with no ON CONFLICT clause.
          std::string conflict = prefer.resolution == "merge-duplicates"    ? "merge"
                                 : prefer.resolution == "ignore-duplicates" ? "ignore"
                                                                            : "";
          bool represent = prefer.ret == "representation";
          // Without representation only id is returned, which is still enough to tell whether the
          // statement produced a row.
          auto returning = represent ? fetchColumns(*t, q.select) : std::vector<std::string>{"id"};
          Rows out;
          // All rows of the body are written inside one tx callback, and a throw on any row leaves
          // it.
          ctx.db->tx([&](Conn& c) {
            for (const auto& obj : list) {
              Assignments row = columnsFromBody(*t, obj, false, q.columns);
              // id is never part of the merge update, so an upsert cannot change a row's key.
              std::vector<std::string> updateCols;
              for (const auto& [k, v] : row)
                if (k != "id") updateCols.push_back(k);
              // A merge would update every given column, so each must be updatable as well as
              // insertable.
              if (conflict == "merge")
                for (const auto& k : updateCols)
                  if (!t->column(k)->updatable)
                    throw RestError(403, "42501", "permission denied for column " + k);
              prepareInsert(*t, row, caller.uid, c);
              Sql sql = buildInsert(*t, row, conflict, updateCols, caller.uid, returning);
              Rows got = c.query(sql.text, sql.params);
              // With merge, an empty result means the conflicting row failed the owner subquery or
              // had nothing to update. Any empty result outside ignore-duplicates is reported as a
              // row-level security refusal.
              if (got.empty() && conflict != "ignore") throw rlsViolation(*t);
              out.insert(out.end(), got.begin(), got.end());
            }
          });
          if (!represent) {
            res.status = 201;
            return;
          }
          sendRows(req, res, 201, shapeAll(ctx, *t, q, out, caller.uid));
        });
      },
      writes);

  server.Patch(
      tablePattern,
      [&ctx](const http::Request& req, http::Response& res) {
        Caller caller = authenticate(ctx, req);
        const TableDef* t = tableFor(req, res, caller);
        if (!t) return;
        guarded(res, t->name, [&] {
          if (!t->canUpdate) throw RestError(403, "42501", "permission denied for table " + t->name);
          ParsedQuery q = parseQuery(*t, req.params);
          // An update without filters is refused rather than touching every row the caller owns.
          if (q.filters.empty()) throw RestError(400, "21000", "UPDATE requires a WHERE clause");
          Assignments set =
              columnsFromBody(*t, jsonBody(req, ctx.config.limits.jsonBodyBytes), true, std::nullopt);
          bool represent = parsePrefer(req).ret == "representation";
          Rows out;
          // A body with no columns skips the database, so with representation this sends an empty
          // result.
          if (!set.empty()) {
            auto returning = represent ? fetchColumns(*t, q.select) : std::vector<std::string>{};
            ctx.db->tx([&](Conn& c) {
              prepareUpdate(*t, set, caller.uid, c);
              Sql sql = buildUpdate(*t, q, set, caller.uid, returning);
              if (represent)
                out = c.query(sql.text, sql.params);
              else
                c.exec(sql.text, sql.params);
            });
          }
          if (!represent) {
            res.status = 204;
            return;
          }
          sendRows(req, res, 200, shapeAll(ctx, *t, q, out, caller.uid));
        });
      },
      writes);

  server.Delete(
      tablePattern,
      [&ctx](const http::Request& req, http::Response& res) {
        Caller caller = authenticate(ctx, req);
        const TableDef* t = tableFor(req, res, caller);
        if (!t) return;
        guarded(res, t->name, [&] {
          if (!t->canDelete) throw RestError(403, "42501", "permission denied for table " + t->name);
          ParsedQuery q = parseQuery(*t, req.params);
          // Delete reads no body, so it uses the small options; it still demands at least one
          // filter.
          if (q.filters.empty()) throw RestError(400, "21000", "DELETE requires a WHERE clause");
          bool represent = parsePrefer(req).ret == "representation";
          auto returning = represent ? fetchColumns(*t, q.select) : std::vector<std::string>{};
          Sql sql = buildDelete(*t, q, caller.uid, returning);
          Rows out;
          ctx.db->tx([&](Conn& c) {
            if (represent)
              out = c.query(sql.text, sql.params);
            else
              c.exec(sql.text, sql.params);
          });
          if (!represent) {
            res.status = 204;
            return;
          }
          sendRows(req, res, 200, shapeAll(ctx, *t, q, out, caller.uid));
        });
      },
      small);

  server.Post(
      "/rest/v1/rpc/([a-z_]{1,63})",
      [&ctx](const http::Request& req, http::Response& res) {
        // authenticate runs again for the uid, since admit has already required a signed-in caller
        // and the known function. The function name is also the label fromDb uses in messages.
        Caller caller = authenticate(ctx, req);
        // Admitted from the head: a known function and a signed-in caller.
        guarded(res, req.matches[1], [&] { rpcCommit(ctx, req, res, caller); });
      },
      writes);
}

}  // namespace pagora::cloud
