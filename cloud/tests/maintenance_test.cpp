/*
 * Tests storage housekeeping, with each test getting a fresh SQLite database and file tree. It
 * covers purging long-trashed files with their versions, removing unreferenced objects after a
 * grace period, and sweeping files that lack an objects row. It also covers sparing an object
 * claimed after it was chosen for removal, and a lease that lets one holder run maintenance at a
 * time.
 */
#include "maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crypto.h"
#include "versions.h"

using namespace pagora::cloud;

namespace {

class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random directory name keeps separate test runs apart; TearDown removes it.
    dir = std::filesystem::temp_directory_path() / ("pagora-maint-" + newUuid());
    std::filesystem::create_directories(dir / "files");
    db = openSqlite((dir / "db.sqlite").string(), 1);
    db->migrate();
    db->exec("INSERT INTO users (id, email, created_at, updated_at) VALUES ($1, 'a@x.test', 'c', 'u')",
             {uid});
  }
  void TearDown() override {
    // The database is closed before the directory holding its file is deleted.
    db.reset();
    std::filesystem::remove_all(dir);
  }
  // Writes both the file on disk and its objects row, back-dated by ageMs against the fixed now so
  // grace periods can be tested.
  std::string object(int64_t ageMs) {
    std::string path = uid + "/" + newUuid() + "/" + newUuid() + ".pdf";
    std::filesystem::create_directories((dir / "files" / path).parent_path());
    std::ofstream(dir / "files" / path) << "%PDF-";
    db->exec(
        "INSERT INTO objects (id, bucket, name, owner, size, mime, sha256, created_at) "
        "VALUES ($1, 'files', $2, $3, 5, 'application/pdf', 'x', $4)",
        {newUuid(), path, uid, isoTime(now - ageMs)});
    return path;
  }
  // deletedAt is null for a live file, or a timestamp for one in the trash.
  std::string file(const std::string& path, const Value& deletedAt) {
    std::string id = newUuid();
    db->exec(
        "INSERT INTO files (id, owner_id, name, size, storage_path, created_at, updated_at, deleted_at) "
        "VALUES ($1, $2, 'f.pdf', 5, $3, 'c', 'u', $4)",
        {id, uid, path, deletedAt});
    return id;
  }
  bool exists(const std::string& path) { return std::filesystem::exists(dir / "files" / path); }

  // One day in milliseconds, the unit of the ages passed to object and of the offsets from now.
  const int64_t day = 24LL * 3600 * 1000;
  int64_t now = nowMillis();
  std::filesystem::path dir;
  std::unique_ptr<Db> db;
  std::string uid = newUuid();
};

}  // namespace

TEST_F(MaintenanceTest, PurgesOldTrashWithItsVersionsAndKeepsTheRest) {
  // All four objects are 40 days old, so only their files rows decide what is kept.
  std::string oldPath = object(40 * day), oldVersion = object(40 * day), freshPath = object(40 * day),
              livePath = object(40 * day);
  // This row has been in the trash for 31 days and is purged; freshPath's row at 29 days is not.
  std::string oldFile = file(oldPath, isoTime(now - 31 * day));
  db->exec(
      "INSERT INTO file_versions (id, file_id, version, size, storage_path, created_at) VALUES "
      "($1,$2,1,5,$3,'c')",
      {newUuid(), oldFile, oldVersion});
  file(freshPath, isoTime(now - 29 * day));
  file(livePath, nullptr);

  auto r = runMaintenance(*db, dir / "files", now);
  EXPECT_EQ(r.filesPurged, 1);
  EXPECT_FALSE(exists(oldPath));
  EXPECT_FALSE(exists(oldVersion));
  EXPECT_TRUE(exists(freshPath));
  EXPECT_TRUE(exists(livePath));
  // Three files rows become two and four objects rows become two, because the purged file takes
  // its version's object with it.
  EXPECT_EQ(db->query("SELECT id FROM files").size(), 2u);
  EXPECT_EQ(db->query("SELECT id FROM objects").size(), 2u);
}

TEST_F(MaintenanceTest, RemovesOnlyOrphansPastTheGracePeriod) {
  // Two days against one minute brackets the grace period; used is as old as orphanOld but a live
  // file refers to it.
  std::string orphanOld = object(2 * day), orphanNew = object(60 * 1000), used = object(2 * day);
  file(used, nullptr);
  auto r = runMaintenance(*db, dir / "files", now);
  EXPECT_EQ(r.objectsRemoved, 1);
  EXPECT_FALSE(exists(orphanOld));
  EXPECT_TRUE(exists(orphanNew));
  EXPECT_TRUE(exists(used));
}

TEST_F(MaintenanceTest, AnUploadNeverCommittedGoesSoonerThanOneOnceReferred) {
  const int64_t hour = 3600 * 1000;
  std::string neverClaimed = object(2 * hour), young = object(10 * 60 * 1000), onceClaimed = object(2 * hour);
  // A claimed object with no referencing row stands for a commit whose file was later removed.
  db->tx([&](Conn& c) { ASSERT_TRUE(claimObject(c, onceClaimed, uid)); });  // its row since deleted
  // With an hour as the last argument, the two-hour unclaimed upload goes while the equally old
  // claimed one stays.
  auto r = runMaintenance(*db, dir / "files", now, hour);
  EXPECT_EQ(r.objectsRemoved, 1);
  EXPECT_FALSE(exists(neverClaimed));
  EXPECT_TRUE(exists(young));
  EXPECT_TRUE(exists(onceClaimed));
}

TEST_F(MaintenanceTest, StartUpSweepRemovesFilesWithoutARow) {
  std::string recorded = object(0);
  std::string stray = uid + "/" + newUuid() + "/" + newUuid() + ".pdf";
  std::filesystem::create_directories((dir / "files" / stray).parent_path());
  std::ofstream(dir / "files" / stray) << "%PDF-";
  // stray has a file but no objects row, so it is the only one removed; recorded survives even at
  // age zero.
  EXPECT_EQ(sweepUnrecordedFiles(*db, dir / "files"), 1);
  EXPECT_FALSE(exists(stray));
  EXPECT_TRUE(exists(recorded));
}

TEST_F(MaintenanceTest, OrphanCleanUpSparesAnObjectClaimedAfterItWasChosen) {
  std::string path = object(2 * day);
  // The clean-up chose the object with the claim count it read; a commit claimed it before the delete.
  int64_t chosen =
      db->query("SELECT claims FROM objects WHERE name = $1", {path})[0]["claims"].get<int64_t>();
  db->tx([&](Conn& c) { ASSERT_TRUE(claimObject(c, path, uid)); });
  // The later claim raised the count above chosen, so removal declines and both the file and its
  // row stay.
  EXPECT_FALSE(removeOrphanObject(*db, dir / "files", path, chosen));
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(db->query("SELECT 1 AS x FROM objects WHERE name = $1", {path}).size(), 1u);
  // Another user's claim on it, or a claim on a missing object, changes nothing.
  db->tx([&](Conn& c) {
    EXPECT_FALSE(claimObject(c, path, newUuid()));
    EXPECT_FALSE(claimObject(c, uid + "/" + newUuid() + "/" + newUuid() + ".pdf", uid));
  });
  // Chosen afresh and still unreferenced, it goes.
  int64_t now = db->query("SELECT claims FROM objects WHERE name = $1", {path})[0]["claims"].get<int64_t>();
  EXPECT_TRUE(removeOrphanObject(*db, dir / "files", path, now));
  EXPECT_FALSE(exists(path));
}

TEST_F(MaintenanceTest, OneHolderAtATimeRunsTheHousekeeping) {
  EXPECT_TRUE(takeMaintenanceLease(*db, "a", now));
  EXPECT_FALSE(takeMaintenanceLease(*db, "b", now + 1000));
  // Holder b gets the lease only after more than kMaintenanceLeaseMs has passed since a took it.
  EXPECT_TRUE(takeMaintenanceLease(*db, "b", now + kMaintenanceLeaseMs + 1));
}
