#pragma once
// The object path rule of the `files` bucket: "<user id>/<file id>/<uuid>.pdf", lower-case UUIDs,
// checked on the raw request text before any decoding, so no encoded form of "..", a backslash,
// a NUL or a doubled slash can get through.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pagora::cloud {

enum class PathVerdict { Ok, Malformed, NotOwner };

PathVerdict checkObjectPath(std::string_view raw, std::string_view uid);

// The file for an object path under `root`, or nothing when it would resolve outside it.
std::optional<std::filesystem::path> objectFile(const std::filesystem::path& root, const std::string& path);

}  // namespace pagora::cloud
