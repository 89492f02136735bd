// SHA-256 content digests of whole files and of their first bytes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/walker.hpp"

namespace twinsift::scan {

/// Bytes of the first digest of a deep scan.
inline constexpr std::uint64_t PARTIAL_HASH_SIZE = 4096;
/// The read buffer of one digest: a file is streamed through it, never read whole.
inline constexpr std::size_t DIGEST_BUFFER_SIZE = 65536;

/// A raw SHA-256 digest.
using Sha256 = std::array<unsigned char, 32>;

/// Why a file yields no digest.
enum class DigestError : std::uint8_t {
  Open,   // it cannot be opened, or is no longer a regular file
  Read,   // a read failed (an interrupted read is retried, not counted), or the digest itself
  Short,  // it ended before the bytes that its size promised
  Swapped,  // the path now names another file than the one the walk saw
};

/// How much of a file to digest.
struct DigestSpan {
  /// Digest at most this many bytes; none: to the end of the file.
  std::optional<std::uint64_t> limit;
  /// The file's size as its metadata gave it; the read must yield min(limit, size) bytes.
  std::uint64_t expected_size = 0;
  /// The file the walk saw at the path; when set, an opened file with another device or inode
  /// is not digested.
  std::optional<fs::FileId> expected_id;
};

/// One thread's means to digest files: a SHA-256 computation set up once and reused, and the
/// read buffer every file is streamed through. Not thread-safe: one per thread.
class Digester {
 public:
  /// `buffer_size` bytes of buffer (at least one); a read asks for at most that many.
  explicit Digester(std::size_t buffer_size = DIGEST_BUFFER_SIZE);
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  /// Digests the file `name` in the folder `dirfd` (AT_FDCWD: `name` is a path), links
  /// followed, as `span` says. The opened file's own size bounds the reads, so no read is
  /// spent on finding its end. A read that fails, or a file that yields fewer bytes than
  /// promised, gives an error rather than a digest of what was read, so a file changed or
  /// damaged under the scan never poses as a copy. The file is opened read-only and closed
  /// before the call returns.
  std::expected<Sha256, DigestError> digest(int dirfd, const char* name, DigestSpan span);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<unsigned char> buffer_;
};

/// The 64-character lower-case hexadecimal text of a digest. Any thread.
std::string to_hex(const Sha256& digest);

/// Hex digest of the first min(limit, size) bytes of `path`, the size read from the opened file.
/// None when the file cannot be opened or read in full. Any thread.
std::optional<std::string> compute_partial_hash(const std::string& path, std::uint64_t limit);

/// Hex digest of the whole of `path`. None when the file cannot be opened or yields fewer bytes
/// than its size. Any thread.
std::optional<std::string> compute_full_hash(const std::string& path);

}  // namespace twinsift::scan
