#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "gobject.h"
#include "scripts.h"

namespace pagora {

class Seams;

// One application window: a GTK window holding a web view.
struct AppWindow {
  std::string label;
  GtkWidget* widget = nullptr;    // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;  // owned by the window
  InjectedScripts scripts;
};

// The application's windows and the web context they share. One data manager serves every
// window, so local storage and IndexedDB are shared and persist. The program ends when its last
// window closes.
class Windows {
 public:
  // `exitAfterLoad`: the program ends once a start page has loaded (the start-up benchmark).
  Windows(GtkApplication* app, const Config& config, const Seams& seams, bool exitAfterLoad);
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // The context the schemes, downloads and automation are registered with.
  WebKitWebContext* context() const { return context_.get(); }

  // Opens a window labelled `label` showing the application's `path`; null when the web view
  // cannot be created. `driven`: the view is made for a WebDriver session.
  AppWindow* open(const std::string& label, const std::string& path, bool driven = false);

  AppWindow* forView(WebKitWebView* view) const;
  AppWindow* byLabel(std::string_view label) const;
  // The window the user used last (the main window when none has had the focus yet).
  AppWindow* active() const;
  const std::vector<std::unique_ptr<AppWindow>>& all() const { return windows_; }

  // Told of each window as it closes, before it is forgotten (one listener; null removes it).
  void onClose(std::function<void(GtkWidget*)> listener) { onClose_ = std::move(listener); }

 private:
  void forget(GtkWidget* widget);

  GtkApplication* app_;  // outlives the windows
  const Config& config_;
  const Seams& seams_;
  bool exitAfterLoad_;
  GObjectPtr<WebKitWebsiteDataManager> dataManager_;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::unique_ptr<AppWindow>> windows_;
  std::function<void(GtkWidget*)> onClose_;
};

}  // namespace pagora
