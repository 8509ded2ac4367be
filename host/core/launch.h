#pragma once

#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pagora {

// Final component of a path the way the launch rules see it: trailing "/" and "." components are
// ignored; "..", "/" and "" have none.
std::optional<std::string> finalComponent(std::string_view path);

// Extension of the final component: the part after its last ".". A name whose only "." is its
// first character has none, nor does a path without a final component.
std::optional<std::string> extensionOf(std::string_view path);

// Converts bytes to UTF-8, replacing every invalid sequence with U+FFFD.
std::string lossyUtf8(std::string_view bytes);

// True when `path` may be opened at launch: its extension is "pdf" (any ASCII case, exactly three
// characters) and it names an existing regular file.
bool isLaunchCandidate(const std::string& path);

// Walks the process arguments (without the executable's own path) in order and returns every one
// that is a launch candidate, exactly as passed.
std::vector<std::string> findLaunchPaths(const std::vector<std::string>& args);

class PoisonedLock : public std::runtime_error {
 public:
  PoisonedLock() : std::runtime_error("poisoned lock: another task failed inside") {}
};

// The PDFs handed over to the application, first come first served: native paths behind a lock,
// filled at start-up from the command line and later by launches handed over from a second
// instance. A holder that fails while holding the lock poisons it for good.
class LaunchFile {
 public:
  explicit LaunchFile(std::vector<std::string> paths = {}) : paths_(paths.begin(), paths.end()) {}

  // Runs `fn(std::deque<std::string>&)` under the lock. Throws PoisonedLock when a previous
  // holder failed; an exception escaping `fn` poisons the lock and propagates.
  template <class Fn>
  auto with(Fn&& fn) {
    std::lock_guard guard(mutex_);
    if (poisoned_) throw PoisonedLock();
    try {
      return fn(paths_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  void add(const std::vector<std::string>& paths) {
    with([&](std::deque<std::string>& q) { q.insert(q.end(), paths.begin(), paths.end()); });
  }
  // Empties the state and returns what it held.
  std::vector<std::string> takeAll() {
    return with([](std::deque<std::string>& q) {
      std::vector<std::string> out(std::make_move_iterator(q.begin()), std::make_move_iterator(q.end()));
      q.clear();
      return out;
    });
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::deque<std::string> paths_;
};

// The answer to a command: JSON text, raw bytes, or an error text.
struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind;
  std::string body;
  std::string name;  // error name for errors the page tells apart ("AbortError", "NotAllowedError", ...)

  static Reply json(std::string text) { return {Kind::Json, std::move(text), {}}; }
  static Reply bytes(std::string data) { return {Kind::Bytes, std::move(data), {}}; }
  static Reply error(std::string text, std::string name = {}) {
    return {Kind::Error, std::move(text), std::move(name)};
  }
  bool ok() const { return kind != Kind::Error; }
};

// Reads a whole file; on failure returns the operating system's message for it.
Reply readWholeFile(const std::string& path);

// Answers `launch_file_name` (the name of the next file waiting) and `take_launch_file` (its
// bytes, taking it out of the state); any other command gives nullopt so the caller passes it on
// to the platform's own handling.
std::optional<Reply> handleProgramCommand(LaunchFile& launch, std::string_view command);

}  // namespace pagora
