/*
 * Carries out file-system work confined to a scope. Each operation checks its path against the
 * scope twice, once as given and once as resolved through links. It then opens the resolved parent
 * folder one component at a time without following links, and acts by name relative to that
 * folder's descriptor. Whole-file writes and copies go to a temporary file beside the target,
 * which replaces the target only once written and synced. Removing or renaming a folder first
 * walks the whole tree against the scope. Base64 coding and the line reader serve the facility
 * layer's byte and line answers.
 */
#include "platform/facilities/fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "actions/file_copy.hpp"
#include "util/path_text.hpp"

namespace twinsift::platform {
namespace {

using actions::UniqueFd;

std::unexpected<std::string> os_failure(int error_number) { return std::unexpected(os_error_text(error_number)); }
// errno must be read right after the failing call, before anything else can change it.
std::unexpected<std::string> failure() { return os_failure(errno); }

// "/a/b" -> ("/a", "b"); "/a" -> ("/", "a"); "/" -> ("/", ".").
std::pair<std::string, std::string> split_last(const std::string& path) {
  if (path == "/") return {"/", "."};
  const auto slash = path.rfind('/');
  // Expects an absolute path. slash == 0 means the parent is the root itself, so "/a" gives "/"
  // and not an empty string.
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::string join(const std::string& folder, std::string_view relative) {
  // An empty or "." part adds nothing, so join("/", ".") is "/", which is how split_last("/")
  // round-trips.
  if (relative.empty() || relative == ".") return folder;
  std::string out = folder;
  // Avoids a doubled slash: join("/", "b") is "/b", not "//b".
  if (out.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

std::optional<std::string> real_path(const std::string& path) {
  // realpath with a null buffer allocates its answer; the unique_ptr frees it with std::free.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  // realpath fails for a path that does not exist, which resolve_existing relies on to find the
  // longest existing prefix.
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Opens the folder `path` (absolute and, as resolved, free of links) one component at a time,
// following no link: a component that has become a link since it was resolved fails ENOTDIR.
std::expected<UniqueFd, int> open_folder(const std::string& path) {
  // O_PATH gives a descriptor that can only be used to reach further entries, which is all the
  // walk needs.
  UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  std::size_t start = 1;
  while (start < path.size()) {
    const auto slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    // Doubled or trailing slashes produce empty parts, which are skipped.
    if (part.empty()) continue;
    UniqueFd next(::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(errno);
    fd = std::move(next);
  }
  return fd;
}

// The path as given and as resolved, both inside the scope.
struct Checked {
  std::string normal;
  std::string resolved;
};

std::expected<Checked, std::string> check_path(const FsScope& scope, std::string_view path, LastLink last) {
  // The system would see only the text before a NUL, a path the scope never looked at.
  if (has_nul(path)) return os_failure(EINVAL);
  // On success, scope.check answers the path's normal form, which is kept as the as-given path.
  auto normal = scope.check(path);
  if (!normal) return std::unexpected(std::move(normal.error()));
  std::string resolved = resolve_existing(*normal, last);
  // The resolved form must also lie in the scope, so a path that is in the scope as written but
  // leads out of it through a link fails here.
  if (!scope.check(resolved)) return std::unexpected(forbidden_path_text(path));
  return Checked{std::move(*normal), std::move(resolved)};
}

int status_of(const Placed& placed, struct stat& st) {
  // AT_SYMLINK_NOFOLLOW gives the status of the entry itself. The result is 0 on success or the
  // errno value.
  return ::fstatat(placed.folder.get(), placed.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Why an entry that is not a regular file cannot be read or written whole. A link is what is
// left of a path whose target vanished (or was swapped in) after it was resolved.
std::unexpected<std::string> not_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
  if (S_ISLNK(st.st_mode)) return os_failure(ELOOP);
  return std::unexpected(std::string(kNotRegularText));
}

// Opens the regular file `placed` names. Anything else (a pipe, a device, a socket) is refused
// before it is opened, so that no open can block or set a device going; the open itself neither
// follows a link nor waits, and what it opened must still be the file that was looked at.
std::expected<UniqueFd, std::string> open_regular(const Placed& placed, int flags, struct stat& st) {
  struct stat seen {};
  if (const int error = status_of(placed, seen)) return os_failure(error);
  if (!S_ISREG(seen.st_mode)) return not_regular(seen);
  UniqueFd fd(::openat(placed.folder.get(), placed.name.c_str(),
                       flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return failure();
  if (::fstat(fd.get(), &st) != 0) return failure();
  // Comparing with the status read before the open refuses an entry that was swapped for another
  // file between the look and the open.
  if (!S_ISREG(st.st_mode) || !actions::same_file(st, seen)) return std::unexpected(std::string(kNotRegularText));
  return fd;
}

struct Listed {
  std::string name;
  unsigned char type;  // DT_* (DT_UNKNOWN filled in from a status read)
};

// The entries of the open folder `folder_fd`, without "." and "..".
std::expected<std::vector<Listed>, int> list_folder(int folder_fd) {
  // A fresh descriptor for "." is opened because fdopendir takes ownership of the one it is given;
  // folder_fd stays with the caller.
  const int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::unexpected(errno);
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, Closer> dir(::fdopendir(listing));
  if (!dir) {
    const int error = errno;
    ::close(listing);
    return std::unexpected(error);
  }
  std::vector<Listed> entries;
  // errno is cleared before each readdir, so that a null result with errno still 0 means the end
  // of the listing and not an error.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems leave d_type unknown. A status read fills it in, and if that read fails
    // the type stays unknown and the entry counts as neither a folder nor a file.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    entries.push_back(Listed{std::string(name), type});
    errno = 0;
  }
  if (errno != 0) return std::unexpected(errno);
  return entries;
}

UniqueFd open_subfolder(int folder_fd, const std::string& name) {
  // O_NOFOLLOW keeps a link that stands where a folder is expected from being entered.
  return UniqueFd(::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The roots under which every entry of a tree must lie in the scope: where it is (as given and
// as resolved) and, for a rename, where it would be. Each has the text shown when it fails.
struct Root {
  // The path the scope is asked about, built under this root.
  std::string checked;
  // The text used in the failure message, always the path as the caller gave it.
  std::string shown;
};

// The first entry below the open folder, by name, depth first, that lies outside the scope under
// one of the roots: its path under that root's shown text. Links are entries, never entered.
std::expected<std::optional<std::string>, int> first_outside(const FsScope& scope, const std::vector<Root>& roots,
                                                             int folder_fd, const std::string& relative) {
  auto entries = list_folder(folder_fd);
  if (!entries) return std::unexpected(entries.error());
  // Sorting by name makes the reported entry the same for the same tree, whatever order the folder
  // lists its entries in.
  std::ranges::sort(*entries, {}, &Listed::name);
  for (const Listed& entry : *entries) {
    const std::string below = relative.empty() ? entry.name : relative + "/" + entry.name;
    for (const Root& root : roots) {
      // For example, with roots "/p/a" (given) and "/r/a" (resolved) and below "x/y", both
      // "/p/a/x/y" and "/r/a/x/y" are checked. A failure in either shows "/p/a/x/y".
      if (!scope.check(join(root.checked, below))) return join(root.shown, below);
    }
    if (entry.type != DT_DIR) continue;
    const UniqueFd sub = open_subfolder(folder_fd, entry.name);
    if (!sub) return std::unexpected(errno);
    auto found = first_outside(scope, roots, sub.get(), below);
    // The walk stops at the first error or the first outside entry; an empty result means this
    // subtree is clean, and the walk moves to the next sibling.
    if (!found || *found) return found;
  }
  return std::nullopt;
}

// Refuses the tree at `name` in `parent_fd` when anything below it lies outside the scope.
std::expected<void, std::string> check_tree(const FsScope& scope, const std::vector<Root>& roots, int parent_fd,
                                            const std::string& name) {
  // The whole tree is looked at through one open folder descriptor, so nothing below it is reached
  // by a path that a link could redirect.
  const UniqueFd folder = open_subfolder(parent_fd, name);
  if (!folder) return failure();
  auto found = first_outside(scope, roots, folder.get(), "");
  if (!found) return os_failure(found.error());
  if (*found) return std::unexpected(forbidden_path_text(**found));
  return {};
}

// Removes the folder `name` in `parent_fd` and everything in it, links as links. Each entry is
// checked again as it goes, in case one was added since the tree was looked at.
std::expected<void, std::string> remove_tree(const FsScope& scope, const std::vector<Root>& roots, int parent_fd,
                                             const std::string& name, const std::string& relative) {
  {
    const UniqueFd folder = open_subfolder(parent_fd, name);
    if (!folder) return failure();
    auto entries = list_folder(folder.get());
    if (!entries) return os_failure(entries.error());
    for (const Listed& entry : *entries) {
      const std::string below = relative.empty() ? entry.name : relative + "/" + entry.name;
      for (const Root& root : roots) {
        // The same roots are checked again while removing, so an entry added after check_tree ran
        // is still refused.
        if (!scope.check(join(root.checked, below))) return std::unexpected(forbidden_path_text(join(root.shown, below)));
      }
      struct stat st {};
      // The entry's current status is read rather than trusting the listed type, so an entry of
      // unknown type, or one changed since it was listed, is handled as it is now.
      if (::fstatat(folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failure();
      if (S_ISDIR(st.st_mode)) {
        // A failure deep in the tree stops everything; entries removed before the failure stay
        // removed.
        if (auto removed = remove_tree(scope, roots, folder.get(), entry.name, below); !removed) return removed;
      } else if (::unlinkat(folder.get(), entry.name.c_str(), 0) != 0) {
        return failure();
      }
    }
  }
  // The folder's own descriptor is closed at the end of the block above, and only then is the
  // now-empty folder removed from its parent.
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) return failure();
  return {};
}

std::vector<Root> roots_of(const Placed& placed) {
  // Both roots show the path as given: the first checks it as written, the second as resolved
  // through links.
  return {Root{placed.normal, placed.normal}, Root{placed.resolved, placed.normal}};
}

// Maps a character of the standard base64 alphabet to its 6-bit value (A-Z 0-25, a-z 26-51, digits
// 52-61, + 62, / 63), and anything else to -1.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string too_large_text() {
  // The limit is shown in whole MiB, shifting right by 20 and rounding down.
  return "file too large to read whole (over " + std::to_string(kMaxWholeFileBytes >> 20) + " MiB)";
}

std::string resolve_existing(const std::string& path, LastLink last) {
  // With Keep, only the parent is resolved and the last name stays as written, so "/a/link" acts
  // on the link itself rather than on what it points to.
  if (last == LastLink::Keep && path != "/") {
    const auto [parent, name] = split_last(path);
    return join(resolve_existing(parent, LastLink::Follow), name);
  }
  // The longest part that resolves (the root always does), then the rest as written.
  std::string prefix = path;
  std::string rest;
  for (;;) {
    // The loop always ends, since "/" resolves. For example, if only "/home/u" exists,
    // "/home/u/new/f" gives realpath("/home/u") + "/new/f".
    if (auto real = real_path(prefix)) return join(*real, rest);
    auto [parent, name] = split_last(prefix);
    rest = rest.empty() ? name : name + "/" + rest;
    prefix = std::move(parent);
  }
}

void add_picked_path(FsScope& scope, std::string_view path, PickedKind kind) {
  // A path that cannot be normalized, or that holds a NUL, is quietly not added.
  auto normal = normalise_absolute(path);
  if (!normal || has_nul(*normal)) return;
  scope.add_picked(*normal, kind);
  // Both the normal and the resolved form are added, so a pick reached through a link passes both
  // checks in check_path.
  scope.add_picked(resolve_existing(*normal, LastLink::Follow), kind);
}

std::expected<Placed, std::string> place_path(const FsScope& scope, std::string_view path, LastLink last) {
  auto checked = check_path(scope, path, last);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto [folder_path, name] = split_last(checked->resolved);
  auto folder = open_folder(folder_path);
  if (!folder) return os_failure(folder.error());
  // The answer is the open parent folder, the last name, and the path as resolved and as given;
  // every later system call works by name in that folder.
  return Placed{std::move(*folder), std::move(name), std::move(checked->resolved), std::move(checked->normal)};
}

std::expected<void, std::string> write_bytes(const FsScope& scope, actions::PartialCopies& copies,
                                             std::string_view path, std::string_view bytes, WriteMode mode) {
  auto placed = place_path(scope, path, LastLink::Follow);
  if (!placed) return std::unexpected(std::move(placed.error()));
  struct stat st {};
  const int error = status_of(*placed, st);
  const bool exists = error == 0;
  // A missing entry is fine, since the write creates it; any other status error fails.
  if (!exists && error != ENOENT) return os_failure(error);
  if (exists && !S_ISREG(st.st_mode)) return not_regular(st);

  if (mode == WriteMode::Append) {
    UniqueFd fd(::openat(placed->folder.get(), placed->name.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) return failure();
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return failure();
    if (!S_ISREG(opened.st_mode)) return std::unexpected(std::string(kNotRegularText));
    if (const int written = actions::write_all(fd.get(), bytes.data(), bytes.size())) return os_failure(written);
    // Close errors are reported, because a close can carry a delayed write failure.
    if (const int closed = fd.close()) return os_failure(closed);
    return {};
  }

  // A new file beside the old one, given its name only when it is whole. A file it replaces
  // keeps its owner (where we may give it) and its permissions; until they are put on, the new
  // contents are private.
  actions::TemporaryFile file(placed->folder.get(), copies);
  // A replacing file starts at 0600, so the new contents stay private until the old file's mode is
  // put on; a new file starts at 0666, narrowed by the umask.
  if (const int created = file.create(exists ? 0600 : 0666)) return os_failure(created);
  if (const int written = actions::write_all(file.fd(), bytes.data(), bytes.size())) return os_failure(written);
  if (exists) {
    // Changing the owner can fail without privilege, and that failure is ignored; the permissions
    // that follow must still succeed.
    [[maybe_unused]] const int owner_kept = ::fchown(file.fd(), st.st_uid, st.st_gid);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits of the old mode and
    // drops the file-type bits.
    if (::fchmod(file.fd(), st.st_mode & 07777) != 0) return failure();
  }
  // The data is synced before the rename, so the name never points at incomplete contents after a
  // crash; syncing the folder afterwards makes the rename itself durable.
  if (::fsync(file.fd()) != 0) return failure();
  if (const int closed = file.close()) return os_failure(closed);
  if (const int replaced = file.replace(placed->name)) return os_failure(replaced);
  if (const int synced = actions::sync_folder(placed->folder.get())) return os_failure(synced);
  return {};
}

std::expected<void, std::string> make_folder(const FsScope& scope, std::string_view path, Recursion recursion) {
  if (recursion == Recursion::Off) {
    // Keep leaves the last name unresolved, so mkdirat fails with EEXIST if anything, even a link,
    // already stands there.
    auto placed = place_path(scope, path, LastLink::Keep);
    if (!placed) return std::unexpected(std::move(placed.error()));
    if (::mkdirat(placed->folder.get(), placed->name.c_str(), 0777) != 0) return failure();
    return {};
  }
  auto checked = check_path(scope, path, LastLink::Follow);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Down from the root, making each missing folder (each itself in the scope) and following no
  // link on the way.
  UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return failure();
  const std::string& target = checked->resolved;
  std::string reached = "/";
  // Walks the resolved path component by component. Each open follows no link, so the folders made
  // are the folders checked.
  for (std::size_t start = 1; start < target.size();) {
    const auto slash = target.find('/', start);
    const std::size_t end = slash == std::string::npos ? target.size() : slash;
    const std::string part = target.substr(start, end - start);
    start = end + 1;
    reached = join(reached, part);
    const auto open_part = [&] {
      return UniqueFd(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    UniqueFd next = open_part();
    if (!next && errno == ENOENT) {
      // Only folders about to be made are checked against the scope; existing ones on the way are
      // just passed through.
      if (!scope.check(reached)) return std::unexpected(forbidden_path_text(path));
      // EEXIST is accepted because another process may have made the folder between the failed
      // open and this mkdir; it is then opened like any other.
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return failure();
      next = open_part();
    }
    if (!next) return failure();
    folder = std::move(next);
  }
  return {};
}

std::expected<bool, std::string> path_exists(const FsScope& scope, std::string_view path) {
  auto checked = check_path(scope, path, LastLink::Follow);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const auto [folder_path, name] = split_last(checked->resolved);
  auto folder = open_folder(folder_path);
  if (!folder) {
    // A missing parent folder means the path does not exist, so the answer is false, not an error.
    if (folder.error() == ENOENT) return false;
    return os_failure(folder.error());
  }
  struct stat st {};
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return failure();
  }
  // A link that is still there once the path was resolved leads nowhere.
  return !S_ISLNK(st.st_mode);
}

std::expected<std::string, std::string> read_bytes(const FsScope& scope, std::string_view path) {
  auto placed = place_path(scope, path, LastLink::Follow);
  if (!placed) return std::unexpected(std::move(placed.error()));
  struct stat st {};
  auto fd = open_regular(*placed, O_RDONLY, st);
  if (!fd) return std::unexpected(std::move(fd.error()));
  // The size is checked before anything is read, so an oversized file fails without reserving
  // memory.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxWholeFileBytes) return std::unexpected(too_large_text());
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd->get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (got == 0) return out;
    // A file that grows while it is read is held to the same bound.
    if (out.size() + static_cast<std::size_t>(got) > kMaxWholeFileBytes) return std::unexpected(too_large_text());
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<std::vector<DirEntry>, std::string> read_folder(const FsScope& scope, std::string_view path) {
  auto placed = place_path(scope, path, LastLink::Follow);
  if (!placed) return std::unexpected(std::move(placed.error()));
  // The folder is opened by name in its parent without following a link, so a link standing there
  // fails rather than being listed.
  const UniqueFd folder = open_subfolder(placed->folder.get(), placed->name);
  if (!folder) return failure();
  auto listed = list_folder(folder.get());
  if (!listed) return os_failure(listed.error());
  std::vector<DirEntry> entries;
  entries.reserve(listed->size());
  for (Listed& entry : *listed) {
    entries.push_back(DirEntry{.name = std::move(entry.name),
                               .is_directory = entry.type == DT_DIR,
                               .is_file = entry.type == DT_REG,
                               .is_symlink = entry.type == DT_LNK});
  }
  return entries;
}

std::expected<void, std::string> remove_path(const FsScope& scope, std::string_view path, Recursion recursion) {
  auto placed = place_path(scope, path, LastLink::Keep);
  if (!placed) return std::unexpected(std::move(placed.error()));
  // split_last answers "." only for the root, which cannot be removed.
  if (placed->name == ".") return os_failure(EBUSY);  // the root
  struct stat st {};
  if (const int error = status_of(*placed, st)) return os_failure(error);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(placed->folder.get(), placed->name.c_str(), 0) != 0) return failure();
    return {};
  }
  // Without recursion, removing a non-empty folder fails with the system's own error.
  if (recursion == Recursion::Off) {
    if (::unlinkat(placed->folder.get(), placed->name.c_str(), AT_REMOVEDIR) != 0) return failure();
    return {};
  }
  // Everything below is looked at before anything is removed.
  const std::vector<Root> roots = roots_of(*placed);
  if (auto checked = check_tree(scope, roots, placed->folder.get(), placed->name); !checked) return checked;
  return remove_tree(scope, roots, placed->folder.get(), placed->name, "");
}

std::expected<void, std::string> rename_path(const FsScope& scope, std::string_view from, std::string_view to) {
  auto source = place_path(scope, from, LastLink::Keep);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = place_path(scope, to, LastLink::Keep);
  if (!target) return std::unexpected(std::move(target.error()));
  struct stat st {};
  if (const int error = status_of(*source, st)) return os_failure(error);
  if (S_ISDIR(st.st_mode)) {
    // A folder's tree is checked under the source roots and the target roots, so every entry must
    // be in the scope both where it is and where it would land.
    std::vector<Root> roots = roots_of(*source);
    for (Root& root : roots_of(*target)) roots.push_back(std::move(root));
    if (auto checked = check_tree(scope, roots, source->folder.get(), source->name); !checked) return checked;
  }
  // A file or link is renamed without a tree walk; the target's place was already checked by
  // place_path.
  if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str()) != 0) {
    return failure();
  }
  return {};
}

std::expected<void, std::string> copy_file(const FsScope& scope, actions::PartialCopies& copies,
                                           std::string_view from, std::string_view to) {
  auto source = place_path(scope, from, LastLink::Follow);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = place_path(scope, to, LastLink::Follow);
  if (!target) return std::unexpected(std::move(target.error()));
  struct stat st {};
  auto in = open_regular(*source, O_RDONLY, st);
  if (!in) return std::unexpected(std::move(in.error()));
  struct stat existing {};
  if (const int error = status_of(*target, existing); error == 0) {
    // A copy onto the source file itself is refused before anything is written.
    if (actions::same_file(existing, st)) return std::unexpected(std::string(kSameFileText));
    // An existing target must be a regular file, since the temporary file will replace it.
    if (!S_ISREG(existing.st_mode)) return not_regular(existing);
  } else if (error != ENOENT) {
    return os_failure(error);
  }
  // The copy is made beside the destination and replaces it only once it is whole.
  actions::TemporaryFile copy(target->folder.get(), copies);
  if (const int created = copy.create(0600)) return os_failure(created);
  // The copy is bounded by the size seen at the open.
  if (const int copied = actions::copy_bytes(in->get(), copy.fd(), st.st_size)) return os_failure(copied);
  // The copy takes the source's permission bits, but not its owner.
  if (::fchmod(copy.fd(), st.st_mode & 07777) != 0) return failure();
  if (::fsync(copy.fd()) != 0) return failure();
  if (const int closed = copy.close()) return os_failure(closed);
  if (const int replaced = copy.replace(target->name)) return os_failure(replaced);
  if (const int synced = actions::sync_folder(target->folder.get())) return os_failure(synced);
  return {};
}

std::expected<void, std::string> truncate_file(const FsScope& scope, std::string_view path, std::uint64_t length) {
  // A length too large for off_t fails with EFBIG rather than wrapping to a negative size.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return os_failure(EFBIG);
  auto placed = place_path(scope, path, LastLink::Follow);
  if (!placed) return std::unexpected(std::move(placed.error()));
  struct stat st {};
  auto fd = open_regular(*placed, O_WRONLY, st);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (::ftruncate(fd->get(), static_cast<off_t>(length)) != 0) return failure();
  return {};
}

std::expected<UniqueFd, std::string> open_file(const FsScope& scope, std::string_view path,
                                               const OpenOptions& options) {
  const bool writes = options.write || options.append;
  // Refused combinations: neither read nor write; create or createNew without write or append;
  // truncate without write. For example, {append:true, truncate:true} fails with EINVAL.
  if ((!options.read && !writes) || ((options.create || options.create_new) && !writes) ||
      (options.truncate && !options.write)) {
    return os_failure(EINVAL);
  }
  auto placed = place_path(scope, path, LastLink::Follow);
  if (!placed) return std::unexpected(std::move(placed.error()));
  struct stat seen {};
  const int error = status_of(*placed, seen);
  if (error != 0 && error != ENOENT) return os_failure(error);
  if (error == 0 && !S_ISREG(seen.st_mode)) return not_regular(seen);
  // Reading and writing together give O_RDWR; append alone counts as writing, so it opens O_WRONLY
  // with O_APPEND.
  int flags = (options.read && writes) ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (options.append) flags |= O_APPEND;
  if (options.truncate) flags |= O_TRUNC;
  if (options.create_new) {
    // O_EXCL makes createNew fail with EEXIST when anything already stands at the name.
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  UniqueFd fd(::openat(placed->folder.get(), placed->name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                       0666));
  if (!fd) return failure();
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return failure();
  // The identity check applies only when the file existed before the open; a file the open just
  // created has nothing to compare with.
  if (!S_ISREG(opened.st_mode) || (error == 0 && !actions::same_file(opened, seen))) {
    return std::unexpected(std::string(kNotRegularText));
  }
  return fd;
}

std::expected<std::string, std::string> read_some(int fd, std::size_t length) {
  // The buffer is capped at kMaxWholeFileBytes, allocated up front, and then shrunk to the bytes
  // actually read.
  std::string out(std::min<std::size_t>(length, kMaxWholeFileBytes), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    // A read of 0 bytes means end of file, so the answer is shorter than asked.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

std::expected<void, std::string> write_to(int fd, std::string_view bytes) {
  if (const int error = actions::write_all(fd, bytes.data(), bytes.size())) return os_failure(error);
  return {};
}

std::expected<void, std::string> truncate_open(int fd, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return os_failure(EFBIG);
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return failure();
  return {};
}

// pending_ holds the bytes read but not yet handed out, and start marks how far this call has
// consumed them; end_ is set once a read returns 0.
std::expected<std::vector<std::string>, std::string> LineReader::next(std::size_t max_lines, std::size_t max_bytes) {
  std::vector<std::string> lines;
  std::size_t gathered = 0;
  std::size_t start = 0;
  const auto take = [&](std::size_t end, std::size_t skip) {
    std::string line = pending_.substr(start, end - start);
    // A carriage return before the newline is dropped, so "a\r\nb\n" gives "a" and "b".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    gathered += line.size();
    lines.push_back(std::move(line));
    start = end + skip;
  };
  while (lines.size() < max_lines && gathered < max_bytes) {
    const auto newline = pending_.find('\n', start);
    if (newline != std::string::npos) {
      take(newline, 1);
      continue;
    }
    if (end_) {
      // A last line without a newline is still handed out. A file ending in "\n" gives no extra
      // empty line, because start then equals the size.
      if (start < pending_.size()) take(pending_.size(), 0);
      break;
    }
    // Only what is not handed out yet is kept, then the next piece of the file is read.
    pending_.erase(0, start);
    start = 0;
    // Once the lines are handed out, whatever still fills the buffer is a single unfinished line,
    // which is refused past the limit.
    if (pending_.size() > kMaxWholeFileBytes) return std::unexpected("a line longer than " + std::to_string(kMaxWholeFileBytes >> 20) + " MiB");
    char buffer[65536];
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (n == 0) {
      end_ = true;
    } else {
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Lines handed out are dropped from the buffer, so the next call starts at the first line not
  // yet answered.
  pending_.erase(0, start);
  return lines;
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const std::unexpected<std::string> invalid(std::string("invalid base64 data"));
  std::size_t padding = 0;
  // At most two trailing '=' are removed; a third stays in the text and fails as an invalid
  // character.
  while (!text.empty() && text.back() == '=' && padding < 2) {
    text.remove_suffix(1);
    ++padding;
  }
  // A single leftover character carries only 6 bits, too few for a byte, so a length of 1 modulo 4
  // can never be valid.
  if (text.size() % 4 == 1) return invalid;
  // With padding, the whole text must be a multiple of 4: four characters ending in "==" pass,
  // three characters ending in one "=" fail.
  if (padding > 0 && (text.size() + padding) % 4 != 0) return invalid;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int value = base64_value(c);
    if (value < 0) return invalid;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    // Every time 8 bits have built up, one byte is emitted and the remaining bits stay in the
    // buffer.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xffu));
    }
  }
  // Leftover bits of a final partial group must be zero, or the text was not made by an encoder.
  if ((buffer & ((1u << bits) - 1u)) != 0) return invalid;
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of 3 bytes becomes 4 characters, taking 6 bits at a time from the high bits
  // down.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  // One left-over byte gives 2 characters and "=="; two give 3 characters and "=". So 4 input
  // bytes encode to 8 characters.
  if (const std::size_t left = bytes.size() - i; left > 0) {
    unsigned group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace twinsift::platform
