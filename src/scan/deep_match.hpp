// The content matching of a deep scan, spread over a few threads.
//
// The scan's thread walks the candidates in order and asks for each one's outcome; helper
// threads digest the candidates ahead of it, in the same order, so the scan's thread only waits
// when it has caught up. All events stay on the scan's thread: the helpers only read files and
// store results.
//
//   candidate k:  files of one size
//        │  partial digest of each file (its first 4 KiB)
//        ▼
//   runs of equal partial digests, two files or more
//        │  full digest of each file of those runs   (split over all helpers when large)
//        ▼
//   runs of equal full digests, two files or more  ──▶  groups of candidate k
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/file_table.hpp"
#include "scan/steps.hpp"

namespace twinsift::scan {

/// What matching made of one candidate.
struct CandidateOutcome {
  /// Files that yielded no digest, in the order the failures were found.
  std::vector<FileIndex> skipped;
  /// Runs of files with equal content, each in collection order.
  std::vector<std::vector<FileIndex>> groups;
};

class DeepMatcher {
 public:
  /// Starts `threads` helpers over `candidates` (0: everything is digested on the caller's
  /// thread inside take). `files` and `candidates` must outlive the matcher.
  DeepMatcher(const FileTable& files, const std::vector<SizeGroup>& candidates, unsigned threads);
  /// Stops the helpers (they finish the digest at hand) and joins them.
  ~DeepMatcher();
  DeepMatcher(const DeepMatcher&) = delete;
  DeepMatcher& operator=(const DeepMatcher&) = delete;

  /// Waits until candidate `k` is matched and hands over its outcome. Each k is taken once, in
  /// any order. Never fails (per-file failures are in the outcome); the owning scan's thread.
  CandidateOutcome take(std::size_t k);

 private:
  struct Slot;
  struct Split;
  struct FullJob {
    Split* split;
    std::size_t position;
  };
  struct Buffers;

  void helper_loop();
  void match_candidate(std::size_t k, Buffers& buffers, bool may_split);
  void run_full_job(const FullJob& job, Buffers& buffers);
  void finish_split(Split& split);
  void publish(std::size_t k, CandidateOutcome outcome);
  bool pop_job(FullJob& job);

  const FileTable& files_;
  const std::vector<SizeGroup>& candidates_;
  std::unique_ptr<Slot[]> slots_;
  // Fixed before the first helper starts: helpers read it while helpers_ is still being filled.
  const unsigned helper_count_;
  std::atomic<std::size_t> next_candidate_{0};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;  // guards jobs_, splits_, finished_
  std::condition_variable wake_;
  std::deque<FullJob> jobs_;
  std::vector<std::unique_ptr<Split>> splits_;
  std::size_t finished_ = 0;

  std::vector<std::jthread> helpers_;
};

/// Helper threads a deep scan uses: one per processor this process may run on, at most 8 (the
/// digests are CPU-bound on cached data, and more readers only thrash a disk).
unsigned default_digest_threads();

}  // namespace twinsift::scan
