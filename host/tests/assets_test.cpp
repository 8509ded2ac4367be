/*
 * Checks asset lookup, decompression, media types and the content-security-policy helpers against
 * a small table of real Brotli-compressed entries, so decompress runs on real encoder output. The
 * lookup cases cover the candidate paths tried for a request, percent-decoding, and the refusal of
 * traversal, NULs and bad escapes.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

using pagora::AssetEntry;
using pagora::AssetTable;

namespace {

// A small table of real Brotli entries.
class Table {
 public:
  explicit Table(std::initializer_list<std::pair<const char*, std::string>> files) {
    for (const auto& [path, raw] : files) {
      // The buffer gets the encoder's worst-case size plus slack. BrotliEncoderCompress reads size
      // as the room available and writes back the compressed length, which the resize keeps.
      std::string packed(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
      size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                            reinterpret_cast<const uint8_t*>(raw.data()), &size,
                            reinterpret_cast<uint8_t*>(packed.data()));
      packed.resize(size);
      // blobs_ is a deque, so adding a string never moves the earlier ones; each entry points into
      // its blob's bytes and needs them to stay where they are.
      blobs_.push_back(packed);
      entries_.push_back({path, reinterpret_cast<const uint8_t*>(blobs_.back().data()), size, raw.size()});
    }
  }
  AssetTable table() const { return AssetTable(entries_); }

 private:
  std::deque<std::string> blobs_;
  std::vector<AssetEntry> entries_;
};

// Built once per test process as a function-local static, so the tables each test makes keep
// pointing at live bytes.
const Table& sample() {
  static const Table t{{"/index.html", "<!doctype html><title>pagora</title>"},
                       {"/about.html", "about"},
                       {"/docs/index.html", "docs"},
                       {"/assets/app.js", "console.log(1)"},
                       {"/pdfjs/cmaps/a b.bcmap", "cmap"}};
  return t;
}

}  // namespace

// The cases show the candidates tried for a decoded request: the path itself, the path with
// ".html" added, and the path with "/index.html" added, after dropping a trailing "/". So
// "/about/" finds "/about.html", while "/assets" finds nothing because neither "/assets.html" nor
// "/assets/index.html" exists.
TEST(AssetLookup, OrderOfCandidates) {
  auto table = sample().table();
  struct Case {
    const char* request;
    const char* found;  // nullptr: not found
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},
      {"/pdfjs/cmaps/a%20b.bcmap", "/pdfjs/cmaps/a b.bcmap"},
      {"/%61bout", "/about.html"},
      {"/missing", nullptr},
      {"/assets", nullptr},
  };
  for (const auto& c : cases) {
    const AssetEntry* e = table.lookup(c.request);
    if (c.found) {
      ASSERT_NE(e, nullptr) << c.request;
      EXPECT_EQ(e->path, c.found) << c.request;
    } else {
      EXPECT_EQ(e, nullptr) << c.request;
    }
  }
}

TEST(AssetLookup, RefusesTraversalNulAndBadEscapes) {
  auto table = sample().table();
  // Traversal is refused whether written plainly or percent-encoded in either case. Encoded NULs
  // and escapes that are not two hex digits ("%zz", "%4") are refused too.
  for (const char* request :
       {"/../index.html", "/docs/../index.html", "/docs/%2e%2e/index.html", "/%2E%2E/about", "/index.html%00",
        "/index%00.html", "/%zz", "/%4", "/..", "/docs/.."}) {
    EXPECT_EQ(table.lookup(request), nullptr) << request;
  }
  // The length argument keeps the embedded NUL; built from a plain literal, the string would end
  // at "/index.html" and be found.
  std::string nul("/index.html\0x", 13);
  EXPECT_EQ(table.lookup(nul), nullptr);
}

TEST(AssetLookup, DecompressesEntries) {
  auto table = sample().table();
  auto bytes = pagora::decompress(*table.lookup("/"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->view(), "<!doctype html><title>pagora</title>");
  EXPECT_EQ(table.size(), 5u);
  // "/about" holds 5 raw bytes. Adding 3 claims 8 and subtracting 6 then claims 2, so decompress
  // must fail both when the output falls short of the stored size and when it runs past it.
  AssetEntry damaged = *table.lookup("/about");
  damaged.rawSize += 3;  // the stored size no longer matches what the bytes decode to
  EXPECT_FALSE(pagora::decompress(damaged));
  damaged.rawSize -= 6;  // nor when the bytes decode to more than the stored size
  EXPECT_FALSE(pagora::decompress(damaged));
}

TEST(MediaTypes, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-1.js", "text/javascript; charset=utf-8"},
      {"/assets/pdf.worker.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index.css", "text/css; charset=utf-8"},
      {"/assets/pdfium.wasm", "application/wasm"},
      {"/icon.svg", "image/svg+xml"},
      {"/assets/inter.woff2", "font/woff2"},
      {"/pdfjs/iccs/CGATS001Compat-v2-micro.icc", "application/vnd.iccprofile"},
      {"/pdfjs/cmaps/Adobe-GB1-UCS2.bcmap", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(pagora::mediaTypeFor(c.path), c.type) << c.path;
  // isHtmlPath goes by the extension, not the name: "/html" has none.
  EXPECT_TRUE(pagora::isHtmlPath("/index.html"));
  EXPECT_FALSE(pagora::isHtmlPath("/html"));
}

TEST(Policy, TextAppendsHashesToScriptSrcOnly) {
  std::vector<pagora::PolicyDirective> d{{"default-src", {"'self'"}},
                                         {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
                                         {"connect-src", {"'self'", "pagora-ipc://localhost"}}};
  EXPECT_EQ(
      pagora::policyText(d, {}),
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' pagora-ipc://localhost");
  // The hashes go after the existing script-src sources in the order given; every other directive
  // and the "; " joins stay as they were.
  EXPECT_EQ(
      pagora::policyText(d, {"'sha256-A='", "'sha256-B='"}),
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-A=' 'sha256-B='; connect-src 'self' "
      "pagora-ipc://localhost");
}

TEST(Policy, ScriptHashMatchesSha256Base64) {
  // Known digests: SHA-256("") and SHA-256("abc").
  EXPECT_EQ(pagora::scriptHashSource(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(pagora::scriptHashSource("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}
