// Windows: the shared web context and data manager, one GTK window with a web view per
// application window, and the host's lifetime.
#include <glib/gstdio.h>

#include <cstdio>
#include <memory>

#include "host.h"
#include "identity.h"
#include "respond.h"

namespace pagora {

namespace {

// Whether the machine has a graphics device that renders (a DRM render node the user may open).
bool hasRenderNode() {
  std::unique_ptr<GDir, decltype(&g_dir_close)> dir(g_dir_open("/dev/dri", 0, nullptr), g_dir_close);
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir.get())) {
    if (!g_str_has_prefix(name, "renderD")) continue;
    GCharPtr path(g_build_filename("/dev/dri", name, nullptr));
    if (g_access(path.get(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace


Host::Host(GtkApplication* app, const Config& config, LaunchFile& launch, HostOptions options)
    : app_(app), config_(config), launch_(launch), options_(options) {
  // The program runs until its last window closes (or, under automation, until the driver ends
  // the session), not until the application has no window for a moment.
  g_application_hold(G_APPLICATION(app_));
  // One data manager for every window, so local storage and IndexedDB are shared and persist.
  GCharPtr dataDir(g_build_filename(g_get_user_data_dir(), kProductName, "webview", nullptr));
  GCharPtr cacheDir(g_build_filename(g_get_user_cache_dir(), kProductName, nullptr));
  dataManager_ = adopt(webkit_website_data_manager_new("base-data-directory", dataDir.get(),
                                                       "base-cache-directory", cacheDir.get(), nullptr));
  context_ = adopt(webkit_web_context_new_with_website_data_manager(dataManager_.get()));

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  for (const char* scheme : {kAppScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(
      context_.get(), kAppScheme,
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Host*>(self)->serveAsset(r); }, this,
      nullptr);
  webkit_web_context_register_uri_scheme(
      context_.get(), kIpcScheme,
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Host*>(self)->serveCommand(r); }, this,
      nullptr);

  g_signal_connect(context_.get(), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) { onDownload(d); }), nullptr);

  GCharPtr appDir(g_build_filename(g_get_user_data_dir(), kProductName, nullptr));
  g_mkdir_with_parents(appDir.get(), 0700);
  GCharPtr grantFile(g_build_filename(appDir.get(), "grants.json", nullptr));
  grants_ = std::make_unique<FileGrants>(grantFile.get());

  if (options_.automation) {
    // Test seam: answers for the file pickers, consumed in order (a path, a list of paths, or null
    // for a cancelled picker). Ignored without --automation.
    if (const char* answers = g_getenv("PAGORA_TEST_PICKER")) {
      auto parsed = nlohmann::json::parse(answers, nullptr, false);
      if (parsed.is_array()) {
        for (auto& a : parsed) pickerAnswers_.push_back(a);
      } else {
        std::fprintf(stderr, "pagora: PAGORA_TEST_PICKER is not a JSON array; ignored\n");
      }
    }
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, kProductName);
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                             auto* host = static_cast<Host*>(self);
                             // The first view the driver asks for is the main window.
                             std::string label = host->windows_.empty() ? kMainLabel : "main-" + nowMillis();
                             Window* w = host->createWindow(label, "/index.html", true);
                             return w ? w->view : nullptr;
                           }),
                           self);
                     }),
                     this);
  }
}

Host::~Host() {
  // No file work outlives the host: work not yet started is dropped, running work finishes first.
  workers_.stop();
  // Pickers and prompts still open close unanswered.
  dialogs_.takeAll();
  for (auto& w : windows_) {
    if (w->widget) {
      g_signal_handlers_disconnect_by_data(w->widget, this);
      gtk_widget_destroy(w->widget);
    }
  }
  g_application_release(G_APPLICATION(app_));
}

bool Host::start() {
  if (options_.automation) return true;
  return createWindow(kMainLabel, "/index.html", false) != nullptr;
}

Host::Window* Host::createWindow(const std::string& label, const std::string& path, bool forAutomation) {
  auto w = std::make_unique<Window>();
  w->label = label;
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
  webkit_settings_set_enable_developer_extras(settings.get(), options_.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), options_.automation);
  // Without a graphics device, OpenGL means the software rasteriser: compositing and canvases
  // through it cost the web process tens of megabytes (the rasteriser's compiler, its buffers)
  // and draw no faster than the plain software path.
  if (!hasRenderNode()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  GtkWidget* viewWidget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", content.get(), "settings",
      settings.get(), "is-controlled-by-automation", forAutomation ? TRUE : FALSE, nullptr));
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
  gtk_application_add_window(app_, window);

  g_signal_connect(w->widget, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<Host*>(self)->forgetWindow(widget);
                   }),
                   this);
  // Pop-ups are not opened: links for the outside world go through the opener.
  g_signal_connect(
      w->view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
      nullptr);
  // The page (window.close()) or the automation driver closing the view closes its window.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
                   }),
                   nullptr);
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                     std::fprintf(
                         stderr, "pagora: the web view's process ended unexpectedly (%s); reloading\n",
                         reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
                     webkit_web_view_reload(view);
                   }),
                   nullptr);

  if (options_.exitAfterLoad) {
    g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                       if (e == WEBKIT_LOAD_FINISHED) g_application_quit(G_APPLICATION(self));
                     }),
                     app_);
  }
  gtk_widget_show_all(w->widget);
  const std::string uri = std::string(kAppOrigin) + path;
  webkit_web_view_load_uri(w->view, uri.c_str());
  windows_.push_back(std::move(w));
  return windows_.back().get();
}

Host::Window* Host::windowForView(WebKitWebView* view) {
  for (auto& w : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

void Host::forgetWindow(GtkWidget* widget) {
  // A picker or prompt of a closed window will never be answered: close it with the window.
  dialogs_.takeFor(widget);
  std::erase_if(windows_, [&](const auto& w) { return w->widget == widget; });
  if (windows_.empty()) g_application_quit(G_APPLICATION(app_));
}

Host::Window* Host::activeWindow() {
  GtkWindow* active = gtk_application_get_active_window(app_);
  Window* fallback = nullptr;
  for (auto& w : windows_) {
    if (GTK_WINDOW(w->widget) == active) return w.get();
    if (!fallback || w->label == kMainLabel) fallback = w.get();
  }
  return fallback;
}

void Host::present() {
  if (Window* w = activeWindow()) gtk_window_present(GTK_WINDOW(w->widget));
}

void Host::openFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> accepted;
  for (const auto& p : paths) {
    if (isLaunchCandidate(p)) accepted.push_back(p);
  }
  if (accepted.empty()) {
    present();
    return;
  }
  try {
    launch_.add(accepted);
  } catch (const PoisonedLock& e) {
    std::fprintf(stderr, "pagora: %s\n", e.what());
    return;
  }
  // The page takes the files when told; a window still starting takes them as it starts.
  Window* w = activeWindow();
  if (!w) return;
  gtk_window_present(GTK_WINDOW(w->widget));
  emitEvent(kProductName, {{"event", "launch-files"}, {"target", w->label}, {"payload", nullptr}});
}

}  // namespace pagora
