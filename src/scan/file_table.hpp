// The scan's list of collected files, kept compact: one record per file, each folder's path once
// and each file's name in a shared arena, so that a scan of millions of files pays neither a heap
// string nor a whole path per file. A file's path is its folder's path and its name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

/// Index of a folder in the table, in the order the folders were first met.
using FolderIndex = std::uint32_t;
/// The "folder" of a file given as an input by itself: its record holds the whole path.
inline constexpr FolderIndex kNoFolder = UINT32_MAX;

/// One collected file. `text` points into the table's arena, lives as long as the table and is
/// followed by a NUL byte: the file's name (its path's last component) in its folder, or the
/// whole path when the file has no folder.
struct FileRecord {
  const char* text = nullptr;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::uint32_t device = 0;  // index in the table's devices
  FolderIndex folder = kNoFolder;
  std::uint32_t text_size = 0;
  std::uint16_t name_size = 0;  // the name: the text's final bytes
  FileState state = FileState::Usable;
  Reached reached = Reached::Directly;

  /// The file name (the last component), "" when the path has none.
  std::string_view name() const noexcept {
    return {text + text_size - name_size, name_size};
  }
};

/// Index of a file in its table, in collection order.
using FileIndex = std::uint32_t;

/// The collected files in collection order. Owned by one scan; not thread-safe for writing, but
/// records may be read from any thread once collection has ended.
class FileTable {
 public:
  /// Appends a file whose metadata was read (`size`, `id`). `name` is the path's last component
  /// (a view into `path`, at its end) when the caller knows it; otherwise it is worked out. A
  /// file found in a folder is filed under that folder (the path without its name); any other
  /// keeps its whole path.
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

  /// The file's device and inode as its metadata gave them.
  fs::FileId id(FileIndex i) const noexcept {
    const FileRecord& r = (*this)[i];
    return {devices_[r.device], static_cast<ino_t>(r.inode)};
  }
  /// Writes the file's whole path (bytes) into `out`, replacing what it held; returns a view of it.
  std::string_view path(FileIndex i, std::string& out) const;
  /// Appends the file's whole path (bytes) to `out`.
  void append_path(FileIndex i, std::string& out) const;

  std::size_t folder_count() const noexcept { return folders_.size(); }
  /// A folder's path, with the separator that its files' names follow (bytes, NUL-terminated).
  std::string_view folder(FolderIndex f) const noexcept { return folders_[f]; }

 private:
  std::string_view store(std::string_view bytes);
  void push(const FileRecord& record);
  FolderIndex folder_of(std::string_view folder);
  std::uint32_t device_of(dev_t device);

  // Records live in fixed chunks: growing never copies them or holds two copies at once.
  static constexpr unsigned kChunkShift = 13;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
  std::vector<std::unique_ptr<FileRecord[]>> chunks_;
  std::size_t size_ = 0;

  static constexpr std::size_t kBlockSize = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> oversized_;
  std::size_t block_used_ = kBlockSize;

  std::vector<std::string_view> folders_;  // into the arena
  std::unordered_map<std::string_view, FolderIndex> folder_index_;
  FolderIndex last_folder_ = kNoFolder;  // files of one folder mostly come one after another
  std::vector<dev_t> devices_;
};

}  // namespace twinsift::scan
