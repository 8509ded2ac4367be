/*
 * Serves the application's files from a compiled table and builds the page security-policy text. A
 * request path is percent-decoded, checked for ".." segments, normalised and then found by binary
 * search in an index of pointers sorted by path. decompress then Brotli-decodes the entry into a
 * PageBuffer. The output buffer and every allocation the decoder makes live in anonymous mmap
 * mappings, so their memory goes back to the system when they are released. mediaTypeFor and
 * isHtmlPath classify a path by its last extension, and policyText joins the build-time directives
 * with script hashes made by scriptHashSource.
 */
#include "assets.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace pagora {

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A "%" needs two characters after it. For "a%4", i=1 and 1+2 >= 3, so it fails; "%41"
      // decodes to "A".
      if (i + 2 >= text.size()) return std::nullopt;
      int h = hex(text[i + 1]), l = hex(text[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      c = static_cast<char>(h * 16 + l);
      i += 2;
    }
    // A NUL, literal or from "%00", fails the whole text. Decoding happens before the ".." check
    // in lookup, so "%2e%2e" is refused as "..".
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {
  sorted_.reserve(entries.size());
  // The index holds pointers into the span without copying the entries, so the entries must
  // outlive the table.
  for (const auto& e : entries) sorted_.push_back(&e);
  std::sort(sorted_.begin(), sorted_.end(), [](auto* a, auto* b) { return a->path < b->path; });
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), path,
                             [](const AssetEntry* e, std::string_view p) { return e->path < p; });
  // lower_bound gives the first path not less than the key; only an exact match is returned.
  return it != sorted_.end() && (*it)->path == path ? *it : nullptr;
}

const AssetEntry* AssetTable::lookup(std::string_view requestPath) const {
  auto decoded = percentDecode(requestPath);
  if (!decoded) return nullptr;
  std::string p = std::move(*decoded);
  // Any ".." segment is refused outright, even though the table holds nothing outside the app.
  size_t start = 0;
  // The `<=` lets the segment after the final slash be checked too. Example: "/a/.." splits into
  // "", "a" and ".." and is refused, while "/a..b" passes.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (std::string_view(p).substr(start, end - start) == "..") return nullptr;
    start = end + 1;
  }
  // Example: "docs/" becomes "/docs/", then "/docs", and is tried as "/docs", "/docs.html" and
  // "/docs/index.html". Both "" and "/" become "/index.html".
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") p = "/index.html";
  if (auto* e = find(p)) return e;
  if (auto* e = find(p + ".html")) return e;
  if (auto* e = find(p + "/index.html")) return e;
  return nullptr;
}

std::size_t AssetTable::rawBytes() const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.rawSize;
  return n;
}

std::size_t AssetTable::compressedBytes() const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.compressedSize;
  return n;
}

namespace {

// A mapping of at least one byte (a zero-length mapping does not exist).
std::uint8_t* mapPages(std::size_t size) {
  void* p = mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

// The decoder's allocations (its state, tables and a window of up to several megabytes), each in
// a mapping of its own that starts with its length.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* decoderAlloc(void*, std::size_t size) {
  // The header is alignof(max_align_t) bytes, so the pointer handed to the decoder keeps that
  // alignment. Its first size_t holds the mapping's full length, which munmap needs at free time.
  std::uint8_t* base = mapPages(size + kHeader);
  if (!base) return nullptr;
  *reinterpret_cast<std::size_t*>(base) = size + kHeader;
  return base + kHeader;
}

void decoderFree(void*, void* address) {
  if (!address) return;
  // Steps back over the header to read the length that decoderAlloc stored; a null address is
  // ignored.
  auto* base = static_cast<std::uint8_t*>(address) - kHeader;
  munmap(base, *reinterpret_cast<std::size_t*>(base));
}

}  // namespace

PageBuffer::PageBuffer(std::size_t size) : data_(mapPages(size)), size_(size) {
  if (!data_) throw std::bad_alloc();
}

// The moved-from buffer is left empty, so its destructor unmaps nothing.
PageBuffer::PageBuffer(PageBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    // It uses the same max(size, 1) as mapPages, so the one-byte mapping behind a zero-size buffer
    // is released too.
    if (data_) munmap(data_, std::max<std::size_t>(size_, 1));
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

PageBuffer::~PageBuffer() {
  if (data_) munmap(data_, std::max<std::size_t>(size_, 1));
}

std::optional<PageBuffer> decompress(const AssetEntry& entry) {
  // The output is sized from rawSize before any decoding. A bad_alloc from here or from creating
  // the decoder propagates to the caller.
  PageBuffer out(entry.rawSize);
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(decoderAlloc, decoderFree, nullptr), BrotliDecoderDestroyInstance);
  if (!state) throw std::bad_alloc();
  std::size_t availableIn = entry.compressedSize;
  const std::uint8_t* nextIn = entry.data;
  std::size_t availableOut = out.size();
  std::uint8_t* nextOut = out.data();
  // Exactly rawSize bytes: a stream that wants more room, or ends short, is damaged.
  if (BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      availableOut != 0) {
    return std::nullopt;
  }
  return out;
}

namespace {

std::string_view extensionOfPath(std::string_view path) {
  auto slash = path.rfind('/');
  // Example: "/lib/archive.tar.gz" gives ".gz", while "/v1.2/readme" gives "" because only the
  // last segment is searched for a dot.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

}  // namespace

std::string_view mediaTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".pfb", "application/octet-stream"},
      {".wasm", "application/wasm"},
      {".bcmap", "application/octet-stream"},
      {".icc", "application/vnd.iccprofile"},
      {".traineddata", "application/octet-stream"},
      {".gz", "application/gzip"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  auto ext = extensionOfPath(path);
  // A linear, case-sensitive match: ".PNG" falls through to application/octet-stream.
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

bool isHtmlPath(std::string_view path) {
  // By the same rule, "/a/page.html" is HTML and "/a/page.htm" is not.
  return extensionOfPath(path) == ".html";
}

std::string policyText(const std::vector<PolicyDirective>& directives,
                       const std::vector<std::string>& scriptHashes) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (auto s : d.sources) {
      out += ' ';
      out += s;
    }
    // Hashes are added to every script-src directive, and to none when there is no script-src.
    // Example: default-src 'self' and script-src 'self' with hash H give "default-src 'self';
    // script-src 'self' H".
    if (d.name == "script-src") {
      for (const auto& h : scriptHashes) {
        out += ' ';
        out += h;
      }
    }
  }
  return out;
}

std::string scriptHashSource(std::string_view script) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  // len receives the digest length, 32 bytes for SHA-256.
  EVP_Digest(script.data(), script.size(), digest.data(), &len, EVP_sha256(), nullptr);
  static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Standard base64 in 3-byte groups: 32 bytes make ten full groups and a last group of two, which
  // yields three characters and one "=", 44 characters in all.
  for (unsigned int i = 0; i < len; i += 3) {
    unsigned v = digest[i] << 16;
    if (i + 1 < len) v |= digest[i + 1] << 8;
    if (i + 2 < len) v |= digest[i + 2];
    b64 += kB64[(v >> 18) & 63];
    b64 += kB64[(v >> 12) & 63];
    b64 += i + 1 < len ? kB64[(v >> 6) & 63] : '=';
    b64 += i + 2 < len ? kB64[v & 63] : '=';
  }
  return "'sha256-" + b64 + "'";
}

}  // namespace pagora
