// The content matching of a deep scan, spread over a few threads.
//
// The scan's thread walks the candidates in order and asks for each one's outcome; helper
// threads digest the candidates ahead of it, in the same order, so the scan's thread only waits
// when it has caught up. All events stay on the scan's thread: the helpers only read files and
// store results.
//
//   candidate k:  files of one size
//        │  partial digest of each file (its first 4 KiB)     (in pieces over all helpers when
//        ▼                                                       the candidate is large)
//   runs of equal partial digests, two files or more
//        │  full digest of each file of those runs            (likewise)
//        ▼
//   runs of equal full digests, two files or more  ──▶  groups of candidate k
//
// The outcome of a candidate depends only on the digests, never on which helper made which, so
// its groups, their order and the order of its skipped files are those of one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "scan/digest.hpp"
#include "scan/file_table.hpp"
#include "scan/steps.hpp"

namespace twinsift::scan {

/// What matching made of one candidate.
struct CandidateOutcome {
  /// Files that yielded no digest, in the order the failures were found.
  std::vector<FileIndex> skipped;
  /// Runs of files with equal content, each in collection order, one after another; group g
  /// ends where group_ends[g] says (one list, not one per group: a bucket of many pairs makes
  /// as many groups as files).
  std::vector<FileIndex> grouped;
  std::vector<std::size_t> group_ends;

  /// Group g's files.
  std::span<const FileIndex> group(std::size_t g) const {
    const std::size_t begin = g == 0 ? 0 : group_ends[g - 1];
    return std::span(grouped).subspan(begin, group_ends[g] - begin);
  }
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
  class Folders;
  struct Slot;
  struct Split;
  struct Piece {
    Split* split;
    std::size_t begin, end;  // positions in the split's current stage
  };
  struct Worker;

  void helper_loop();
  std::expected<Sha256, DigestError> digest_one(FileIndex file, std::optional<std::uint64_t> limit,
                                                std::uint64_t size, Worker& worker);
  void match_candidate(std::size_t k, Worker& worker, bool may_split);
  void run_piece(const Piece& piece, Worker& worker);
  void after_partials(Split& split, Worker& worker);
  void share_out(Split& split);
  void publish(std::size_t k, CandidateOutcome outcome);
  bool pop_piece(Piece& piece);

  const FileTable& files_;
  const std::vector<SizeGroup>& candidates_;
  std::unique_ptr<Folders> folders_;
  std::unique_ptr<Slot[]> slots_;
  // Fixed before the first helper starts: helpers read it while helpers_ is still being filled.
  const unsigned helper_count_;
  std::atomic<std::size_t> next_candidate_{0};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;  // guards pieces_, splits_, finished_
  std::condition_variable wake_;
  std::deque<Piece> pieces_;
  std::vector<std::unique_ptr<Split>> splits_;
  std::size_t finished_ = 0;

  std::unique_ptr<Worker> own_;  // the caller's, when there are no helpers
  std::vector<std::jthread> helpers_;
};

/// Helper threads a deep scan uses: one per processor this process may run on, at most 8 (the
/// digests are CPU-bound on cached data, and more readers only thrash a disk).
unsigned default_digest_threads();

}  // namespace twinsift::scan
