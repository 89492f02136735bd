// The temporary files that careful writes have under way, so that none outlives the program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "actions/unique_fd.hpp"

namespace twinsift::actions {

/// Every temporary file a careful write has under way: the copy of a move across volumes, and
/// the new contents of a file the pages write or copy (see TemporaryFile). A writer creates its
/// file here and gives it its final name (a move also removes its source) while holding a
/// Commit; remove_all, called just before the process ends, removes every file still in
/// progress and refuses new ones and new commits. So when the program ends during a write, no
/// hidden partial file is left beside its destination, and what the write would have replaced
/// or removed stays as it was; a write already committing finishes first.
/// Thread-safe. Must outlive every write that uses it.
class PartialCopies {
 public:
  PartialCopies() = default;
  PartialCopies(const PartialCopies&) = delete;
  PartialCopies& operator=(const PartialCopies&) = delete;

  /// A new, empty file: the only file of that name, opened for writing.
  struct Created {
    std::uint64_t id;
    std::string name;
    UniqueFd file;
  };

  /// Creates an empty file under a fresh private name (".twinsift-{16 hex digits}.part", `mode`
  /// less the umask, O_EXCL: the name was free and is now ours) in the folder `folder_fd` and
  /// records it. `folder_fd` must stay open until the file is forgotten or removed. Returns the
  /// errno of a failed creation, or ECANCELED once remove_all has run. Any thread.
  std::expected<Created, int> create(int folder_fd, mode_t mode);

  /// Holds off remove_all while a file takes its final name (and a move's source is removed).
  /// False (and holding nothing that matters) once remove_all has run: the file is gone then.
  class Commit {
   public:
    explicit operator bool() const { return open_; }

   private:
    friend class PartialCopies;
    Commit(std::unique_lock<std::mutex> lock, bool open) : lock_(std::move(lock)), open_(open) {}
    std::unique_lock<std::mutex> lock_;
    bool open_;
  };
  /// Any thread; blocks while another commit or remove_all runs.
  Commit commit();

  /// The file `id` no longer stands under its temporary name (it was renamed to its final
  /// name): forgets it without removing anything. Only under an open commit.
  void forget(const Commit& held, std::uint64_t id);

  /// Removes the file `id` under its temporary name and forgets it; nothing when it is not
  /// recorded (remove_all removed it already, or it was forgotten). Any thread.
  void remove(std::uint64_t id);

  /// Removes every recorded file and refuses every later create and commit. Waits for a
  /// commit under way. Any thread; called once, right before the process ends.
  void remove_all();

 private:
  struct Entry {
    std::uint64_t id;
    int folder_fd;
    std::string name;
  };

  std::mutex mutex_;  // guards everything below
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace twinsift::actions
