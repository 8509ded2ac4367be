#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch.h"

namespace pagora {

class Windows;

// The few places where the program the desktop tests drive differs from the shipped one. The
// answers of this base class are the shipped program's own: native dialogs ask the user, the
// system opens links, a second launch hands over to the running program. The test program's
// answers (seams_test.cpp) are linked into pagora-test only; pagora links seams_product.cpp,
// which has no other answers to give.
class Seams {
 public:
  Seams() = default;
  virtual ~Seams() = default;
  Seams(const Seams&) = delete;
  Seams& operator=(const Seams&) = delete;

  // A launch while the program already runs hands its files to it and leaves; false: it runs as
  // a program of its own beside the other.
  virtual bool handsOverToRunningProgram() const { return true; }
  // Called once, when the windows' shared web context exists.
  virtual void attach(Windows&) {}
  // Whether the main window opens at start.
  virtual bool opensMainWindow() const { return true; }
  // Settings of every new web view, after the host's own.
  virtual void configureView(WebKitSettings*) const {}
  // The paths a file picker answers without showing (empty: cancelled); nullopt shows the picker.
  virtual std::optional<std::vector<std::string>> pickerAnswer() { return std::nullopt; }
  // Whether a permission request is granted without asking the user.
  virtual bool grantsWithoutAsking() const { return false; }
  // Opens an address the opener allows with the system's default handler.
  virtual Reply openUrl(const std::string& url);
  // A command only this program answers; nullopt for every other name.
  virtual std::optional<Reply> command(std::string_view) { return std::nullopt; }
};

// The program's seams, from its arguments (defined once for each program).
std::unique_ptr<Seams> makeSeams(const std::vector<std::string>& args);

}  // namespace pagora
