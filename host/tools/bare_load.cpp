// Baseline for the start-up benchmark: a bare WebKitGTK window that serves web/dist straight from
// disk (no compiled table, no policy, no injected scripts) and exits once the start page loaded.
//   pagora-bare-load <web/dist>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "assets.h"

namespace {
// Held at file scope because the scheme handler is a capture-free lambda passed as a plain C
// callback with no user data.
std::string root;
}

int main(int argc, char** argv) {
  // Exactly one argument, the directory to serve, is required; otherwise the exit code is 2.
  if (argc != 2) return 2;
  root = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context), "bare");
  webkit_web_context_register_uri_scheme(
      context, "bare",
      [](WebKitURISchemeRequest* request, gpointer) {
        std::string path = webkit_uri_scheme_request_get_path(request);
        // An empty path or "/" is served as /index.html.
        if (path.empty() || path == "/") path = "/index.html";
        std::ifstream in(root + path, std::ios::binary);
        // A file that cannot be opened, or any path containing "..", is answered with a not-found
        // error instead of data.
        if (!in || path.find("..") != std::string::npos) {
          GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
          webkit_uri_scheme_request_finish_error(request, err);
          g_error_free(err);
          return;
        }
        std::ostringstream s;
        s << in.rdbuf();
        std::string data = s.str();
        // g_bytes_new copies the data, so the local string may go away after the callback returns;
        // the local stream and bytes references are dropped once the request is finished.
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        // The media type is chosen from the path's name by the shared assets helper.
        std::string type(pagora::mediaTypeFor(path));
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(data.size()), type.c_str());
        g_object_unref(stream);
        g_bytes_unref(bytes);
      },
      nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  // The first finished load ends the main loop, so the process exits with 0 as soon as the start
  // page has loaded.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) gtk_main_quit();
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_main();
  return 0;
}
