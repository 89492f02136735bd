// Moving into a folder. Every placement uses a primitive that fails instead of replacing
// (renameat2 with RENAME_NOREPLACE, or linkat), so a name clash is discovered by the system
// atomically and answered with the next numbered name; nothing is ever checked first and then
// overwritten. Across volumes the order is: copy under a private temporary name in the target
// folder, make the copy durable, give it its final name, make that name durable, and only then
// remove the source. A failure before the last step removes the temporary copy and leaves the
// source as it was.
#include "actions/move.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "util/os_error.hpp"
#include "actions/path_name.hpp"
#include "actions/unique_fd.hpp"

namespace twinsift::actions {
namespace {

// A folder that holds "a.txt" to "a (9999).txt" is not a folder a person sorts copies into;
// past this the clash is reported instead of searched further.
constexpr unsigned kMaxNumberedName = 9999;

constexpr std::size_t kKernelCopyChunk = std::size_t{1} << 30;
constexpr std::size_t kBufferSize = std::size_t{1} << 17;

constexpr std::string_view kSourceChangedText = "the source changed while it was copied";

std::unexpected<std::string> os_failure(int error_number) {
  return std::unexpected(os_error_text(error_number));
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Copies from the current offset of `in` to the end of the file. Returns 0 or an errno.
int copy_bytes(int in, int out, off_t expected_size) {
  enum class Way { CopyFileRange, Sendfile, ReadWrite };
  Way way = Way::CopyFileRange;
  off_t copied = 0;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = 0;
    switch (way) {
      case Way::CopyFileRange:
        n = ::copy_file_range(in, nullptr, out, nullptr, kKernelCopyChunk, 0);
        break;
      case Way::Sendfile:
        n = ::sendfile(out, in, nullptr, kKernelCopyChunk);
        break;
      case Way::ReadWrite:
        if (buffer.empty()) buffer.resize(kBufferSize);
        n = ::read(in, buffer.data(), buffer.size());
        if (n > 0) {
          if (const int error = write_all(out, buffer.data(), static_cast<std::size_t>(n))) {
            return error;
          }
        }
        break;
    }
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      // copy_file_range refuses pairs of different file systems (EXDEV) and some file systems
      // altogether; sendfile is refused by a few more. Offsets were moved only by what was
      // copied, so the next way carries on where this one stopped.
      const bool refused = error == EXDEV || error == EINVAL || error == ENOSYS ||
                           error == EOPNOTSUPP;
      if (refused && way == Way::CopyFileRange) {
        way = Way::Sendfile;
        continue;
      }
      if (refused && way == Way::Sendfile) {
        way = Way::ReadWrite;
        continue;
      }
      return error;
    }
    if (n == 0) {
      // Some file systems report an empty file to the kernel copy while a read sees data.
      if (copied == 0 && expected_size > 0 && way != Way::ReadWrite) {
        way = Way::ReadWrite;
        continue;
      }
      return 0;
    }
    copied += n;
  }
}

std::string temporary_name() {
  unsigned long long bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<unsigned long long>(now.tv_nsec) ^
           (static_cast<unsigned long long>(now.tv_sec) << 30) ^
           static_cast<unsigned long long>(::getpid());
  }
  char text[48];
  std::snprintf(text, sizeof text, ".twinsift-%016llx.part", bits);
  return text;
}

// The copy while it is made: a private name in the target folder that nobody else uses, and
// the open file. Unless it was given its final name, it is removed when this object ends.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(int folder_fd) : folder_fd_(folder_fd) {}
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  ~TemporaryCopy() {
    file_.close();
    if (!name_.empty()) ::unlinkat(folder_fd_, name_.c_str(), 0);
  }

  // Creates the file; O_EXCL guarantees that the name was free and is now ours. Mode 0600
  // keeps the contents private until the source's permissions are put on at the end.
  int create() {
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = temporary_name();
      UniqueFd fd(::openat(folder_fd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
      if (fd) {
        name_ = std::move(name);
        file_ = std::move(fd);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return file_.get(); }
  int close() { return file_.close(); }

  // Gives the closed copy the first free numbered form of `name`. Returns the final name.
  std::expected<std::string, int> place(std::string_view name) {
    auto renamed = rename_to_free_name(folder_fd_, name_.c_str(), folder_fd_, name);
    if (renamed) {
      name_.clear();
      return renamed;
    }
    if (renamed.error() != EINVAL) return renamed;
    // File systems without RENAME_NOREPLACE: a new hard link never replaces anything either.
    // The temporary name is then removed by the destructor; the final name stays.
    for (unsigned k = 0; k <= kMaxNumberedName; ++k) {
      std::string candidate = numbered_name(name, k);
      if (::linkat(folder_fd_, name_.c_str(), folder_fd_, candidate.c_str(), 0) == 0) {
        return candidate;
      }
      if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
  }

 private:
  int folder_fd_;
  std::string name_;
  UniqueFd file_;
};

// Makes the new name in the folder durable before the source goes. A folder we may not open
// for reading, or a file system that cannot sync folders, cannot do better; the copy's own data
// was synced already.
int sync_folder(int folder_fd) {
  UniqueFd folder(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return 0;
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return errno;
  return 0;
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

  TemporaryCopy copy(folder_fd);
  if (const int error = copy.create()) return os_failure(error);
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

  auto placed = copy.place(name);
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
