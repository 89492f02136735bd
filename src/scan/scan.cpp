// The duplicate scan.
//
//   settings ─▶ collection ─▶ sizes ─▶ candidates ─▶ matching ─▶ name-only ─▶ batches, sort, Done
//               walker,        stat'd    sizes held    deep: partial    (quick scans)
//               filter         while     by 2+ files   then full SHA-256
//                              walking                 quick: equal names
//
// The walk lists and reads folders on several threads, ahead of the scan's thread, which still
// takes every entry in the order one walking thread gives: collection order, and with it every
// group's file order, skipped_files and every event, does not depend on the number of threads.
//
// Files are known by device and inode, and one path per file takes part, so a path given twice,
// a folder inside another input, a link beside its target, a hard link or a bind mount never
// offers one file as a copy of itself, whose removal would lose the only copy. The path that
// takes part is the first one that is not a symbolic link, and a link only when the file is
// reached through links alone: removing a link frees nothing, so a link must not stand in for
// the real file. That path keeps its own place in collection order. A file is digested only if
// the opened file is still the one the walk saw (device and inode); one swapped in the meantime
// is skipped, so it cannot turn up as a copy of itself either.
// All events leave from the scan's thread, in order; in a deep scan helper threads digest ahead
// of it (deep_match.hpp).
#include "scan/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "scan/deep_match.hpp"
#include "scan/engine.hpp"
#include "scan/file_table.hpp"
#include "scan/groups.hpp"
#include "scan/steps.hpp"
#include "util/path_text.hpp"

namespace twinsift {
namespace scan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds PROGRESS_INTERVAL{300};
constexpr std::size_t BATCH_LIMIT = 10;

class Progress {
 public:
  Progress(EventEmitter& events, const ScanOptions& options)
      : events_(events), now_(options.now), last_(read()) {}

  /// More than the interval has passed, counted in whole milliseconds.
  bool due() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(read() - last_) > PROGRESS_INTERVAL;
  }
  void send(double progress, std::string text) {
    events_.emit(kScanProgressEvent, to_json(ScanProgress{progress, std::move(text)}));
  }
  void restart() { last_ = read(); }

 private:
  Clock::time_point read() const { return now_ ? now_() : Clock::now(); }

  EventEmitter& events_;
  const std::function<Clock::time_point()>& now_;
  Clock::time_point last_;
};

// The groups made since the last batch went out, as positions in the scan's group list.
class PendingGroups {
 public:
  explicit PendingGroups(EventEmitter& events) : events_(events) {}
  void add(std::size_t position) { positions_.push_back(position); }
  void send(const std::vector<DuplicateGroup>& groups) {
    for (std::size_t begin = 0; begin < positions_.size(); begin += BATCH_LIMIT) {
      const std::size_t end = std::min(positions_.size(), begin + BATCH_LIMIT);
      // Sized once: a burst of batches waits on its way to the page, where spare room would count.
      std::size_t size = 2 + (end - begin - 1);
      for (std::size_t i = begin; i < end; ++i) size += serialized_size(groups[positions_[i]]);
      std::string payload;
      payload.reserve(size);
      payload.push_back('[');
      for (std::size_t i = begin; i < end; ++i) {
        if (i != begin) payload.push_back(',');
        groups[positions_[i]].serialize(payload);
      }
      payload.push_back(']');
      events_.emit(kDuplicatesBatchEvent, std::move(payload));
    }
    positions_.clear();
  }

 private:
  EventEmitter& events_;
  std::vector<std::size_t> positions_;
};

std::string_view name_bytes(std::string_view path) { return last_component(path).value_or(""); }

// File names as the scan compares them: as text, so names whose ill-formed bytes decode alike
// compare equal. Valid names (nearly all) are their own text and are not copied.
class NameKeys {
 public:
  std::string_view of(std::string_view name) {
    if (is_valid_utf8(name)) return name;
    return decoded_.emplace_back(path_to_text(name));
  }

 private:
  std::deque<std::string> decoded_;
};

// Calls `sink(name, run)` for each set of two or more of `files` with equal names, each run in
// collection order. Names are bucketed by a 64-bit hash, which sorts far faster than the names
// themselves; a bucket whose names are not all equal (a collision) is split by name.
template <class Sink>
void for_each_name_run(const FileTable& table, const std::vector<FileIndex>& files, Sink sink) {
  NameKeys keys;
  struct Keyed {
    std::uint64_t hash;
    FileIndex file;
    std::string_view name;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(files.size());
  const std::hash<std::string_view> hasher;
  for (const FileIndex f : files) {
    const std::string_view name = keys.of(table[f].name());
    keyed.push_back(Keyed{hasher(name), f, name});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.file < b.file;
  });
  std::vector<FileIndex> run;
  auto emit = [&](std::size_t i, std::size_t j) {
    run.clear();
    for (std::size_t k = i; k < j; ++k) run.push_back(keyed[k].file);
    sink(keyed[i].name, run);
  };
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i + 1;
    while (j < keyed.size() && keyed[j].hash == keyed[i].hash) ++j;
    if (j - i >= 2) {
      const bool one_name = std::all_of(keyed.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        keyed.begin() + static_cast<std::ptrdiff_t>(j),
                                        [&](const Keyed& k) { return k.name == keyed[i].name; });
      if (!one_name) {
        std::stable_sort(keyed.begin() + static_cast<std::ptrdiff_t>(i),
                         keyed.begin() + static_cast<std::ptrdiff_t>(j),
                         [](const Keyed& a, const Keyed& b) { return a.name < b.name; });
      }
      for (std::size_t a = i; a < j;) {
        std::size_t b = a + 1;
        while (b < j && keyed[b].name == keyed[a].name) ++b;
        if (b - a >= 2) emit(a, b);
        a = b;
      }
    }
    i = j;
  }
}

class Scan {
 public:
  Scan(EventEmitter& events, ScanRequest request, const ScanOptions& options)
      : request_(std::move(request)),
        options_(options),
        progress_(events, options),
        pending_(events) {}

  ScanResult run() {
    deep_ = request_.scan_type == "deep";
    if (request_.scan_depth == "top") walk_options_.max_depth = 1;
    walk_options_.entered_dirs = &entered_dirs_;
    walk_options_.threads = options_.walk_threads;
    walk_options_.want_status = [this](const fs::WalkEntry& entry) { return wants_metadata(entry); };
    filter_ = build_extension_filter(std::move(request_.allowed_extensions));
    progress_.send(1.0, "Collecting files...");
    if (request_.paths.empty()) return {};

    for (const auto& path : request_.paths) collect_input(path);
    if (files_.empty()) return {};

    SizeTable sizes = read_sizes();
    std::vector<SizeGroup> candidates = collect_size_groups(std::move(sizes));
    if (options_.stats != nullptr) {
      options_.stats->collected = files_.size();
      options_.stats->candidates = candidates.size();
    }
    if (options_.before_matching) options_.before_matching();
    if (deep_) {
      match_deep(candidates);
    } else {
      match_quick(candidates);
      group_by_name_only();
    }
    // The groups hold their own texts: what was collected can go before the last batches are
    // written, when a scan whose groups form at its end holds the most.
    std::vector<SizeGroup>().swap(candidates);
    std::vector<FileIndex>().swap(grouped_);
    files_ = FileTable{};
    pending_.send(groups_);
    sort_groups_by_total_size(groups_);
    progress_.send(100.0, "Done");
    return ScanResult{std::move(groups_), std::move(skipped_)};
  }

 private:
  void collect_input(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
      if (filter_accepts(filter_, name_bytes(path), NameSource::InputFile)) {
        if (options_.before_metadata) options_.before_metadata(path);
        struct stat own {};
        const bool link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
        files_.add(path, static_cast<std::uint64_t>(st.st_size), {st.st_dev, st.st_ino},
                   link ? Reached::ByLink : Reached::Directly, last_component(path));
      }
      return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    fs::walk(
        path, walk_options_, [this](const fs::WalkEntry& entry) { collect_entry(entry); },
        [](const fs::WalkError&) {});
  }

  // Which walked entries are files to read the metadata of: the walker reads it on the thread
  // that lists their folder, relative to its handle, ahead of the scan's thread.
  bool wants_metadata(const fs::WalkEntry& entry) const {
    if (entry.depth == 0 || entry.kind == fs::EntryKind::Dir || entry.kind == fs::EntryKind::Other) {
      return false;
    }
    if (!filter_accepts(filter_, entry.name, NameSource::WalkedEntry)) return false;
    if (entry.kind == fs::EntryKind::File && options_.before_metadata) {
      options_.before_metadata(entry.path);
    }
    return true;
  }

  void collect_entry(const fs::WalkEntry& entry) {
    if (const fs::EntryStatus* status = entry.status) {
      if (status->error != 0) {
        // Listed as a regular file, yet its metadata cannot be read (it vanished since the
        // listing): reported. A link or an entry of unknown kind is a file only if its target
        // is one, so a failure there is passed over.
        if (entry.kind == fs::EntryKind::File) files_.add_unreadable(entry.path);
      } else if (S_ISREG(status->mode)) {
        files_.add(entry.path, status->size, status->id,
                   entry.kind == fs::EntryKind::Symlink ? Reached::ByLink : Reached::Directly,
                   entry.name);
      }
    }
    if (progress_.due()) {
      progress_.send(5.0, "Collecting files... " + std::to_string(files_.size()) + " found");
      progress_.restart();
    }
  }

  SizeTable read_sizes() {
    mark_repeated_files(files_);
    SizeTable sizes;
    sizes.entries.reserve(files_.size());
    const auto n = static_cast<double>(files_.size());
    for (FileIndex i = 0; i < files_.size(); ++i) {
      const FileRecord& file = files_[i];
      if (progress_.due()) {
        progress_.send(static_cast<double>(i) / n * 30.0 + 10.0, path_to_text(file.name()));
        progress_.restart();
      }
      switch (file.state) {
        case FileState::Skipped:
          skipped_.push_back(path_to_text(files_.path(i, path_buffer_)));
          break;
        case FileState::Usable:
          if (file.size == 0) {
            files_[i].state = FileState::Empty;
          } else {
            sizes.add(file.size, i);
          }
          break;
        case FileState::Empty:
        case FileState::Repeat:
          break;
      }
    }
    return sizes;
  }

  void progress_before_candidate(std::size_t k, const std::vector<SizeGroup>& candidates) {
    if (!progress_.due()) return;
    const auto& candidate = candidates[k];
    progress_.send(static_cast<double>(k) / static_cast<double>(candidates.size()) * 50.0 + 40.0,
                   "Analyzing " + std::to_string(candidate.files.size()) + " files of size " +
                       format_bytes(candidate.size));
    pending_.send(groups_);
    progress_.restart();
  }

  void add_group(DuplicateGroup group) {
    pending_.add(groups_.size());
    groups_.push_back(std::move(group));
  }

  void add_size_group(std::span<const FileIndex> files, std::uint64_t size,
                      std::string_view percentage, std::string_view method) {
    // The group's paths one after another in one reused text, then viewed.
    path_buffer_.clear();
    path_ends_.clear();
    for (const FileIndex f : files) {
      files_.append_path(f, path_buffer_);
      path_ends_.push_back(path_buffer_.size());
    }
    path_views_.clear();
    for (std::size_t i = 0; i < path_ends_.size(); ++i) {
      const std::size_t begin = i == 0 ? 0 : path_ends_[i - 1];
      path_views_.push_back(std::string_view(path_buffer_).substr(begin, path_ends_[i] - begin));
    }
    add_group(build_group(counter_, path_views_, size, percentage, method));
  }

  void match_deep(const std::vector<SizeGroup>& candidates) {
    if (candidates.empty()) return;
    DeepMatcher matcher(files_, candidates, options_.digest_threads);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      progress_before_candidate(k, candidates);
      const CandidateOutcome outcome = matcher.take(k);
      for (const FileIndex f : outcome.skipped) {
        skipped_.push_back(path_to_text(files_.path(f, path_buffer_)));
      }
      for (std::size_t g = 0; g < outcome.group_ends.size(); ++g) {
        add_size_group(outcome.group(g), candidates[k].size, kDeepPercentage, kDeepMethod);
      }
    }
  }

  void match_quick(const std::vector<SizeGroup>& candidates) {
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      progress_before_candidate(k, candidates);
      for_each_name_run(files_, candidates[k].files, [&](std::string_view, const std::vector<FileIndex>& run) {
        for (const FileIndex f : run) grouped_.push_back(f);
        add_size_group(run, candidates[k].size, kQuickPercentage, kQuickMethod);
      });
    }
  }

  void group_by_name_only() {
    std::vector<bool> in_group(files_.size(), false);
    for (const FileIndex f : grouped_) in_group[f] = true;
    std::vector<FileIndex> rest;
    for (FileIndex i = 0; i < files_.size(); ++i) {
      if (files_[i].state == FileState::Usable && !in_group[i]) rest.push_back(i);
    }
    for_each_name_run(files_, rest, [&](std::string_view name, const std::vector<FileIndex>& run) {
      std::uint64_t sum = 0;
      std::uint64_t largest = 0;
      std::vector<FileInfo> files;
      files.reserve(run.size());
      for (const FileIndex f : run) {
        const std::uint64_t size = files_[f].size;
        files.push_back(file_info_from_path(files_.path(f, path_buffer_), size, format_bytes(size)));
        sum += size;
        largest = std::max(largest, size);
      }
      const std::uint64_t total = sum - largest;
      add_group(DuplicateGroup(std::to_string(counter_.next++), name, items_text(run.size()),
                               kNameOnlyPercentage, kNameOnlyMethod, total, format_bytes(total),
                               std::move(files)));
    });
  }

  ScanRequest request_;
  const ScanOptions& options_;
  Progress progress_;
  PendingGroups pending_;
  bool deep_ = false;
  ExtensionFilter filter_;
  fs::WalkOptions walk_options_;
  fs::FileIdSet entered_dirs_;
  FileTable files_;
  std::string path_buffer_;  // one path or a group's paths, reused
  std::vector<std::size_t> path_ends_;
  std::vector<std::string_view> path_views_;
  std::vector<std::string> skipped_;
  GroupCounter counter_;
  std::vector<DuplicateGroup> groups_;
  std::vector<FileIndex> grouped_;
};

}  // namespace

ScanOptions program_options() {
  ScanOptions options;
  options.digest_threads = default_digest_threads();
  options.walk_threads = default_digest_threads();
  return options;
}

ScanResult run_scan(EventEmitter& events, ScanRequest request, const ScanOptions& options) {
  return Scan(events, std::move(request), options).run();
}

}  // namespace scan

ScanResult scan_duplicates_blocking(EventEmitter& window, std::vector<std::string> paths,
                                    std::string scan_type, std::string scan_depth,
                                    std::vector<std::string> allowed_extensions) {
  return scan::run_scan(window,
                        scan::ScanRequest{std::move(paths), std::move(scan_type),
                                          std::move(scan_depth), std::move(allowed_extensions)},
                        scan::program_options());
}

}  // namespace twinsift
