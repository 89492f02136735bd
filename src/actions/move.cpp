// Moving into a folder. Every placement uses a primitive that fails instead of replacing
// (renameat2 with RENAME_NOREPLACE, or linkat), so a name clash is discovered by the system
// atomically and answered with the next numbered name; nothing is ever checked first and then
// overwritten. Across volumes the order is: copy under a private temporary name in the target
// folder, make the copy durable, give it its final name, make that name durable, and only then
// remove the source. A failure before the last step removes the temporary copy and leaves the
// source as it was.
#include "actions/move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

constexpr std::string_view kSourceChangedText = "the source changed while it was copied";

std::unexpected<std::string> os_failure(int error_number) {
  return std::unexpected(os_error_text(error_number));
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

// Gives the closed temporary `copy` the first free numbered form of `name` in `folder_fd`.
// Returns the final name.
std::expected<std::string, int> place(TemporaryFile& copy, int folder_fd, std::string_view name) {
  auto renamed = rename_to_free_name(folder_fd, copy.name().c_str(), folder_fd, name);
  if (renamed) {
    copy.release();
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

// Copies the regular file `source` into `folder_fd` under the first free form of `name`.
// On failure nothing of the copy is left and the source is as it was.
std::expected<void, std::string> copy_into(const std::string& source, int folder_fd,
                                           std::string_view name) {
  struct stat before {};
  if (::lstat(source.c_str(), &before) != 0) return os_failure(errno);
  if (S_ISDIR(before.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(before.st_mode)) return std::unexpected(std::string("not a regular file"));
  // O_NONBLOCK and O_NOFOLLOW: if the entry was swapped for a pipe or a link since lstat, the
  // open neither hangs nor follows it, and the identity check below refuses it.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in) return os_failure(errno);
  struct stat opened {};
  if (::fstat(in.get(), &opened) != 0) return os_failure(errno);
  if (!S_ISREG(opened.st_mode) || !same_file(opened, before)) {
    return std::unexpected(std::string(kSourceChangedText));
  }

  // Mode 0600 keeps the contents private until the source's permissions are put on at the end.
  TemporaryFile copy(folder_fd);
  if (const int error = copy.create(0600)) return os_failure(error);
  if (const int error = copy_bytes(in.get(), copy.fd(), before.st_size)) return os_failure(error);
  // Owner first: a change of owner clears set-id bits, which the mode below puts back. Only
  // root may give a file away; anyone else keeps the copy as their own, as a copy would be.
  [[maybe_unused]] const int owner_kept = ::fchown(copy.fd(), before.st_uid, before.st_gid);
  if (::fchmod(copy.fd(), before.st_mode & 07777) != 0) return os_failure(errno);
  // After the last write, which would set the modification time again.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (::futimens(copy.fd(), times) != 0) return os_failure(errno);
  if (::fsync(copy.fd()) != 0) return os_failure(errno);
  if (const int error = copy.close()) return os_failure(error);

  // A file written to while it was copied would lose the new data with its source.
  struct stat after {};
  if (::fstat(in.get(), &after) != 0) return os_failure(errno);
  if (after.st_size != before.st_size || !same_time(after.st_mtim, before.st_mtim)) {
    return std::unexpected(std::string(kSourceChangedText));
  }

  auto placed = place(copy, folder_fd, name);
  if (!placed) return os_failure(placed.error());
  if (const int error = sync_folder(folder_fd)) {
    ::unlinkat(folder_fd, placed->c_str(), 0);
    return os_failure(error);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> move_into_folder(const std::string& source,
                                                  const std::string& target_dir) {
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

  auto copied = folder ? copy_into(source, folder.get(), split->name)
                       : std::expected<void, std::string>(os_failure(rename_error));
  if (!copied) {
    std::string message = "Rename error: ";
    message.append(os_error_text(rename_error)).append(", Copy error: ").append(copied.error());
    return std::unexpected(std::move(message));
  }

  // The copy stands under its final name and is durable; only now may the source go.
  if (::unlink(source.c_str()) != 0) {
    return std::unexpected("Copied successfully but failed to remove original: " +
                           os_error_text(errno));
  }
  return {};
}

}  // namespace twinsift::actions
