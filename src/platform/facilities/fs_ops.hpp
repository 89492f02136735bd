// The file-system operations the pages may call. Each takes the path as the page gave it and
// the scope, checks the path both as written and as the system will use it (links resolved in
// the part of the path that exists), and then works on what it checked: the folder that holds
// the path is opened without following any link on the way, and the last component is used
// relative to it. Whole-file reads, copies and truncation take regular files only, and nothing
// that could block (a pipe, a device) is ever opened. Plain POSIX; no GTK. They block on the
// disk: call them from a worker thread, never from the GTK main thread.
//
// Failures are "{system text} (os error {errno})", "forbidden path: {path}" for a path outside
// the scope, or one of the texts below.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "actions/partial_copies.hpp"
#include "actions/unique_fd.hpp"
#include "platform/facilities/scope.hpp"
#include "util/os_error.hpp"

namespace twinsift::platform {

using twinsift::os_error_text;

enum class WriteMode { Replace, Append };
enum class Recursion { Off, On };

/// Whether the last component of a path is resolved when it is a link: Follow for operations on
/// the file a path leads to (reads, writes), Keep for operations on the entry itself (remove,
/// rename), which never touch a link's target.
enum class LastLink { Follow, Keep };

/// The most a whole-file read takes: a larger file is refused rather than read into memory.
inline constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{256} << 20;

inline constexpr std::string_view kNotRegularText = "not a regular file";
inline constexpr std::string_view kSameFileText = "the source and the destination are the same file";
std::string too_large_text();

/// The path the system reaches for the absolute, normalised `path`: links resolved in the
/// longest part of it that exists, the rest appended as written; with LastLink::Keep the last
/// component is appended as written. Never fails (the root always exists). Any thread.
std::string resolve_existing(const std::string& path, LastLink last);

/// Adds a path the user picked to `scope`, as given and as the system resolves it, so that the
/// pick keeps its grant whichever of the two an operation checks. Reads the disk; any thread.
void add_picked_path(FsScope& scope, std::string_view path, PickedKind kind);

/// A path checked against the scope and opened for use: `folder` is the folder that holds it,
/// opened (O_PATH) without following any link; `name` is the last component ("." for the root).
struct Placed {
  actions::UniqueFd folder;
  std::string name;
  std::string resolved;  // the path as the system uses it
  std::string normal;  // the path as given, normalised
};

/// Checks `path` (as given and as resolved) against `scope` and opens its folder. Fails with
/// "forbidden path: {path}" outside the scope, with the system's text when the folder cannot be
/// opened (a component is missing, is not a folder, or became a link since it was resolved).
std::expected<Placed, std::string> place_path(const FsScope& scope, std::string_view path, LastLink last);

/// Writes `bytes` to `path`. Replace writes a new file beside it (recorded in `copies` until it
/// has its name) and renames it into place (keeping the mode of the file it replaces; a new file
/// gets 0666 less the umask), so a failed write, or the end of the program during it, leaves the
/// old file whole and no temporary file. Append adds to the end of the file, creating it. A path
/// that names something other than a regular file is refused.
std::expected<void, std::string> write_bytes(const FsScope& scope, actions::PartialCopies& copies,
                                             std::string_view path, std::string_view bytes, WriteMode mode);

/// Makes the folder `path`; with Recursion::On also its missing parents (each checked against
/// the scope), and an existing folder is no failure.
std::expected<void, std::string> make_folder(const FsScope& scope, std::string_view path, Recursion recursion);

/// Whether anything exists at `path` (a dangling link counts as absent). A failure other than
/// "absent" (for example a component that is a file) is reported.
std::expected<bool, std::string> path_exists(const FsScope& scope, std::string_view path);

/// The whole regular file at `path`, at most kMaxWholeFileBytes.
std::expected<std::string, std::string> read_bytes(const FsScope& scope, std::string_view path);

struct DirEntry {
  std::string name;
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

/// The folder's entries in the order the file system gives them, without "." and "..".
std::expected<std::vector<DirEntry>, std::string> read_folder(const FsScope& scope, std::string_view path);

/// Removes a file, a link or an empty folder; with Recursion::On a folder with everything in it.
/// A recursive removal first looks at every entry below and refuses, before it removes anything,
/// when one lies outside the scope ("forbidden path: {that entry}"). Links are removed, never
/// followed.
std::expected<void, std::string> remove_path(const FsScope& scope, std::string_view path, Recursion recursion);

/// rename(2) of the entry `from` (a link is renamed, not its target) to `to`. A folder is
/// renamed only when every entry below it lies in the scope both where it is and where it would
/// be.
std::expected<void, std::string> rename_path(const FsScope& scope, std::string_view from, std::string_view to);

/// Copies the regular file `from` to `to` with `from`'s permission bits: the copy is written
/// beside `to` (recorded in `copies` until it has its name) and renamed into place, so `to` is
/// untouched until the copy is whole, and the end of the program during the copy leaves no
/// temporary file. A copy onto the file itself (any spelling, a link, a hard link) fails with
/// kSameFileText and changes nothing.
std::expected<void, std::string> copy_file(const FsScope& scope, actions::PartialCopies& copies,
                                           std::string_view from, std::string_view to);

/// Truncates (or extends) the regular file at `path` to `length` bytes.
std::expected<void, std::string> truncate_file(const FsScope& scope, std::string_view path, std::uint64_t length);

/// How fs:open opens a file, as the pages' options say.
struct OpenOptions {
  bool read = true;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;  // create, and fail when it exists
};

/// Opens the regular file at `path` (checked as every path is) for the options: a pipe, a device
/// or a folder is refused before it is opened, and a link at the end of the resolved path is not
/// followed. Options that open for nothing, or create or truncate without writing, fail with
/// "Invalid argument (os error 22)".
std::expected<actions::UniqueFd, std::string> open_file(const FsScope& scope, std::string_view path,
                                                        const OpenOptions& options);

/// At most `length` bytes from the file's offset: fewer at its end, none past it.
std::expected<std::string, std::string> read_some(int fd, std::size_t length);

/// Writes all of `bytes` at the file's offset (its end, when opened to append).
std::expected<void, std::string> write_to(int fd, std::string_view bytes);

/// Truncates (or extends) the open file to `length` bytes.
std::expected<void, std::string> truncate_open(int fd, std::uint64_t length);

/// Reads an open text file line by line. Owned by one thread at a time.
class LineReader {
 public:
  explicit LineReader(actions::UniqueFd fd) : fd_(std::move(fd)) {}
  /// The next lines, each without its "\n" (and a "\r" before it), as bytes: at most
  /// `max_lines`, and no more once `max_bytes` are gathered; none when the file has no more. A
  /// last line without "\n" counts. Fails with the system's text, or when one line is longer
  /// than kMaxWholeFileBytes.
  std::expected<std::vector<std::string>, std::string> next(std::size_t max_lines, std::size_t max_bytes);

 private:
  actions::UniqueFd fd_;
  std::string pending_;  // read but not yet handed out
  bool end_ = false;
};

/// Decodes standard base64 (RFC 4648, "=" padding optional, no other characters). Fails with
/// "invalid base64 data". Pure; any thread.
std::expected<std::string, std::string> decode_base64(std::string_view text);

/// Encodes `bytes` as standard base64 with "=" padding. Pure; any thread.
std::string encode_base64(std::string_view bytes);

}  // namespace twinsift::platform
