// The file-system scope: which paths the pages may touch. Pure; no GTK.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace twinsift::platform {

/// Lexically normalises an absolute path: repeated "/" and "." components go, each ".." removes
/// the component before it (".." at the root stays at the root), a trailing "/" goes. Symbolic
/// links are not looked at. Fails with a text for an empty or relative path: a page has no
/// working folder, so relative paths have no meaning it could rely on. Pure; any thread.
std::expected<std::string, std::string> normalise_absolute(std::string_view path);

/// Whether `path` matches the glob `pattern` as a whole. "**" matches any number of whole
/// components, "*" any run of characters within one component, "?" one character other than
/// "/"; every other character matches itself. No wildcard matches a component that begins with
/// "."; such a component matches only a pattern that names the "." literally. Pure; any thread.
bool glob_match(std::string_view pattern, std::string_view path);

/// How a picked path was picked.
enum class PickedKind {
  File,  // the path itself
  Folder,  // the folder and everything below it that the glob rules would allow under it
};

/// The scope of the file-system facility: the configured allow and deny patterns plus every path
/// the user picked in a dialog during this run. Main thread (owned by the facilities).
class FsScope {
 public:
  FsScope(std::vector<std::string> allow, std::vector<std::string> deny);

  /// Adds a path the user picked. Paths that do not normalise are ignored.
  void add_picked(std::string_view path, PickedKind kind);

  /// The normalised path when the scope allows it; otherwise the refusal text
  /// "forbidden path: {path}" (with the path as given). Deny patterns win over everything.
  std::expected<std::string, std::string> check(std::string_view path) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
  std::set<std::string, std::less<>> picked_files_;
  std::set<std::string, std::less<>> picked_folders_;
};

/// The refusal text of a path outside the scope.
std::string forbidden_path_text(std::string_view path);

}  // namespace twinsift::platform
