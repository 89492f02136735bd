// The records that pass from the back end to the pages, and their JSON writers.
//
// Records are plain structures, written once into JSON text and never read back. Every writer
// appends to an output string in one pass: keys in declaration order, no white space, only the
// escapes JSON requires. Writers never fail and may be called from any thread; a record is owned
// by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace twinsift {

/// One file of a duplicate group.
struct FileInfo {
  std::string id;  // the full path, the same text as full_path
  std::string name;
  std::string path;  // parent folder
  std::string full_path;
  std::uint64_t size = 0;
  std::string formatted_size;
  std::string extension;  // upper case, no dot

  void serialize(std::string& out) const;
};

/// One group of files that a scan takes for copies of each other.
struct DuplicateGroup {
  std::string id;  // the group's number in decimal, from "1" per scan
  std::string group_name;
  std::string size_matches;  // "{n} ITEMS"
  std::string match_percentage;
  std::string comparison_method;
  std::uint64_t total_size = 0;
  std::string formatted_total_size;
  std::vector<FileInfo> files;

  void serialize(std::string& out) const;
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
