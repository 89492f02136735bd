// The parts of a path text as the file actions need them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/path_text.hpp"

namespace twinsift::actions {

/// A path split at its last normal component.
struct PathSplit {
  std::string_view parent;  // "" for a relative path of one component; "/" for "/name"
  std::string_view name;    // never empty, never "." or ".."
};

/// Splits `path` at its last normal component (last_component and parent_path of the path
/// texts): repeated and trailing separators and "." components are ignored. None when there is
/// no such component: the empty path, the root, "." alone, or a path that ends in "..".
/// Any thread.
std::optional<PathSplit> split_last_name(std::string_view path);

/// The folder to hand to the system for `split.parent` ("." for a relative one-component path).
std::string parent_folder(const PathSplit& split);

using twinsift::has_nul;

/// The name with " (k)" before its extension: "a.txt" -> "a (1).txt", "a" -> "a (1)",
/// ".hidden" -> ".hidden (1)" (a leading dot does not start an extension). `k` = 0 gives the
/// name itself. Any thread.
std::string numbered_name(std::string_view name, unsigned k);

}  // namespace twinsift::actions
