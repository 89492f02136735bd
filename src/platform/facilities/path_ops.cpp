/*
 * Lexical path arithmetic for the path facility. normalise_path_text does the real work of
 * splitting at "/" and collapsing "." and "..". Every other function normalises its result through
 * it or reads its output, so they all treat a trailing "/" or a surplus ".." the same way.
 */
#include "platform/facilities/path_ops.hpp"

namespace twinsift::platform {

std::string normalise_path_text(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // The <= lets the last component be read, whether it follows the final "/" or is the whole path;
  // a trailing "/" yields an empty part that is skipped.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out.append(kept[i]);
  }
  return out.empty() ? "." : out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    // A later absolute part does not restart the path here: {"a", "/b"} joins to "a//b", which
    // normalises to "a/b".
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalise_path_text(joined);
}

std::expected<std::string, std::string> base_name(std::string_view path) {
  const std::string normal = normalise_path_text(path);
  const std::size_t slash = normal.rfind('/');
  const std::string last = slash == std::string::npos ? normal : normal.substr(slash + 1);
  // The path == "." test lets "." itself answer ".", while "a/.." also normalises to "." but
  // fails; "/" leaves an empty last component.
  if (path.empty() || last.empty() || last == ".." || (last == "." && path != ".")) {
    return std::unexpected(std::string("Couldn't get the basename"));
  }
  return last;
}

std::expected<std::string, std::string> dir_name(std::string_view path) {
  if (path.empty()) return std::unexpected(std::string("Couldn't get the parent directory"));
  const std::string normal = normalise_path_text(path);
  if (normal == "/" || normal == ".") return std::unexpected(std::string("Couldn't get the parent directory"));
  const std::size_t slash = normal.rfind('/');
  // A single relative component such as "a" or ".." has the empty text as its parent, not ".".
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : normal.substr(0, slash);
}

std::expected<std::string, std::string> ext_name(std::string_view path) {
  auto name = base_name(path);
  const std::size_t dot = name ? name->rfind('.') : std::string::npos;
  // dot == 0 refuses a hidden name such as ".bashrc"; "a." still succeeds, with an empty
  // extension.
  if (!name || dot == std::string::npos || dot == 0) {
    return std::unexpected(std::string("Couldn't get the extension"));
  }
  return name->substr(dot + 1);
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string resolve_paths(std::string_view base, const std::vector<std::string>& parts) {
  std::string joined(base);
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // Base "/x" with parts {"y", "/z", "w"} gives "/z/w".
    if (is_absolute_path(part)) {
      joined = part;
    } else {
      joined += '/';
      joined += part;
    }
  }
  return normalise_path_text(joined);
}

}  // namespace twinsift::platform
