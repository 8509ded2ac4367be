/*
 * Answers three questions about host services: whether a window label may call them at all,
 * whether the opener may hand a URL to the system, and which Service a command name stands for.
 * All three are plain, case-sensitive string comparisons with no shared state.
 */
#include "services.h"

#include <array>
#include <utility>

namespace pagora {

// Passes on an exact match or the "main-" prefix: "main-2" and even "main-" pass, while "mainly"
// and "Main" do not.
bool mayCallServices(std::string_view label) {
  return label == "main" || label.starts_with("main-");
}

bool openerAllows(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

bool serviceByName(std::string_view name, Service& out) {
  // The array size must equal the number of entries listed. Listing more than 35 fails to compile,
  // so adding a service means raising the count.
  static constexpr std::array<std::pair<std::string_view, Service>, 35> kServices{{
      {"app.name", Service::AppName},
      {"app.version", Service::AppVersion},
      {"app.identifier", Service::AppIdentifier},
      {"app.frameworkVersion", Service::AppFrameworkVersion},
      {"app.supportsMultipleWindows", Service::AppSupportsMultipleWindows},
      {"event.emit", Service::EventEmit},
      {"window.title", Service::WindowTitle},
      {"window.scaleFactor", Service::WindowScaleFactor},
      {"window.innerSize", Service::WindowInnerSize},
      {"window.outerSize", Service::WindowOuterSize},
      {"window.isMaximized", Service::WindowIsMaximized},
      {"window.isMinimized", Service::WindowIsMinimized},
      {"window.isFullscreen", Service::WindowIsFullscreen},
      {"window.isDecorated", Service::WindowIsDecorated},
      {"window.isFocused", Service::WindowIsFocused},
      {"window.minimize", Service::WindowMinimize},
      {"window.toggleMaximize", Service::WindowToggleMaximize},
      {"window.internalToggleMaximize", Service::WindowInternalToggleMaximize},
      {"window.close", Service::WindowClose},
      {"window.startDragging", Service::WindowStartDragging},
      {"webview.create", Service::WebviewCreate},
      {"webview.list", Service::WebviewList},
      {"webview.toggleDevtools", Service::WebviewToggleDevtools},
      {"opener.openUrl", Service::OpenerOpenUrl},
      {"fs.showOpenFilePicker", Service::FsShowOpenPicker},
      {"fs.showSaveFilePicker", Service::FsShowSavePicker},
      {"fs.showDirectoryPicker", Service::FsShowDirectoryPicker},
      {"fs.queryPermission", Service::FsQueryPermission},
      {"fs.requestPermission", Service::FsRequestPermission},
      {"fs.read", Service::FsRead},
      {"fs.write", Service::FsWrite},
      {"fs.list", Service::FsList},
      {"fs.getChild", Service::FsGetChild},
      {"fs.describe", Service::FsDescribe},
      // The files the program was launched with (or handed by a later launch), as granted handles.
      {"fs.takeLaunchFiles", Service::FsTakeLaunchFiles},
  }};
  // A linear scan with an exact, case-sensitive match; out is left untouched when no name matches,
  // so "window.togglemaximize" returns false.
  for (const auto& [n, s] : kServices) {
    if (n == name) {
      out = s;
      return true;
    }
  }
  return false;
}

}  // namespace pagora
