// get_path_info: one status read per regular file of the tree, nothing opened or read.
//
// The folder total runs on the main thread, and on a large home folder the status reads are
// nearly all of its cost (system calls, not disk: the cache is warm). So the folder's own
// entries are listed first, and its sub-folders are then walked by a few threads at once, the
// ten-handle budget split between them. Every walk goes through the shared walker, which keeps
// the rules: links below the folder are never followed, unreadable folders are skipped.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "fs/walker.hpp"
#include "sys/sys.hpp"
#include "util/path_text.hpp"

namespace twinsift {
namespace {

constexpr int kHandleLimit = 10;
// Measured on a 300,000-file tree (bench/path_info_bench.cpp): four walkers take about a third
// of the time of one; more gain little and leave each walker too few handles.
constexpr int kWalkers = 4;

// Sums the regular files that a walk yields, below its root.
class Totaller {
 public:
  void add(const fs::WalkEntry& entry) {
    // Folders, links and special files add nothing, so only entries that the listing calls
    // regular (or could not classify) cost a status read.
    if (entry.depth == 0) return;
    if (entry.kind != fs::EntryKind::File && entry.kind != fs::EntryKind::Unknown) return;
    struct stat st {};
    if (fs::stat_entry(entry, st, fs::LinkMode::NoFollow) == 0 && S_ISREG(st.st_mode)) {
      total_ += static_cast<std::uint64_t>(st.st_size);
    }
  }
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_ = 0;
};

void ignore_error(const fs::WalkError&) {}

// Walks the sub-folders handed out through `next` until none is left; returns their total.
std::uint64_t walk_sub_folders(const std::vector<std::string>& folders, std::atomic<std::size_t>& next,
                               int handles) {
  Totaller totaller;
  fs::WalkOptions options;
  options.max_open_dirs = handles;
  const auto on_entry = [&](const fs::WalkEntry& entry) { totaller.add(entry); };
  const std::function<void(const fs::WalkError&)> on_error = ignore_error;
  for (std::size_t i = next++; i < folders.size(); i = next++) {
    fs::walk(folders[i], options, on_entry, on_error);
  }
  return totaller.total();
}

}  // namespace

std::optional<PathInfo> get_path_info(const std::string& path) {
  struct stat st {};
  // The system would see only the text before a NUL, another path than the one asked about.
  if (path.empty() || has_nul(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode)) {
    return PathInfo{.is_dir = false, .size = static_cast<std::uint64_t>(st.st_size)};
  }

  // The folder's own entries: its files are counted, its real sub-folders (never links, which
  // the listing reports as such) are kept for the walkers. One handle, closed before they start.
  Totaller top;
  std::vector<std::string> sub_folders;
  fs::WalkOptions listing;
  listing.max_depth = 1;
  listing.max_open_dirs = 1;
  fs::walk(
      path, listing,
      [&](const fs::WalkEntry& entry) {
        if (entry.depth == 1 && entry.kind == fs::EntryKind::Dir) sub_folders.emplace_back(entry.path);
        else top.add(entry);
      },
      ignore_error);

  const int walkers = static_cast<int>(std::min<std::size_t>(kWalkers, sub_folders.size()));
  std::atomic<std::size_t> next{0};
  std::uint64_t total = top.total();
  if (walkers <= 1) {
    total += walk_sub_folders(sub_folders, next, kHandleLimit);
    return PathInfo{.is_dir = true, .size = total};
  }
  const int handles = kHandleLimit / walkers;
  std::vector<std::uint64_t> totals(static_cast<std::size_t>(walkers), 0);
  {
    std::vector<std::jthread> threads;
    for (int w = 1; w < walkers; ++w) {
      try {
        threads.emplace_back([&, w] { totals[static_cast<std::size_t>(w)] = walk_sub_folders(sub_folders, next, handles); });
      } catch (const std::system_error&) {
        break;  // fewer helpers: the calling thread takes what they would have walked
      }
    }
    totals[0] = walk_sub_folders(sub_folders, next, handles);
  }
  for (const auto part : totals) total += part;
  return PathInfo{.is_dir = true, .size = total};
}

}  // namespace twinsift
