// How the back end turns path bytes into text, and the parts of a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace twinsift {

/// True when `path` holds a NUL byte: the system would see only the text before it, which names
/// a different file than the one that was sent, so such a path is never handed to the system.
/// Any thread.
bool has_nul(std::string_view path);

/// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subsequence with U+FFFD.
/// Valid input comes back unchanged. Never fails; any thread.
std::string path_to_text(std::string_view bytes);

/// True when `bytes` is well-formed UTF-8 (then path_to_text returns it unchanged). Any thread.
bool is_valid_utf8(std::string_view bytes);

/// The length in UTF-16 code units (a page's string length) of well-formed UTF-8 `text`. Pure;
/// any thread.
std::size_t utf16_units(std::string_view text);

/// The last normal component (repeated and trailing separators and "." ignored); none for the
/// root, the empty path, or a path whose last component is "..". Views into `path`; any thread.
std::optional<std::string_view> last_component(std::string_view path);

/// The path without its last component and the separator before it ("/" for "/a.txt"); none for
/// the root and the empty path; "" for a relative path of one component. Views into `path`;
/// any thread.
std::optional<std::string_view> parent_path(std::string_view path);

/// The bytes after the last "." of a name; none when there is no "." or the only one is
/// first; "" for a name that ends in ".". Views into `name`; any thread.
std::optional<std::string_view> extension_of(std::string_view name);

/// Unicode default full upper-casing, independent of any locale ("ß" becomes "SS"). `text` is
/// UTF-8; ASCII-only text takes a shortcut with the same result, the rest goes through ICU's
/// root-locale mapping. Never fails (ill-formed input is mapped as U+FFFD); any thread.
std::string to_upper_text(std::string_view text);

/// The same mapping, always through ICU (no ASCII shortcut). Never fails; any thread.
std::string to_upper_text_icu(std::string_view text);

/// Byte count as display text on base 1024: "0 Bytes", "1.50 KB", "16.00 EB": two decimals,
/// correctly rounded (halfway cases to even), the unit chosen before rounding ("1024.00 KB").
/// Never fails; any thread.
std::string format_bytes(std::uint64_t bytes);

}  // namespace twinsift
