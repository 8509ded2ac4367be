#pragma once
// Housekeeping the server runs every minute: spent links and sign-in flows, the 30-day trash
// purge, and objects that no file or version refers to.
#include <cstdint>
#include <filesystem>

#include "db.h"

namespace pagora::cloud {

constexpr int64_t kTrashDays = 30;
constexpr int64_t kOrphanGraceMs = 24LL * 3600 * 1000;  // an upload waits this long for its row
// A file on disk without a row may be an upload another process is recording right now.
constexpr int64_t kUnrecordedGraceMs = 10LL * 60 * 1000;
constexpr int64_t kMaintenanceLeaseMs = 50LL * 1000;

struct MaintenanceReport {
  int64_t filesPurged = 0, foldersPurged = 0, objectsRemoved = 0, tokensRemoved = 0;
};

// An object that no file or version ever referred to (an upload never committed) goes after
// `uncommittedGraceMs`; one referred to once, after kOrphanGraceMs without a reference.
MaintenanceReport runMaintenance(Db& db, const std::filesystem::path& filesRoot, int64_t nowMs,
                                 int64_t uncommittedGraceMs = kOrphanGraceMs);

// Removes one object nobody refers to, unless a row came to refer to it since it was chosen: `claims` is the
// object's claim count read when it was chosen, and every reference made since has raised it. Returns
// whether it was removed.
bool removeOrphanObject(Db& db, const std::filesystem::path& filesRoot, const std::string& name,
                        int64_t claims);

// Files on disk that have no object row: an upload interrupted between placing the file and recording it.
// Files younger than `graceMs` are left alone (0 at start-up, when this process has no upload in flight and
// no other process shares the objects). Returns how many were removed.
int64_t sweepUnrecordedFiles(Db& db, const std::filesystem::path& filesRoot, int64_t graceMs = 0);

// Several processes may share one database: the one that takes this lease runs the housekeeping.
bool takeMaintenanceLease(Db& db, const std::string& holder, int64_t nowMs);

}  // namespace pagora::cloud
