// The system trash, behind a function of our own so that no GLib header reaches the workers.
#pragma once

#include <expected>
#include <string>

namespace twinsift::actions {

/// Moves the entry at `path` (a file, a link or a whole folder) to the freedesktop trash of its
/// volume through GIO, one call, waiting for the answer. A relative path is taken from the
/// current folder. An entry on a volume without a usable trash fails and stays where it is;
/// it is never deleted instead.
///
/// On failure returns the error's structured diagnostic form,
///   Error { domain: g-io-error-quark, code: 15, message: "Trashing on system internal mounts is not supported" }
/// that is: the GError's domain name, its numeric code and its message as a quoted text with
/// `"`, `\` and control characters escaped. Paths that the facility must not see (no last name,
/// a NUL byte) and parents that cannot be resolved fail with errors of the same domain.
/// Blocking; call it on a blocking-pool thread, never on the GTK main thread.
std::expected<void, std::string> move_to_trash(const std::string& path);

}  // namespace twinsift::actions
