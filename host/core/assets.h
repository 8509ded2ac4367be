#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pagora {

// One file of the application: its absolute path within the origin and its Brotli-compressed bytes.
struct AssetEntry {
  std::string_view path;
  const std::uint8_t* data;
  std::size_t compressedSize;
  std::size_t rawSize;
};

// Security-policy material produced at build time beside the asset table.
struct PolicyDirective {
  std::string_view name;
  std::vector<std::string_view> sources;
};
struct PageHashes {
  std::string_view page;
  std::vector<std::string_view> hashes;
};

// The compiled table (generated at build time).
std::span<const AssetEntry> compiledAssets();
const std::vector<PolicyDirective>& compiledDirectives();
const std::vector<PageHashes>& compiledPageHashes();

// Decodes "%XX" escapes. Fails on a malformed escape or an encoded NUL.
std::optional<std::string> percentDecode(std::string_view text);

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries);

  // Finds the entry for a request path (already percent-decoded is not required: the path is
  // decoded here). Trailing "/" is stripped and "" means "/index.html"; a missing path is tried
  // with ".html" and then "/index.html". Paths with "..", NUL or bad escapes are never found.
  const AssetEntry* lookup(std::string_view requestPath) const;

  std::size_t size() const { return entries_.size(); }
  std::size_t rawBytes() const;
  std::size_t compressedBytes() const;

 private:
  const AssetEntry* find(std::string_view path) const;
  std::vector<const AssetEntry*> sorted_;
  std::span<const AssetEntry> entries_;
};

// Bytes in pages of their own (an anonymous mapping): freeing them gives the memory back to the
// system at once, where a large buffer from malloc may stay in the process's heap after it is
// freed. Served assets live in these, so the host keeps no decoded copy of what it has served.
class PageBuffer {
 public:
  PageBuffer() = default;
  // Throws std::bad_alloc when the system has no room.
  explicit PageBuffer(std::size_t size);
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer();

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Decompresses an entry, with the decoder's own working memory in pages of their own too;
// nullopt when the stored bytes are damaged.
std::optional<PageBuffer> decompress(const AssetEntry& entry);

// Media type by extension ("text/html; charset=utf-8", "application/wasm", ...).
std::string_view mediaTypeFor(std::string_view path);
bool isHtmlPath(std::string_view path);

// "name src src; name src ..." with the script hashes appended to script-src.
std::string policyText(const std::vector<PolicyDirective>& directives,
                       const std::vector<std::string>& scriptHashes);

// SHA-256 of a script's text in the form a policy lists it: 'sha256-<base64>'.
std::string scriptHashSource(std::string_view script);

}  // namespace pagora
