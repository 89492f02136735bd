// The facility operations our platform layer offers to pages (the catalogue) and the one grant
// set that decides which of them the pages of which window may call. Plain data, no GTK.
//
// Operation keys are "{facility}:{operation}" ("window:set_size"). The ":" is what tells a
// facility operation from one of the program's own commands, whose names never contain one.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace twinsift::config {

/// The operations of one facility ("window", "fs", ...): key -> one-line description, in key
/// order. The catalogue is documentation of what exists; no code path consults it.
struct FacilityCatalogue {
  std::map<std::string, std::string, std::less<>> operations;
};

/// Every facility by its prefix, in key order.
using PermissionCatalogue = std::map<std::string, FacilityCatalogue, std::less<>>;

/// The compiled-in catalogue: the twelve facilities with every operation we know of, granted or
/// not. Built on first use, immutable afterwards. Any thread.
const PermissionCatalogue& permission_catalogue();

/// Where a page must come from for an entry to apply.
enum class OriginKind {
  Local,  // served from the program's own assets; no remote address is ever granted
};

/// One resolved grant: the operation, the windows (and web views) it applies to.
struct AllowedEntry {
  std::string key;
  std::vector<std::string> window_patterns;  // glob patterns over window labels
  std::vector<std::string> webview_patterns;  // glob patterns over web-view labels (none)
  OriginKind origin = OriginKind::Local;
};

/// A named permission as written: the operation keys it grants. Permissions may overlap.
struct Permission {
  std::string name;
  std::vector<std::string> keys;
};

/// Path patterns of the file-system facility. A pattern is matched against the whole,
/// lexically normalised, absolute path; "*", "?" and "**" never match a component that begins
/// with "." (such a component matches only a literal "." in the pattern).
struct FsScopePatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

/// A grant set in resolved form.
struct GrantSet {
  std::string name;
  std::vector<std::string> window_patterns;
  std::vector<Permission> permissions;  // as listed, overlaps included
  std::map<std::string, AllowedEntry, std::less<>> allowed;  // one entry per key, in key order
  std::map<std::string, AllowedEntry, std::less<>> denied;  // empty
  FsScopePatterns fs_scope;
};

/// `main_window_capability`, the only grant set: every listed operation for the window "main",
/// pages from our own assets only, file system scope "**". Built on first use, immutable
/// afterwards. Any thread.
const GrantSet& main_window_capability();

}  // namespace twinsift::config
