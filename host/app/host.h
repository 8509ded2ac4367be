#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "asset_server.h"
#include "background.h"
#include "channel.h"
#include "config.h"
#include "downloads.h"
#include "file_access.h"
#include "launch.h"
#include "seams.h"
#include "window_services.h"
#include "windows.h"

namespace pagora {

struct HostOptions {
  bool exitAfterLoad = false;  // the start-up benchmark: end once the start page has loaded
};

// The desktop program, put together from its parts: the windows and their shared web context, the
// asset server, the command channel with the window services and file access behind it, and
// downloads. Made on the application's first activation and kept until the event loop ends.
class Host {
 public:
  Host(GtkApplication* app, const Config& config, LaunchFile& launch, Seams& seams, HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens the main window (unless the seams leave that to a driver). False when the web view
  // cannot be created.
  bool start();

  // Files a later launch of the program handed over: they open as tabs of the active window,
  // which comes to the front.
  void openFiles(const std::vector<std::string>& paths);
  // A later launch without files: the active window comes to the front.
  void present();

 private:
  // The program runs until its last window closes (or, under a driver, until the driver ends the
  // session), not until the application has no window for a moment.
  class ApplicationHold {
   public:
    explicit ApplicationHold(GtkApplication* app) : app_(app) { g_application_hold(G_APPLICATION(app_)); }
    ~ApplicationHold() { g_application_release(G_APPLICATION(app_)); }
    ApplicationHold(const ApplicationHold&) = delete;
    ApplicationHold& operator=(const ApplicationHold&) = delete;

   private:
    GtkApplication* app_;
  };

  // The background work is stopped first (~Host); then, in reverse order, downloads are
  // disconnected, open dialogs close, the windows and their web context go, and the hold is
  // released last.
  ApplicationHold hold_;
  LaunchFile& launch_;
  Seams& seams_;
  Background background_;
  Windows windows_;
  WindowServices services_;
  FileAccess files_;
  AssetServer assets_;
  CommandChannel channel_;
  Downloads downloads_;
};

}  // namespace pagora
