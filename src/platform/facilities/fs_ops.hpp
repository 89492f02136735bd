// The file-system operations the pages may call, on paths the scope has already allowed.
// Plain POSIX; no GTK. Failures are "{system text} (os error {errno})".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "util/os_error.hpp"

namespace twinsift::platform {

using twinsift::os_error_text;

enum class WriteMode { Replace, Append };
enum class Recursion { Off, On };

/// Writes `bytes` to `path`, creating the file (mode 0666 less the umask) or replacing or
/// extending its contents. Any thread.
std::expected<void, std::string> write_bytes(const std::string& path, std::string_view bytes,
                                             WriteMode mode);

/// Makes the folder `path`; with Recursion::On also its missing parents, and an existing folder
/// is no failure. Any thread.
std::expected<void, std::string> make_folder(const std::string& path, Recursion recursion);

/// Whether anything exists at `path` (a dangling symbolic link counts as absent). A failure
/// other than "absent" (for example a component that is a file) is reported. Any thread.
std::expected<bool, std::string> path_exists(const std::string& path);

/// The whole file. Any thread.
std::expected<std::string, std::string> read_bytes(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

/// The folder's entries in the order the file system gives them, without "." and "..". Any
/// thread.
std::expected<std::vector<DirEntry>, std::string> read_folder(const std::string& path);

/// Removes a file or an empty folder; with Recursion::On a folder with everything in it. Any
/// thread.
std::expected<void, std::string> remove_path(const std::string& path, Recursion recursion);

/// rename(2). Any thread.
std::expected<void, std::string> rename_path(const std::string& from, const std::string& to);

/// Copies the file `from` to `to` (replacing it), with `from`'s permission bits. Any thread.
std::expected<void, std::string> copy_file(const std::string& from, const std::string& to);

/// truncate(2) to `length` bytes. Any thread.
std::expected<void, std::string> truncate_file(const std::string& path, std::uint64_t length);

/// Decodes standard base64 (RFC 4648, "=" padding optional, no other characters). Fails with
/// "invalid base64 data". Pure; any thread.
std::expected<std::string, std::string> decode_base64(std::string_view text);

/// Encodes `bytes` as standard base64 with "=" padding. Pure; any thread.
std::string encode_base64(std::string_view bytes);

}  // namespace twinsift::platform
