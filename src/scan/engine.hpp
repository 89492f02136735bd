// The scan body with its seams: the clock, the moments at which files may change under it, and
// the number of digest threads. scan_duplicates_blocking runs it with the defaults; tests and the
// benchmark set them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/events.hpp"
#include "ipc/records.hpp"

namespace twinsift::scan {

/// The four arguments of scan_duplicates.
struct ScanRequest {
  std::vector<std::string> paths;
  std::string scan_type;   // "deep" selects the content scan; anything else the quick scan
  std::string scan_depth;  // "top" keeps to each folder's own entries
  std::vector<std::string> allowed_extensions;
};

/// Counts a finished scan leaves behind for the benchmark.
struct ScanStats {
  std::size_t collected = 0;   // files in the collected list
  std::size_t candidates = 0;  // sizes shared by two or more files
};

struct ScanOptions {
  /// The progress clock; empty: std::chrono::steady_clock.
  std::function<std::chrono::steady_clock::time_point()> now;
  /// Called on the scan's thread just before a collected file's metadata is read.
  std::function<void(std::string_view path)> before_metadata;
  /// Called on the scan's thread after the sizes phase, before any content is read.
  std::function<void()> before_matching;
  /// Threads that digest files in a deep scan; 0 digests on the scan's own thread.
  unsigned digest_threads = 0;
  /// When set, filled in as the scan goes.
  ScanStats* stats = nullptr;
};

/// Runs one scan to its end, sending "scan-progress" and "duplicates-batch" through `events`
/// from the calling thread only. Never fails as a whole: a file that cannot be read ends in
/// skipped_files or is passed over. Any thread (a blocking-pool thread in the program).
ScanResult run_scan(EventEmitter& events, ScanRequest request, const ScanOptions& options);

}  // namespace twinsift::scan
