#include "platform/facilities/fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace twinsift::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing is where a delayed write error (NFS, a full disk) can still show up.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::unexpected<std::string> failure() { return std::unexpected(os_error_text(errno)); }

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> remove_tree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failure();
  if (S_ISDIR(st.st_mode)) {
    auto entries = read_folder(path);
    if (!entries) return std::unexpected(entries.error());
    for (const DirEntry& entry : *entries) {
      if (auto removed = remove_tree(path + "/" + entry.name); !removed) return removed;
    }
    if (::rmdir(path.c_str()) != 0) return failure();
    return {};
  }
  if (::unlink(path.c_str()) != 0) return failure();
  return {};
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::expected<void, std::string> write_bytes(const std::string& path, std::string_view bytes,
                                             WriteMode mode) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == WriteMode::Append ? O_APPEND : O_TRUNC);
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) return failure();
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (fd.close() != 0) return failure();
  return {};
}

std::expected<void, std::string> make_folder(const std::string& path, Recursion recursion) {
  if (recursion == Recursion::Off) {
    if (::mkdir(path.c_str(), 0777) != 0) return failure();
    return {};
  }
  // Parents first, each tolerated when it already is a folder.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      const int error = errno;
      struct stat st {};
      if (error != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::unexpected(os_error_text(error == EEXIST ? ENOTDIR : error));
      }
    }
    if (slash == std::string::npos) return {};
  }
}

std::expected<bool, std::string> path_exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return failure();
}

std::expected<std::string, std::string> read_bytes(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return failure();
  std::string out;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (got == 0) return out;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<std::vector<DirEntry>, std::string> read_folder(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return failure();
  std::vector<DirEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirEntry out{.name = std::string(name)};
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    out.is_directory = type == DT_DIR;
    out.is_file = type == DT_REG;
    out.is_symlink = type == DT_LNK;
    entries.push_back(std::move(out));
    errno = 0;
  }
  if (errno != 0) return failure();
  return entries;
}

std::expected<void, std::string> remove_path(const std::string& path, Recursion recursion) {
  if (recursion == Recursion::On) return remove_tree(path);
  if (::remove(path.c_str()) != 0) return failure();
  return {};
}

std::expected<void, std::string> rename_path(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failure();
  return {};
}

std::expected<void, std::string> copy_file(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return failure();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return failure();
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(EISDIR));
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return failure();
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (got == 0) break;
    if (auto written = write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(got)));
        !written) {
      return written;
    }
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return failure();
  if (out.close() != 0) return failure();
  return {};
}

std::expected<void, std::string> truncate_file(const std::string& path, std::uint64_t length) {
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) return failure();
  return {};
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const std::unexpected<std::string> invalid(std::string("invalid base64 data"));
  std::size_t padding = 0;
  while (!text.empty() && text.back() == '=' && padding < 2) {
    text.remove_suffix(1);
    ++padding;
  }
  if (text.size() % 4 == 1) return invalid;
  if (padding > 0 && (text.size() + padding) % 4 != 0) return invalid;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int value = base64_value(c);
    if (value < 0) return invalid;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xffu));
    }
  }
  // Leftover bits of a final partial group must be zero, or the text was not made by an encoder.
  if ((buffer & ((1u << bits) - 1u)) != 0) return invalid;
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    unsigned group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace twinsift::platform
