// Path texts for the pages' path facility. Lexical only: nothing here touches the disk. Pure;
// any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace twinsift::platform {

/// "." components and repeated "/" dropped, ".." resolved against the component before it; a
/// relative path keeps the ".." it cannot resolve, an absolute one stops at "/". "" and a path
/// that resolves to nothing give ".". A trailing "/" is dropped.
std::string normalise_path_text(std::string_view path);

/// The parts joined with "/" (empty parts skipped), then normalised; "." when nothing is left.
std::string join_paths(const std::vector<std::string>& parts);

/// The last component after normalisation; fails with "Couldn't get the basename" for "/", ""
/// and a path that ends in "..".
std::expected<std::string, std::string> base_name(std::string_view path);

/// The path without its last component after normalisation ("/" for "/a", "" for "a"); fails
/// with "Couldn't get the parent directory" for "/", "" and a path that normalises to ".".
std::expected<std::string, std::string> dir_name(std::string_view path);

/// The text after the last "." of the base name; fails with "Couldn't get the extension" when
/// there is none (no ".", or only a leading one).
std::expected<std::string, std::string> ext_name(std::string_view path);

bool is_absolute_path(std::string_view path);

/// The parts joined onto `base` (an absolute path) and normalised; a part that is absolute
/// starts over from itself.
std::string resolve_paths(std::string_view base, const std::vector<std::string>& parts);

}  // namespace twinsift::platform
