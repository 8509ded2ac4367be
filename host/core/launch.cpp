/*
 * Picks launch arguments that are existing regular files whose extension is pdf in any letter
 * case, and serves the queued ones to the page through two commands. launch_file_name only looks
 * at the first queued path and answers its final name as a JSON string or null; take_launch_file
 * removes that path from the queue and answers the file's bytes. The queue is reached only through
 * launch.with, and a PoisonedLock from it gives null for the name and an error for the take.
 */
#include "launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace pagora {

// Examples: "a/b/" and "a/b/." give "b"; "/", "." and "a/.." give nothing.
std::optional<std::string> finalComponent(std::string_view path) {
  // Drop trailing separators and "." components, which do not name anything of their own.
  while (!path.empty()) {
    if (path.back() == '/') {
      path.remove_suffix(1);
    } else if (path == "." || (path.size() >= 2 && path.substr(path.size() - 2) == "/.")) {
      path.remove_suffix(1);
    } else {
      break;
    }
  }
  if (path.empty()) return std::nullopt;
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return std::string(name);
}

// Text after the last dot of the final component: "a.tar.gz" gives "gz", ".rc" gives nothing, and
// "x." gives an empty extension.
std::optional<std::string> extensionOf(std::string_view path) {
  auto name = finalComponent(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string lossyUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  static constexpr const char* kReplacement = "\xEF\xBF\xBD";
  size_t i = 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = byte(i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t need = 0;
    // The narrower lo and hi bounds apply only to the first continuation byte; later ones use 0x80
    // to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // A maximal invalid prefix becomes a single replacement character.
    size_t k = 1;
    bool valid = true;
    for (; k <= need; ++k) {
      // A sequence cut off by the end of the input counts as invalid.
      if (i + k >= s.size()) {
        valid = false;
        break;
      }
      unsigned char t = byte(i + k);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (t < l || t > h) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(s.substr(i, need + 1));
      i += need + 1;
    } else {
      out += kReplacement;
      // k counts the lead byte plus the continuation bytes that matched, so the offending byte is
      // read again as a new start: E2 82 41 gives one replacement, then byte 41 as itself.
      i += k;
    }
  }
  return out;
}

namespace {

bool isPdfExtension(const std::optional<std::string>& ext) {
  // Exactly three characters compared without case: "PDF" and "Pdf" pass, "pdfx" does not.
  if (!ext || ext->size() != 3) return false;
  static constexpr char kPdf[] = "pdf";
  for (size_t i = 0; i < 3; ++i) {
    char c = (*ext)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPdf[i]) return false;
  }
  return true;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string osError(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace

bool isLaunchCandidate(const std::string& path) {
  return isPdfExtension(extensionOf(path)) && isRegularFile(path);
}

std::vector<std::string> findLaunchPaths(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    if (isLaunchCandidate(arg)) out.push_back(arg);
  }
  return out;
}

Reply readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Reply::error(osError(errno));
  std::string data;
  // 64 KiB per read call; an interrupted read is retried, and any other error closes the file and
  // answers the system's text with the errno number.
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Reply::error(osError(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return Reply::bytes(std::move(data));
}

// Answers nothing for any other command, so the caller can handle it elsewhere.
std::optional<Reply> handleProgramCommand(LaunchFile& launch, std::string_view command) {
  if (command == "launch_file_name") {
    try {
      return launch.with([](std::deque<std::string>& paths) {
        if (paths.empty()) return Reply::json("null");
        auto name = finalComponent(paths.front());
        if (!name) return Reply::json("null");
        // The name goes through lossyUtf8 first because nlohmann::json's dump throws on text that
        // is not valid UTF-8.
        return Reply::json(nlohmann::json(lossyUtf8(*name)).dump());
      });
    } catch (const PoisonedLock&) {
      return Reply::json("null");
    }
  }
  if (command == "take_launch_file") {
    std::optional<std::string> taken;
    try {
      taken = launch.with([](std::deque<std::string>& paths) {
        std::optional<std::string> out;
        if (!paths.empty()) {
          out = std::move(paths.front());
          paths.pop_front();
        }
        return out;
      });
    } catch (const PoisonedLock& e) {
      return Reply::error(e.what());
    }
    // The file is read after the lock is released; it is already out of the state.
    if (!taken) return Reply::error("no launch file");
    return readWholeFile(*taken);
  }
  return std::nullopt;
}

}  // namespace pagora
