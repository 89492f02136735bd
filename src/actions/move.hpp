// Moving one entry into a folder without ever replacing anything there.
#pragma once

#include <expected>
#include <string>

#include "actions/partial_copies.hpp"

namespace twinsift::actions {

/// Moves the entry at `source` into the folder `target_dir` under its last name, or under the
/// first free "name (k).ext" (k = 1, 2, ...) when that name is taken: nothing in the folder is
/// ever replaced. Within one volume the entry is renamed; otherwise a regular file, or the
/// regular file a link points to, is copied (bytes, permissions, access and modification times,
/// made durable, the copy under way recorded in `copies`) and the source (the file, or the
/// link) is removed only after the copy stands under its final name and only while its path
/// still names what was copied. A source that already stands in `target_dir` under its name
/// counts as moved and is left alone.
///
/// On failure returns the message for the action's `failed` list: "Invalid file name",
/// "Rename error: {r}, Copy error: {c}" (the source is untouched and no partial copy is left),
/// or "Copied successfully but failed to remove original: {e}" (both copies stay). {r}, {c}
/// and {e} read "{system text} (os error N)"; the move's own reasons are "Operation not
/// supported (os error 95)" for a pipe, socket or device, and "Device or resource busy (os
/// error 16)" for a source that changed while it was copied or was replaced before its removal.
/// Blocking; call it on a blocking-pool thread.
std::expected<void, std::string> move_into_folder(const std::string& source,
                                                  const std::string& target_dir,
                                                  PartialCopies& copies);

}  // namespace twinsift::actions
