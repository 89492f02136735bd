// How the icon worker draws an icon: handed in by the program, since drawing needs the toolkit.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ipc/records.hpp"

namespace twinsift {

/// Draws the icon the desktop shows for an existing path, as edge x edge RGBA (premultiplied).
/// Called on a blocking-pool thread. None when the path is missing or nothing can be drawn.
using IconLookup = std::function<std::optional<SystemIcon>(const std::string& path, int edge)>;

}  // namespace twinsift
