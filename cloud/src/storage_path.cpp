/*
 * Checks storage object paths against a fixed layout of three UUID segments and a .pdf suffix,
 * then maps a valid path to a file under a storage root. Any result that canonicalises to a place
 * outside that root is refused.
 */
#include "storage_path.h"

#include "crypto.h"

namespace pagora::cloud {

PathVerdict checkObjectPath(std::string_view raw, std::string_view uid) {
  // 36 + 1 + 36 + 1 + 36 + 4 characters, nothing else.
  if (raw.size() != 114) return PathVerdict::Malformed;
  // Offsets follow from the layout: 36 is the first slash, 73 = 36 + 1 + 36, and the suffix starts
  // at 110.
  if (raw[36] != '/' || raw[73] != '/' || raw.substr(110) != ".pdf") return PathVerdict::Malformed;
  if (!isUuid(raw.substr(0, 36)) || !isUuid(raw.substr(37, 36)) || !isUuid(raw.substr(74, 36)))
    return PathVerdict::Malformed;
  if (raw.substr(0, 36) != uid) return PathVerdict::NotOwner;
  return PathVerdict::Ok;
}

std::optional<std::filesystem::path> objectFile(const std::filesystem::path& root, const std::string& path) {
  // The owner passed in is the path's own first segment, so this checks only the shape, never
  // ownership.
  if (checkObjectPath(path, path.substr(0, 36)) != PathVerdict::Ok) return std::nullopt;
  std::error_code ec;
  auto base = std::filesystem::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  auto full = std::filesystem::weakly_canonical(base / path, ec);
  if (ec) return std::nullopt;
  auto rel = full.lexically_relative(base);
  // An empty or ".."-led relative path means full is the root itself or lies above it.
  if (rel.empty() || rel.native().rfind("..", 0) == 0 || rel.is_absolute()) return std::nullopt;
  return full;
}

}  // namespace pagora::cloud
