// The per-file workers of the three file-action commands.
//
// All three share one loop. For the i-th of n paths: read `cancel_flag` (a stop takes effect
// between two files), send "action-progress" with progress (i / n) * 100, the path as received
// and the worker's action text, act on the path, and append it to `successful` or, with a
// message, to `failed`. After the loop, stopped or not, one final event: 100.0, "Done",
// "Finished". Every path ends in exactly one list, in the text it was received as, or in
// neither when the loop stopped before it. Events that cannot be delivered are dropped.
#pragma once

#include <string>
#include <vector>

#include "actions/cancel_flag.hpp"
#include "actions/partial_copies.hpp"
#include "ipc/events.hpp"
#include "ipc/records.hpp"

namespace twinsift {

/// Moves every path to the freedesktop trash of its volume (GIO), one call per file; action
/// text "Moving to Trash...". A file whose volume has no usable trash fails and stays; nothing
/// is ever deleted instead. Failure message: "Failed to move to trash: " followed by the
/// error's structured form, e.g. `Error { domain: g-io-error-quark, code: 15, message:
/// "Trashing on system internal mounts is not supported" }`. Never throws for a file's failure.
/// Blocking; runs on one blocking-pool thread.
ActionResult delete_files_blocking(EventEmitter& window, std::vector<std::string> files,
                                   CancelFlag cancel_flag);

/// Removes the directory entry of every path (unlink: a file or a link; a folder is refused);
/// action text "Permanently Deleting...". Failure message: "OS Error: " followed by the system
/// error, e.g. "Is a directory (os error 21)". Never throws for a file's failure. Blocking;
/// runs on one blocking-pool thread.
ActionResult permanently_delete_files_blocking(EventEmitter& window, std::vector<std::string> files,
                                               CancelFlag cancel_flag);

/// Moves every path into `target_dir`; action text "Moving...". When `target_dir` cannot be
/// queried, returns at once with the one failure ("", "Target directory does not exist"),
/// sends no event and touches nothing. Otherwise each file is renamed, or copied across
/// volumes and then removed, never replacing an entry: a taken name gives "name (1).ext",
/// "name (2).ext", ... (see actions/move.hpp for the messages). Copies under way are recorded
/// in `copies`, which the program empties before it ends. Never throws for a file's failure.
/// Blocking; runs on one blocking-pool thread.
ActionResult move_files_to_folder_blocking(EventEmitter& window, std::vector<std::string> files,
                                           std::string target_dir, CancelFlag cancel_flag,
                                           actions::PartialCopies& copies);

}  // namespace twinsift
