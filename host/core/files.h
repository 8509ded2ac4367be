#pragma once

// File access for the page without ever letting it name a path: the user picks files and folders
// in native dialogs, the host records each pick as a grant under an unguessable id, and every read,
// write and listing goes through such an id.
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pagora {

enum class EntryKind { File, Directory };
std::string_view kindName(EntryKind kind);

// An error the page sees with a DOM-style name ("NotFoundError", "NotAllowedError", ...).
class FsError : public std::runtime_error {
 public:
  FsError(std::string name, const std::string& message)
      : std::runtime_error(message), name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

struct Grant {
  std::string id;
  std::string path;  // absolute path as picked (top-level grants) or as created inside a folder
  std::string name;  // final component, shown to the page
  EntryKind kind = EntryKind::File;
  std::string parent;      // id of the folder grant this entry was reached through, or empty
  bool mustExist = false;  // the file existed once: writing must not silently recreate it
};

// A name for an entry inside a granted folder: not empty, not "." or "..", no "/" and no NUL.
bool isSafeEntryName(std::string_view name);

// True when `path` is `root` or lies below it (both already resolved).
bool isWithin(std::string_view path, std::string_view root);

// Writes a whole file atomically: a temporary file in the same folder, flushed, then renamed over
// the target. On any failure the original is left exactly as it was.
void writeFileAtomic(const std::string& path, std::string_view data, bool mustExist);

struct FileInfo {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t lastModified = 0;  // milliseconds since the epoch
};

struct DirEntry {
  std::string name;
  EntryKind kind;
};

class GrantTable {
 public:
  // Loads the table kept in `file` (a missing or damaged file gives an empty table).
  explicit GrantTable(std::string file);

  // Records a pick made by the user in this run; the grant is usable at once.
  const Grant& addPicked(const std::string& path, EntryKind kind, bool mustExist);

  // Throws NotFoundError for an id this table never issued.
  const Grant& get(std::string_view id) const;

  // Permission lives for this run only: after a restart a stored grant is "prompt" until allowed.
  bool allowed(std::string_view id) const;
  void allow(std::string_view id);

  // Operations; each checks the grant, its permission and the path's confinement first.
  FileInfo describe(std::string_view id) const;
  std::string read(std::string_view id) const;
  void write(std::string_view id, std::string_view data);
  std::vector<DirEntry> list(std::string_view id) const;
  // The grant for an entry of a granted folder, made (empty file or folder) when `create` is set.
  const Grant& child(std::string_view dirId, std::string_view name, EntryKind kind, bool create);

  // The real path an operation on the grant acts on, refusing links that lead out of the folder
  // the grant was reached through.
  std::string resolve(const Grant& grant) const;

  std::size_t size() const { return grants_.size(); }

 private:
  const Grant& root(const Grant& grant) const;
  void requireAllowed(const Grant& grant) const;
  const Grant& insert(Grant grant);
  void save() const;

  std::string file_;
  std::map<std::string, Grant, std::less<>> grants_;
  std::set<std::string, std::less<>> allowed_;
};

// An unguessable grant id.
std::string newGrantId();

}  // namespace pagora
