#include "fs/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "util/cpus.hpp"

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

void join_into(std::string& out, std::string_view folder, std::string_view name) {
  out.assign(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
}

EntryStatus status_of(int rc, const struct stat& st) {
  if (rc != 0) return EntryStatus{errno, 0, 0, {}};
  return EntryStatus{0, st.st_mode, static_cast<std::uint64_t>(st.st_size), {st.st_dev, st.st_ino}};
}

// The status of `name` in the folder `dirfd` (or of `path` when the handle is gone).
EntryStatus read_status(int dirfd, const char* name, const std::string& path, int flags) {
  struct stat st {};
  const int rc = dirfd >= 0 ? ::fstatat(dirfd, name, &st, flags) : ::fstatat(AT_FDCWD, path.c_str(), &st, flags);
  return status_of(rc, st);
}

constexpr int kOpenChild = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kOpenRoot = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The root is yielded as it is; its status, when asked for, is the one already read.
void yield_root(const std::string& root, const struct stat& st,
                const std::function<void(const WalkEntry&)>& on_entry, const WalkOptions& options) {
  WalkEntry entry{root, last_name(root), kind_of_mode(st.st_mode), 0, -1};
  EntryStatus status;
  if (options.want_status && options.want_status(entry)) {
    status = status_of(0, st);
    entry.status = &status;
  }
  on_entry(entry);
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
    yield_root(root, st, on_entry_, options_);
    if (kind != EntryKind::Dir) return;
    if (options_.max_depth && *options_.max_depth <= 0) return;
    if (!first_entry({st.st_dev, st.st_ino})) return;
    const int fd = ::open(root.c_str(), kOpenRoot);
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
      WalkEntry entry{child, child_name, kind, depth, parent_fd};
      EntryStatus status;
      if (options_.want_status && options_.want_status(entry)) {
        status = read_status(parent_fd, name, child, 0);
        entry.status = &status;
      }
      on_entry_(entry);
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
      const int fd = parent.dir ? ::openat(::dirfd(parent.dir.get()), name_of(child), kOpenChild)
                                : ::open(child.c_str(), kOpenChild);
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


// ---- the walk on several threads -----------------------------------------------------------
//
// Threads list whole folders and read their entries' statuses ahead of the callback; the calling
// thread yields the results in depth-first order and, while what it needs next is not ready,
// does the most urgent work itself. Work is taken in the order the walk will need it (by the
// place of its first entry in that order), so the threads stay just ahead of the callback.
//
// Which of two ways to one folder (a bind mount, an input inside another) is entered is decided
// by the calling thread in walk order, as one thread decides it; the other threads only avoid
// listing a folder twice, and a folder they passed over that the walk does enter is listed then.

constexpr std::size_t kChunkEntries = 256;                       // statuses read as one piece
constexpr std::size_t kReadAheadEntries = std::size_t{1} << 17;  // listed, not yet yielded

struct Node;

struct Listed {
  std::uint32_t name_at = 0;  // the name's offset in the node's names, NUL-terminated
  EntryKind kind = EntryKind::Unknown;
  bool has_status = false;
  int dir_error = 0;  // a folder to enter whose identity could not be read
  EntryStatus status;
  Node* child = nullptr;  // a folder within the depth limit
};

enum class NodeState : std::uint8_t { Unlisted, Queued, Listing, Listed };

// One folder. Its listing is written by the thread that lists it and read by the others only
// after `state` became Listed under the walk's mutex; an entry's fields are written by the thread
// that reads its piece and read only after that piece is marked done.
struct Node {
  std::string path;
  int depth = 0;
  FileId id;
  Node* parent = nullptr;
  std::vector<std::uint32_t> place;  // entry indices from the root: the order of the walk
  std::string names;
  std::vector<Listed> entries;
  DirHandle dir;
  int open_error = 0;
  int list_error = 0;
  // Guarded by the walk's mutex:
  NodeState state = NodeState::Unlisted;
  bool abandoned = false;
  bool counted = false;  // its entries are in the read-ahead count
  std::vector<bool> chunk_done;
  std::size_t chunks_left = 0;
};

constexpr std::size_t kListing = static_cast<std::size_t>(-1);

struct Work {
  Node* node = nullptr;
  std::size_t chunk = kListing;
  std::vector<std::uint32_t> place;  // of the first entry it yields
};

// Who takes work: the calling thread, which yields the entries, or one of the helpers.
enum class Taker : std::uint8_t { Caller, Helper };

struct LaterFirst {  // a priority queue's order: the earliest place on top
  bool operator()(const Work& a, const Work& b) const { return a.place > b.place; }
};
using WorkQueue = std::priority_queue<Work, std::vector<Work>, LaterFirst>;

class ParallelWalker {
 public:
  ParallelWalker(const WalkOptions& options, const std::function<void(const WalkEntry&)>& on_entry,
                 const std::function<void(const WalkError&)>& on_error)
      : options_(options),
        on_entry_(on_entry),
        on_error_(on_error),
        max_open_(std::max(1, options.max_open_dirs)) {}
  ~ParallelWalker() { stop(); }
  ParallelWalker(const ParallelWalker&) = delete;
  ParallelWalker& operator=(const ParallelWalker&) = delete;

  void run(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
      on_error_(WalkError{root, 0, errno});
      return;
    }
    yield_root(root, st, on_entry_, options_);
    if (!S_ISDIR(st.st_mode)) return;
    if (options_.max_depth && *options_.max_depth <= 0) return;
    const FileId id{st.st_dev, st.st_ino};
    if (options_.entered_dirs != nullptr) {
      if (!options_.entered_dirs->insert(id).second) return;
      claimed_ = *options_.entered_dirs;
    }
    Node* top = add_node(root, 0, id, nullptr, {});
    {
      const std::lock_guard lock(mutex_);
      top->state = NodeState::Queued;
      lists_.push(Work{top, kListing, {}});
    }
    for (unsigned t = 1; t < options_.threads; ++t) {
      try {
        threads_.emplace_back([this] { helper_loop(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers; the calling thread does what is left
      }
    }
    yield_all(*top);
  }

 private:
  struct Frame {
    Node* node;
    std::size_t next = 0;
  };

  void yield_all(Node& top) {
    std::vector<Frame> stack{{&top}};
    std::string path;
    std::string scratch;
    ensure_listed(top, scratch);
    if (top.open_error != 0) {
      on_error_(WalkError{top.path, 0, top.open_error});
      return;
    }
    while (!stack.empty()) {
      Frame& frame = stack.back();
      Node& node = *frame.node;
      if (frame.next == node.entries.size()) {
        if (node.list_error != 0) on_error_(WalkError{node.path, node.depth, node.list_error});
        release(node);
        stack.pop_back();
        continue;
      }
      const std::size_t i = frame.next++;
      if (i % kChunkEntries == 0) ensure_chunk(node, i / kChunkEntries, scratch);
      const Listed& listed = node.entries[i];
      const char* name = node.names.data() + listed.name_at;
      join_into(path, node.path, name);
      const std::string_view name_view =
          std::string_view(path).substr(path.size() - std::char_traits<char>::length(name));
      const int depth = node.depth + 1;
      on_entry_(WalkEntry{path, name_view, listed.kind, depth, -1,
                          listed.has_status ? &listed.status : nullptr});
      if (listed.dir_error != 0) {
        on_error_(WalkError{path, depth, listed.dir_error});
        continue;
      }
      Node* child = listed.child;
      if (child == nullptr) continue;
      if (options_.entered_dirs != nullptr && !options_.entered_dirs->insert(child->id).second) {
        abandon(*child);
        continue;
      }
      ensure_listed(*child, scratch);
      if (child->open_error != 0) {
        on_error_(WalkError{child->path, depth, child->open_error});
        continue;
      }
      stack.push_back(Frame{child});
    }
  }

  Node* add_node(std::string_view path, int depth, FileId id, Node* parent,
                 std::vector<std::uint32_t> place) {
    auto node = std::make_unique<Node>();
    node->path.assign(path);
    node->depth = depth;
    node->id = id;
    node->parent = parent;
    node->place = std::move(place);
    Node* raw = node.get();
    const std::lock_guard lock(mutex_);
    nodes_.push_back(std::move(node));
    return raw;
  }

  // Does the most urgent work, or waits for some, until `ready` holds. Called with `lock` held.
  template <class Ready>
  void help_until(std::unique_lock<std::mutex>& lock, Ready ready, std::string& scratch,
                  Taker taker = Taker::Caller) {
    while (!ready()) {
      Work work;
      if (take(work, taker)) {
        lock.unlock();
        do_work(work, scratch);
        lock.lock();
        continue;
      }
      changed_.wait(lock);
    }
  }

  // On the calling thread: the folder's listing is there, listed here if no thread was to.
  void ensure_listed(Node& node, std::string& scratch) {
    std::unique_lock lock(mutex_);
    bool mine = false;
    help_until(lock, [&] {
      if (node.state == NodeState::Listed) return true;
      if (node.state != NodeState::Unlisted || open_ >= max_open_) return false;
      node.state = NodeState::Listing;
      ++open_;
      mine = true;
      return true;
    }, scratch);
    if (!mine) return;
    lock.unlock();
    list(node);
  }

  void ensure_chunk(Node& node, std::size_t chunk, std::string& scratch) {
    std::unique_lock lock(mutex_);
    help_until(lock, [&] { return node.chunk_done[chunk]; }, scratch);
  }

  void release(Node& node) {
    {
      const std::lock_guard lock(mutex_);
      uncount(node);
    }
    changed_.notify_all();
    std::vector<Listed>().swap(node.entries);
    std::string().swap(node.names);
  }

  // The walk will not yield this folder: what was listed in and below it leaves the count.
  void abandon(Node& node) {
    {
      const std::lock_guard lock(mutex_);
      node.abandoned = true;
      std::vector<Node*> below{&node};
      while (!below.empty()) {
        Node* n = below.back();
        below.pop_back();
        uncount(*n);
        if (n->state != NodeState::Listed) continue;
        for (const Listed& listed : n->entries) {
          if (listed.child != nullptr) below.push_back(listed.child);
        }
      }
    }
    changed_.notify_all();
  }

  // Called with the mutex held.
  void uncount(Node& node) {
    if (!node.counted) return;
    read_ahead_ -= node.entries.size();
    node.counted = false;
  }

  static bool abandoned(const Node& node) {
    for (const Node* n = &node; n != nullptr; n = n->parent) {
      if (n->abandoned) return true;
    }
    return false;
  }

  // Marks a piece done; the last one closes the folder. Called with the mutex held.
  void chunk_finished(Node& node, std::size_t chunk) {
    node.chunk_done[chunk] = true;
    if (--node.chunks_left == 0) {
      node.dir.reset();
      --open_;
    }
  }

  // Picks the earliest work that may start. Listings wait for a free handle, and a helper (not
  // the calling thread) also waits while much is listed but not yet yielded. Work below a folder
  // the walk will not enter is dropped here. Called with the mutex held.
  bool take(Work& work, Taker taker) {
    for (;;) {
      const bool may_list = !lists_.empty() && open_ < max_open_ &&
                            (taker == Taker::Caller || read_ahead_ < kReadAheadEntries);
      const bool from_lists =
          may_list && (chunks_.empty() || lists_.top().place < chunks_.top().place);
      if (!from_lists && chunks_.empty()) return false;
      WorkQueue& queue = from_lists ? lists_ : chunks_;
      work = queue.top();
      queue.pop();
      if (!abandoned(*work.node)) break;
      if (from_lists) {
        work.node->state = NodeState::Listed;
      } else {
        chunk_finished(*work.node, work.chunk);
      }
    }
    if (work.chunk == kListing) {
      work.node->state = NodeState::Listing;
      ++open_;
    }
    return true;
  }

  void do_work(const Work& work, std::string& scratch) {
    if (work.chunk == kListing) {
      list(*work.node);
    } else {
      read_chunk(*work.node, work.chunk, scratch);
    }
  }

  void helper_loop() {
    lower_thread_priority();
    std::string scratch;
    std::unique_lock lock(mutex_);
    help_until(lock, [&] { return stopping_; }, scratch, Taker::Helper);
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    threads_.clear();  // joins
  }

  // Reads the folder's names; the statuses are read in pieces, by any thread. A handle was
  // counted for it by whoever took the work.
  void list(Node& node) {
    const int fd = ::open(node.path.c_str(), node.parent != nullptr ? kOpenChild : kOpenRoot);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      {
        const std::lock_guard lock(mutex_);
        node.open_error = error;
        node.state = NodeState::Listed;
        --open_;
      }
      changed_.notify_all();
      return;
    }
    node.dir.reset(dir);
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (e == nullptr) {
        node.list_error = errno;
        break;
      }
      if (is_dot_or_dotdot(e->d_name)) continue;
      Listed listed;
      listed.name_at = static_cast<std::uint32_t>(node.names.size());
      listed.kind = kind_of_dtype(e->d_type);
      node.names.append(e->d_name);
      node.names.push_back('\0');
      node.entries.push_back(listed);
    }
    const std::size_t chunks = (node.entries.size() + kChunkEntries - 1) / kChunkEntries;
    {
      const std::lock_guard lock(mutex_);
      node.state = NodeState::Listed;
      if (!abandoned(node)) {
        read_ahead_ += node.entries.size();
        node.counted = true;
      }
      node.chunk_done.assign(chunks, false);
      node.chunks_left = chunks;
      if (chunks == 0) {
        node.dir.reset();
        --open_;
      }
      for (std::size_t c = 0; c < chunks; ++c) {
        std::vector<std::uint32_t> place = node.place;
        place.push_back(static_cast<std::uint32_t>(c * kChunkEntries));
        chunks_.push(Work{&node, c, std::move(place)});
      }
    }
    changed_.notify_all();
  }

  // Kinds the listing left open, the statuses asked for, and the folders to list next.
  void read_chunk(Node& node, std::size_t chunk, std::string& scratch) {
    const int fd = ::dirfd(node.dir.get());
    const int depth = node.depth + 1;
    const bool may_enter = !options_.max_depth || depth < *options_.max_depth;
    const std::size_t end = std::min(node.entries.size(), (chunk + 1) * kChunkEntries);
    std::vector<std::pair<std::size_t, std::unique_ptr<Node>>> children;
    for (std::size_t i = chunk * kChunkEntries; i < end; ++i) {
      Listed& listed = node.entries[i];
      const char* name = node.names.data() + listed.name_at;
      struct stat st {};
      bool have_stat = false;
      if (listed.kind == EntryKind::Unknown && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        listed.kind = kind_of_mode(st.st_mode);
        have_stat = true;
      }
      join_into(scratch, node.path, name);
      if (options_.want_status) {
        const std::string_view name_view =
            std::string_view(scratch).substr(scratch.size() - std::char_traits<char>::length(name));
        if (options_.want_status(WalkEntry{scratch, name_view, listed.kind, depth, fd})) {
          listed.status = read_status(fd, name, scratch, 0);
          listed.has_status = true;
        }
      }
      if (listed.kind != EntryKind::Dir || !may_enter) continue;
      FileId id;
      if (options_.entered_dirs != nullptr) {
        if (!have_stat && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          listed.dir_error = errno;
          continue;
        }
        id = FileId{st.st_dev, st.st_ino};
      }
      auto child = std::make_unique<Node>();
      child->path = scratch;
      child->depth = depth;
      child->id = id;
      child->parent = &node;
      child->place = node.place;
      child->place.push_back(static_cast<std::uint32_t>(i));
      children.emplace_back(i, std::move(child));
    }
    {
      const std::lock_guard lock(mutex_);
      for (auto& [i, child] : children) {
        Node* raw = child.get();
        node.entries[i].child = raw;
        nodes_.push_back(std::move(child));
        if (options_.entered_dirs == nullptr || claimed_.insert(raw->id).second) {
          raw->state = NodeState::Queued;
          lists_.push(Work{raw, kListing, raw->place});
        }
      }
      chunk_finished(node, chunk);
    }
    changed_.notify_all();
  }

  const WalkOptions& options_;
  const std::function<void(const WalkEntry&)>& on_entry_;
  const std::function<void(const WalkError&)>& on_error_;
  const int max_open_;

  std::mutex mutex_;  // guards everything below but the threads
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Node>> nodes_;
  WorkQueue lists_;
  WorkQueue chunks_;
  FileIdSet claimed_;  // folders some thread lists or will list
  int open_ = 0;
  std::size_t read_ahead_ = 0;
  bool stopping_ = false;

  std::vector<std::jthread> threads_;  // last: joined before the rest goes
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
  if (options.threads > 1) {
    ParallelWalker(options, on_entry, on_error).run(root);
  } else {
    Walker(options, on_entry, on_error).run(root);
  }
}

}  // namespace twinsift::fs
