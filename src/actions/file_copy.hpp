// The pieces of a careful file write, shared by every code path that writes a user's file: the
// move into a folder and the pages' file-system facility. A file is written under a private
// temporary name beside its destination and only then given its name, so a failed write never
// leaves half a file, and nothing is truncated in place; nor does the end of the program, which
// removes the temporary files under way (PartialCopies).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "actions/partial_copies.hpp"
#include "actions/unique_fd.hpp"

namespace twinsift::actions {

/// Whether two status records name the same file (device and inode).
bool same_file(const struct stat& a, const struct stat& b);

/// Writes all of `size` bytes at `data` to `fd`. Returns 0 or the errno of the failure. Any
/// thread.
int write_all(int fd, const char* data, std::size_t size);

/// Copies from the current offset of `in` to its end onto `out`, by the kernel's copy where the
/// file systems allow it. `expected_size` is the source's size as last seen. Returns 0 or an
/// errno. Any thread.
int copy_bytes(int in, int out, off_t expected_size);

/// Makes the names in the folder `folder_fd` durable. A folder that cannot be opened for reading,
/// or a file system that cannot sync folders, counts as done. Returns 0 or an errno. Any thread.
int sync_folder(int folder_fd);

/// A new file under a private name (".twinsift-<random>.part") in a folder, open for writing,
/// recorded in a PartialCopies from its creation until it has its final name. Unless it was
/// given its final name, it is removed when this object ends, or by PartialCopies::remove_all
/// when the program ends first. Owned by one thread.
class TemporaryFile {
 public:
  TemporaryFile(int folder_fd, PartialCopies& copies) : folder_fd_(folder_fd), copies_(copies) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  /// Creates the file with `mode` (less the umask); O_EXCL guarantees that the name was free and
  /// is now ours. Returns 0, an errno, or ECANCELED once the program is ending.
  int create(mode_t mode = 0600);
  int fd() const { return file_.get(); }
  /// Closes the file; returns 0 or the errno of a failed close.
  int close() { return file_.close(); }
  /// The temporary name inside the folder.
  const std::string& name() const { return name_; }
  /// Gives the closed file the name `name` in its folder, replacing whatever file stands there
  /// (rename(2)), under a commit of its PartialCopies, so the program ends before the rename or
  /// after it. Returns 0, an errno, or ECANCELED once the program is ending; on failure the
  /// temporary is still removed at the end.
  int replace(std::string_view name);
  /// The temporary name was renamed away under `held` (a commit of the same PartialCopies): it is
  /// no longer removed at the end.
  void release(const PartialCopies::Commit& held);

 private:
  int folder_fd_;
  PartialCopies& copies_;
  std::uint64_t id_ = 0;  // 0: nothing recorded
  std::string name_;
  UniqueFd file_;
};

}  // namespace twinsift::actions
