#pragma once
// JSON from outside, parsed with limits that hold while parsing: the parser stops at the first container
// deeper than the limit or the first repeated key, so a body of millions of '[' costs nothing.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace pagora::cloud {

constexpr size_t kMaxJsonDepth = 16;

// Nothing when the text is not JSON, is longer than `maxBytes`, nests deeper than `maxDepth` or repeats a
// key within one object.
std::optional<nlohmann::json> parseJsonLimited(std::string_view text, size_t maxDepth = kMaxJsonDepth,
                                               size_t maxBytes = 64 * 1024 * 1024);

}  // namespace pagora::cloud
