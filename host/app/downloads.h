#pragma once

#include <webkit2/webkit2.h>

namespace pagora {

// Downloads the page starts (a link with a download attribute, an object URL): the user chooses
// where each goes in a native save dialog that suggests the page's file name. Connected for the
// object's lifetime.
class Downloads {
 public:
  explicit Downloads(WebKitWebContext* context);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  WebKitWebContext* context_;  // outlives this object
  gulong handler_ = 0;
};

}  // namespace pagora
