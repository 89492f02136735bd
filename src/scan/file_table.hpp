// The scan's list of collected files, kept compact: one record per file and the path bytes in a
// shared arena, so that a scan of millions of files does not pay a heap string per path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/walker.hpp"

namespace twinsift::scan {

/// What the sizes phase made of a collected file.
enum class FileState : std::uint8_t {
  Usable,   // read, not empty, the first path to reach its file
  Skipped,  // its metadata could not be read
  Empty,    // size 0: dropped, never reported
  Repeat,   // the same file (device and inode) as an earlier path: dropped, never reported
};

/// How the walk reached a file: by a path whose last component is the file's own entry, or by a
/// symbolic link to it (removing a link frees nothing, so a file's own entry is offered first).
enum class Reached : std::uint8_t { Directly, ByLink };

/// One collected file. `path` points into the table's arena, lives as long as the table and is
/// followed by a NUL byte (so `path.data()` is a C string).
struct FileRecord {
  const char* path_data = nullptr;
  std::uint64_t size = 0;
  fs::FileId id;
  std::uint32_t path_size = 0;  // a view would cost 8 bytes more per file
  std::uint16_t name_size = 0;  // the last component: the path's final bytes
  FileState state = FileState::Usable;
  Reached reached = Reached::Directly;

  std::string_view path() const noexcept { return {path_data, path_size}; }
  /// The file name (the last component), "" when the path has none.
  std::string_view name() const noexcept {
    return {path_data + path_size - name_size, name_size};
  }
};

/// Index of a file in its table, in collection order.
using FileIndex = std::uint32_t;

/// The collected files in collection order. Owned by one scan; not thread-safe for writing, but
/// records may be read from any thread once collection has ended.
class FileTable {
 public:
  /// Appends a file whose metadata was read (`size`, `id`). `name` is the path's last component
  /// (a view into `path`, at its end) when the caller knows it; otherwise it is worked out.
  void add(std::string_view path, std::uint64_t size, fs::FileId id, Reached reached,
           std::optional<std::string_view> name = std::nullopt);
  /// Appends a file whose metadata could not be read.
  void add_unreadable(std::string_view path);

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const FileRecord& operator[](FileIndex i) const noexcept {
    return chunks_[i >> kChunkShift][i & (kChunkSize - 1)];
  }
  FileRecord& operator[](FileIndex i) noexcept {
    return chunks_[i >> kChunkShift][i & (kChunkSize - 1)];
  }

 private:
  std::string_view store(std::string_view path);
  void push(const FileRecord& record);

  // Records live in fixed chunks: growing never copies them or holds two copies at once.
  static constexpr unsigned kChunkShift = 13;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
  std::vector<std::unique_ptr<FileRecord[]>> chunks_;
  std::size_t size_ = 0;

  static constexpr std::size_t kBlockSize = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> oversized_;
  std::size_t block_used_ = kBlockSize;
};

}  // namespace twinsift::scan
