#include "fs/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace twinsift::fs {
namespace {

struct DirCloser {
  void operator()(DIR* d) const noexcept { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct Buffered {
  std::string name;
  unsigned char type;
};

// One folder being listed: either through its open handle or, once the handle had to be closed
// to stay within the limit, from the rest of its listing kept in memory.
struct Frame {
  DirHandle dir;
  std::vector<Buffered> rest;
  std::size_t next = 0;
  std::string path;
  int depth = 0;
};

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Dir;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

EntryKind kind_of_dtype(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Dir;
    case DT_LNK: return EntryKind::Symlink;
    case DT_UNKNOWN: return EntryKind::Unknown;
    default: return EntryKind::Other;
  }
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string_view last_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void join_into(std::string& out, const std::string& folder, std::string_view name) {
  out.assign(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
}

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<void(const WalkEntry&)>& on_entry,
         const std::function<void(const WalkError&)>& on_error)
      : options_(options), on_entry_(on_entry), on_error_(on_error) {}

  void run(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
      on_error_(WalkError{root, 0, errno});
      return;
    }
    const EntryKind kind = kind_of_mode(st.st_mode);
    on_entry_(WalkEntry{root, last_name(root), kind, 0, -1});
    if (kind != EntryKind::Dir) return;
    if (options_.max_depth && *options_.max_depth <= 0) return;
    if (!first_entry({st.st_dev, st.st_ino})) return;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!push(fd, root, 0)) return;
    loop();
  }

 private:
  // Records a folder about to be entered; false when it was entered before.
  bool first_entry(FileId id) {
    if (options_.entered_dirs == nullptr) return true;
    return options_.entered_dirs->insert(id).second;
  }

  bool push(int fd, std::string path, int depth) {
    if (fd < 0) {
      on_error_(WalkError{path, depth, errno});
      return false;
    }
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      const int err = errno;
      ::close(fd);
      on_error_(WalkError{path, depth, err});
      return false;
    }
    Frame frame;
    frame.dir.reset(d);
    frame.path = std::move(path);
    frame.depth = depth;
    stack_.push_back(std::move(frame));
    ++open_;
    return true;
  }

  // Closes the oldest open handle after reading the rest of its listing into memory.
  void release_oldest() {
    for (auto& frame : stack_) {
      if (!frame.dir) continue;
      errno = 0;
      while (dirent* e = ::readdir(frame.dir.get())) {
        if (is_dot_or_dotdot(e->d_name)) continue;
        frame.rest.push_back(Buffered{e->d_name, e->d_type});
      }
      frame.dir.reset();
      --open_;
      return;
    }
  }

  void loop() {
    std::string child;
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      const char* name = nullptr;
      unsigned char type = DT_UNKNOWN;
      if (frame.dir) {
        errno = 0;
        dirent* e = ::readdir(frame.dir.get());
        if (e == nullptr) {
          if (errno != 0) on_error_(WalkError{frame.path, frame.depth, errno});
          stack_.pop_back();
          --open_;
          continue;
        }
        if (is_dot_or_dotdot(e->d_name)) continue;
        name = e->d_name;
        type = e->d_type;
      } else {
        if (frame.next >= frame.rest.size()) {
          stack_.pop_back();
          continue;
        }
        const Buffered& b = frame.rest[frame.next++];
        name = b.name.c_str();
        type = b.type;
      }
      join_into(child, frame.path, name);
      const int parent_fd = frame.dir ? ::dirfd(frame.dir.get()) : -1;
      const int depth = frame.depth + 1;
      EntryKind kind = kind_of_dtype(type);
      struct stat st {};
      bool have_stat = false;
      if (kind == EntryKind::Unknown) {
        const int rc = parent_fd >= 0 ? ::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW)
                                      : ::lstat(child.c_str(), &st);
        if (rc == 0) {
          kind = kind_of_mode(st.st_mode);
          have_stat = true;
        }
      }
      const std::string_view child_name =
          std::string_view(child).substr(child.size() - std::char_traits<char>::length(name));
      on_entry_(WalkEntry{child, child_name, kind, depth, parent_fd});
      if (kind != EntryKind::Dir) continue;
      if (options_.max_depth && depth >= *options_.max_depth) continue;
      if (options_.entered_dirs != nullptr) {
        if (!have_stat) {
          const int rc = parent_fd >= 0 ? ::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW)
                                        : ::lstat(child.c_str(), &st);
          if (rc != 0) {
            on_error_(WalkError{child, depth, errno});
            continue;
          }
        }
        if (!first_entry({st.st_dev, st.st_ino})) continue;
      }
      if (open_ >= options_.max_open_dirs) release_oldest();
      // `frame` may have lost its handle just now; reopen relative to it only if it still has one.
      Frame& parent = stack_.back();
      const int fd = parent.dir ? ::openat(::dirfd(parent.dir.get()), name_of(child),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                : ::open(child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      push(fd, child, depth);
    }
  }

  static const char* name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  }

  const WalkOptions& options_;
  const std::function<void(const WalkEntry&)>& on_entry_;
  const std::function<void(const WalkError&)>& on_error_;
  std::vector<Frame> stack_;
  int open_ = 0;
};

}  // namespace

int stat_entry(const WalkEntry& entry, struct stat& st, LinkMode mode) {
  const int flags = mode == LinkMode::NoFollow ? AT_SYMLINK_NOFOLLOW : 0;
  int rc = 0;
  if (entry.dirfd >= 0) {
    // `name` is a view into `path`, which ends right after it, so it is NUL-terminated.
    rc = ::fstatat(entry.dirfd, entry.name.data(), &st, flags);
  } else {
    const std::string path(entry.path);
    rc = ::fstatat(AT_FDCWD, path.c_str(), &st, flags);
  }
  return rc == 0 ? 0 : errno;
}

void walk(const std::string& root, const WalkOptions& options,
          const std::function<void(const WalkEntry&)>& on_entry,
          const std::function<void(const WalkError&)>& on_error) {
  Walker(options, on_entry, on_error).run(root);
}

}  // namespace twinsift::fs
