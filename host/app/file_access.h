#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "background.h"
#include "files.h"
#include "gobject.h"
#include "launch.h"
#include "seams.h"
#include "tasks.h"
#include "windows.h"

namespace pagora {

// File access for the page: native pickers and permission prompts on the main thread, the file
// work itself on the background workers, every path reached only through the grant table kept in
// the user's data folder. A dialog is owned here until it answers; one that never does is closed
// with its window, or with this object.
class FileAccess {
 public:
  FileAccess(Windows& windows, LaunchFile& launch, Background& background, Seams& seams);
  ~FileAccess();
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;

  // Runs an "fs." service for `window`, answering through `done` (now or later; `data` is what a
  // write writes). False, with `done` untouched, when `command` is not a file service.
  bool run(AppWindow& window, const std::string& command, const nlohmann::json& args, std::string& data,
           std::function<void(Reply)>& done);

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
  void showPicker(AppWindow& window, const std::string& command, const nlohmann::json& args,
                  std::function<void(Reply)> done);
  void askPermission(AppWindow& window, const std::string& id, const std::string& mode,
                     std::function<void(Reply)> done);
  void finishPicker(const std::string& command, std::vector<std::string> paths, std::function<void(Reply)> done);
  // Owns the dialog until it answers (answer) or its window closes.
  void watch(AppWindow& window, std::unique_ptr<Dialog> dialog);
  void answer(PendingDialogs<Dialog>::Ticket ticket, gint response);

  Windows& windows_;
  LaunchFile& launch_;
  Background& background_;
  Seams& seams_;
  std::unique_ptr<FileGrants> grants_;
  PendingDialogs<Dialog> dialogs_;
};

}  // namespace pagora
