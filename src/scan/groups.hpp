// Turning matched paths into the records the pages show: FileInfo entries and DuplicateGroups.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.hpp"

namespace twinsift::scan {

/// The numbers of one scan's groups: 1, 2, 3, ... in creation order. Owned by one scan and
/// touched only by its thread.
struct GroupCounter {
  std::uint64_t next = 1;
};

inline constexpr std::string_view kDeepPercentage = "100%";
inline constexpr std::string_view kDeepMethod = "Byte-by-Byte (SHA-256)";
inline constexpr std::string_view kQuickPercentage = "Potentially 90%";
inline constexpr std::string_view kQuickMethod = "Size & Name Meta Match";
inline constexpr std::string_view kNameOnlyPercentage = "Potentially 75%";
inline constexpr std::string_view kNameOnlyMethod = "Name-Only Match";

/// The entry of one file: id and full_path the path's text, name and path (parent) the texts of
/// those parts ("" when absent), extension upper-cased ("" when absent). `path` is bytes; every
/// ill-formed UTF-8 sequence becomes U+FFFD. Never fails; any thread.
FileInfo file_info_from_path(std::string_view path, std::uint64_t size, const std::string& size_text);

/// One entry per path, in order, all with `size` and `size_text`. Never fails; any thread.
std::vector<FileInfo> file_infos_from_paths(std::span<const std::string_view> paths,
                                            std::uint64_t size, const std::string& size_text);

/// The group's size_matches text: the count followed by " ITEMS". Never fails; any thread.
std::string items_text(std::size_t count);

/// A group of files of one size: id from `counter` (which then advances), named after the first
/// path, total (n - 1) x size modulo 2^64, the size text formatted once for every entry.
/// `paths` must hold at least one path. Never fails; the scan's thread.
DuplicateGroup build_group(GroupCounter& counter, std::span<const std::string_view> paths,
                           std::uint64_t size, std::string_view match_percentage,
                           std::string_view comparison_method);

}  // namespace twinsift::scan
