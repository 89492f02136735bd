// The duplicate scan behind scan_duplicates.
#pragma once

#include <string>
#include <vector>

#include "ipc/events.hpp"
#include "ipc/records.hpp"

namespace twinsift {

/// The whole scan, run synchronously on one blocking-pool thread. Sends "scan-progress" and
/// "duplicates-batch" through `window` and returns every group found, largest total first.
/// Never fails as a whole: per-file failures end in skipped_files or are passed over.
ScanResult scan_duplicates_blocking(EventEmitter& window, std::vector<std::string> paths,
                                    std::string scan_type, std::string scan_depth,
                                    std::vector<std::string> allowed_extensions);

}  // namespace twinsift
