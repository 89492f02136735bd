// Small questions about the machine, and handing an address to the system's opener.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_call.hpp"
#include "ipc/records.hpp"

namespace twinsift {

inline constexpr int ICON_EDGE = 64;

/// HOME when set and not empty, else the user database's entry, else none. Any thread.
std::optional<std::string> home_dir();

/// Status with links followed; a folder answers the total of the regular files below it.
/// None when the path cannot be read. Main thread (it is a synchronous command), but thread-safe.
std::optional<PathInfo> get_path_info(const std::string& path);

/// The home-folder entry, then the mounted user-visible volumes in mount order. Any thread.
std::vector<SystemDrive> get_system_drives();

/// The icon worker: asks `lookup` for the icon at ICON_EDGE. Blocking-pool thread.
std::optional<SystemIcon> get_system_icon_blocking(const std::string& path, const IconLookup& lookup);

/// Starts the system's opener with `url` as its only argument and does not wait for it (the child
/// is reaped in the background). Fails with the system's error text and number. Any thread.
std::expected<void, std::string> open_url(const std::string& url);

}  // namespace twinsift
