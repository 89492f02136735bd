#include "actions/file_copy.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace twinsift::actions {
namespace {

constexpr std::size_t kKernelCopyChunk = std::size_t{1} << 30;
constexpr std::size_t kBufferSize = std::size_t{1} << 17;

}  // namespace

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

int sync_folder(int folder_fd) {
  UniqueFd folder(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return 0;
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

TemporaryFile::~TemporaryFile() {
  file_.close();
  if (id_ != 0) copies_.remove(id_);
}

int TemporaryFile::create(mode_t mode) {
  auto created = copies_.create(folder_fd_, mode);
  if (!created) return created.error();
  id_ = created->id;
  name_ = std::move(created->name);
  file_ = std::move(created->file);
  return 0;
}

int TemporaryFile::replace(std::string_view name) {
  const std::string target(name);
  const auto held = copies_.commit();
  if (!held) return ECANCELED;
  if (::renameat(folder_fd_, name_.c_str(), folder_fd_, target.c_str()) != 0) return errno;
  release(held);
  return 0;
}

void TemporaryFile::release(const PartialCopies::Commit& held) {
  copies_.forget(held, id_);
  id_ = 0;
}

}  // namespace twinsift::actions
