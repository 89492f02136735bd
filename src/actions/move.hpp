// Moving one entry into a folder without ever replacing anything there.
#pragma once

#include <expected>
#include <string>

namespace twinsift::actions {

/// Moves the entry at `source` into the folder `target_dir` under its last name, or under the
/// first free "name (k).ext" (k = 1, 2, ...) when that name is taken: nothing in the folder is
/// ever replaced. Within one volume the entry is renamed; otherwise a regular file is copied
/// (bytes, permissions, access and modification times, made durable) and the source is removed
/// only after the copy stands under its final name. A source that already stands in
/// `target_dir` under its name counts as moved and is left alone.
///
/// On failure returns the message for the action's `failed` list: "Invalid file name",
/// "Rename error: {r}, Copy error: {c}" (the source is untouched and no partial copy is left),
/// or "Copied successfully but failed to remove original: {e}" (both copies stay).
/// Blocking; call it on a blocking-pool thread.
std::expected<void, std::string> move_into_folder(const std::string& source,
                                                  const std::string& target_dir);

}  // namespace twinsift::actions
