// Window and web-view set-up: the shared web context and data manager, one GTK window with a web
// view per application window.
#include "windows.h"

#include <glib/gstdio.h>

#include <cstdio>

#include "identity.h"
#include "seams.h"

namespace pagora {

namespace {

// Whether the machine has a graphics device that renders (a DRM render node the user may open).
bool hasRenderNode() {
  // The unique_ptr closes the directory handle on every return path.
  std::unique_ptr<GDir, decltype(&g_dir_close)> dir(g_dir_open("/dev/dri", 0, nullptr), g_dir_close);
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir.get())) {
    // Only entries named renderD… count; other nodes in /dev/dri are skipped.
    if (!g_str_has_prefix(name, "renderD")) continue;
    GCharPtr path(g_build_filename("/dev/dri", name, nullptr));
    // A node the user cannot both read and write is passed over, and the scan goes on to the next
    // one.
    if (g_access(path.get(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace

// Every window's web view is made with this one context, so all views share its data manager.
// Storage lands in <product>/webview under the user data directory, and cache in <product> under
// the user cache directory.
Windows::Windows(GtkApplication* app, const Config& config, const Seams& seams, bool exitAfterLoad)
    : app_(app), config_(config), seams_(seams), exitAfterLoad_(exitAfterLoad) {
  GCharPtr dataDir(g_build_filename(g_get_user_data_dir(), kProductName, "webview", nullptr));
  GCharPtr cacheDir(g_build_filename(g_get_user_cache_dir(), kProductName, nullptr));
  dataManager_ = adopt(webkit_website_data_manager_new("base-data-directory", dataDir.get(),
                                                       "base-cache-directory", cacheDir.get(), nullptr));
  context_ = adopt(webkit_web_context_new_with_website_data_manager(dataManager_.get()));
  // The application and the command channel are served under schemes of their own; the page may
  // fetch() both.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  // Both schemes are registered on the shared context before any view exists, so every page loaded
  // from them gets the same treatment.
  for (const char* scheme : {kAppScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

// Handlers whose data is this are disconnected before each widget is destroyed. Otherwise destroy
// would call forget, which erases from windows_ while this loop walks it and may quit the
// application.
Windows::~Windows() {
  for (auto& w : windows_) {
    if (w->widget) {
      g_signal_handlers_disconnect_by_data(w->widget, this);
      gtk_widget_destroy(w->widget);
    }
  }
}

AppWindow* Windows::open(const std::string& label, const std::string& path, bool driven) {
  auto w = std::make_unique<AppWindow>();
  w->label = label;
  // The injected scripts are made from the config token and this window's label, so each window
  // gets its own set.
  w->scripts = makeInjectedScripts(config_.token, label);

  auto content = adopt(webkit_user_content_manager_new());
  const std::string allow = std::string(kAppOrigin) + "/*";
  const gchar* allowList[] = {allow.c_str(), nullptr};
  for (const auto& source : w->scripts.sources) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }

  auto settings = adopt(webkit_settings_new());
  // These are the shipped defaults. configureView runs after them, so a seam can turn developer
  // extras and console output back on.
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), FALSE);
  // Without a graphics device, OpenGL means the software rasteriser: compositing and canvases
  // through it cost the web process tens of megabytes (the rasteriser's compiler, its buffers)
  // and draw no faster than the plain software path.
  if (!hasRenderNode()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  seams_.configureView(settings.get());

  // Whether the view is controlled by automation is fixed here at construction, from driven.
  GtkWidget* viewWidget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", content.get(), "settings",
      settings.get(), "is-controlled-by-automation", driven ? TRUE : FALSE, nullptr));
  if (!viewWidget) {
    std::fprintf(stderr, "pagora: the web view could not be created (WebKitGTK failed to start)\n");
    return nullptr;
  }
  w->view = WEBKIT_WEB_VIEW(viewWidget);

  w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w->widget);
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  GdkGeometry geometry{};
  geometry.min_width = kWindowMinWidth;
  geometry.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_role(window, label.c_str());
  gtk_container_add(GTK_CONTAINER(w->widget), viewWidget);
  // Registering with the GtkApplication is what lets gtk_application_get_active_window in active()
  // report this window.
  gtk_application_add_window(app_, window);

  // forget runs on destroy, whatever closed the window: the close button, the view's close signal
  // or the WindowClose service.
  g_signal_connect(w->widget, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<Windows*>(self)->forget(widget);
                   }),
                   this);
  // Pop-ups are not opened: links for the outside world go through the opener.
  g_signal_connect(
      w->view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
      nullptr);
  // The page (window.close()) or the automation driver closing the view closes its window.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                     // The toplevel is destroyed, not just the view, so the window's destroy
                     // handler fires and the window is also forgotten.
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
                   }),
                   nullptr);
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                     std::fprintf(
                         stderr, "pagora: the web view's process ended unexpectedly (%s); reloading\n",
                         reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
                     // Reloading brings the page back after its process ends. The message names
                     // the memory limit, or calls any other reason a crash.
                     webkit_web_view_reload(view);
                   }),
                   nullptr);

  if (exitAfterLoad_) {
    // Every window gets this handler, so the first load to finish in any window ends the program.
    g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer app) {
                       if (e == WEBKIT_LOAD_FINISHED) g_application_quit(G_APPLICATION(app));
                     }),
                     app_);
  }
  gtk_widget_show_all(w->widget);
  // Example: path "/index.html" loads the application origin followed by /index.html.
  const std::string uri = std::string(kAppOrigin) + path;
  webkit_web_view_load_uri(w->view, uri.c_str());
  // Each AppWindow is held by a unique_ptr, so the returned pointer stays valid as windows_ grows,
  // until forget erases the entry.
  windows_.push_back(std::move(w));
  return windows_.back().get();
}

// A linear scan; null when no window matches.
AppWindow* Windows::forView(WebKitWebView* view) const {
  for (const auto& w : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

AppWindow* Windows::byLabel(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

// Returns the focused window if it is one of these. Otherwise it returns the window labelled
// kMainLabel, or the first one opened when none has that label, and null when there are no
// windows.
AppWindow* Windows::active() const {
  GtkWindow* active = gtk_application_get_active_window(app_);
  AppWindow* fallback = nullptr;
  for (const auto& w : windows_) {
    if (GTK_WINDOW(w->widget) == active) return w.get();
    if (!fallback || w->label == kMainLabel) fallback = w.get();
  }
  return fallback;
}

void Windows::forget(GtkWidget* widget) {
  // The listener runs while the entry is still in windows_, so it can still look the window up.
  if (onClose_) onClose_(widget);
  std::erase_if(windows_, [&](const auto& w) { return w->widget == widget; });
  // Closing the last window quits the application.
  if (windows_.empty()) g_application_quit(G_APPLICATION(app_));
}

}  // namespace pagora
