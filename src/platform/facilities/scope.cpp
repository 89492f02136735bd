/*
 * Decides whether a page may touch a path. Paths are cut into components at "/", and glob patterns
 * are matched one component at a time: "**" spans whole components, and a name with a leading "."
 * matches only a pattern that names the "." literally. FsScope::check normalises the path first,
 * then tries deny patterns, exact picks, picked folders and allow patterns in that order, so a
 * later rule never overrides an earlier refusal.
 */
#include "platform/facilities/scope.hpp"

#include <utility>

namespace twinsift::platform {
namespace {

// Every "/" marks a boundary, so "/a/b" gives {"", "a", "b"}, "a/" gives {"a", ""} and "" gives
// {""}.
std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    parts.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// One component against one pattern component ("*" and "?" inside it).
bool match_component(std::string_view pattern, std::string_view name) {
  // A hidden name needs a pattern that itself starts with ".", so "*" or "?x" never match ".ssh".
  if (!name.empty() && name.front() == '.' && (pattern.empty() || pattern.front() != '.')) {
    return false;
  }
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool match_parts(const std::vector<std::string_view>& pattern, std::size_t pi,
                 const std::vector<std::string_view>& path, std::size_t ni) {
  if (pi == pattern.size()) return ni == path.size();
  if (pattern[pi] == "**") {
    // "**" takes zero or more whole components, none of them hidden.
    for (std::size_t take = ni; take <= path.size(); ++take) {
      if (match_parts(pattern, pi + 1, path, take)) return true;
      if (take < path.size() && !path[take].empty() && path[take].front() == '.') return false;
    }
    return false;
  }
  if (ni == path.size()) return false;
  return match_component(pattern[pi], path[ni]) && match_parts(pattern, pi + 1, path, ni + 1);
}

bool has_hidden_component(std::string_view relative) {
  for (const std::string_view part : split_components(relative)) {
    if (!part.empty() && part.front() == '.') return true;
  }
  return false;
}

}  // namespace

std::expected<std::string, std::string> normalise_absolute(std::string_view path) {
  if (path.empty()) return std::unexpected(std::string("empty path"));
  if (path.front() != '/') return std::unexpected("not an absolute path: " + std::string(path));
  std::vector<std::string_view> kept;
  for (const std::string_view part : split_components(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // There is no error at the root: "/a/../.." normalises to "/".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (const std::string_view part : kept) out.append("/").append(part);
  if (out.empty()) out = "/";
  return out;
}

bool glob_match(std::string_view pattern, std::string_view path) {
  // Both sides split at "/": a leading "/" becomes an empty first component on both.
  const auto pattern_parts = split_components(pattern);
  auto path_parts = split_components(path);
  // The root "/" is one empty component followed by another; treat it as the empty path below "/".
  if (path == "/") path_parts = {""};
  return match_parts(pattern_parts, 0, path_parts, 0);
}

std::string forbidden_path_text(std::string_view path) {
  return "forbidden path: " + std::string(path);
}

FsScope::FsScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

void FsScope::add_picked(std::string_view path, PickedKind kind) {
  auto normal = normalise_absolute(path);
  if (!normal) return;
  (kind == PickedKind::File ? picked_files_ : picked_folders_).insert(std::move(*normal));
}

std::expected<std::string, std::string> FsScope::check(std::string_view path) const {
  auto normal = normalise_absolute(path);
  if (!normal) return std::unexpected(forbidden_path_text(path));
  for (const std::string& pattern : deny_) {
    if (glob_match(pattern, *normal)) return std::unexpected(forbidden_path_text(path));
  }
  // An exact pick is taken even when one of its components is hidden; only the deny patterns come
  // before it.
  if (picked_files_.contains(*normal) || picked_folders_.contains(*normal)) return normal;
  for (const std::string& folder : picked_folders_) {
    // The '/' test keeps a pick of "/home/u" from covering "/home/user"; rest is where the part
    // below the folder starts.
    const bool below = normal->size() > folder.size() && normal->starts_with(folder) &&
                       (folder == "/" || (*normal)[folder.size()] == '/');
    const std::size_t rest = folder == "/" ? 1 : folder.size() + 1;
    if (below && !has_hidden_component(std::string_view(*normal).substr(rest))) {
      return normal;
    }
  }
  for (const std::string& pattern : allow_) {
    if (glob_match(pattern, *normal)) return normal;
  }
  return std::unexpected(forbidden_path_text(path));
}

}  // namespace twinsift::platform
