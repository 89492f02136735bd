// Runs the scan engine without the GUI over a folder, as the program would, and prints what it
// found, how long it took and the peak memory of the process.
//
//   scan_bench quick|deep DIR [GROUPS_OUT]
//
// GROUPS_OUT, when given, receives one line per group: its paths sorted, joined by tabs.
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands/scan_answer.hpp"
#include "scan/engine.hpp"

namespace {

// Counts events and their bytes; the payloads are already written by the scan, as for the pages.
// The moment of the first batch is when the engine has formed groups the page could show. Like a
// window, it keeps the batches under a number, so that the answer can refer to them.
class CountingEmitter : public twinsift::EventEmitter {
 public:
  bool emit(std::string_view event, std::string payload_json) override {
    ++events;
    if (event == "duplicates-batch" && batches++ == 0) first_batch = std::chrono::steady_clock::now();
    payload_bytes += payload_json.size();
    return true;
  }
  std::optional<std::uint64_t> emit_kept(std::string_view event, std::string payload_json) override {
    emit(event, std::move(payload_json));
    return ++kept;
  }
  std::size_t events = 0, batches = 0, payload_bytes = 0;
  std::uint64_t kept = 0;
  std::chrono::steady_clock::time_point first_batch;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s quick|deep DIR [GROUPS_OUT]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  twinsift::scan::ScanStats stats;
  twinsift::scan::ScanOptions options = twinsift::scan::program_options();
  options.stats = &stats;
  CountingEmitter counter;
  // The scan's events pass through what the command sends them with.
  twinsift::KeptBatches emitter(counter);

  const auto start = std::chrono::steady_clock::now();
  // Collection and the sizes phase end where matching starts.
  auto matching_start = start;
  options.before_matching = [&] { matching_start = std::chrono::steady_clock::now(); };
  twinsift::ScanResult result = twinsift::scan::run_scan(
      emitter, twinsift::scan::ScanRequest{{argv[2]}, mode, "all", {}}, options);
  const double engine_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double collect_s = std::chrono::duration<double>(matching_start - start).count();
  const double first_batch_s =
      counter.batches ? std::chrono::duration<double>(counter.first_batch - start).count() : -1.0;
  rusage after_scan{};
  getrusage(RUSAGE_SELF, &after_scan);
  // The answer, as the command makes it for the page: pieces that refer to the batches, or the
  // JSON text when none can.
  std::optional<std::string> pieces = emitter.pieces(result);
  const std::string answer = pieces ? std::move(*pieces) : twinsift::to_json(result);
  const double total_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::size_t grouped = 0;
  for (const auto& g : result.groups) grouped += g.files.size();
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf(
      "mode=%s files=%zu candidates=%zu groups=%zu grouped_files=%zu skipped=%zu events=%zu "
      "batches=%zu collect_s=%.3f first_batch_s=%.3f scan_s=%.3f with_answer_s=%.3f answer_bytes=%zu scan_peak_rss_kb=%ld "
      "peak_rss_kb=%ld scan_bytes_per_file=%.0f bytes_per_file=%.0f bytes_per_grouped_file=%.0f\n",
      mode.c_str(), stats.collected, stats.candidates, result.groups.size(), grouped,
      result.skipped_files.size(), counter.events, counter.batches, collect_s, first_batch_s, engine_s, total_s,
      answer.size(), after_scan.ru_maxrss, usage.ru_maxrss,
      stats.collected ? static_cast<double>(after_scan.ru_maxrss) * 1024.0 /
                            static_cast<double>(stats.collected)
                      : 0.0,
      stats.collected ? peak / static_cast<double>(stats.collected) : 0.0,
      grouped ? peak / static_cast<double>(grouped) : 0.0);

  if (argc > 3) {
    std::vector<std::string> lines;
    for (const auto& g : result.groups) {
      std::vector<std::string> paths;
      for (const auto& f : g.files) paths.emplace_back(f.full_path());
      std::sort(paths.begin(), paths.end());
      std::string line;
      for (const auto& p : paths) line += (line.empty() ? "" : "\t") + p;
      lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::ofstream out(argv[3]);
    for (const auto& l : lines) out << l << '\n';
  }
  // Freeing the result is not part of a scan (the command frees it after answering); leave
  // without it so the timed process is the scan and its answer.
  std::fflush(stdout);
  std::_Exit(0);
}
