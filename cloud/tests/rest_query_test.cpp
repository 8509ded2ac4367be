/*
 * Tests that the REST query layer turns query-string parameters into parameterised SQL scoped to
 * one owner. It also checks that anything outside its grammar, columns or relations is refused
 * with a 400 RestError and a code, and that writes and upserts carry the same owner scope. The
 * last two tests cover embedded relations and how rows are shaped, including share password
 * hashes. The helper selectSql runs findTable, then parseQuery, then buildSelect with a fixed user
 * id, so every select case can check the statement text and its bound values together.
 */
#include "rest_query.h"

#include <gtest/gtest.h>

using namespace pagora::cloud;

namespace {

// Fixed owner id; every select case expects it bound first, as $1.
const std::string kUid = "11111111-1111-4111-8111-111111111111";

QueryParams params(std::initializer_list<std::pair<const std::string, std::string>> list) {
  return QueryParams(list);
}

Sql selectSql(const std::string& table, const QueryParams& p) {
  // findTable's result is dereferenced unchecked, so only table names that exist may be passed
  // here.
  const TableDef* t = findTable(table);
  return buildSelect(*t, parseQuery(*t, p), kUid);
}

}  // namespace

// Each case gives the expected SQL text and the number of bound values, and that number always
// includes the owner id. Worked example: in.(a,"b,c",d) has three items because the quoted "b,c"
// is one value, so the count is 1 + 3 = 4. Other rules shown by the cases: the limit is capped at
// 1000 and defaults to 1000, and an alias such as n:name selects plain "name". Ascending order
// sorts NULLS LAST and descending NULLS FIRST, and in.() becomes 1 = 0 with nothing bound. In the
// first case, deleted_at is listed before parent_id in the expected text.
TEST(RestQuery, SelectsBuildScopedSql) {
  struct Case {
    const char* table;
    QueryParams query;
    std::string sql;
    size_t params;
  } cases[] = {
      {"folders",
       params({{"select", "id,name,parent_id,created_at,deleted_at"},
               {"parent_id", "is.null"},
               {"deleted_at", "is.null"},
               {"order", "name.asc"}}),
       R"(SELECT "id", "name", "parent_id", "created_at", "deleted_at" FROM "folders" WHERE (owner_id = $1) AND "deleted_at" IS NULL AND "parent_id" IS NULL ORDER BY "name" ASC NULLS LAST LIMIT 1000)",
       1},
      {"files",
       params({{"select", "id,version"}, {"deleted_at", "not.is.null"}, {"order", "deleted_at.desc"}}),
       R"(SELECT "id", "version" FROM "files" WHERE (owner_id = $1) AND NOT ("deleted_at" IS NULL) ORDER BY "deleted_at" DESC NULLS FIRST LIMIT 1000)",
       1},
      {"files", params({{"id", "in.(a,\"b,c\",d)"}, {"limit", "5"}}),
       R"(SELECT "id", "owner_id", "name", "size", "version", "folder_id", "storage_path", "sha256", "updated_by_device", "created_at", "updated_at", "deleted_at" FROM "files" WHERE (owner_id = $1) AND "id" IN ($2, $3, $4) LIMIT 5)",
       4},
      {"file_versions", params({{"select", "id,version"}, {"file_id", "eq.x"}, {"order", "version.desc"}}),
       R"(SELECT "id", "version" FROM "file_versions" WHERE (file_id IN (SELECT id FROM files WHERE owner_id = $1)) AND "file_id" = $2 ORDER BY "version" DESC NULLS FIRST LIMIT 1000)",
       2},
      {"files", params({{"select", "n:name"}, {"limit", "1000000000"}, {"offset", "10"}}),
       R"(SELECT "name" FROM "files" WHERE (owner_id = $1) LIMIT 1000 OFFSET 10)", 1},
      {"files", params({{"select", "id"}, {"id", "eq.1' or '1'='1"}}),
       R"(SELECT "id" FROM "files" WHERE (owner_id = $1) AND "id" = $2 LIMIT 1000)", 2},
      {"files", params({{"select", "id"}, {"id", "in.()"}}),
       R"(SELECT "id" FROM "files" WHERE (owner_id = $1) AND 1 = 0 LIMIT 1000)", 1},
  };
  // For each case, the test checks the exact text, the number of bound values and that the first
  // value is the owner id.
  for (const auto& c : cases) {
    Sql sql = selectSql(c.table, c.query);
    EXPECT_EQ(sql.text, c.sql);
    EXPECT_EQ(sql.params.size(), c.params) << c.sql;
    // std::get throws if the first bound value is not a string, which would also fail the test.
    EXPECT_EQ(std::get<std::string>(sql.params[0]), kUid);
  }
  // The injected text stays a bound value.
  Sql injected = selectSql("files", params({{"select", "id"}, {"id", "eq.1' or '1'='1"}}));
  // The quote characters arrive unchanged in the second bound value and never reach the statement
  // text.
  EXPECT_EQ(std::get<std::string>(injected.params[1]), "1' or '1'='1");
}

// Every refusal is a RestError with status 400. PGRST100 marks text outside the grammar, 42703 an
// unknown column, and PGRST200 an unknown relation. 22P02 marks a value that does not fit the
// column's type, and 42P10 marks on_conflict on a read. Each case holds a single parameter, so
// begin() names it in the failure message.
TEST(RestQuery, RefusesWhatItDoesNotKnow) {
  struct Case {
    const char* table;
    QueryParams query;
    std::string code;
  } cases[] = {
      {"files", params({{"select", "id,(select password_hash from users)"}}), "PGRST100"},
      {"files", params({{"select", "id;drop table files"}}), "PGRST100"},
      {"files", params({{"select", "owner_id,password_hash"}}), "42703"},
      {"files", params({{"select", "id::text"}}), "PGRST100"},
      {"files", params({{"select", "users(email)"}}), "PGRST200"},
      {"shares", params({{"select", "files(name,versions(id))"}}), "PGRST100"},
      {"files", params({{"order", "name;drop"}}), "PGRST100"},
      {"files", params({{"order", "name.sideways"}}), "PGRST100"},
      {"files", params({{"order", "nonexistent.asc"}}), "42703"},
      {"files", params({{"id", "in.(a,b))"}}), "PGRST100"},
      {"files", params({{"id", "in.(a,\"b)"}}), "PGRST100"},
      {"files", params({{"name", "like.*x*"}}), "PGRST100"},
      {"files", params({{"name", "fts.x"}}), "PGRST100"},
      {"files", params({{"name", "x"}}), "PGRST100"},
      {"files", params({{"is_admin", "eq.true"}}), "42703"},
      {"files", params({{"version", "eq.abc"}}), "22P02"},
      {"files", params({{"limit", "-1"}}), "PGRST100"},
      {"files", params({{"limit", "1e3"}}), "PGRST100"},
      {"files", params({{"or", "(id.eq.1,id.eq.2)"}}), "PGRST100"},
      {"files", params({{"files.name", "eq.x"}}), "PGRST100"},
      {"files", params({{"on_conflict", "name"}}), "42P10"},
  };
  for (const auto& c : cases) {
    try {
      parseQuery(*findTable(c.table), c.query);
      // This is reached only if parseQuery accepted the query.
      ADD_FAILURE() << "accepted " << c.query.begin()->first << "=" << c.query.begin()->second;
    } catch (const RestError& e) {
      EXPECT_EQ(e.code, c.code) << c.query.begin()->first << "=" << c.query.begin()->second;
      EXPECT_EQ(e.status, 400);
    }
  }
  // This builds in.(0,1,...,1000): 1001 items, since the comma is skipped only for i = 0. The test
  // expects a list that long to be refused.
  std::string huge = "in.(";
  for (int i = 0; i <= 1000; ++i) huge += (i ? "," : "") + std::to_string(i);
  EXPECT_THROW(parseQuery(*findTable("files"), params({{"id", huge + ")"}})), RestError);
}

// For UPDATE, the SET values are numbered before the scope, so the owner id becomes $2 and the two
// ids become $3 and $4. For DELETE, the last argument becomes the RETURNING list.
TEST(RestQuery, WritesAreScopedAndUpsertOnlyMergesOwnRows) {
  const TableDef& files = *findTable("files");
  ParsedQuery q = parseQuery(files, params({{"id", "in.(a,b)"}}));
  Sql upd = buildUpdate(files, q, {{"name", std::string("n")}}, kUid, {});
  EXPECT_EQ(upd.text, R"(UPDATE "files" SET "name" = $1 WHERE (owner_id = $2) AND "id" IN ($3, $4))");
  Sql del = buildDelete(files, parseQuery(files, params({{"id", "eq.a"}})), kUid, {"id"});
  EXPECT_EQ(del.text, R"(DELETE FROM "files" WHERE (owner_id = $1) AND "id" = $2 RETURNING "id")");

  const TableDef& profiles = *findTable("profiles");
  // With "merge", the DO UPDATE only touches a conflicting row that lies in the caller's scope.
  // For profiles that scope is id = $3, not owner_id.
  Sql up = buildInsert(profiles, {{"id", kUid}, {"display_name", std::string("Ann")}}, "merge",
                       {"display_name"}, kUid, {"id"});
  EXPECT_EQ(
      up.text,
      R"(INSERT INTO "profiles" ("id", "display_name") VALUES ($1, $2) ON CONFLICT ("id") DO UPDATE SET "display_name" = excluded."display_name" WHERE "profiles"."id" IN (SELECT "id" FROM "profiles" WHERE (id = $3)) RETURNING "id")");
}

// The select is parsed as three items, with the embed files(name) last. fetchColumns replaces the
// embed with its key column file_id. shapeRow then drops that fetched-only key and turns the
// stored 1 into true. The embed query selects the child's columns plus "id", so child rows can be
// matched back to the keys passed in, and it keeps the owner scope.
TEST(RestQuery, EmbeddingAndShaping) {
  const TableDef& shares = *findTable("shares");
  ParsedQuery q = parseQuery(shares, params({{"select", "id,allow_download,files(name)"}}));
  ASSERT_EQ(q.select.size(), 3u);
  EXPECT_EQ(fetchColumns(shares, q.select), (std::vector<std::string>{"id", "allow_download", "file_id"}));
  nlohmann::json row = {{"id", "s"}, {"allow_download", 1}, {"file_id", "f"}};
  auto shaped = shapeRow(shares, q.select, row);
  EXPECT_EQ(shaped, (nlohmann::json{{"id", "s"}, {"allow_download", true}}));
  Sql emb = buildEmbedSelect(*findTable("files"), *q.select[2].relation, q.select[2].children, {},
                             {std::string("f")}, kUid);
  EXPECT_EQ(emb.text, R"(SELECT "name", "id" FROM "files" WHERE (owner_id = $1) AND "id" IN ($2))");
}

// shapeRow replaces a stored hash with kSecretMarker and leaves a null as null, even with an empty
// select. As a filter, password_hash only accepts is.null tests; eq, like, in and comparisons are
// refused.
TEST(RestQuery, ShareOwnersSeeOnlyWhetherAPasswordIsSet) {
  const TableDef& shares = *findTable("shares");
  ParsedQuery q = parseQuery(shares, params({{"select", "id,password_hash"}}));
  nlohmann::json set = {{"id", "s"}, {"password_hash", "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"}};
  EXPECT_EQ(shapeRow(shares, q.select, set)["password_hash"], kSecretMarker);
  nlohmann::json unset = {{"id", "s"}, {"password_hash", nullptr}};
  EXPECT_TRUE(shapeRow(shares, {}, unset)["password_hash"].is_null());
  // Asking whether it is set works; comparing it with a guess does not.
  EXPECT_NO_THROW(parseQuery(shares, params({{"password_hash", "not.is.null"}})));
  for (const char* guess : {"eq.$argon2id$x", "like.$argon2id*", "in.(a,b)", "gt.$"})
    EXPECT_THROW(parseQuery(shares, params({{"password_hash", guess}})), RestError) << guess;
}
