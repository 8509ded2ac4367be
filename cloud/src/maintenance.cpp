#include "maintenance.h"

#include "crypto.h"
#include "storage_path.h"

namespace pagora::cloud {
namespace {

void removeObject(Db& db, const std::filesystem::path& root, const std::string& name) {
  db.exec("DELETE FROM objects WHERE bucket = 'files' AND name = $1", {name});
  if (auto file = objectFile(root, name)) {
    std::error_code ec;
    std::filesystem::remove(*file, ec);
  }
}

}  // namespace

MaintenanceReport runMaintenance(Db& db, const std::filesystem::path& filesRoot, int64_t nowMs,
                                 int64_t uncommittedGraceMs) {
  MaintenanceReport r;
  r.tokensRemoved += db.exec("DELETE FROM one_time_tokens WHERE expires < $1", {nowMs - 24LL * 3600 * 1000});
  r.tokensRemoved += db.exec(
      "DELETE FROM flow_states WHERE expires < $1 AND (auth_code_expires IS NULL OR auth_code_expires < $1)",
      {nowMs});

  // Trash older than 30 days goes for good, with every object of the file and its versions.
  std::string cutoff = isoTime(nowMs - kTrashDays * 24 * 3600 * 1000);
  auto files = db.query(
      "SELECT id, storage_path FROM files WHERE deleted_at IS NOT NULL AND deleted_at < $1 "
      "OR folder_id IN (SELECT id FROM folders WHERE deleted_at IS NOT NULL AND deleted_at < $1)",
      {cutoff});
  for (const auto& f : files) {
    std::string id = f["id"];
    auto versions = db.query("SELECT storage_path FROM file_versions WHERE file_id = $1", {id});
    db.exec("DELETE FROM files WHERE id = $1", {id});
    removeObject(db, filesRoot, f["storage_path"]);
    for (const auto& v : versions) removeObject(db, filesRoot, v["storage_path"]);
    ++r.filesPurged;
  }
  r.foldersPurged = db.exec("DELETE FROM folders WHERE deleted_at IS NOT NULL AND deleted_at < $1", {cutoff});

  // Objects nobody refers to: uploads whose row never came (the client removes them itself; this is
  // the back-up) and objects of rows deleted without their objects. An upload never claimed by any row
  // (claims = 0) has waited long enough sooner: otherwise stored-and-abandoned uploads would fill the disk
  // for a day, whatever an account's quota.
  auto orphans = db.query(
      "SELECT name, claims FROM objects o WHERE bucket = 'files' "
      "AND (created_at < $1 OR (claims = 0 AND created_at < $2)) "
      "AND NOT EXISTS (SELECT 1 FROM files f WHERE f.storage_path = o.name) "
      "AND NOT EXISTS (SELECT 1 FROM file_versions v WHERE v.storage_path = o.name)",
      {isoTime(nowMs - kOrphanGraceMs), isoTime(nowMs - uncommittedGraceMs)});
  for (const auto& o : orphans)
    if (removeOrphanObject(db, filesRoot, o["name"], o["claims"].get<int64_t>())) ++r.objectsRemoved;
  return r;
}

bool removeOrphanObject(Db& db, const std::filesystem::path& filesRoot, const std::string& name,
                        int64_t claims) {
  // A commit or a new file row between the choice above and this delete raised `claims` (and on a shared
  // database holds the row locked until it commits), so the delete then matches nothing.
  int64_t gone = db.exec(
      "DELETE FROM objects WHERE bucket = 'files' AND name = $1 AND claims = $2 "
      "AND NOT EXISTS (SELECT 1 FROM files f WHERE f.storage_path = $1) "
      "AND NOT EXISTS (SELECT 1 FROM file_versions v WHERE v.storage_path = $1)",
      {name, claims});
  if (gone == 0) return false;
  if (auto file = objectFile(filesRoot, name)) {
    std::error_code ec;
    std::filesystem::remove(*file, ec);
  }
  return true;
}

bool takeMaintenanceLease(Db& db, const std::string& holder, int64_t nowMs) {
  return db.exec("UPDATE leases SET holder = $1, until_ms = $2 WHERE name = 'maintenance' AND until_ms < $3",
                 {holder, nowMs + kMaintenanceLeaseMs, nowMs}) == 1;
}

int64_t sweepUnrecordedFiles(Db& db, const std::filesystem::path& filesRoot, int64_t graceMs) {
  int64_t removed = 0;
  std::error_code ec;
  auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(graceMs);
  for (auto it = std::filesystem::recursive_directory_iterator(filesRoot, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (graceMs > 0 && it->last_write_time(ec) > cutoff) continue;
    std::string name = it->path().lexically_relative(filesRoot).generic_string();
    if (!db.query("SELECT 1 AS x FROM objects WHERE bucket = 'files' AND name = $1", {name}).empty())
      continue;
    std::error_code rm;
    if (std::filesystem::remove(it->path(), rm)) ++removed;
  }
  return removed;
}

}  // namespace pagora::cloud
