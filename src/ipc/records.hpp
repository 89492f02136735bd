// The records that pass from the back end to the pages, and their JSON writers.
//
// Records are plain structures, written once into JSON text and never read back. Every writer
// appends to an output string in one pass: keys in declaration order, no white space, only the
// escapes JSON requires. Writers never fail and may be called from any thread; a record is owned
// by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twinsift {

/// One file of a duplicate group. Its seven values are texts, or parts of texts, that one heap
/// text holds: the full path (whose parts are the id, the name and the parent folder), then the
/// size text, then the extension. A scan whose groups hold most of a million files keeps every
/// one of them until the answer is written, so a file costs one allocation, not six.
class FileInfo {
 public:
  FileInfo() = default;
  /// `name_at`, `name_size` and `path_size` place the name and the parent folder in `full_path`.
  FileInfo(std::string_view full_path, std::uint32_t name_at, std::uint32_t name_size,
           std::uint32_t path_size, std::uint64_t size, std::string_view formatted_size,
           std::string_view extension);

  std::string_view id() const noexcept { return full_path(); }  // the full path
  std::string_view name() const noexcept { return text(name_at_, name_size_); }
  std::string_view path() const noexcept { return text(0, path_size_); }  // parent folder
  std::string_view full_path() const noexcept { return text(0, path_end_); }
  std::uint64_t size() const noexcept { return size_; }
  std::string_view formatted_size() const noexcept { return text(path_end_, size_text_size_); }
  std::string_view extension() const noexcept {  // upper case, no dot
    return std::string_view(text_).substr(path_end_ + size_text_size_);
  }

  void serialize(std::string& out) const;

 private:
  std::string_view text(std::uint32_t at, std::uint32_t size) const noexcept {
    return std::string_view(text_).substr(at, size);
  }

  std::string text_;
  std::uint32_t path_end_ = 0;
  std::uint32_t name_at_ = 0;
  std::uint32_t name_size_ = 0;
  std::uint32_t path_size_ = 0;
  std::uint32_t size_text_size_ = 0;
  std::uint64_t size_ = 0;
};

/// One group of files that a scan takes for copies of each other. Its six texts are held in one
/// heap text, one after another, for the same reason as a FileInfo's: a scan of many small pairs
/// keeps half as many groups as files.
class DuplicateGroup {
 public:
  DuplicateGroup() = default;
  DuplicateGroup(std::string_view id, std::string_view group_name, std::string_view size_matches,
                 std::string_view match_percentage, std::string_view comparison_method,
                 std::uint64_t total, std::string_view formatted_total_size,
                 std::vector<FileInfo> entries);

  std::string_view id() const noexcept { return part(0); }  // the group's number, from "1" per scan
  std::string_view group_name() const noexcept { return part(1); }
  std::string_view size_matches() const noexcept { return part(2); }  // "{n} ITEMS"
  std::string_view match_percentage() const noexcept { return part(3); }
  std::string_view comparison_method() const noexcept { return part(4); }
  std::string_view formatted_total_size() const noexcept { return part(5); }

  std::uint64_t total_size = 0;
  std::vector<FileInfo> files;

  void serialize(std::string& out) const;

 private:
  std::string_view part(std::size_t i) const noexcept {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }

  std::string text_;
  std::array<std::uint32_t, 6> ends_{};  // where each text ends in text_
};

/// Payload of "scan-progress".
struct ScanProgress {
  double progress = 0.0;
  std::string current_file;

  void serialize(std::string& out) const;
};

/// Answer of scan_duplicates.
struct ScanResult {
  std::vector<DuplicateGroup> groups;
  std::vector<std::string> skipped_files;

  void serialize(std::string& out) const;
};

/// Payload of "action-progress".
struct ActionProgress {
  double progress = 0.0;
  std::string current_file;
  std::string action;

  void serialize(std::string& out) const;
};

/// Answer of the three file-action commands.
struct ActionResult {
  std::vector<std::string> successful;
  std::vector<std::pair<std::string, std::string>> failed;  // (path, message)

  void serialize(std::string& out) const;
};

/// Answer of get_system_icon: width x height x 4 bytes, RGBA premultiplied, row by row.
struct SystemIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  void serialize(std::string& out) const;
};

/// Answer of get_path_info for a path that exists.
struct PathInfo {
  bool is_dir = false;
  std::uint64_t size = 0;

  void serialize(std::string& out) const;
};

/// One entry of get_system_drives.
struct SystemDrive {
  std::string id;
  std::string name;
  std::string mount_point;
  bool is_removable = false;
  std::uint64_t total_space = 0;

  void serialize(std::string& out) const;
};

/// Event names, as the pages listen for them.
inline constexpr const char* kScanProgressEvent = "scan-progress";
inline constexpr const char* kDuplicatesBatchEvent = "duplicates-batch";
inline constexpr const char* kActionProgressEvent = "action-progress";

/// The exact length of the JSON text of a scan's answer, so that the text is allocated once
/// (100,000 groups make about 100 MB, which regrowth would copy over and over).
std::size_t serialized_size(const ScanResult& result);
/// The same for one group, for a batch of them.
std::size_t serialized_size(const DuplicateGroup& group);

// Whole answers: a scan's answer in a buffer sized once; the others in one growing buffer that
// starts with room for 128 bytes.
std::string to_json(const ScanResult& result);
std::string to_json(const ActionResult& result);
std::string to_json(const std::vector<DuplicateGroup>& batch);
std::string to_json(const std::vector<SystemDrive>& drives);
std::string to_json(const std::optional<PathInfo>& info);  // null when absent
std::string to_json(const std::optional<SystemIcon>& icon);  // null when absent
template <class Record>
std::string to_json(const Record& record) {
  std::string out;
  out.reserve(128);
  record.serialize(out);
  return out;
}

}  // namespace twinsift
