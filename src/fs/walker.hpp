// A depth-first directory walker with a depth limit, a bound on open folder handles and errors
// reported per entry. The scan engine and the path-size query share it, so the rules about links
// and unreadable entries live in one place. It can list and read folders on several threads and
// still yields every entry on the calling thread, in the order one thread would.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace twinsift::fs {

/// The kind of an entry as the folder listing reports it (links not followed).
enum class EntryKind : std::uint8_t { File, Dir, Symlink, Other, Unknown };

/// A device and inode pair: the identity of a file or folder on this machine.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(id.dev) * 0x9E3779B97F4A7C15ull) ^
                                      static_cast<std::uint64_t>(id.ino));
  }
};

using FileIdSet = std::unordered_set<FileId, FileIdHash>;

/// The status of an entry (links followed) that the walker read because
/// WalkOptions::want_status asked for it.
struct EntryStatus {
  int error = 0;  // errno of the failed read; when 0, the fields below hold
  mode_t mode = 0;
  std::uint64_t size = 0;
  FileId id;
};

/// One entry, valid only during the callback. `path` is the root joined with the names below it
/// (bytes, not text). `dirfd` is an open handle of the entry's parent folder, so that
/// `fstatat(dirfd, name, ...)` reads the entry without walking the whole path again; it is -1 for
/// the root itself, when the parent's handle was already closed to keep within the limit and in
/// a walk on several threads, and then `path` must be used (stat_entry does the right thing in
/// every case).
struct WalkEntry {
  std::string_view path;
  std::string_view name;
  EntryKind kind;
  int depth;  // 0 for the root
  int dirfd;
  /// The entry's status, links followed, when want_status asked for it; else null.
  const EntryStatus* status = nullptr;
};

/// An entry that could not be read (a folder that cannot be opened, a listing that fails). The
/// folder's contents are then not visited; the walk goes on.
struct WalkError {
  std::string_view path;
  int depth;
  int error;  // errno
};

struct WalkOptions {
  /// Deepest depth yielded: 1 yields the root's own entries only. None: no limit.
  std::optional<int> max_depth;
  /// Most folder handles open at once; when more are needed, the oldest open folder's remaining
  /// entries are read into memory and its handle closed.
  int max_open_dirs = 10;
  /// When set, a folder whose identity is already in the set is yielded but not entered, and
  /// every entered folder is added. One set can span several walks (one scan over many inputs).
  FileIdSet* entered_dirs = nullptr;
  /// Threads that list folders and read statuses, the calling thread among them; 0 or 1: the
  /// calling thread alone. With more, entries are still yielded on the calling thread in the
  /// order one thread gives (for a tree that does not change during the walk), folders are
  /// read ahead of the callback, and entries never carry their parent's handle.
  unsigned threads = 1;
  /// When set, asked for every entry before it is yielded (its `status` still null); a true
  /// answer makes the walker read the entry's status, links followed, and yield it with it.
  /// Called on whichever of the walk's threads lists the entry's folder, so with several
  /// threads it must be safe to call from them at once; it must not keep the entry.
  std::function<bool(const WalkEntry&)> want_status;
};

/// Whether a status read follows a symbolic link to its target.
enum class LinkMode : std::uint8_t { Follow, NoFollow };

/// Reads the status of `entry` into `st`, relative to its parent's handle when that is open,
/// else through its path. Returns 0, or the errno value of the failed read. Call only inside the
/// walk's callback (the handle is the walker's); any thread.
int stat_entry(const WalkEntry& entry, struct stat& st, LinkMode mode);

/// Walks `root`: the root itself first (depth 0; a link to a folder is followed and entered),
/// then every entry below it, each folder before its contents, in the order the file system lists
/// them. Links below the root are yielded as Symlink entries and never entered. The walk crosses
/// into other file systems mounted below the root. "." and ".." are never yielded.
///
/// A root that cannot be read as a folder is reported through `on_error` (or yielded with its
/// kind when it is not a folder). Both callbacks run on the calling thread. Never throws on I/O
/// errors (what a callback throws passes through, after the walk's threads have stopped); call
/// from any thread, one walk per thread at a time.
void walk(const std::string& root, const WalkOptions& options,
          const std::function<void(const WalkEntry&)>& on_entry,
          const std::function<void(const WalkError&)>& on_error);

}  // namespace twinsift::fs
