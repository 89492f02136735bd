// The small steps of the scan pipeline that stand on their own: the extension filter, the size
// buckets, the identity check and the final order.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/records.hpp"
#include "scan/file_table.hpp"

namespace twinsift::scan {

/// Upper-cased extensions a scan accepts; empty: every file.
using ExtensionFilter = std::set<std::string, std::less<>>;

/// Where a name under the filter came from: an input path that is a file is refused when it has
/// no extension; a file found in a folder passes without one when the filter holds "".
enum class NameSource : std::uint8_t { InputFile, WalkedEntry };

/// Upper-cases every entry (Unicode rules, otherwise unchanged); equal results collapse. Never
/// fails; any thread.
ExtensionFilter build_extension_filter(std::vector<std::string> extensions);

/// Whether a file named `name` (bytes) passes `filter`. Never fails; any thread.
bool filter_accepts(const ExtensionFilter& filter, std::string_view name, NameSource source);

/// The size table: every usable file under its size, in collection order.
struct SizeTable {
  std::vector<std::pair<std::uint64_t, FileIndex>> entries;
  void add(std::uint64_t size, FileIndex file) { entries.emplace_back(size, file); }
};

/// Files of one size that another file shares: a candidate for matching.
struct SizeGroup {
  std::uint64_t size = 0;
  std::vector<FileIndex> files;  // collection order
};

/// Consumes the table; keeps the sizes held by two or more files, largest size first (so the
/// longest digests start first when they run in parallel), each list in collection order.
/// Never fails; any thread.
std::vector<SizeGroup> collect_size_groups(SizeTable&& table);

/// Keeps one Usable record per file (device and inode) and marks the others Repeat, so that no
/// file is ever offered as a duplicate of itself (a path given twice, a folder inside another
/// input, a link beside its target, a hard link, a bind mount). The record kept is the first one
/// reached directly, or the first link when every path to the file is a link; it keeps its own
/// place in collection order. Never fails; the scan's thread.
void mark_repeated_files(FileTable& files);

/// Stable sort by total_size, largest first. Never fails; any thread.
void sort_groups_by_total_size(std::vector<DuplicateGroup>& groups);

}  // namespace twinsift::scan
