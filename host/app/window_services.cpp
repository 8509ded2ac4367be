// Window services: application identity, events, window state and control, new windows, the
// opener.
#include "window_services.h"

#include "identity.h"
#include "respond.h"
#include "services.h"

namespace pagora {

// The name is looked up in the service list first, so an unknown name fails before the window is
// touched. A listed name that has no case below falls through to the same NotSupportedError in the
// default branch.
Reply WindowServices::run(AppWindow& window, const std::string& command, const nlohmann::json& args) {
  Service service;
  if (!serviceByName(command, service))
    return Reply::error("unknown host service: " + command, "NotSupportedError");
  GtkWindow* gtkWindow = GTK_WINDOW(window.widget);
  GdkWindow* gdkWindow = gtk_widget_get_window(window.widget);
  // A window GTK has not realised yet has no GdkWindow. Its state is then empty, so the minimised
  // and fullscreen queries answer false.
  const auto state = gdkWindow ? gdk_window_get_state(gdkWindow) : GdkWindowState{};
  // Replies carry JSON text, so a boolean becomes the literal true or false.
  auto boolean = [](bool b) { return Reply::json(b ? "true" : "false"); };
  switch (service) {
    case Service::AppName:
      return Reply::json(nlohmann::json(kProductName).dump());
    case Service::AppVersion:
      return Reply::json(nlohmann::json(kVersion).dump());
    case Service::AppIdentifier:
      return Reply::json(nlohmann::json(kIdentifier).dump());
    case Service::AppFrameworkVersion:
      // The three runtime version parts are joined with dots and sent as one JSON string, not as
      // numbers.
      return Reply::json(nlohmann::json(std::to_string(webkit_get_major_version()) + "." +
                                        std::to_string(webkit_get_minor_version()) + "." +
                                        std::to_string(webkit_get_micro_version()))
                             .dump());
    case Service::AppSupportsMultipleWindows:
      return boolean(true);
    case Service::EventEmit:
      emit(window.label, args);
      return Reply::json("null");
    case Service::WindowTitle:
      // GTK gives null for a window without a title; the empty string keeps the reply a valid JSON
      // string.
      return Reply::json(nlohmann::json(gtk_window_get_title(gtkWindow) ?: "").dump());
    case Service::WindowScaleFactor:
      return Reply::json(std::to_string(gtk_widget_get_scale_factor(window.widget)));
    case Service::WindowInnerSize:
    // Both sizes are answered from the same gtk_window_get_size measurement, as {"width": w,
    // "height": h}.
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
    // Both toggles act on the current state: a maximised window is restored, and any other window
    // is maximised.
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
      // The drag starts from the default seat's pointer at its current screen position, with
      // button 1 given as the button held.
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(gtkWindow, 1, x, y, GDK_CURRENT_TIME);
      return Reply::json("null");
    }
    case Service::WebviewCreate:
      return openWindow(args);
    case Service::WebviewList: {
      nlohmann::json list = nlohmann::json::array();
      // Labels come in the order the windows were opened.
      for (const auto& w : windows_.all()) list.push_back(w->label);
      return Reply::json(list.dump());
    }
    case Service::WebviewToggleDevtools: {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(window.view);
      // An attached inspector is closed; otherwise it is shown.
      if (webkit_web_inspector_is_attached(inspector)) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
      return Reply::json("null");
    }
    case Service::OpenerOpenUrl:
      // A missing url becomes the empty string and is left to openerAllows to judge.
      return openUrl(args.value("url", std::string()));
    default:
      return Reply::error("unknown host service: " + command, "NotSupportedError");
  }
}

Reply WindowServices::openWindow(const nlohmann::json& args) {
  std::string label = args.value("label", std::string());
  // Without a label the window gets "main-" followed by nowMillis; without a url it shows "/".
  if (label.empty()) label = "main-" + nowMillis();
  std::string url = args.value("url", std::string("/"));
  // New windows show the application itself, never another origin.
  if (url.empty() || url[0] != '/' || url.starts_with("//")) return Reply::error("invalid window address");
  // Labels stay unique because byLabel, active and event targets pick windows by label. A
  // duplicate is refused; the open window is not replaced.
  if (windows_.byLabel(label)) return Reply::error("a window labelled \"" + label + "\" already exists");
  if (!windows_.open(label, url)) return Reply::error("the web view could not be created");
  // On success the reply is the label as a JSON string, which is how a caller learns a generated
  // label.
  return Reply::json(nlohmann::json(label).dump());
}

Reply WindowServices::openUrl(const std::string& url) {
  // The host-side check runs before the seam, so whichever seam is in use only sees addresses that
  // openerAllows accepted.
  if (!openerAllows(url)) return Reply::error("the opener may not open this address", "NotAllowedError");
  return seams_.openUrl(url);
}

void WindowServices::emit(const std::string& source, const nlohmann::json& args) {
  const std::string event = args.value("event", std::string());
  const nlohmann::json target = args.value("target", nlohmann::json());
  // The script is built once for all windows. The event name and source label are dumped as JSON
  // strings, so they become quoted JavaScript literals, and the payload is dumped as JSON that the
  // page reads as a value. The guard makes the call do nothing in a page without
  // __PAGORA_EVENTS__.
  const std::string call =
      "window.__PAGORA_EVENTS__ && window.__PAGORA_EVENTS__.deliver(" + nlohmann::json(event).dump() + ", " +
      args.value("payload", nlohmann::json()).dump() + ", " + nlohmann::json(source).dump() + ");";
  for (const auto& w : windows_.all()) {
    // A string target selects only the window with that label. Any other target, including a
    // missing one, means every window.
    if (target.is_string() && target.get<std::string>() != w->label) continue;
    if (!mayCallServices(w->label)) continue;
    // No callback is given, so the script's result or any error it throws is not looked at.
    webkit_web_view_evaluate_javascript(w->view, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

}  // namespace pagora
