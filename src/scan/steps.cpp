#include "scan/steps.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "util/path_text.hpp"

namespace twinsift::scan {

ExtensionFilter build_extension_filter(std::vector<std::string> extensions) {
  ExtensionFilter filter;
  for (auto& extension : extensions) filter.insert(to_upper_text(extension));
  return filter;
}

bool filter_accepts(const ExtensionFilter& filter, std::string_view name, NameSource source) {
  if (filter.empty()) return true;
  const auto extension = extension_of(name);
  if (!extension) return source == NameSource::WalkedEntry && filter.contains(std::string_view());
  return filter.contains(to_upper_text(path_to_text(*extension)));
}

namespace {

using SizeEntry = std::pair<std::uint64_t, FileIndex>;

bool larger_first(const SizeEntry& a, const SizeEntry& b) {
  return a.first != b.first ? a.first > b.first : a.second < b.second;
}

// Sorts by larger_first in place, bucketing by one byte of the size at a time from the highest
// byte that differs: several times faster than comparing, and without the second array a
// byte-wise sort usually takes (a fresh array costs a page fault per 4 KiB, which on a virtual
// machine costs more than the sort). Small buckets, and the files of one size, are finished by
// comparison, which puts ties in collection order.
void sort_larger_first(SizeEntry* begin, SizeEntry* end, int byte) {
  constexpr std::ptrdiff_t kSmall = 64;
  for (; end - begin > kSmall && byte >= 0; --byte) {
    const unsigned shift = 8 * static_cast<unsigned>(byte);
    const auto digit = [shift](const SizeEntry& e) {
      return static_cast<std::size_t>(0xFF - ((e.first >> shift) & 0xFF));  // larger first
    };
    std::array<std::size_t, 256> count{};
    for (const SizeEntry* e = begin; e != end; ++e) ++count[digit(*e)];
    if (count[digit(*begin)] == static_cast<std::size_t>(end - begin)) continue;  // one value
    std::array<SizeEntry*, 256> next{};
    std::array<SizeEntry*, 256> stop{};
    SizeEntry* at = begin;
    for (std::size_t d = 0; d < 256; ++d) {
      next[d] = at;
      at += count[d];
      stop[d] = at;
    }
    // Each entry is swapped straight into its bucket, following the cycle it starts.
    for (std::size_t d = 0; d < 256; ++d) {
      while (next[d] != stop[d]) {
        SizeEntry e = *next[d];
        for (std::size_t k = digit(e); k != d; k = digit(e)) std::swap(e, *next[k]++);
        *next[d]++ = e;
      }
    }
    SizeEntry* from = begin;
    for (std::size_t d = 0; d < 256; ++d) {
      SizeEntry* to = from + count[d];
      if (count[d] > 1) sort_larger_first(from, to, byte - 1);
      from = to;
    }
    return;
  }
  std::sort(begin, end, larger_first);
}

}  // namespace

std::vector<SizeGroup> collect_size_groups(SizeTable&& table) {
  auto entries = std::move(table.entries);
  sort_larger_first(entries.data(), entries.data() + entries.size(), sizeof(std::uint64_t) - 1);
  std::vector<SizeGroup> groups;
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i + 1;
    while (j < entries.size() && entries[j].first == entries[i].first) ++j;
    if (j - i >= 2) {
      SizeGroup group;
      group.size = entries[i].first;
      group.files.reserve(j - i);
      for (std::size_t k = i; k < j; ++k) group.files.push_back(entries[k].second);
      groups.push_back(std::move(group));
    }
    i = j;
  }
  return groups;
}

// Nearly every file is reached by one path, so the identities are not all sorted: a first pass
// sets a bit per hashed identity and notes the bits set twice, and only the files on those bits
// (the repeated ones and a few that share a bit by chance) are sorted, as compact keys rather
// than as positions that would look each record up at every comparison.
void mark_repeated_files(FileTable& files) {
  struct Key {
    std::uint64_t inode;
    std::uint32_t device;
    FileIndex file;
    bool operator<(const Key& o) const {
      return std::tie(inode, device, file) < std::tie(o.inode, o.device, o.file);
    }
    bool same_file(const Key& o) const { return inode == o.inode && device == o.device; }
  };
  unsigned bits = 10;  // at least eight bits per file
  while ((std::size_t{1} << bits) < files.size() * 8) ++bits;
  const auto bit_of = [bits](const FileRecord& f) {
    const std::uint64_t mixed = (f.inode ^ (std::uint64_t{f.device} << 48)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> (64 - bits));
  };
  std::vector<bool> seen(std::size_t{1} << bits);
  std::vector<bool> twice(std::size_t{1} << bits);
  for (FileIndex i = 0; i < files.size(); ++i) {
    const FileRecord& f = files[i];
    if (f.state != FileState::Usable) continue;
    const std::size_t bit = bit_of(f);
    if (seen[bit]) {
      twice[bit] = true;
    } else {
      seen[bit] = true;
    }
  }
  std::vector<Key> keys;
  for (FileIndex i = 0; i < files.size(); ++i) {
    const FileRecord& f = files[i];
    if (f.state == FileState::Usable && twice[bit_of(f)]) keys.push_back(Key{f.inode, f.device, i});
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j].same_file(keys[i])) ++j;
    if (j - i > 1) {
      std::size_t kept = i;
      for (std::size_t k = i; k < j; ++k) {
        if (files[keys[k].file].reached == Reached::Directly) {
          kept = k;
          break;
        }
      }
      for (std::size_t k = i; k < j; ++k) {
        if (k != kept) files[keys[k].file].state = FileState::Repeat;
      }
    }
    i = j;
  }
}

// The order is worked out on positions and the groups then moved along its cycles, each once:
// a stable sort of the groups themselves would move each many times and borrow a buffer of half
// of them, which at the end of a large scan is the peak of its memory.
void sort_groups_by_total_size(std::vector<DuplicateGroup>& groups) {
  std::vector<std::size_t> order(groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return groups[a].total_size != groups[b].total_size ? groups[a].total_size > groups[b].total_size
                                                        : a < b;
  });
  // Position i takes the group at order[i]; follow each cycle from its start.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    DuplicateGroup held = std::move(groups[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      groups[at] = std::move(groups[from]);
      order[at] = at;
      at = from;
    }
    groups[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace twinsift::scan
