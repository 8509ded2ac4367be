#pragma once
// New file versions: one write transaction, a conditional update on the expected version so that
// of several concurrent commits only one wins, and pruning down to the last few versions.
#include <stdexcept>
#include <string>
#include <vector>

#include "db.h"

namespace pagora::cloud {

constexpr int kKeepVersions = 5;  // versions kept per file, the current one included

struct CommitArgs {
  std::string file, path, sha256, device;
  int64_t size = 0;
  int64_t expectedVersion = 0;
};

struct CommitResult {
  int64_t version = 0;
  std::vector<std::string> pruned;
};

// `code` is not_found, version_conflict or bad_path; `detail` the current version for a conflict.
struct CommitError : std::runtime_error {
  CommitError(const std::string& code, std::string detail = {})
      : std::runtime_error(code), detail(std::move(detail)) {}
  std::string detail;
};

// Marks the caller's object as referred to by a row being written in this transaction; false when there
// is no such object of theirs.
bool claimObject(Conn& c, const std::string& path, const std::string& owner);

CommitResult commitFileVersion(Db& db, const std::string& uid, const CommitArgs& args,
                               int keep = kKeepVersions);

}  // namespace pagora::cloud
