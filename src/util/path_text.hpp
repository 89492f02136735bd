// How the back end turns path bytes into text, and the parts of a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace twinsift {

/// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subsequence with U+FFFD.
/// Valid input comes back unchanged. Never fails; any thread.
std::string path_to_text(std::string_view bytes);

/// The last normal component (repeated and trailing separators and "." ignored); none for the
/// root, the empty path, or a path whose last component is "..".
std::optional<std::string_view> last_component(std::string_view path);

/// The path without its last component and the separator before it ("/" for "/a.txt"); none for
/// the root and the empty path; "" for a relative path of one component.
std::optional<std::string_view> parent_path(std::string_view path);

/// The bytes after the last "." of a name; none when there is no "." or the only one is first.
std::optional<std::string_view> extension_of(std::string_view name);

/// Unicode default full upper-casing, independent of any locale ("ß" becomes "SS").
std::string to_upper_text(std::string_view text);

/// Byte count as display text on base 1024: "0 Bytes", "1.50 KB", "16.00 EB".
std::string format_bytes(std::uint64_t bytes);

}  // namespace twinsift
