/*
 * Records a new file version in one transaction. It locks the file row, compares its version with
 * the caller's, vets and claims the new object, archives the old state into file_versions, then
 * advances the row conditionally. Version rows beyond the keep limit are deleted, and their
 * storage paths are returned to the caller.
 */
#include "versions.h"

#include <algorithm>

#include "crypto.h"
#include "storage_path.h"

namespace pagora::cloud {

bool claimObject(Conn& c, const std::string& path, const std::string& owner) {
  // True only when exactly one row matched, so a path missing from objects or owned by someone
  // else gives false.
  return c.exec("UPDATE objects SET claims = claims + 1 WHERE bucket = 'files' AND name = $1 AND owner = $2",
                {path, owner}) == 1;
}

CommitResult commitFileVersion(Db& db, const std::string& uid, const CommitArgs& a, int keep) {
  CommitResult result;
  db.tx([&](Conn& c) {
    auto rows = c.query(
        "SELECT version, size, storage_path, updated_at FROM files WHERE id = $1 AND owner_id = $2 AND "
        "deleted_at IS NULL" +
            std::string(c.forUpdate()),
        {a.file, uid});
    if (rows.empty()) throw CommitError("not_found");
    const Row& cur = rows[0];
    int64_t version = cur["version"].get<int64_t>();
    // The detail carries the stored version; expecting 3 when the row holds 4 gives detail "4".
    if (version != a.expectedVersion) throw CommitError("version_conflict", std::to_string(version));

    // The new object must be the caller's own, under this file, uploaded and not yet in use.
    std::string prefix = uid + "/" + a.file + "/";
    if (checkObjectPath(a.path, uid) != PathVerdict::Ok || a.path.rfind(prefix, 0) != 0)
      throw CommitError("bad_path");
    // A path already used by any file or past version is refused, so one object never backs two
    // rows.
    if (!c.query("SELECT 1 AS x FROM files WHERE storage_path = $1 UNION ALL "
                 "SELECT 1 AS x FROM file_versions WHERE storage_path = $1",
                 {a.path})
             .empty())
      throw CommitError("bad_path");
    // Claiming the object (not just reading it) keeps the orphan clean-up from removing it under us.
    if (!claimObject(c, a.path, uid)) throw CommitError("bad_path");

    // The values read before the update become the archived version, which keeps the previous
    // object referenced.
    c.exec(
        "INSERT INTO file_versions (id, file_id, version, size, storage_path, created_at) "
        "VALUES ($1, $2, $3, $4, $5, $6)",
        {newUuid(), a.file, version, cur["size"].get<int64_t>(), cur["storage_path"].get<std::string>(),
         cur["updated_at"].get<std::string>()});
    int64_t changed = c.exec(
        "UPDATE files SET version = version + 1, storage_path = $1, size = $2, sha256 = $3, "
        "updated_by_device = $4, updated_at = $5 WHERE id = $6 AND owner_id = $7 AND version = $8",
        {a.path, a.size, a.sha256, a.device, nowIso(), a.file, uid, a.expectedVersion});
    // Zero rows changed means another commit moved the version first; the detail is re-read, and
    // it stays empty if the row vanished.
    if (changed != 1) {
      auto now = c.query("SELECT version FROM files WHERE id = $1", {a.file});
      throw CommitError("version_conflict",
                        now.empty() ? "" : std::to_string(now[0]["version"].get<int64_t>()));
    }
    result.version = version + 1;

    // The file keeps its last `keep` versions in all: the current one and keep - 1 earlier ones.
    auto old = c.query("SELECT id, storage_path FROM file_versions WHERE file_id = $1 ORDER BY version DESC",
                       {a.file});
    // With keep 5 and six rows sorted newest first, indices 4 and 5 go and four remain beside the
    // current file; keep 0 or 1 deletes every row.
    for (size_t i = static_cast<size_t>(std::max(keep - 1, 0)); i < old.size(); ++i) {
      c.exec("DELETE FROM file_versions WHERE id = $1", {old[i]["id"].get<std::string>()});
      result.pruned.push_back(old[i]["storage_path"].get<std::string>());
    }
  });
  return result;
}

}  // namespace pagora::cloud
