#include "host.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "identity.h"
#include "services.h"

namespace pagora {

struct Host::Window {
  std::string label;
  GtkWidget* widget = nullptr;    // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;  // owned by the window
  InjectedScripts scripts;
};

namespace {

std::string nowMillis() {
  using namespace std::chrono;
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

GInputStream* streamOf(std::string data) {
  auto* owned = new std::string(std::move(data));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  return g_memory_input_stream_new_from_bytes(bytes.get());
}

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
             const std::vector<std::pair<std::string, std::string>>& headers) {
  const gint64 length = static_cast<gint64>(body.size());
  auto stream = adopt(streamOf(std::move(body)));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  // Ownership of the headers passes to the response.
  webkit_uri_scheme_response_set_http_headers(response.get(), h);
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string readBody(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  if (!in) return body;
  auto owned = adopt(in);
  char buf[8192];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  return body;
}

bool isAppUri(const char* uri) {
  return uri && g_str_has_prefix(uri, kAppOrigin) &&
         (uri[std::strlen(kAppOrigin)] == '/' || uri[std::strlen(kAppOrigin)] == 0);
}

// Work finished off the main thread is handed back to it here.
struct Completion {
  std::function<void(Reply)> done;
  Reply reply;
};

void completeOnMain(std::function<void(Reply)> done, Reply reply) {
  auto* c = new Completion{std::move(done), std::move(reply)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        std::unique_ptr<Completion> c(static_cast<Completion*>(p));
        c->done(std::move(c->reply));
        return G_SOURCE_REMOVE;
      },
      c, nullptr);
}

}  // namespace

Host::Host(const Config& config, LaunchFile& launch, HostOptions options)
    : config_(config), launch_(launch), options_(options) {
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
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
                     static_cast<Host*>(self)->onDownload(d);
                   }),
                   this);

  GCharPtr appDir(g_build_filename(g_get_user_data_dir(), kProductName, nullptr));
  g_mkdir_with_parents(appDir.get(), 0700);
  GCharPtr grantFile(g_build_filename(appDir.get(), "grants.json", nullptr));
  grants_ = std::make_unique<GrantTable>(grantFile.get());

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
  for (auto& w : windows_) {
    if (w->widget) {
      g_signal_handlers_disconnect_by_data(w->widget, this);
      gtk_widget_destroy(w->widget);
    }
  }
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
    g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                       if (e == WEBKIT_LOAD_FINISHED) gtk_main_quit();
                     }),
                     nullptr);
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
  std::erase_if(windows_, [&](const auto& w) { return w->widget == widget; });
  if (windows_.empty()) gtk_main_quit();
}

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
  std::vector<std::pair<std::string, std::string>> headers{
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
  respond(request, 200, "OK", std::move(*bytes), headers);
}

void Host::finishRequest(WebKitURISchemeRequest* request, const Reply& reply) {
  const std::vector<std::pair<std::string, std::string>> cors{{"Access-Control-Allow-Origin", kAppOrigin},
                                                              {"Cache-Control", "no-store"}};
  auto with = [&](const char* type) {
    auto h = cors;
    h.emplace_back("Content-Type", type);
    return h;
  };
  switch (reply.kind) {
    case Reply::Kind::Json:
      respond(request, 200, "OK", reply.body, with("application/json"));
      break;
    case Reply::Kind::Bytes:
      respond(request, 200, "OK", reply.body, with("application/octet-stream"));
      break;
    case Reply::Kind::Error:
      respond(request, 500, reply.name.empty() ? "Error" : reply.name.c_str(), reply.body,
              with("text/plain; charset=utf-8"));
      break;
  }
}

void Host::serveCommand(WebKitURISchemeRequest* request) {
  // Only pages of the application, in one of our windows, holding this process's token, may talk.
  Window* window = windowForView(webkit_uri_scheme_request_get_web_view(request));
  const char* viewUri = window ? webkit_web_view_get_uri(window->view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!window || !isAppUri(viewUri) || !method || std::strcmp(method, "POST") != 0) {
    finishRequest(request, Reply::error("request refused", "NotAllowedError"));
    return;
  }
  // Body: the JSON message, optionally followed by a newline and raw bytes (file contents).
  std::string body = readBody(request);
  std::string data;
  if (auto nl = body.find('\n'); nl != std::string::npos) {
    data = body.substr(nl + 1);
    body.resize(nl);
  }
  nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (!message.is_object() || !message.contains("token") || !message["token"].is_string() ||
      !tokensEqual(message["token"].get<std::string>(), config_.token)) {
    finishRequest(request, Reply::error("request refused", "NotAllowedError"));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto command = percentDecode(path && *path == '/' ? path + 1 : "");
  nlohmann::json args = message.value("args", nlohmann::json::object());
  if (!command || !args.is_object()) {
    finishRequest(request, Reply::error("malformed request"));
    return;
  }
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                               GObjectUnref());
  runCommand(*window, *command, args, std::move(data),
             [held](Reply reply) { finishRequest(held.get(), reply); });
}

void Host::runCommand(Window& window, const std::string& command, const nlohmann::json& args,
                      std::string data, std::function<void(Reply)> done) {
  // The two program commands are answered for every window, off the main thread (the launch file
  // may be large).
  if (command == "launch_file_name" || command == "take_launch_file") {
    std::thread([this, command, done = std::move(done)]() mutable {
      Reply reply = *handleProgramCommand(launch_, command);
      completeOnMain(std::move(done), std::move(reply));
    }).detach();
    return;
  }
  if (!mayCallServices(window.label)) {
    done(Reply::error("window \"" + window.label + "\" may not call host services", "NotAllowedError"));
    return;
  }
  if (command.starts_with("fs.")) {
    if (!runFileService(window, command, args, data, done)) {
      done(Reply::error("unknown host service: " + command, "NotSupportedError"));
    }
    return;
  }
  bool async = false;
  Reply reply = runService(window, command, args, done, async);
  if (!async) done(std::move(reply));
}

Reply Host::runService(Window& window, const std::string& command, const nlohmann::json& args,
                       std::function<void(Reply)>& done, bool& async) {
  (void)done;
  (void)async;
  // Test seam: under --automation the opener's calls are recorded and can be read back.
  if (options_.automation && command == "automation.openerCalls")
    return Reply::json(nlohmann::json(openerCalls_).dump());

  Service service;
  if (!serviceByName(command, service))
    return Reply::error("unknown host service: " + command, "NotSupportedError");
  GtkWindow* gtkWindow = GTK_WINDOW(window.widget);
  GdkWindow* gdkWindow = gtk_widget_get_window(window.widget);
  const auto state = gdkWindow ? gdk_window_get_state(gdkWindow) : GdkWindowState{};
  auto boolean = [](bool b) { return Reply::json(b ? "true" : "false"); };
  switch (service) {
    case Service::AppName:
      return Reply::json(nlohmann::json(kProductName).dump());
    case Service::AppVersion:
      return Reply::json(nlohmann::json(kVersion).dump());
    case Service::AppIdentifier:
      return Reply::json(nlohmann::json(kIdentifier).dump());
    case Service::AppFrameworkVersion:
      return Reply::json(nlohmann::json(std::to_string(webkit_get_major_version()) + "." +
                                        std::to_string(webkit_get_minor_version()) + "." +
                                        std::to_string(webkit_get_micro_version()))
                             .dump());
    case Service::AppSupportsMultipleWindows:
      return boolean(true);
    case Service::EventEmit:
      emitEvent(window.label, args);
      return Reply::json("null");
    case Service::WindowTitle:
      return Reply::json(nlohmann::json(gtk_window_get_title(gtkWindow) ?: "").dump());
    case Service::WindowScaleFactor:
      return Reply::json(std::to_string(gtk_widget_get_scale_factor(window.widget)));
    case Service::WindowInnerSize:
    case Service::WindowOuterSize: {
      int w = 0, h = 0;
      gtk_window_get_size(gtkWindow, &w, &h);
      return Reply::json(nlohmann::json{{"width", w}, {"height", h}}.dump());
    }
    case Service::WindowIsMaximized:
      return boolean(gtk_window_is_maximized(gtkWindow));
    case Service::WindowIsMinimized:
      return boolean(state & GDK_WINDOW_STATE_ICONIFIED);
    case Service::WindowIsFullscreen:
      return boolean(state & GDK_WINDOW_STATE_FULLSCREEN);
    case Service::WindowIsDecorated:
      return boolean(gtk_window_get_decorated(gtkWindow));
    case Service::WindowIsFocused:
      return boolean(gtk_window_is_active(gtkWindow));
    case Service::WindowMinimize:
      gtk_window_iconify(gtkWindow);
      return Reply::json("null");
    case Service::WindowToggleMaximize:
    case Service::WindowInternalToggleMaximize:
      if (gtk_window_is_maximized(gtkWindow)) {
        gtk_window_unmaximize(gtkWindow);
      } else {
        gtk_window_maximize(gtkWindow);
      }
      return Reply::json("null");
    case Service::WindowClose:
      // Closing destroys the view whose request is being answered: do it once the answer is out.
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer w) -> gboolean {
            gtk_window_close(GTK_WINDOW(w));
            return G_SOURCE_REMOVE;
          },
          g_object_ref(window.widget), g_object_unref);
      return Reply::json("null");
    case Service::WindowStartDragging: {
      GdkDisplay* display = gtk_widget_get_display(window.widget);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(gtkWindow, 1, x, y, GDK_CURRENT_TIME);
      return Reply::json("null");
    }
    case Service::WebviewCreate: {
      std::string label = args.value("label", std::string());
      if (label.empty()) label = "main-" + nowMillis();
      std::string url = args.value("url", std::string("/"));
      // New windows show the application itself, never another origin.
      if (url.empty() || url[0] != '/' || url.starts_with("//"))
        return Reply::error("invalid window address");
      for (const auto& w : windows_) {
        if (w->label == label) return Reply::error("a window labelled \"" + label + "\" already exists");
      }
      if (!createWindow(label, url, false)) return Reply::error("the web view could not be created");
      return Reply::json(nlohmann::json(label).dump());
    }
    case Service::WebviewList: {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& w : windows_) list.push_back(w->label);
      return Reply::json(list.dump());
    }
    case Service::WebviewToggleDevtools: {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(window.view);
      if (webkit_web_inspector_is_attached(inspector)) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
      return Reply::json("null");
    }
    case Service::OpenerOpenUrl:
      return openUrl(args.value("url", std::string()));
    default:
      return Reply::error("unknown host service: " + command, "NotSupportedError");
  }
}

namespace {

bool arabicLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = g_getenv(var);
    if (v && *v) return g_str_has_prefix(v, "ar");
  }
  return false;
}

// Texts of the host's own dialogs, in the user's language.
const char* text(const char* en, const char* ar) {
  return arabicLocale() ? ar : en;
}

nlohmann::json handleJson(const Grant& g) {
  return {{"grant", g.id}, {"kind", std::string(kindName(g.kind))}, {"name", g.name}};
}

Reply cancelled() {
  return Reply::error("The user aborted a request.", "AbortError");
}

// Adds the picker's type filters: {description, accept: {mime: [".pdf", ...]}}.
void addFilters(GtkFileChooser* chooser, const nlohmann::json& args) {
  const auto types = args.value("types", nlohmann::json::array());
  for (const auto& type : types) {
    if (!type.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string label = type.value("description", std::string());
    const nlohmann::json accept = type.value("accept", nlohmann::json::object());
    for (const auto& [mime, exts] : accept.items()) {
      if (label.empty()) label = mime;
      const auto list = exts.is_array() ? exts : nlohmann::json::array({exts});
      for (const auto& ext : list) {
        if (!ext.is_string()) continue;
        // Extensions match in any case: ".pdf" → "*.[pP][dD][fF]".
        std::string pattern = "*";
        for (char c : ext.get<std::string>()) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else if (c != '*' && c != '?' && c != '[') {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_filter_set_name(filter, label.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (!types.empty() && !args.value("excludeAcceptAllOption", false)) {
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, text("All files", "كل الملفات"));
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
  }
}

struct PickerState {
  Host* host;
  std::string command;
  std::function<void(Reply)> done;
  GObjectPtr<GtkFileChooserNative> chooser;
};

}  // namespace

bool Host::runFileService(Window& window, const std::string& command, const nlohmann::json& args,
                          std::string& data, std::function<void(Reply)>& done) {
  Service service;
  if (!serviceByName(command, service)) return false;
  const std::string id = args.value("grant", std::string());
  switch (service) {
    case Service::FsShowOpenPicker:
    case Service::FsShowSavePicker:
    case Service::FsShowDirectoryPicker:
      showPicker(window, command, args, std::move(done));
      return true;
    case Service::FsQueryPermission: {
      std::lock_guard lock(grantsMutex_);
      try {
        done(Reply::json(nlohmann::json(grants_->allowed(id) ? "granted" : "prompt").dump()));
      } catch (const FsError& e) {
        done(Reply::error(e.what(), e.name()));
      }
      return true;
    }
    case Service::FsRequestPermission: {
      std::string name;
      {
        std::lock_guard lock(grantsMutex_);
        try {
          if (grants_->allowed(id)) {
            done(Reply::json("\"granted\""));
            return true;
          }
          name = grants_->get(id).name;
        } catch (const FsError& e) {
          done(Reply::error(e.what(), e.name()));
          return true;
        }
      }
      bool yes = options_.automation;  // prompts are answered yes under automation
      if (!options_.automation) {
        GCharPtr question(g_strdup_printf(
            args.value("mode", std::string()) == "readwrite"
                ? text("Allow pagora to save changes to \u201C%s\u201D?",
                       "هل تسمح لـ pagora بحفظ التغييرات في «%s»؟")
                : text("Allow pagora to open \u201C%s\u201D?", "هل تسمح لـ pagora بفتح «%s»؟"),
            name.c_str()));
        GtkWidget* dialog =
            gtk_message_dialog_new(GTK_WINDOW(window.widget), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                   GTK_BUTTONS_NONE, "%s", question.get());
        gtk_dialog_add_button(GTK_DIALOG(dialog), text("Don\u2019t Allow", "عدم السماح"),
                              GTK_RESPONSE_REJECT);
        gtk_dialog_add_button(GTK_DIALOG(dialog), text("Allow", "السماح"), GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
        yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
        gtk_widget_destroy(dialog);
      }
      std::lock_guard lock(grantsMutex_);
      if (yes) grants_->allow(id);
      done(Reply::json(yes ? "\"granted\"" : "\"denied\""));
      return true;
    }
    case Service::FsDescribe:
    case Service::FsRead:
    case Service::FsWrite:
    case Service::FsList:
    case Service::FsGetChild:
      break;
    default:
      return false;
  }
  // File work runs off the main thread; the grant table is shared under its lock.
  std::thread([this, service, id, args, data = std::move(data), done = std::move(done)]() mutable {
    Reply reply = Reply::json("null");
    try {
      std::lock_guard lock(grantsMutex_);
      switch (service) {
        case Service::FsDescribe: {
          FileInfo info = grants_->describe(id);
          reply = Reply::json(
              nlohmann::json{{"name", info.name}, {"size", info.size}, {"lastModified", info.lastModified}}
                  .dump());
          break;
        }
        case Service::FsRead:
          reply = Reply::bytes(grants_->read(id));
          break;
        case Service::FsWrite:
          grants_->write(id, data);
          break;
        case Service::FsList: {
          nlohmann::json list = nlohmann::json::array();
          for (const auto& e : grants_->list(id))
            list.push_back({{"name", e.name}, {"kind", kindName(e.kind)}});
          reply = Reply::json(list.dump());
          break;
        }
        case Service::FsGetChild: {
          const auto kind =
              args.value("kind", std::string()) == "directory" ? EntryKind::Directory : EntryKind::File;
          reply = Reply::json(handleJson(grants_->child(id, args.value("name", std::string()), kind,
                                                        args.value("create", false)))
                                  .dump());
          break;
        }
        default:
          break;
      }
    } catch (const FsError& e) {
      reply = Reply::error(e.what(), e.name());
    } catch (const std::exception& e) {
      reply = Reply::error(e.what());
    }
    completeOnMain(std::move(done), std::move(reply));
  }).detach();
  return true;
}

void Host::showPicker(Window& window, const std::string& command, const nlohmann::json& args,
                      std::function<void(Reply)> done) {
  if (options_.automation) {
    if (pickerAnswers_.empty()) {
      done(cancelled());
      return;
    }
    nlohmann::json answer = pickerAnswers_.front();
    pickerAnswers_.pop_front();
    std::vector<std::string> paths;
    if (answer.is_string()) paths.push_back(answer.get<std::string>());
    if (answer.is_array()) {
      for (const auto& p : answer) {
        if (p.is_string()) paths.push_back(p.get<std::string>());
      }
    }
    finishPicker(command, std::move(paths), std::move(done));
    return;
  }
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = text("Open", "فتح");
  if (command == "fs.showSaveFilePicker") {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    title = text("Save As", "حفظ باسم");
  } else if (command == "fs.showDirectoryPicker") {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    title = text("Choose a Folder", "اختيار مجلد");
  }
  auto* state = new PickerState{
      this, command, std::move(done),
      adopt(gtk_file_chooser_native_new(title, GTK_WINDOW(window.widget), action, nullptr, nullptr))};
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(state->chooser.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(state->chooser.get()), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
    gtk_file_chooser_set_select_multiple(chooser, args.value("multiple", false));
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const std::string suggested = args.value("suggestedName", std::string());
    if (!suggested.empty()) gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  }
  if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) addFilters(chooser, args);
  if (args.value("startIn", std::string()) == "documents") {
    if (const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
      gtk_file_chooser_set_current_folder(chooser, docs);
    }
  }
  g_signal_connect(state->chooser.get(), "response",
                   G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer p) {
                     std::unique_ptr<PickerState> state(static_cast<PickerState*>(p));
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(state->chooser.get()));
                       for (GSList* f = files; f; f = f->next) {
                         paths.emplace_back(static_cast<char*>(f->data));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                     }
                     state->host->finishPicker(state->command, std::move(paths), std::move(state->done));
                   }),
                   state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(state->chooser.get()));
}

void Host::finishPicker(const std::string& command, std::vector<std::string> paths,
                        std::function<void(Reply)> done) {
  if (paths.empty()) {
    done(cancelled());
    return;
  }
  std::lock_guard lock(grantsMutex_);
  try {
    if (command == "fs.showOpenFilePicker") {
      nlohmann::json list = nlohmann::json::array();
      for (auto& p : paths) {
        GCharPtr absolute(g_canonicalize_filename(p.c_str(), nullptr));
        if (!g_file_test(absolute.get(), G_FILE_TEST_IS_REGULAR)) {
          done(Reply::error("A requested file or directory could not be found.", "NotFoundError"));
          return;
        }
        list.push_back(handleJson(grants_->addPicked(absolute.get(), EntryKind::File, true)));
      }
      done(Reply::json(list.dump()));
    } else {
      GCharPtr absolute(g_canonicalize_filename(paths.front().c_str(), nullptr));
      const bool folder = command == "fs.showDirectoryPicker";
      if (folder && !g_file_test(absolute.get(), G_FILE_TEST_IS_DIR)) {
        done(Reply::error("A requested file or directory could not be found.", "NotFoundError"));
        return;
      }
      const Grant& g =
          grants_->addPicked(absolute.get(), folder ? EntryKind::Directory : EntryKind::File, false);
      done(Reply::json(handleJson(g).dump()));
    }
  } catch (const FsError& e) {
    done(Reply::error(e.what(), e.name()));
  }
}

Reply Host::openUrl(const std::string& url) {
  if (!openerAllows(url)) return Reply::error("the opener may not open this address", "NotAllowedError");
  if (options_.automation) {
    openerCalls_.push_back(url);
    return Reply::json("null");
  }
  GErrorSlot err;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, err.out())) return Reply::error(err.message());
  return Reply::json("null");
}

void Host::emitEvent(const std::string& source, const nlohmann::json& args) {
  const std::string event = args.value("event", std::string());
  const nlohmann::json target = args.value("target", nlohmann::json());
  const std::string call =
      "window.__PAGORA_EVENTS__ && window.__PAGORA_EVENTS__.deliver(" + nlohmann::json(event).dump() + ", " +
      args.value("payload", nlohmann::json()).dump() + ", " + nlohmann::json(source).dump() + ");";
  for (const auto& w : windows_) {
    if (target.is_string() && target.get<std::string>() != w->label) continue;
    if (!mayCallServices(w->label)) continue;
    webkit_web_view_evaluate_javascript(w->view, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

void Host::onDownload(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, const gchar* suggested, gpointer) -> gboolean {
                     WebKitWebView* view = webkit_download_get_web_view(d);
                     GtkWindow* parent =
                         view ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))) : nullptr;
                     auto chooser = adopt(gtk_file_chooser_native_new(
                         "Save", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
                     gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser.get()), TRUE);
                     if (suggested && *suggested)
                       gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser.get()), suggested);
                     if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) {
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     GCharPtr uri(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser.get())));
                     webkit_download_set_allow_overwrite(d, TRUE);
                     webkit_download_set_destination(d, uri.get());
                     return TRUE;
                   }),
                   nullptr);
}

}  // namespace pagora
