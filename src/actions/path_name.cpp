/*
 * Splits a path into its folder and last name, and builds the numbered names a move tries when a
 * name is taken.
 */
#include "actions/path_name.hpp"

#include "util/path_text.hpp"

namespace twinsift::actions {

std::optional<PathSplit> split_last_name(std::string_view path) {
  const auto name = last_component(path);
  if (!name) return std::nullopt;
  const auto parent = parent_path(path);
  return PathSplit{parent.value_or(std::string_view()), *name};
}

// An empty parent becomes "." so that stat looks at the current directory.
std::string parent_folder(const PathSplit& split) {
  return split.parent.empty() ? std::string(".") : std::string(split.parent);
}


// Example: "photo.jpg" with k=2 gives "photo (2).jpg", "a.tar.gz" gives "a.tar (2).gz", and
// ".bashrc" (dot at 0, no extension) gives ".bashrc (2)".
std::string numbered_name(std::string_view name, unsigned k) {
  if (k == 0) return std::string(name);
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  std::string out(stem);
  out.append(" (").append(std::to_string(k)).append(")").append(extension);
  return out;
}

}  // namespace twinsift::actions
