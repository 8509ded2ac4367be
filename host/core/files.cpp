/*
 * Keeps the page's file access behind grant ids: GrantTable maps each id to a picked path or to a
 * name inside a parent folder grant, plus the set of top-level grants allowed in this run, and
 * FileGrants wraps it with a mutex and a stored copy. Each FileGrants operation first copies the
 * grant's chain of parents out under the lock. resolveChain then turns the chain into a real path,
 * following links only while they stay under the top-level grant's real path, and the disk work
 * runs unlocked. Table changes are saved through writeFileAtomic, with a version counter so an
 * older snapshot never replaces a newer one.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "launch.h"
#include "scripts.h"

namespace pagora {

namespace {

// Every message shown to the page puts names between the same two fixed byte sequences through
// this.
std::string inQuotes(std::string_view name) {
  return "\xE2\x80\x9C" + std::string(name) + "\xE2\x80\x9D";
}

// Falls back to the whole text when finalComponent finds no name: "/" and "a/.." come back
// unchanged.
std::string baseName(std::string_view path) {
  auto name = finalComponent(path);
  return name ? *name : std::string(path);
}

// Plain text split at the last slash: "/x/y" gives "/x", "/y" gives "/", and "y" gives ".".
std::string dirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// realpath with a null buffer allocates its result, which the unique_ptr frees; every failure,
// whatever its errno, is reported as NotFoundError.
std::string realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) {
    throw FsError("NotFoundError",
                  "A requested file or directory could not be found: " + inQuotes(baseName(path)) + ".");
  }
  return real.get();
}

// Out of space, quota and file size errors give QuotaExceededError, permission and read-only
// filesystem errors give NoModificationAllowedError, and anything else gives InvalidStateError
// with the system's text.
[[noreturn]] void throwWriteError(int err, std::string_view name) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
    throw FsError("QuotaExceededError",
                  "There is not enough space on the disk to save " + inQuotes(name) + ".");
  }
  if (err == EACCES || err == EPERM || err == EROFS) {
    throw FsError("NoModificationAllowedError", "The folder of " + inQuotes(name) + " cannot be written to.");
  }
  throw FsError("InvalidStateError", "Could not write " + inQuotes(name) + ": " + std::strerror(err) + ".");
}

// The process's file creation mask, read without changing it (umask() alone would have to set it,
// racing with threads that create files meanwhile).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // "Umask:" is six characters; strtoul skips the whitespace after it and reads the digits as
    // octal. If no such line is found, or the file cannot be opened, 022 is used.
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// Anything that is not a directory, devices and sockets included, counts as a file.
EntryKind kindOf(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? EntryKind::Directory : EntryKind::File;
}

}  // namespace

std::string_view kindName(EntryKind kind) {
  return kind == EntryKind::Directory ? "directory" : "file";
}

bool isSafeEntryName(std::string_view name) {
  // The 255 limit is in bytes; with the slash and NUL checks it keeps a name to one component of
  // the folder.
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Letters become a two-case bracket, and other characters are copied except '*', '?' and '[':
// ".Pdf" gives "*." followed by "[pP][dD][fF]".
std::string anyCaseGlob(std::string_view extension) {
  std::string pattern = "*";
  for (char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      pattern += '[';
      pattern += lower ? c : static_cast<char>(c - 'A' + 'a');
      pattern += lower ? static_cast<char>(c - 'a' + 'A') : c;
      pattern += ']';
    } else if (c != '*' && c != '?' && c != '[') {
      pattern += c;
    }
  }
  return pattern;
}

// Pure string comparison: the separator check after the prefix keeps "/a/bc" from counting as
// inside "/a/b", and a root of "/" takes in every absolute path.
bool isWithin(std::string_view path, std::string_view root) {
  if (path == root) return true;
  if (root == "/") return path.starts_with("/");
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

void writeFileAtomic(const std::string& path, std::string_view data, bool mustExist, std::optional<mode_t> mode) {
  const std::string name = baseName(path);
  struct stat st {};
  // stat follows links, so the checks below and a kept mode come from a link's target.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && mustExist)
    throw FsError("NotFoundError", "The file " + inQuotes(name) + " no longer exists.");
  if (exists && S_ISDIR(st.st_mode))
    throw FsError("TypeMismatchError", inQuotes(name) + " is a folder, not a file.");
  // A read-only file stays read-only even though renaming over it would be possible.
  if (exists && (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
    throw FsError("NoModificationAllowedError", "The file " + inQuotes(name) + " is read-only.");
  }

  // The temporary file sits in the target's own folder so the rename below stays on one
  // filesystem; mkstemp replaces the six X's and creates the file exclusively.
  std::string tmp = dirName(path) + "/." + name + ".pagora-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) throwWriteError(errno, name);
  // Used only while fd is open: it closes it, removes the temporary file and throws, leaving the
  // target untouched.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throwWriteError(err, name);
  };
  size_t done = 0;
  // write may store less than asked, so the loop continues from done; an interrupted call is
  // retried.
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // An existing file keeps all its permission bits, setuid, setgid and sticky included; a new one
  // gets 0666 less the mask, so mask 022 gives 0644. The fchmod is needed because mkstemp creates
  // the file with mode 0600.
  if (!mode) mode = exists ? st.st_mode & 07777 : 0666 & ~currentUmask();
  // Flushing before the rename means the name never points at contents that are still only in
  // memory.
  if (::fchmod(fd, *mode) != 0 || ::fsync(fd) != 0) fail(errno);
  // After close the descriptor is gone even when it reports an error, so fail(), which closes
  // again, is not used here.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throwWriteError(err, name);
  }
  // rename replaces the target in one step; until it succeeds the original stays as it was.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throwWriteError(err, name);
  }
  // Syncing the folder records the rename itself; the file is already replaced, so a folder that
  // cannot be opened is ignored.
  int dirFd = ::open(dirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

// A fixed "g" followed by at most the first 40 characters of randomToken().
std::string newGrantId() {
  return "g" + randomToken().substr(0, 40);
}

// The "version" field is not read. Entries that are not objects or whose path is not absolute are
// skipped, any kind other than "directory" reads as a file, and missing fields take defaults. The
// allowed set starts empty, so nothing loaded is usable until allowed again.
GrantTable GrantTable::parse(std::string_view text) {
  GrantTable table;
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("grants") || !json["grants"].is_object()) return table;
  for (const auto& [id, g] : json["grants"].items()) {
    if (!g.is_object()) continue;
    Grant grant;
    grant.id = id;
    grant.path = g.value("path", std::string());
    grant.name = g.value("name", std::string());
    grant.kind = g.value("kind", std::string()) == "directory" ? EntryKind::Directory : EntryKind::File;
    grant.parent = g.value("parent", std::string());
    grant.mustExist = g.value("mustExist", false);
    if (grant.path.empty() || grant.path[0] != '/') continue;
    table.grants_.emplace(id, std::move(grant));
  }
  return table;
}

// Only grants are written; the allowed set is never stored, so permission ends with the run.
std::string GrantTable::serialize() const {
  nlohmann::json grants = nlohmann::json::object();
  for (const auto& [id, g] : grants_) {
    grants[id] = {{"path", g.path},
                  {"name", g.name},
                  {"kind", kindName(g.kind)},
                  {"parent", g.parent},
                  {"mustExist", g.mustExist}};
  }
  return nlohmann::json{{"version", 1}, {"grants", grants}}.dump(1);
}

// Whatever id the caller set is replaced by a fresh one.
const Grant& GrantTable::insert(Grant grant) {
  grant.id = newGrantId();
  auto [it, inserted] = grants_.emplace(grant.id, std::move(grant));
  return it->second;
}

const Grant& GrantTable::addPicked(const std::string& path, EntryKind kind, bool mustExist) {
  // Only top-level grants (no parent) match, by path and kind, in a scan of all grants; the match
  // is allowed at once.
  for (auto& [id, g] : grants_) {
    if (g.parent.empty() && g.path == path && g.kind == kind) {
      // This pick decides: a save dialog may name a file that has been deleted since.
      g.mustExist = mustExist;
      allowed_.insert(id);
      return g;
    }
  }
  Grant g;
  g.path = path;
  g.name = baseName(path);
  g.kind = kind;
  g.mustExist = mustExist;
  const Grant& added = insert(std::move(g));
  allowed_.insert(added.id);
  return added;
}

// Child grants never enter the allowed set: their permission comes from the top-level grant at the
// front of their chain.
const Grant& GrantTable::addChild(Grant grant) {
  return insert(std::move(grant));
}

const Grant* GrantTable::findChild(std::string_view dirId, std::string_view name, EntryKind kind) const {
  for (const auto& [id, g] : grants_) {
    if (g.parent == dirId && g.name == name && g.kind == kind) return &g;
  }
  return nullptr;
}

// Returns true only when the flag changed, so the caller saves the table only then; an unknown id
// gives false.
bool GrantTable::markExisting(std::string_view id) {
  auto it = grants_.find(id);
  if (it == grants_.end() || it->second.mustExist) return false;
  it->second.mustExist = true;
  return true;
}

const Grant& GrantTable::get(std::string_view id) const {
  auto it = grants_.find(id);
  if (it == grants_.end()) throw FsError("NotFoundError", "Unknown file handle.");
  return it->second;
}

// Walks parent ids upward, then reverses: file f reached through picked folder d gives [d, f]. An
// unknown parent id throws NotFoundError from get().
GrantChain GrantTable::chain(std::string_view id) const {
  GrantChain out{get(id)};
  while (!out.back().parent.empty()) {
    // Caps the walk, so a cycle of parent ids in a damaged stored table ends in NotFoundError
    // rather than looping forever.
    if (out.size() > 256) throw FsError("NotFoundError", "Unknown file handle.");
    out.push_back(get(out.back().parent));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

GrantChain GrantTable::allowedChain(std::string_view id) const {
  GrantChain c = chain(id);
  // The top-level grant alone decides, so every entry reached through an allowed folder is allowed
  // too; the message names the entry asked for.
  if (!allowed_.contains(c.front().id)) {
    throw FsError("NotAllowedError", "Permission to " + inQuotes(c.back().name) + " has not been granted.");
  }
  return c;
}

bool GrantTable::allowed(std::string_view id) const {
  return allowed_.contains(chain(id).front().id);
}

// Allowing any id allows its whole top-level pick; the change is not saved.
void GrantTable::allow(std::string_view id) {
  allowed_.insert(chain(id).front().id);
}

namespace {

// Recursive: index 0 returns the picked path as stored, and each later index resolves its parent,
// checks that the parent's real path lies within the top-level grant's real path, and appends its
// own name. A name that is itself a link is resolved and must also land within that root. Example:
// [/d/docs, sub, a.pdf] gives /d/docs/sub/a.pdf, but a.pdf linking to /etc/x gives
// NotAllowedError. A missing parent throws NotFoundError from realPath.
std::string resolveAt(const GrantChain& chain, std::size_t i) {
  const Grant& grant = chain[i];
  if (i == 0) return grant.path;
  const std::string rootReal = realPath(chain.front().path);
  const std::string dirReal = realPath(resolveAt(chain, i - 1));
  if (!isWithin(dirReal, rootReal)) throw FsError("NotAllowedError", "The link leads outside the granted folder.");
  const std::string candidate = dirReal + "/" + grant.name;
  struct stat st {};
  if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(candidate.c_str(), nullptr), &std::free);
    if (!real || !isWithin(real.get(), rootReal)) {
      throw FsError("NotAllowedError", "The link " + inQuotes(grant.name) + " leads outside the granted folder.");
    }
    return real.get();
  }
  return candidate;
}

// A missing or unreadable file gives empty text, which parse() turns into an empty table.
std::string readTableFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The chain must not be empty; chains from GrantTable::chain always hold at least the grant asked
// for.
std::string resolveChain(const GrantChain& chain) {
  return resolveAt(chain, chain.size() - 1);
}

// file_ is declared before table_, so it is already set when readTableFile(file_) runs.
FileGrants::FileGrants(std::string file) : file_(std::move(file)), table_(GrantTable::parse(readTableFile(file_))) {}

// The snapshot and its version are taken together under mutex_; the disk write holds only
// saveMutex_. Example: A snapshots version 1, B snapshots 2 and saves first, so A then finds 1 <=
// 2 and writes nothing. A failing write throws after the in-memory change is already made.
void FileGrants::persist() {
  std::string text;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    text = table_.serialize();
    version = ++version_;
  }
  std::lock_guard save(saveMutex_);
  if (version <= savedVersion_) return;  // a newer state is already on disk
  // The table names the user's files: readable by the user only.
  writeFileAtomic(file_, text, false, 0600);
  savedVersion_ = version;
}

// The chain is copied out under the lock and used after the lock is released.
GrantChain FileGrants::access(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return table_.allowedChain(id);
}

// The grant is copied out before the lock is released, then the table is saved with no lock held.
Grant FileGrants::addPicked(const std::string& path, EntryKind kind, bool mustExist) {
  Grant g;
  {
    std::lock_guard lock(mutex_);
    g = table_.addPicked(path, kind, mustExist);
  }
  persist();
  return g;
}

Grant FileGrants::get(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return table_.get(id);
}

bool FileGrants::allowed(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return table_.allowed(id);
}

void FileGrants::allow(std::string_view id) {
  std::lock_guard lock(mutex_);
  table_.allow(id);
}

std::size_t FileGrants::size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

FileInfo FileGrants::describe(std::string_view id) const {
  const GrantChain c = access(id);
  const Grant& g = c.back();
  const std::string path = resolveChain(c);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw FsError("NotFoundError", "The file " + inQuotes(g.name) + " no longer exists.");
  // The entry must still be of the kind it was granted as; stat follows links, so a link counts as
  // its target.
  if (kindOf(st) != g.kind)
    throw FsError("TypeMismatchError", inQuotes(g.name) + " is not a " + std::string(kindName(g.kind)) + ".");
  FileInfo info;
  info.name = g.name;
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Milliseconds from the modification time: tv_sec 12 and tv_nsec 345678901 give 12345.
  info.lastModified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return info;
}

std::string FileGrants::read(std::string_view id) const {
  const GrantChain c = access(id);
  const Grant& g = c.back();
  if (g.kind != EntryKind::File) throw FsError("TypeMismatchError", inQuotes(g.name) + " is a folder, not a file.");
  Reply r = readWholeFile(resolveChain(c));
  // A failed reply from readWholeFile carries the error text in its body, which becomes part of
  // the message.
  if (!r.ok()) throw FsError("NotReadableError", "Could not read " + inQuotes(g.name) + ": " + r.body);
  return std::move(r.body);
}

void FileGrants::write(std::string_view id, std::string_view data) {
  const GrantChain c = access(id);
  const Grant& g = c.back();
  if (g.kind != EntryKind::File) throw FsError("TypeMismatchError", inQuotes(g.name) + " is a folder, not a file.");
  writeFileAtomic(resolveChain(c), data, g.mustExist);
  // After the first successful write of a file that did not have to exist, the flag is set and
  // saved, so later writes need the file to be there.
  if (g.mustExist) return;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = table_.markExisting(g.id);
  }
  if (changed) persist();
}

std::vector<DirEntry> FileGrants::list(std::string_view id) const {
  const GrantChain c = access(id);
  const Grant& g = c.back();
  if (g.kind != EntryKind::Directory) throw FsError("TypeMismatchError", inQuotes(g.name) + " is not a folder.");
  const std::string path = resolveChain(c);
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(path.c_str()));
  if (!dir) throw FsError("NotFoundError", "The folder " + inQuotes(g.name) + " cannot be read.");
  std::vector<DirEntry> out;
  // Entries come in readdir order, unsorted; stat follows links, so a link is listed with its
  // target's kind, and entries that are neither folders nor regular files are skipped.
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::stat((path + "/" + name).c_str(), &st) != 0) continue;  // dangling links are left out
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    out.push_back({std::move(name), kindOf(st)});
  }
  return out;
}

// Looks up under the lock, works on the disk without it, and takes the lock again only to add a
// new grant.
Grant FileGrants::child(std::string_view dirId, std::string_view name, EntryKind kind, bool create) {
  GrantChain dir;
  std::optional<Grant> known;
  {
    std::lock_guard lock(mutex_);
    dir = table_.allowedChain(dirId);
    if (dir.back().kind != EntryKind::Directory)
      throw FsError("TypeMismatchError", inQuotes(dir.back().name) + " is not a folder.");
    if (!isSafeEntryName(name)) throw FsError("TypeError", "Name is not allowed.");
    if (const Grant* g = table_.findChild(dir.back().id, name, kind)) known = *g;
  }
  // Reuse the grant already issued for this entry while it still names one of that kind.
  if (known) {
    GrantChain c = dir;
    c.push_back(*known);
    struct stat st {};
    // When the earlier grant's entry is gone or now of another kind, a new grant is issued
    // instead.
    if (::stat(resolveChain(c).c_str(), &st) == 0 && kindOf(st) == kind) return *known;
  }
  Grant g;
  g.name = std::string(name);
  g.kind = kind;
  g.parent = dir.back().id;
  g.path = resolveChain(dir) + "/" + g.name;
  // Confinement of the entry itself (a link inside the folder may point elsewhere).
  GrantChain probe = dir;
  probe.push_back(g);
  const std::string path = resolveChain(probe);
  struct stat st {};
  // An existing entry of the other kind is refused rather than replaced.
  if (::stat(path.c_str(), &st) == 0) {
    if (kindOf(st) != kind) {
      throw FsError("TypeMismatchError", inQuotes(g.name) + " is not a " + std::string(kindName(kind)) + ".");
    }
  } else if (!create) {
    throw FsError("NotFoundError", "A requested file or directory could not be found: " + inQuotes(g.name) + ".");
  } else if (kind == EntryKind::Directory) {
    // The 0777 is reduced by the process's creation mask.
    if (::mkdir(path.c_str(), 0777) != 0) throwWriteError(errno, g.name);
  } else {
    // O_EXCL and O_NOFOLLOW make the open fail, rather than reuse or follow, anything that
    // appeared at the path since the stat.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throwWriteError(errno, g.name);
    ::close(fd);
  }
  // A file exists once this point is reached, so a later write must not recreate it; folder grants
  // keep false.
  g.mustExist = kind == EntryKind::File;
  Grant added;
  {
    std::lock_guard lock(mutex_);
    added = table_.addChild(std::move(g));
  }
  persist();
  return added;
}

}  // namespace pagora
