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
  /// Called just before the metadata of a file found in a folder is read, on the walk thread
  /// that reads it (the scan's own thread for an input that is a file), so it must be safe to
  /// call from several threads at once.
  std::function<void(std::string_view path)> before_metadata;
  /// Called on the scan's thread after the sizes phase, before any content is read.
  std::function<void()> before_matching;
  /// Threads that digest files in a deep scan; 0 digests on the scan's own thread.
  unsigned digest_threads = 0;
  /// Threads that list and read folders, the scan's own among them; 0 or 1: the scan's thread
  /// alone. The walk yields the same entries in the same order whatever the number.
  unsigned walk_threads = 1;
  /// When set, filled in as the scan goes.
  ScanStats* stats = nullptr;
};

/// The options the program scans with: the real clock, no seams, digest and walk threads for
/// the processors this process may use. Any thread.
ScanOptions program_options();

/// Runs one scan to its end, sending "scan-progress" and "duplicates-batch" through `events`
/// from the calling thread only. Never fails as a whole: a file that cannot be read ends in
/// skipped_files or is passed over. Any thread (a blocking-pool thread in the program).
ScanResult run_scan(EventEmitter& events, ScanRequest request, const ScanOptions& options);

}  // namespace twinsift::scan
