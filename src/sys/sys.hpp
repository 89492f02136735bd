// Small questions about the machine, and handing an address to the system's opener.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ipc/records.hpp"
#include "sys/icon_lookup.hpp"

namespace twinsift {

inline constexpr int ICON_EDGE = 64;

/// The home folder as text (bytes that are not UTF-8 become U+FFFD): HOME when set and not
/// empty, else the current user's entry in the user database when not empty, else none. Whether
/// the folder exists is not looked at. Any thread.
std::optional<std::string> home_dir();

/// Status with links followed; a folder answers the total of the regular files below it (links
/// below it not followed, unreadable entries skipped, at most 10 folder handles open at once;
/// the walk of its sub-folders is shared by a few short-lived threads). None when the path is
/// empty or its status cannot be read. Main thread (it is a synchronous command), but
/// thread-safe.
std::optional<PathInfo> get_path_info(const std::string& path);

/// The home-folder entry (when there is a home folder), then the mounted user-visible volumes in
/// mount order as drive_0, drive_1, ... (the rules are in volumes.cpp). Never fails; any thread.
std::vector<SystemDrive> get_system_drives();

/// The icon worker: asks `lookup` for the icon at ICON_EDGE and passes its answer on unchanged;
/// none when the look-up has none or no look-up is given. Blocking-pool thread.
std::optional<SystemIcon> get_system_icon_blocking(const std::string& path, const IconLookup& lookup);

/// Starts the system's opener, xdg-open found on the search path, with `url` as its only
/// argument (no shell) and does not wait for it; the child inherits environment, working folder
/// and standard streams and is reaped in the background. Fails with the system's error text and
/// number, "No such file or directory (os error 2)"; a text holding a NUL, which cannot pass as
/// one argument, fails with "Invalid argument (os error 22)". Any thread.
std::expected<void, std::string> open_url(const std::string& url);

}  // namespace twinsift
