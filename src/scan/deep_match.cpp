#include "scan/deep_match.hpp"

#include <algorithm>
#include <array>
#include <expected>

#include "scan/digest.hpp"
#include "util/cpus.hpp"

namespace twinsift::scan {
namespace {

// Above this many bytes of full digests, a candidate's files are digested by all helpers rather
// than by the one that took it, so one large set of equal-sized files does not run alone.
constexpr std::uint64_t kSplitBytes = 16ull << 20;

using Keyed = std::pair<Sha256, FileIndex>;

void sort_by_digest(std::vector<Keyed>& keyed) {
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
}

// Appends the runs of equal digests with two files or more, each in its input order.
template <class Sink>
void for_each_run(const std::vector<Keyed>& keyed, Sink sink) {
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i + 1;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
    if (j - i >= 2) sink(i, j);
    i = j;
  }
}

}  // namespace

struct DeepMatcher::Slot {
  std::atomic<bool> done{false};
  CandidateOutcome outcome;
};

struct DeepMatcher::Buffers {
  std::array<unsigned char, PARTIAL_HASH_SIZE> partial{};
  std::vector<unsigned char> full = std::vector<unsigned char>(DIGEST_BUFFER_SIZE);
  std::vector<Keyed> keyed;
};

// A candidate whose full digests are shared out: the files of its partial runs, their results,
// and how many are still to do. The helper that does the last one finishes the candidate.
struct DeepMatcher::Split {
  std::size_t candidate = 0;
  std::uint64_t size = 0;
  CandidateOutcome outcome;         // holds the partial failures already
  std::vector<FileIndex> files;     // the partial runs one after another
  std::vector<std::size_t> run_ends;
  std::vector<std::expected<Sha256, DigestError>> results;
  std::atomic<std::size_t> remaining{0};
};

unsigned default_digest_threads() {
  return std::clamp(usable_cpus(), 1u, 8u);
}

DeepMatcher::DeepMatcher(const FileTable& files, const std::vector<SizeGroup>& candidates,
                         unsigned threads)
    : files_(files),
      candidates_(candidates),
      slots_(std::make_unique<Slot[]>(candidates.size())),
      helper_count_(threads) {
  helpers_.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) helpers_.emplace_back([this] { helper_loop(); });
}

DeepMatcher::~DeepMatcher() {
  stopping_.store(true);
  next_candidate_.store(candidates_.size());
  {
    const std::lock_guard lock(mutex_);
    jobs_.clear();
  }
  wake_.notify_all();
  helpers_.clear();  // joins
}

CandidateOutcome DeepMatcher::take(std::size_t k) {
  if (helper_count_ == 0) {
    Buffers buffers;
    match_candidate(k, buffers, false);
  }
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

bool DeepMatcher::pop_job(FullJob& job) {
  const std::lock_guard lock(mutex_);
  if (jobs_.empty()) return false;
  job = jobs_.front();
  jobs_.pop_front();
  return true;
}

void DeepMatcher::helper_loop() {
  Buffers buffers;
  FullJob job{};
  while (!stopping_.load(std::memory_order_relaxed)) {
    if (pop_job(job)) {
      run_full_job(job, buffers);
      continue;
    }
    const std::size_t k = next_candidate_.fetch_add(1);
    if (k < candidates_.size()) {
      match_candidate(k, buffers, true);
      continue;
    }
    // Nothing left to start; stay to share out the full digests of a late large candidate.
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] {
      return stopping_.load() || !jobs_.empty() || finished_ == candidates_.size();
    });
    if (jobs_.empty()) return;
  }
}

void DeepMatcher::match_candidate(std::size_t k, Buffers& buffers, bool may_split) {
  const SizeGroup& candidate = candidates_[k];
  CandidateOutcome outcome;
  auto& keyed = buffers.keyed;
  keyed.clear();
  for (const FileIndex file : candidate.files) {
    const auto digest = digest_file(files_[file].path_data,
                                    DigestSpan{PARTIAL_HASH_SIZE, candidate.size, files_[file].id},
                                    buffers.partial);
    if (digest) {
      keyed.emplace_back(*digest, file);
    } else {
      outcome.skipped.push_back(file);
    }
  }
  sort_by_digest(keyed);
  std::vector<FileIndex> need_full;
  std::vector<std::size_t> run_ends;
  for_each_run(keyed, [&](std::size_t i, std::size_t j) {
    for (std::size_t m = i; m < j; ++m) need_full.push_back(keyed[m].second);
    run_ends.push_back(need_full.size());
  });
  if (need_full.empty()) {
    publish(k, std::move(outcome));
    return;
  }
  // A file shorter than the partial span was digested whole already; its full digest is the
  // same text, but reading it again keeps the rule simple and costs one small read.
  const std::uint64_t bytes = candidate.size * need_full.size();
  if (may_split && helper_count_ > 1 && bytes >= kSplitBytes) {
    auto split = std::make_unique<Split>();
    split->candidate = k;
    split->size = candidate.size;
    split->outcome = std::move(outcome);
    split->files = std::move(need_full);
    split->run_ends = std::move(run_ends);
    split->results.assign(split->files.size(), std::unexpected(DigestError::Open));
    split->remaining.store(split->files.size());
    Split* raw = split.get();
    {
      const std::lock_guard lock(mutex_);
      splits_.push_back(std::move(split));
      for (std::size_t p = 0; p < raw->files.size(); ++p) jobs_.push_back(FullJob{raw, p});
    }
    wake_.notify_all();
    return;
  }
  std::size_t begin = 0;
  for (const std::size_t end : run_ends) {
    keyed.clear();
    for (std::size_t m = begin; m < end; ++m) {
      const FileIndex file = need_full[m];
      const auto digest = digest_file(files_[file].path_data,
                                      DigestSpan{std::nullopt, candidate.size, files_[file].id},
                                      buffers.full);
      if (digest) {
        keyed.emplace_back(*digest, file);
      } else {
        outcome.skipped.push_back(file);
      }
    }
    sort_by_digest(keyed);
    for_each_run(keyed, [&](std::size_t i, std::size_t j) {
      auto& group = outcome.groups.emplace_back();
      for (std::size_t m = i; m < j; ++m) group.push_back(keyed[m].second);
    });
    begin = end;
  }
  publish(k, std::move(outcome));
}

void DeepMatcher::run_full_job(const FullJob& job, Buffers& buffers) {
  Split& split = *job.split;
  const FileIndex file = split.files[job.position];
  split.results[job.position] = digest_file(files_[file].path_data,
                                            DigestSpan{std::nullopt, split.size, files_[file].id},
                                            buffers.full);
  // acq_rel: the helper that sees the count reach zero sees every other helper's result.
  if (split.remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) finish_split(split);
}

void DeepMatcher::finish_split(Split& split) {
  CandidateOutcome outcome = std::move(split.outcome);
  std::vector<Keyed> keyed;
  std::size_t begin = 0;
  for (const std::size_t end : split.run_ends) {
    keyed.clear();
    for (std::size_t m = begin; m < end; ++m) {
      if (split.results[m]) {
        keyed.emplace_back(*split.results[m], split.files[m]);
      } else {
        outcome.skipped.push_back(split.files[m]);
      }
    }
    sort_by_digest(keyed);
    for_each_run(keyed, [&](std::size_t i, std::size_t j) {
      auto& group = outcome.groups.emplace_back();
      for (std::size_t m = i; m < j; ++m) group.push_back(keyed[m].second);
    });
    begin = end;
  }
  publish(split.candidate, std::move(outcome));
}

}  // namespace twinsift::scan
