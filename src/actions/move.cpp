// Moving into a folder. Every placement uses a primitive that fails instead of replacing
// (renameat2 with RENAME_NOREPLACE, or linkat), so a name clash is discovered by the system
// atomically and answered with the next numbered name; nothing is ever checked first and then
// overwritten. Across volumes the order is: copy under a private temporary name in the target
// folder, make the copy durable, give it its final name, make that name durable, check that the
// source's path still names the file that was copied, and only then remove the source. A
// failure before the last step removes the temporary copy and leaves the source as it was. The
// temporary copy is recorded in PartialCopies, so that the end of the program removes it too;
// the last four steps run under its commit, so the program ends before them or after them.
// A link is copied as the file it points to and then removed, as a copy that follows links
// does; pipes, sockets and devices are never opened for a copy (reading one could wait forever).
#include "actions/move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "actions/file_copy.hpp"
#include "actions/path_name.hpp"
#include "actions/unique_fd.hpp"
#include "util/os_error.hpp"

namespace twinsift::actions {
namespace {

// A folder that holds "a.txt" to "a (9999).txt" is not a folder a person sorts copies into;
// past this the clash is reported instead of searched further.
constexpr unsigned kMaxNumberedName = 9999;

// The source changed while it was copied, or its path names another file by the time it would
// be removed: it is in use, so it is left alone and both stay.
constexpr int kSourceChanged = EBUSY;
// A pipe, socket or device: there are no bytes of a file to copy.
constexpr int kNotARegularFile = EOPNOTSUPP;

// The step of a move across volumes that failed: the copy (nothing of it is left and the source
// is as it was) or the removal of the source (the copy stands and the source stays).
enum class Step { Copy, RemoveSource };

struct StepFailure {
  Step step;
  int error;
};

std::unexpected<StepFailure> failed_at(Step step, int error_number) {
  return std::unexpected(StepFailure{step, error_number});
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The source already stands in the target folder under the name it would get there. Compared
// by the identity of the two folders, so other spellings of the same folder (a trailing
// separator, a link to it) are recognised; comparing the entries themselves would mistake a
// hard link in the target folder for the source.
bool already_in_place(const std::string& source, const PathSplit& split, int target_fd) {
  struct stat entry {};
  struct stat parent {};
  struct stat target {};
  if (::lstat(source.c_str(), &entry) != 0) return false;
  if (::stat(parent_folder(split).c_str(), &parent) != 0) return false;
  if (::fstat(target_fd, &target) != 0) return false;
  return same_file(parent, target);
}

// Renames `from` (relative to `from_dir`) to the first free numbered form of `name` in
// `to_dir`. Returns the final name, or the errno of the first failure that is not a clash.
std::expected<std::string, int> rename_to_free_name(int from_dir, const char* from, int to_dir,
                                                    std::string_view name) {
  for (unsigned k = 0; k <= kMaxNumberedName; ++k) {
    std::string candidate = numbered_name(name, k);
    if (::renameat2(from_dir, from, to_dir, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      return candidate;
    }
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// Gives the closed temporary `copy` the first free numbered form of `name` in `folder_fd`,
// under `held`. Returns the final name.
std::expected<std::string, int> place(TemporaryFile& copy, const PartialCopies::Commit& held,
                                      int folder_fd, std::string_view name) {
  auto renamed = rename_to_free_name(folder_fd, copy.name().c_str(), folder_fd, name);
  if (renamed) {
    copy.release(held);
    return renamed;
  }
  if (renamed.error() != EINVAL) return renamed;
  // File systems without RENAME_NOREPLACE: a new hard link never replaces anything either.
  // The temporary name is then removed when the copy ends; the final name stays.
  for (unsigned k = 0; k <= kMaxNumberedName; ++k) {
    std::string candidate = numbered_name(name, k);
    if (::linkat(folder_fd, copy.name().c_str(), folder_fd, candidate.c_str(), 0) == 0) {
      return candidate;
    }
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// The file a move across volumes reads, open, with what it was when it was looked at: `entry`
// is the status of the source's own directory entry, `file` that of the regular file read
// (the same file, or the one a link points to).
struct SourceFile {
  UniqueFd fd;
  struct stat entry {};
  struct stat file {};
};

std::expected<SourceFile, int> open_source(const std::string& source) {
  SourceFile s;
  if (::lstat(source.c_str(), &s.entry) != 0) return std::unexpected(errno);
  struct stat looked = s.entry;
  if (S_ISLNK(s.entry.st_mode)) {
    // O_PATH follows the link without opening what it points to for reading: a pipe does not
    // wait and a device is not started. A regular file is then opened through that very
    // descriptor, so it is the file that was looked at, whatever the link says by then.
    UniqueFd where(::open(source.c_str(), O_PATH | O_CLOEXEC));
    if (!where) return std::unexpected(errno);
    if (::fstat(where.get(), &looked) != 0) return std::unexpected(errno);
    if (S_ISDIR(looked.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(looked.st_mode)) return std::unexpected(kNotARegularFile);
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", where.get());
    s.fd = UniqueFd(::open(through, O_RDONLY | O_NOCTTY | O_CLOEXEC));
  } else {
    if (S_ISDIR(s.entry.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(s.entry.st_mode)) return std::unexpected(kNotARegularFile);
    // O_NONBLOCK and O_NOFOLLOW: if the entry was swapped for a pipe or a link since lstat, the
    // open neither hangs nor follows it, and the identity check below refuses it.
    s.fd = UniqueFd(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }
  if (!s.fd) return std::unexpected(errno);
  if (::fstat(s.fd.get(), &s.file) != 0) return std::unexpected(errno);
  if (!S_ISREG(s.file.st_mode) || !same_file(s.file, looked)) {
    return std::unexpected(kSourceChanged);
  }
  return s;
}

// The source's path still names what was copied: the same entry and, for a link, a link that
// still points to the same file. Checked right before the source is removed, so a file put in
// its place meanwhile is never removed in its stead.
bool still_names(const std::string& source, const SourceFile& s) {
  struct stat now {};
  if (::lstat(source.c_str(), &now) != 0 || !same_file(now, s.entry)) return false;
  if (!S_ISLNK(s.entry.st_mode)) return true;
  return ::stat(source.c_str(), &now) == 0 && same_file(now, s.file);
}

// Copies the regular file `source` (or the file it links to) into `folder_fd` under the first
// free form of `name`, then removes the source. A Copy failure leaves nothing of the copy and
// the source as it was; a RemoveSource failure leaves both.
std::expected<void, StepFailure> copy_then_remove(const std::string& source, int folder_fd,
                                                  std::string_view name, PartialCopies& copies) {
  auto opened = open_source(source);
  if (!opened) return failed_at(Step::Copy, opened.error());
  const SourceFile& in = *opened;
  const struct stat& before = in.file;

  // Mode 0600 keeps the contents private until the source's permissions are put on at the end.
  TemporaryFile copy(folder_fd, copies);
  if (const int error = copy.create(0600)) return failed_at(Step::Copy, error);
  if (const int error = copy_bytes(in.fd.get(), copy.fd(), before.st_size)) {
    return failed_at(Step::Copy, error);
  }
  // Owner first: a change of owner clears set-id bits, which the mode below puts back. Only
  // root may give a file away; anyone else keeps the copy as their own, as a copy would be.
  [[maybe_unused]] const int owner_kept = ::fchown(copy.fd(), before.st_uid, before.st_gid);
  if (::fchmod(copy.fd(), before.st_mode & 07777) != 0) return failed_at(Step::Copy, errno);
  // After the last write, which would set the modification time again.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (::futimens(copy.fd(), times) != 0) return failed_at(Step::Copy, errno);
  if (::fsync(copy.fd()) != 0) return failed_at(Step::Copy, errno);
  if (const int error = copy.close()) return failed_at(Step::Copy, error);

  // A file written to while it was copied would lose the new data with its source.
  struct stat after {};
  if (::fstat(in.fd.get(), &after) != 0) return failed_at(Step::Copy, errno);
  if (after.st_size != before.st_size || !same_time(after.st_mtim, before.st_mtim)) {
    return failed_at(Step::Copy, kSourceChanged);
  }

  // From here to the end the program cannot end halfway: either the copy is removed first, or
  // the move completes.
  const auto held = copies.commit();
  if (!held) return failed_at(Step::Copy, ECANCELED);
  auto placed = place(copy, held, folder_fd, name);
  if (!placed) return failed_at(Step::Copy, placed.error());
  if (const int error = sync_folder(folder_fd)) {
    ::unlinkat(folder_fd, placed->c_str(), 0);
    return failed_at(Step::Copy, error);
  }
  // The copy stands under its final name and is durable; only now may the source go.
  if (!still_names(source, in)) return failed_at(Step::RemoveSource, kSourceChanged);
  if (::unlink(source.c_str()) != 0) return failed_at(Step::RemoveSource, errno);
  return {};
}

}  // namespace

std::expected<void, std::string> move_into_folder(const std::string& source,
                                                  const std::string& target_dir,
                                                  PartialCopies& copies) {
  const auto split = split_last_name(source);
  if (!split) return std::unexpected(std::string("Invalid file name"));

  int rename_error = EINVAL;
  UniqueFd folder;
  if (!has_nul(source) && !has_nul(target_dir)) {
    // O_PATH: renaming into a folder needs write and search rights on it, not read.
    folder = UniqueFd(::open(target_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
      rename_error = errno;
    } else {
      if (already_in_place(source, *split, folder.get())) return {};
      auto renamed = rename_to_free_name(AT_FDCWD, source.c_str(), folder.get(), split->name);
      if (renamed) return {};
      rename_error = renamed.error();
    }
  }

  const auto moved = folder ? copy_then_remove(source, folder.get(), split->name, copies)
                            : std::expected<void, StepFailure>(failed_at(Step::Copy, rename_error));
  if (moved) return {};
  if (moved.error().step == Step::RemoveSource) {
    return std::unexpected("Copied successfully but failed to remove original: " +
                           os_error_text(moved.error().error));
  }
  std::string message = "Rename error: ";
  message.append(os_error_text(rename_error))
      .append(", Copy error: ")
      .append(os_error_text(moved.error().error));
  return std::unexpected(std::move(message));
}

}  // namespace twinsift::actions
