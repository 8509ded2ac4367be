/*
 * Tests commitFileVersion against a new SQLite database for each test. The fixture migrates the
 * schema and adds two users. It then adds one file owned by alice at version 1, whose storage path
 * is a registered upload. The object helper registers further uploads, args builds a commit
 * expecting a given version, and code turns a CommitError into its text. The tests cover the
 * retained version history, refusals of stale, foreign, unknown, misplaced or deleted targets, and
 * racing commits on one shared Db.
 */
#include "versions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "crypto.h"

using namespace pagora::cloud;

namespace {

class VersionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("pagora-versions-" + newUuid());
    std::filesystem::create_directories(dir);
    db = openSqlite((dir / "db.sqlite").string(), 2);
    db->migrate();
    for (const auto& u : {alice, bob})
      db->exec("INSERT INTO users (id, email, created_at, updated_at) VALUES ($1, $2, 'now', 'now')",
               {u, u + "@x.test"});
    file = newUuid();
    // The first storage path is registered as an uploaded object, like the ones committed later.
    std::string first = object(alice, file);
    db->exec(
        "INSERT INTO files (id, owner_id, name, size, version, storage_path, created_at, updated_at) "
        "VALUES ($1, $2, 'a.pdf', 10, 1, $3, 'c', 'u1')",
        {file, alice, first});
  }
  void TearDown() override {
    db.reset();
    std::filesystem::remove_all(dir);
  }
  // Registers an uploaded object of `owner` under `fileId` and returns its path.
  std::string object(const std::string& owner, const std::string& fileId) {
    std::string path = owner + "/" + fileId + "/" + newUuid() + ".pdf";
    db->exec(
        "INSERT INTO objects (id, bucket, name, owner, size, mime, sha256, created_at) "
        "VALUES ($1, 'files', $2, $3, 1, 'application/pdf', 'x', 'now')",
        {newUuid(), path, owner});
    return path;
  }
  // Size and hash are fixed; only the path and the expected version vary between commits.
  CommitArgs args(const std::string& path, int64_t expected) {
    CommitArgs a;
    a.file = file;
    a.path = path;
    a.size = 20;
    a.sha256 = std::string(64, 'a');
    a.expectedVersion = expected;
    a.device = "dev";
    return a;
  }
  // Returns CommitError's what(), or "ok" when fn returns; any other exception passes through to
  // the test.
  std::string code(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const CommitError& e) {
      return e.what();
    }
    return "ok";
  }

  std::filesystem::path dir;
  std::unique_ptr<Db> db;
  std::string alice = newUuid(), bob = newUuid(), file;
};

}  // namespace

TEST_F(VersionsTest, CommitsKeepFiveVersionsInAllAndReturnWhatWasPruned) {
  std::vector<std::string> paths;
  // Commit v expects version v and must produce v + 1. Example: v = 5 makes version 6; history
  // then holds 2..5 beside current 6, so version 1 is pruned.
  for (int v = 1; v <= 8; ++v) {
    std::string p = object(alice, file);
    CommitResult r = commitFileVersion(*db, alice, args(p, v));
    EXPECT_EQ(r.version, v + 1);
    paths.push_back(p);
    // Version 6 is the first to push one out: 2..6 stay, 1 goes.
    if (v <= 4)
      EXPECT_TRUE(r.pruned.empty());
    else
      EXPECT_EQ(r.pruned.size(), 1u);
  }
  auto rows = db->query("SELECT version FROM file_versions WHERE file_id = $1 ORDER BY version", {file});
  // After eight commits the file is at version 9, and history keeps 5..8: four rows plus the
  // current one make five.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.front()["version"], 5);
  EXPECT_EQ(rows.back()["version"], 8);
  auto cur = db->query("SELECT version, storage_path, size FROM files WHERE id = $1", {file});
  EXPECT_EQ(cur[0]["version"], 9);
  EXPECT_EQ(cur[0]["storage_path"], paths.back());
}

TEST_F(VersionsTest, RefusesStaleForeignAndBadPaths) {
  std::string fresh = object(alice, file);
  // The file is at version 1, so expecting 7 is stale.
  EXPECT_EQ(code([&] { commitFileVersion(*db, alice, args(fresh, 7)); }), "version_conflict");
  try {
    commitFileVersion(*db, alice, args(fresh, 3));
  } catch (const CommitError& e) {
    // The conflict's detail carries the file's current version.
    EXPECT_EQ(e.detail, "1");
  }
  // bob does not own the file, so the answer is not_found, even with bob's own object.
  EXPECT_EQ(code([&] { commitFileVersion(*db, bob, args(object(bob, file), 1)); }), "not_found");
  // Someone else's object, an object never uploaded, one under another file, or the current one.
  std::string current = db->query("SELECT storage_path FROM files WHERE id = $1", {file})[0]["storage_path"];
  // Every path here is refused as bad_path: someone else's object, a path never registered, an
  // object under another file id, the file's current path and a path that climbs out.
  for (const std::string& p : {object(bob, file), alice + "/" + file + "/" + newUuid() + ".pdf",
                               object(alice, newUuid()), current, std::string("../etc/passwd")})
    EXPECT_EQ(code([&] { commitFileVersion(*db, alice, args(p, 1)); }), "bad_path") << p;
  // A file with deleted_at set counts as missing, even with a valid fresh path.
  db->exec("UPDATE files SET deleted_at = 'x' WHERE id = $1", {file});
  EXPECT_EQ(code([&] { commitFileVersion(*db, alice, args(fresh, 1)); }), "not_found");
}

// Eight threads commit eight distinct objects, all expecting version 1, on one shared Db. Exactly
// one may succeed and the other seven must see version_conflict. Any other result is counted in
// neither total and fails the sums.
TEST_F(VersionsTest, ConcurrentCommitsWithOneExpectedVersionHaveOneWinner) {
  constexpr int n = 8;
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) paths.push_back(object(alice, file));
  std::atomic<int> ok{0}, conflicts{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      std::string c = code([&] { commitFileVersion(*db, alice, args(paths[i], 1)); });
      if (c == "ok") ++ok;
      if (c == "version_conflict") ++conflicts;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(conflicts, n - 1);
}
