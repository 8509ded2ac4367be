/*
 * Answers the application's own URI scheme from the compiled asset table. The constructor
 * registers serve with the WebKit context, passing this as user data. Each request looks up its
 * path, with "/" when WebKit gives none. An unknown path gets a 404 and an entry that fails to
 * decompress a 500. Otherwise the reply is a 200 with a media type, the app origin, no-cache, and
 * for HTML a Content-Security-Policy built from the page's and the window's script hashes.
 */
#include "asset_server.h"

#include <memory>

#include "identity.h"
#include "respond.h"

namespace pagora {

AssetServer::AssetServer(WebKitWebContext* context, const Config& config, const Windows& windows)
    : config_(config), windows_(windows) {
  // No destroy function is given, so the context never frees the server.
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<const AssetServer*>(self)->serve(r); }, this,
      nullptr);
}

void AssetServer::serve(WebKitURISchemeRequest* request) const {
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
      // assign replaces, so if several entries name this page, the last one's hashes are used.
      if (page.page == entry->path) hashes.assign(page.hashes.begin(), page.hashes.end());
    }
    // The hashes of the window's own scripts are added after the page's.
    if (const AppWindow* w = windows_.forView(webkit_uri_scheme_request_get_web_view(request))) {
      hashes.insert(hashes.end(), w->scripts.hashes.begin(), w->scripts.hashes.end());
    }
    headers.emplace_back("Content-Security-Policy", policyText(config_.directives, hashes));
  }
  // The decoded copy lives until WebKit has read it; its pages go back to the system then.
  auto owned = std::make_unique<PageBuffer>(std::move(*bytes));
  // data and size are read before release(), because owned is empty afterwards.
  const std::uint8_t* data = owned->data();
  const std::size_t size = owned->size();
  // The GBytes points into the PageBuffer instead of copying it. release() hands the buffer to the
  // free function, which deletes it when the last reference to the bytes goes.
  GBytesPtr body(g_bytes_new_with_free_func(
      data, size, [](gpointer p) { delete static_cast<PageBuffer*>(p); }, owned.release()));
  respond(request, 200, "OK", body.get(), headers);
}

}  // namespace pagora
