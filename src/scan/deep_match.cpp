#include "scan/deep_match.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "scan/digest.hpp"
#include "util/cpus.hpp"

namespace twinsift::scan {
namespace {

// A candidate with more files than this has its partial digests shared out among the helpers,
// and so have the full digests of a candidate with more such files or more bytes than these:
// one large set of equal-sized files must not run on one helper while the others idle.
constexpr std::size_t kSplitFiles = 64;
constexpr std::uint64_t kSplitBytes = 16ull << 20;
// A piece of shared-out work: enough files to keep the queue's lock rare, few enough bytes to
// keep the helpers evenly busy.
constexpr std::size_t kPieceFiles = 32;
constexpr std::uint64_t kPieceBytes = 8ull << 20;
// Folder handles kept open while matching, at most, and at most a quarter of what the process
// may open.
constexpr rlim_t kFolderHandles = 512;

using Result = std::expected<Sha256, DigestError>;

// Two digests in their byte order (negative, zero, positive), by their first eight bytes as one
// number where those differ: one large bucket sorts hundreds of thousands of them on one helper
// while the others wait.
int compare_digests(const Sha256& a, const Sha256& b) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  return std::memcmp(a.data(), b.data(), a.size());
}

// Positions of the files that have a digest, in the order of their digests and, among equal
// ones, in their own order (positions, not digests, are sorted: a tenth of the memory in a large
// bucket); the others join `skipped`.
void order_by_digest(std::span<const FileIndex> files, std::span<const Result> results,
                     std::vector<std::uint32_t>& order, std::vector<FileIndex>& skipped) {
  order.clear();
  for (std::size_t m = 0; m < files.size(); ++m) {
    if (results[m]) {
      order.push_back(static_cast<std::uint32_t>(m));
    } else {
      skipped.push_back(files[m]);
    }
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int order_of_digests = compare_digests(*results[a], *results[b]);
    return order_of_digests != 0 ? order_of_digests < 0 : a < b;
  });
}

// Calls `sink(i, j)` for the runs order[i, j) of equal digests with two files or more.
template <class Sink>
void for_each_run(const std::vector<std::uint32_t>& order, std::span<const Result> results, Sink sink) {
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && *results[order[j]] == *results[order[i]]) ++j;
    if (j - i >= 2) sink(i, j);
    i = j;
  }
}

// Files whose partial digests agree with another's: the runs one after another, and where each
// run ends.
struct FullStage {
  std::vector<FileIndex> files;
  std::vector<std::size_t> run_ends;
};

FullStage partial_runs(std::span<const FileIndex> files, std::span<const Result> results,
                       std::vector<std::uint32_t>& order, CandidateOutcome& outcome) {
  order_by_digest(files, results, order, outcome.skipped);
  FullStage stage;
  std::size_t in_runs = 0;  // counted first: a large bucket would regrow the list many times
  for_each_run(order, results, [&](std::size_t i, std::size_t j) { in_runs += j - i; });
  stage.files.reserve(in_runs);
  for_each_run(order, results, [&](std::size_t i, std::size_t j) {
    for (std::size_t m = i; m < j; ++m) stage.files.push_back(files[order[m]]);
    stage.run_ends.push_back(stage.files.size());
  });
  return stage;
}

// The groups of a candidate: within each partial run, the runs of equal full digests.
void full_runs(const FullStage& stage, std::span<const Result> results,
               std::vector<std::uint32_t>& order, CandidateOutcome& outcome) {
  std::size_t begin = 0;
  for (const std::size_t end : stage.run_ends) {
    const auto files = std::span(stage.files).subspan(begin, end - begin);
    const auto run_results = results.subspan(begin, end - begin);
    order_by_digest(files, run_results, order, outcome.skipped);
    for_each_run(order, run_results, [&](std::size_t i, std::size_t j) {
      for (std::size_t m = i; m < j; ++m) outcome.grouped.push_back(files[order[m]]);
      outcome.group_ends.push_back(outcome.grouped.size());
    });
    begin = end;
  }
}

bool worth_sharing(std::size_t files, std::uint64_t bytes) {
  return files > kSplitFiles || bytes >= kSplitBytes;
}

}  // namespace

// Handles of the folders that hold the candidates' files, opened when first needed and kept
// while the matching runs, so that a digest opens its file by name in its folder instead of
// looking the whole path up again. Past the budget, files are opened by path. Any thread.
class DeepMatcher::Folders {
 public:
  explicit Folders(const FileTable& files)
      : files_(files), handles_(std::make_unique<std::atomic<int>[]>(files.folder_count())) {
    rlimit limit{};
    rlim_t budget = kFolderHandles;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) budget = std::min(budget, limit.rlim_cur / 4);
    budget_.store(static_cast<int>(budget));
  }
  ~Folders() {
    for (std::size_t f = 0; f < files_.folder_count(); ++f) {
      if (const int h = handles_[f].load(); h > 0) ::close(h - 1);
    }
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  /// The folder's handle, or -1 when it has none.
  int handle(FolderIndex folder) {
    if (folder == kNoFolder) return -1;
    // 0: not opened yet; -1: none; else the handle plus one.
    std::atomic<int>& slot = handles_[folder];
    int held = slot.load(std::memory_order_acquire);
    if (held != 0) return held > 0 ? held - 1 : -1;
    if (budget_.fetch_sub(1, std::memory_order_relaxed) <= 0) {
      budget_.fetch_add(1, std::memory_order_relaxed);
      return -1;
    }
    const int fd = ::open(files_.folder(folder).data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int mine = fd >= 0 ? fd + 1 : -1;
    if (!slot.compare_exchange_strong(held, mine, std::memory_order_acq_rel)) {
      if (fd >= 0) ::close(fd);  // another helper opened it first
      budget_.fetch_add(1, std::memory_order_relaxed);
      return held > 0 ? held - 1 : -1;
    }
    if (fd < 0) budget_.fetch_add(1, std::memory_order_relaxed);
    return fd;
  }

 private:
  const FileTable& files_;
  std::unique_ptr<std::atomic<int>[]> handles_;
  std::atomic<int> budget_{0};
};

struct DeepMatcher::Slot {
  std::atomic<bool> done{false};
  CandidateOutcome outcome;
};

// What one thread digests with.
struct DeepMatcher::Worker {
  Digester digester;
  std::string path;  // the whole path of a file whose folder has no handle
  std::vector<std::uint32_t> order;
  std::vector<Result> results;
};

// A candidate whose digests are shared out: the files of its current stage (its own files for
// the partial digests, then the partial runs one after another for the full ones), their results
// and how many pieces are still to do. The helper that does the last piece of a stage goes on
// with the next one, or finishes the candidate.
struct DeepMatcher::Split {
  std::size_t candidate = 0;
  std::uint64_t size = 0;
  bool full = false;  // the stage: partial, then full digests
  FullStage stage;    // the stage's files (and, for the full digests, the partial runs' ends)
  std::vector<Result> results;
  std::atomic<std::size_t> remaining{0};
  CandidateOutcome outcome;  // holds the partial failures once the full stage starts
};

unsigned default_digest_threads() {
  return std::clamp(usable_cpus(), 1u, 8u);
}

DeepMatcher::DeepMatcher(const FileTable& files, const std::vector<SizeGroup>& candidates,
                         unsigned threads)
    : files_(files),
      candidates_(candidates),
      folders_(std::make_unique<Folders>(files)),
      slots_(std::make_unique<Slot[]>(candidates.size())),
      helper_count_(threads) {
  if (threads == 0) own_ = std::make_unique<Worker>();
  helpers_.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) helpers_.emplace_back([this] { helper_loop(); });
}

DeepMatcher::~DeepMatcher() {
  stopping_.store(true);
  next_candidate_.store(candidates_.size());
  {
    const std::lock_guard lock(mutex_);
    pieces_.clear();
  }
  wake_.notify_all();
  helpers_.clear();  // joins
}

CandidateOutcome DeepMatcher::take(std::size_t k) {
  if (helper_count_ == 0) match_candidate(k, *own_, false);
  Slot& slot = slots_[k];
  slot.done.wait(false, std::memory_order_acquire);
  return std::move(slot.outcome);
}

void DeepMatcher::publish(std::size_t k, CandidateOutcome outcome) {
  Slot& slot = slots_[k];
  slot.outcome = std::move(outcome);
  slot.done.store(true, std::memory_order_release);
  slot.done.notify_all();
  {
    const std::lock_guard lock(mutex_);
    ++finished_;
  }
  wake_.notify_all();
}

bool DeepMatcher::pop_piece(Piece& piece) {
  const std::lock_guard lock(mutex_);
  if (pieces_.empty()) return false;
  piece = pieces_.front();
  pieces_.pop_front();
  return true;
}

void DeepMatcher::helper_loop() {
  lower_thread_priority();
  Worker worker;
  Piece piece{};
  while (!stopping_.load(std::memory_order_relaxed)) {
    if (pop_piece(piece)) {
      run_piece(piece, worker);
      continue;
    }
    const std::size_t k = next_candidate_.fetch_add(1);
    if (k < candidates_.size()) {
      match_candidate(k, worker, true);
      continue;
    }
    // Nothing left to start; stay to share the digests of a late large candidate.
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] {
      return stopping_.load() || !pieces_.empty() || finished_ == candidates_.size();
    });
    if (pieces_.empty()) return;
  }
}

// By name in its folder where the folder has a handle, else by its whole path.
Result DeepMatcher::digest_one(FileIndex file, std::optional<std::uint64_t> limit,
                               std::uint64_t size, Worker& worker) {
  const FileRecord& record = files_[file];
  int dirfd = folders_->handle(record.folder);
  const char* name = record.text;
  if (dirfd < 0) {
    dirfd = AT_FDCWD;
    name = files_.path(file, worker.path).data();
  }
  return worker.digester.digest(dirfd, name, DigestSpan{limit, size, files_.id(file)});
}

namespace {

// Digests each file of `files` into `results`, one file after another.
template <class DigestOne>
void digest_all(std::span<const FileIndex> files, std::vector<Result>& results, DigestOne digest_one) {
  results.clear();
  for (const FileIndex file : files) results.push_back(digest_one(file));
}

}  // namespace

void DeepMatcher::match_candidate(std::size_t k, Worker& worker, bool may_split) {
  const SizeGroup& candidate = candidates_[k];
  const bool share = may_split && helper_count_ > 1;
  if (share && candidate.files.size() > kSplitFiles) {
    auto split = std::make_unique<Split>();
    split->candidate = k;
    split->size = candidate.size;
    split->stage.files = candidate.files;
    Split& raw = *split;
    {
      const std::lock_guard lock(mutex_);
      splits_.push_back(std::move(split));
    }
    share_out(raw);
    return;
  }
  auto digest = [&](std::optional<std::uint64_t> limit) {
    return [&, limit](FileIndex file) { return digest_one(file, limit, candidate.size, worker); };
  };
  CandidateOutcome outcome;
  digest_all(candidate.files, worker.results, digest(PARTIAL_HASH_SIZE));
  FullStage stage = partial_runs(candidate.files, worker.results, worker.order, outcome);
  // A file shorter than the partial span was digested whole already; its full digest is the
  // same text, but reading it again keeps the rule simple and costs one small read.
  if (share && worth_sharing(stage.files.size(), candidate.size * stage.files.size())) {
    auto split = std::make_unique<Split>();
    split->candidate = k;
    split->size = candidate.size;
    split->full = true;
    split->stage = std::move(stage);
    split->outcome = std::move(outcome);
    Split& raw = *split;
    {
      const std::lock_guard lock(mutex_);
      splits_.push_back(std::move(split));
    }
    share_out(raw);
    return;
  }
  digest_all(stage.files, worker.results, digest(std::nullopt));
  full_runs(stage, worker.results, worker.order, outcome);
  publish(k, std::move(outcome));
}

// Cuts the split's current stage into pieces and queues them for every helper.
void DeepMatcher::share_out(Split& split) {
  const std::size_t n = split.stage.files.size();
  const std::uint64_t per_file = std::max<std::uint64_t>(
      1, split.full ? split.size : std::min<std::uint64_t>(split.size, PARTIAL_HASH_SIZE));
  const std::size_t step = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(kPieceBytes / per_file, 1, kPieceFiles));
  split.results.assign(n, std::unexpected(DigestError::Open));
  split.remaining.store((n + step - 1) / step);
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t begin = 0; begin < n; begin += step) {
      pieces_.push_back(Piece{&split, begin, std::min(n, begin + step)});
    }
  }
  wake_.notify_all();
}

void DeepMatcher::run_piece(const Piece& piece, Worker& worker) {
  Split& split = *piece.split;
  const std::optional<std::uint64_t> limit =
      split.full ? std::nullopt : std::optional<std::uint64_t>(PARTIAL_HASH_SIZE);
  for (std::size_t m = piece.begin; m < piece.end; ++m) {
    split.results[m] = digest_one(split.stage.files[m], limit, split.size, worker);
  }
  // acq_rel: the helper that sees the count reach zero sees every other helper's results.
  if (split.remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (!split.full) {
    after_partials(split, worker);
    return;
  }
  CandidateOutcome outcome = std::move(split.outcome);
  full_runs(split.stage, split.results, worker.order, outcome);
  split.stage = {};
  split.results = {};
  publish(split.candidate, std::move(outcome));
}

// The partial digests of a shared-out candidate are all in: its full digests are shared out
// too when they are many, else made here.
void DeepMatcher::after_partials(Split& split, Worker& worker) {
  FullStage stage = partial_runs(split.stage.files, split.results, worker.order, split.outcome);
  if (worth_sharing(stage.files.size(), split.size * stage.files.size())) {
    split.full = true;
    split.stage = std::move(stage);
    share_out(split);
    return;
  }
  split.full = true;
  split.stage = std::move(stage);
  split.results.assign(split.stage.files.size(), std::unexpected(DigestError::Open));
  split.remaining.store(1);
  run_piece(Piece{&split, 0, split.stage.files.size()}, worker);
}

}  // namespace twinsift::scan
