#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assets.h"
#include "files.h"
#include "gobject.h"
#include "launch.h"
#include "scripts.h"

namespace pagora {

// Everything materialised before the event loop starts: identity, window settings, policy and the
// asset table. Built once on the configuration thread.
struct Config {
  AssetTable assets{compiledAssets()};
  std::vector<PolicyDirective> directives = compiledDirectives();
  std::vector<PageHashes> pageHashes = compiledPageHashes();
  std::string token = randomToken();
};

struct HostOptions {
  bool automation = false;
  bool exitAfterLoad = false;
};

class Host {
 public:
  Host(const Config& config, LaunchFile& launch, HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Creates the main window (not under automation, where the driver asks for it). False when the
  // web view cannot be created.
  bool start();

  struct Window;

 private:
  Window* createWindow(const std::string& label, const std::string& path, bool forAutomation);
  Window* windowForView(WebKitWebView* view);
  void forgetWindow(GtkWidget* widget);

  void serveAsset(WebKitURISchemeRequest* request);
  void serveCommand(WebKitURISchemeRequest* request);
  void runCommand(Window& window, const std::string& command, const nlohmann::json& args, std::string data,
                  std::function<void(Reply)> done);
  Reply runService(Window& window, const std::string& command, const nlohmann::json& args,
                   std::function<void(Reply)>& done, bool& async);
  // File access: pickers and permission prompts run on the main thread, file work on a worker.
  bool runFileService(Window& window, const std::string& command, const nlohmann::json& args,
                      std::string& data, std::function<void(Reply)>& done);
  void showPicker(Window& window, const std::string& command, const nlohmann::json& args,
                  std::function<void(Reply)> done);
  void finishPicker(const std::string& command, std::vector<std::string> paths,
                    std::function<void(Reply)> done);
  Reply openUrl(const std::string& url);
  void emitEvent(const std::string& source, const nlohmann::json& args);
  void onDownload(WebKitDownload* download);

  static void finishRequest(WebKitURISchemeRequest* request, const Reply& reply);

  const Config& config_;
  LaunchFile& launch_;
  HostOptions options_;
  GObjectPtr<WebKitWebsiteDataManager> dataManager_;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::string> openerCalls_;      // recorded instead of launched under --automation
  std::deque<nlohmann::json> pickerAnswers_;  // PAGORA_TEST_PICKER, read only under --automation
  std::mutex grantsMutex_;
  std::unique_ptr<GrantTable> grants_;
};

}  // namespace pagora
