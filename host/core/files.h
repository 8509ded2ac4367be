#pragma once

// File access for the page without ever letting it name a path: the user picks files and folders
// in native dialogs, the host records each pick as a grant under an unguessable id, and every read,
// write and listing goes through such an id.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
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

// The file-name pattern a picker filter uses for an extension the page lists: the extension
// matches in any case (".pdf" → "*.[pP][dD][fF]"); wildcard characters in the page's text are
// dropped, so the pattern is the extension's own characters.
std::string anyCaseGlob(std::string_view extension);

// True when `path` is `root` or lies below it (both already resolved).
bool isWithin(std::string_view path, std::string_view root);

// Writes a whole file atomically: a temporary file in the same folder, flushed, then renamed over
// the target. On any failure the original is left exactly as it was. The result has `mode` when
// given; otherwise an existing file keeps its mode and a new one gets what the creation mask allows.
void writeFileAtomic(const std::string& path, std::string_view data, bool mustExist,
                     std::optional<mode_t> mode = std::nullopt);

struct FileInfo {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t lastModified = 0;  // milliseconds since the epoch
};

struct DirEntry {
  std::string name;
  EntryKind kind;
};

// A grant and the folder grants it was reached through, top-level pick first, the entry last.
// Copied out of the table, so the disk work of an operation runs without holding the table.
using GrantChain = std::vector<Grant>;

// The grants in memory: ids, what they name, and which are allowed in this run. It touches no
// file at all; FileGrants below stores it and does the disk work.
class GrantTable {
 public:
  // The stored form; damaged text gives an empty table.
  static GrantTable parse(std::string_view text);
  std::string serialize() const;

  // Records a pick made by the user in this run; the grant is usable at once. Picking a path that
  // already has a top-level grant of the same kind gives that grant again, so the table does not
  // grow with every reopening of the same file.
  const Grant& addPicked(const std::string& path, EntryKind kind, bool mustExist);
  // Records an entry reached through a folder grant under a new id.
  const Grant& addChild(Grant grant);
  // The grant already issued for an entry of a folder, if any.
  const Grant* findChild(std::string_view dirId, std::string_view name, EntryKind kind) const;
  // The file exists now (it was written): a later write must not silently recreate it.
  bool markExisting(std::string_view id);

  // Throws NotFoundError for an id this table never issued.
  const Grant& get(std::string_view id) const;
  GrantChain chain(std::string_view id) const;
  // As chain(), and throws NotAllowedError unless the grant is allowed in this run.
  GrantChain allowedChain(std::string_view id) const;

  // Permission lives for this run only: after a restart a stored grant is "prompt" until allowed.
  bool allowed(std::string_view id) const;
  void allow(std::string_view id);

  std::size_t size() const { return grants_.size(); }

 private:
  const Grant& insert(Grant grant);

  std::map<std::string, Grant, std::less<>> grants_;
  std::set<std::string, std::less<>> allowed_;
};

// The real path of the chain's entry, refusing links that lead out of the folder the grant was
// reached through. Reads the disk.
std::string resolveChain(const GrantChain& chain);

// The grant table kept in the user's data folder, safe to use from several threads. The table's
// lock is held only to look grants up or change them in memory: reads, writes, listings and the
// saving of the table itself all run outside it, so a slow disk never stalls another request.
class FileGrants {
 public:
  // Loads the table kept in `file` (a missing or damaged file gives an empty table).
  explicit FileGrants(std::string file);

  Grant addPicked(const std::string& path, EntryKind kind, bool mustExist);
  Grant get(std::string_view id) const;
  bool allowed(std::string_view id) const;
  void allow(std::string_view id);

  // Operations; each checks the grant, its permission and the path's confinement first.
  FileInfo describe(std::string_view id) const;
  std::string read(std::string_view id) const;
  void write(std::string_view id, std::string_view data);
  std::vector<DirEntry> list(std::string_view id) const;
  // The grant for an entry of a granted folder, made (empty file or folder) when `create` is set.
  Grant child(std::string_view dirId, std::string_view name, EntryKind kind, bool create);

  std::size_t size() const;

 private:
  GrantChain access(std::string_view id) const;
  // Writes the table as it is now; a slower save of an older state never overwrites a newer one.
  void persist();

  std::string file_;
  mutable std::mutex mutex_;  // guards table_ and version_
  GrantTable table_;
  std::uint64_t version_ = 0;
  std::mutex saveMutex_;  // one save at a time, outside mutex_
  std::uint64_t savedVersion_ = 0;
};

// An unguessable grant id.
std::string newGrantId();

}  // namespace pagora
