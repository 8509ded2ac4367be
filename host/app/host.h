#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assets.h"
#include "files.h"
#include "gobject.h"
#include "launch.h"
#include "main_queue.h"
#include "scripts.h"
#include "tasks.h"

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

// The desktop program: its windows, the serving of the asset table under the security policy, the
// command channel, the window services and the file-access layer. One source file per job:
// host.cpp (windows), assets_policy.cpp, channel.cpp, window_services.cpp, file_access.cpp.
class Host {
 public:
  Host(GtkApplication* app, const Config& config, LaunchFile& launch, HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Creates the main window (not under automation, where the driver asks for it). False when the
  // web view cannot be created.
  bool start();

  // Files a later launch of the program handed over: they open as tabs of the active window,
  // which comes to the front.
  void openFiles(const std::vector<std::string>& paths);
  // A later launch without files: the active window comes to the front.
  void present();

  // One application window: a GTK window holding a web view.
  struct Window {
    std::string label;
    GtkWidget* widget = nullptr;    // owned by GTK's toplevel list until destroyed
    WebKitWebView* view = nullptr;  // owned by the window
    InjectedScripts scripts;
  };

  // A file picker or a permission prompt waiting for the user. Dropping it closes the dialog and
  // drops the request unanswered (its window is gone).
  struct Dialog {
    enum class Kind { Picker, Permission };
    Kind kind = Kind::Picker;
    std::string command;  // the picker's service, or the grant asked about
    GObjectPtr<GObject> dialog;
    gulong handler = 0;
    std::function<void(Reply)> done;
    Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    ~Dialog();
  };

 private:
  // Windows.
  Window* createWindow(const std::string& label, const std::string& path, bool forAutomation);
  Window* windowForView(WebKitWebView* view);
  // The window the user used last (the main window when none has had the focus yet).
  Window* activeWindow();
  void forgetWindow(GtkWidget* widget);

  // Assets and policy.
  void serveAsset(WebKitURISchemeRequest* request);

  // Command channel.
  void serveCommand(WebKitURISchemeRequest* request);
  void runCommand(Window& window, const std::string& command, const nlohmann::json& args, std::string data,
                  std::function<void(Reply)> done);
  // Runs `work` on a worker thread and hands its reply to `done` on the main thread. Work still
  // queued when the host goes away is dropped unanswered.
  void runInBackground(std::function<Reply()> work, std::function<void(Reply)> done);
  static void finishRequest(WebKitURISchemeRequest* request, const Reply& reply);

  // Window services.
  Reply runService(Window& window, const std::string& command, const nlohmann::json& args);
  Reply openUrl(const std::string& url);
  void emitEvent(const std::string& source, const nlohmann::json& args);
  static void onDownload(WebKitDownload* download);

  // File access: pickers and permission prompts on the main thread, file work on the workers.
  bool runFileService(Window& window, const std::string& command, const nlohmann::json& args,
                      std::string& data, std::function<void(Reply)>& done);
  void showPicker(Window& window, const std::string& command, const nlohmann::json& args,
                  std::function<void(Reply)> done);
  void askPermission(Window& window, const std::string& id, const std::string& mode,
                     std::function<void(Reply)> done);
  void finishPicker(const std::string& command, std::vector<std::string> paths,
                    std::function<void(Reply)> done);
  // Owns the dialog until it answers (answerDialog) or its window closes.
  void watchDialog(Window& window, std::unique_ptr<Dialog> dialog);
  void answerDialog(PendingDialogs<Dialog>::Ticket ticket, gint response);

  GtkApplication* app_;  // outlives the host
  const Config& config_;
  LaunchFile& launch_;
  HostOptions options_;
  GObjectPtr<WebKitWebsiteDataManager> dataManager_;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::string> openerCalls_;      // recorded instead of launched under --automation
  std::deque<nlohmann::json> pickerAnswers_;  // PAGORA_TEST_PICKER, read only under --automation
  std::unique_ptr<FileGrants> grants_;
  PendingDialogs<Dialog> dialogs_;
  // Declared last so they go first: workers are joined before anything they use is destroyed, and
  // answers they left for the main thread are dropped before the requests they would answer.
  MainThreadQueue mainQueue_;
  TaskRunner workers_{2};
};

}  // namespace pagora
