#include "scan/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace twinsift::scan {
namespace {

class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// O_NOATIME spares the disk an inode write per digested file, but only the owner (or a process
// with CAP_FOWNER) may ask for it; O_NONBLOCK keeps a file that was swapped for a FIFO under the
// scan from blocking the open, and the fstat below then refuses it.
int open_for_digest(int dirfd, const char* name) {
  constexpr int kBase = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = ::openat(dirfd, name, kBase | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::openat(dirfd, name, kBase);
  return fd;
}

ssize_t read_retrying(int fd, unsigned char* data, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, data, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

// The digest's method is looked up once and its context kept: setting them up again for every
// file cost more than digesting a small one.
struct Digester::Impl {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
};

Digester::Digester(std::size_t buffer_size)
    : impl_(std::make_unique<Impl>()), buffer_(std::max<std::size_t>(buffer_size, 1)) {}

Digester::~Digester() = default;

std::expected<Sha256, DigestError> Digester::digest(int dirfd, const char* name, DigestSpan span) {
  const Fd fd(open_for_digest(dirfd, name));
  if (fd.get() < 0) return std::unexpected(DigestError::Open);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(DigestError::Open);
  if (span.expected_id && (st.st_dev != span.expected_id->dev || st.st_ino != span.expected_id->ino)) {
    return std::unexpected(DigestError::Swapped);
  }
  // What must be read, by the walk's size, and what there is to read now: a file that shrank
  // below what it promised fails at once; one that grew is digested to its present end.
  const auto now_size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t promised = span.limit ? std::min(*span.limit, span.expected_size) : span.expected_size;
  const std::uint64_t to_read = span.limit ? std::min(*span.limit, now_size) : now_size;
  if (to_read < promised) return std::unexpected(DigestError::Short);
  if (!span.limit && to_read > buffer_.size()) {
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  EVP_MD_CTX* ctx = impl_->ctx;
  if (impl_->md == nullptr || ctx == nullptr || EVP_DigestInit_ex2(ctx, impl_->md, nullptr) != 1) {
    return std::unexpected(DigestError::Read);
  }
  std::uint64_t total = 0;
  while (total < to_read) {
    const auto ask = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), to_read - total));
    const ssize_t n = read_retrying(fd.get(), buffer_.data(), ask);
    if (n < 0) return std::unexpected(DigestError::Read);
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx, buffer_.data(), static_cast<std::size_t>(n)) != 1) {
      return std::unexpected(DigestError::Read);
    }
    total += static_cast<std::uint64_t>(n);
  }
  if (total < promised) return std::unexpected(DigestError::Short);
  Sha256 digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1 || length != digest.size()) {
    return std::unexpected(DigestError::Read);
  }
  return digest;
}

std::string to_hex(const Sha256& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return out;
}

namespace {

std::optional<std::string> hash_with_size_of_file(const std::string& path,
                                                  std::optional<std::uint64_t> limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const std::size_t buffer_size =
      limit ? static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(*limit, 1),
                                                                DIGEST_BUFFER_SIZE))
            : DIGEST_BUFFER_SIZE;
  Digester digester(buffer_size);
  const auto digest = digester.digest(
      AT_FDCWD, path.c_str(), DigestSpan{limit, static_cast<std::uint64_t>(st.st_size), std::nullopt});
  if (!digest) return std::nullopt;
  return to_hex(*digest);
}

}  // namespace

std::optional<std::string> compute_partial_hash(const std::string& path, std::uint64_t limit) {
  return hash_with_size_of_file(path, limit);
}

std::optional<std::string> compute_full_hash(const std::string& path) {
  return hash_with_size_of_file(path, std::nullopt);
}

}  // namespace twinsift::scan
