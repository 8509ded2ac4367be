#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "background.h"
#include "command_request.h"
#include "config.h"
#include "file_access.h"
#include "launch.h"
#include "seams.h"
#include "window_services.h"
#include "windows.h"

namespace pagora {

// The command channel: the page's fetch() requests to the host's own scheme, authenticated by this
// process's token and dispatched to the two program commands (every application window), or to
// the window services and file access (permitted windows only).
class CommandChannel {
 public:
  // Registers the scheme with `context`; the channel must outlive the context's requests.
  CommandChannel(WebKitWebContext* context, const Config& config, Windows& windows, LaunchFile& launch,
                 WindowServices& services, FileAccess& files, Background& background, Seams& seams);
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

 private:
  void serve(WebKitURISchemeRequest* request);
  void run(AppWindow& window, CommandRequest request, std::function<void(Reply)> done);

  const Config& config_;
  Windows& windows_;
  LaunchFile& launch_;
  WindowServices& services_;
  FileAccess& files_;
  Background& background_;
  Seams& seams_;
};

}  // namespace pagora
