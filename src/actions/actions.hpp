// The per-file workers of the three file-action commands.
#pragma once

#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "ipc/events.hpp"
#include "ipc/records.hpp"

namespace twinsift {

// Each runs synchronously on one blocking-pool thread, reads `cancel_flag` before every file,
// sends "action-progress" through `window` and returns the outcome of every file it reached.
// None of them throws for a file's failure: that is an entry of `failed`.
ActionResult delete_files_blocking(EventEmitter& window, std::vector<std::string> files,
                                   CancelFlag cancel_flag);
ActionResult permanently_delete_files_blocking(EventEmitter& window, std::vector<std::string> files,
                                               CancelFlag cancel_flag);
ActionResult move_files_to_folder_blocking(EventEmitter& window, std::vector<std::string> files,
                                           std::string target_dir, CancelFlag cancel_flag);

}  // namespace twinsift
