// Assets and policy: every application path is answered from the compiled asset table, and every
// HTML page carries the Content-Security-Policy with its script hashes.
#include "host.h"
#include "identity.h"
#include "respond.h"

#include <memory>

namespace pagora {

void Host::serveAsset(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const AssetEntry* entry = config_.assets.lookup(path ? path : "/");
  if (!entry) {
    respond(request, 404, "Not Found", "not found", {{"Content-Type", "text/plain; charset=utf-8"}});
    return;
  }
  auto bytes = decompress(*entry);
  if (!bytes) {
    respond(request, 500, "Internal Server Error", "damaged asset",
            {{"Content-Type", "text/plain; charset=utf-8"}});
    return;
  }
  Headers headers{
      {"Content-Type", std::string(mediaTypeFor(entry->path))},
      {"Access-Control-Allow-Origin", kAppOrigin},
      {"Cache-Control", "no-cache"},
  };
  if (isHtmlPath(entry->path)) {
    std::vector<std::string> hashes;
    for (const auto& page : config_.pageHashes) {
      if (page.page == entry->path) hashes.assign(page.hashes.begin(), page.hashes.end());
    }
    if (Window* w = windowForView(webkit_uri_scheme_request_get_web_view(request))) {
      hashes.insert(hashes.end(), w->scripts.hashes.begin(), w->scripts.hashes.end());
    }
    headers.emplace_back("Content-Security-Policy", policyText(config_.directives, hashes));
  }
  // The decoded copy lives until WebKit has read it; its pages go back to the system then.
  auto owned = std::make_unique<PageBuffer>(std::move(*bytes));
  const std::uint8_t* data = owned->data();
  const std::size_t size = owned->size();
  GBytesPtr body(g_bytes_new_with_free_func(
      data, size, [](gpointer p) { delete static_cast<PageBuffer*>(p); }, owned.release()));
  respond(request, 200, "OK", body.get(), headers);
}

}  // namespace pagora
