#pragma once

#include <webkit2/webkit2.h>

#include "config.h"
#include "windows.h"

namespace pagora {

// Serves the application under its own scheme: every path is answered from the compiled asset
// table, and every HTML page carries the Content-Security-Policy with its script hashes.
class AssetServer {
 public:
  // Registers the scheme with `context`; the server must outlive the context's requests.
  AssetServer(WebKitWebContext* context, const Config& config, const Windows& windows);
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

 private:
  void serve(WebKitURISchemeRequest* request) const;

  const Config& config_;
  const Windows& windows_;
};

}  // namespace pagora
