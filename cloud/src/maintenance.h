#pragma once
// Housekeeping the server runs every minute: spent links and sign-in flows, the 30-day trash
// purge, and objects that no file or version refers to.
#include <cstdint>
#include <filesystem>

#include "db.h"

namespace pagora::cloud {

constexpr int64_t kTrashDays = 30;
constexpr int64_t kOrphanGraceMs = 24LL * 3600 * 1000;  // an upload waits this long for its row

struct MaintenanceReport {
  int64_t filesPurged = 0, foldersPurged = 0, objectsRemoved = 0, tokensRemoved = 0;
};

MaintenanceReport runMaintenance(Db& db, const std::filesystem::path& filesRoot, int64_t nowMs);

// Files on disk that have no object row: an upload interrupted between placing the file and recording
// it. Run at start-up, when no upload can be in flight. Returns how many were removed.
int64_t sweepUnrecordedFiles(Db& db, const std::filesystem::path& filesRoot);

}  // namespace pagora::cloud
