#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "launch.h"
#include "seams.h"
#include "windows.h"

namespace pagora {

// The closed list of host services a permitted window may call, file access aside: application
// identity, events, window state and control, new windows and the opener.
class WindowServices {
 public:
  WindowServices(Windows& windows, Seams& seams) : windows_(windows), seams_(seams) {}

  // Runs a listed service for `window`; NotSupportedError for a name that is not one of them.
  Reply run(AppWindow& window, const std::string& command, const nlohmann::json& args);
  // Delivers an event ({event, payload, target}) from `source` to the permitted windows: every
  // one of them, or the one whose label is the target.
  void emit(const std::string& source, const nlohmann::json& args);

 private:
  Reply openWindow(const nlohmann::json& args);
  Reply openUrl(const std::string& url);

  Windows& windows_;
  Seams& seams_;
};

}  // namespace pagora
