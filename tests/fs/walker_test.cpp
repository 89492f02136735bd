/*
 * Tests the directory walker by running it over small temporary trees and recording what its
 * callbacks receive. run_walk turns each yielded entry into a path relative to the root and checks
 * that stat_entry, with links not followed, names the same inode and device as lstat. It collects
 * the entries, the order they came in and the paths of errors. trace renders every yielded entry
 * or error as one line, so whole walks can be compared line by line. The tests cover kinds, depths
 * and order, the depth limit, a root given as a link, few open handles, a shared entered-folder
 * set, a bind-mount loop, a folder removed mid-walk, a missing root, and multi-threaded walks
 * matching one thread.
 */
#include "fs/walker.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/odd_tree.hpp"
#include "support/temp_dir.hpp"

namespace twinsift::fs {
namespace {

namespace stdfs = std::filesystem;
using twinsift::testing::TempDir;

struct Seen {
  EntryKind kind;
  int depth;
  bool stat_ok;     // stat_entry (links not followed) agreed with lstat of the path
};

// entries is a map, so a path yielded twice overwrites its record; order keeps every yield, so a
// duplicate shows as order being longer than entries.
struct Walked {
  std::map<std::string, Seen> entries;  // relative to the root; "" is the root
  std::vector<std::string> order;
  std::vector<std::string> errors;
};

// The optional also callback runs after the entry is recorded; the vanishing-folder test uses it
// to remove a folder after it was yielded.
Walked run_walk(const std::string& root, WalkOptions options,
                const std::function<void(const WalkEntry&)>& also = {}) {
  Walked out;
  walk(
      root, options,
      [&](const WalkEntry& e) {
        // Strips the root prefix, with min guarding a path shorter than the root. For example,
        // root "/tmp/x/r" and path "/tmp/x/r/s/b.txt" give "/s/b.txt", and the next line makes it
        // "s/b.txt"; the root itself gives "".
        std::string rel(e.path.substr(std::min(e.path.size(), root.size())));
        if (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        struct stat mine {}, theirs {};
        // Only identity is compared, through inode and device; the other stat fields may differ
        // between the two calls without failing.
        const bool ok = stat_entry(e, mine, LinkMode::NoFollow) == 0 &&
                        ::lstat(std::string(e.path).c_str(), &theirs) == 0 &&
                        mine.st_ino == theirs.st_ino && mine.st_dev == theirs.st_dev;
        EXPECT_EQ(e.name, e.path.substr(e.path.size() - e.name.size()));
        out.entries[rel] = Seen{e.kind, e.depth, ok};
        out.order.push_back(rel);
        if (also) also(e);
      },
      [&](const WalkError& e) { out.errors.emplace_back(e.path); });
  return out;
}

void make_tree(const TempDir& dir) {
  dir.write("r/a.txt", "a");
  dir.write("r/s/b.txt", "b");
  dir.write("r/s/t/c.txt", "c");
  dir.write("elsewhere/x.txt", "x");
  // dirlink points outside r and is yielded as a Symlink without being descended into, so
  // elsewhere/x.txt never appears among the eight expected entries.
  stdfs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "r/dirlink");
  stdfs::create_symlink(dir.path() / "r/a.txt", dir.path() / "r/filelink");
}

TEST(Walker, YieldsEverythingOnceWithKindsAndDepths) {
  TempDir dir;
  make_tree(dir);
  const Walked w = run_walk((dir.path() / "r").string(), {});
  const std::map<std::string, std::pair<EntryKind, int>> expected = {
      {"", {EntryKind::Dir, 0}},          {"a.txt", {EntryKind::File, 1}},
      {"s", {EntryKind::Dir, 1}},         {"s/b.txt", {EntryKind::File, 2}},
      {"s/t", {EntryKind::Dir, 2}},       {"s/t/c.txt", {EntryKind::File, 3}},
      {"dirlink", {EntryKind::Symlink, 1}}, {"filelink", {EntryKind::Symlink, 1}},
  };
  ASSERT_EQ(w.entries.size(), expected.size());
  // Equal lengths of order and entries mean that no path was yielded twice.
  EXPECT_EQ(w.order.size(), expected.size());  // nothing twice
  for (const auto& [rel, want] : expected) {
    ASSERT_TRUE(w.entries.contains(rel)) << rel;
    EXPECT_EQ(w.entries.at(rel).kind, want.first) << rel;
    EXPECT_EQ(w.entries.at(rel).depth, want.second) << rel;
    EXPECT_TRUE(w.entries.at(rel).stat_ok) << rel;
  }
  // Each folder comes before its contents.
  auto pos = [&](const std::string& rel) {
    // A path that was never yielded gets order.size(), which is after every real position.
    return std::find(w.order.begin(), w.order.end(), rel) - w.order.begin();
  };
  EXPECT_LT(pos("s"), pos("s/b.txt"));
  EXPECT_LT(pos("s/t"), pos("s/t/c.txt"));
  EXPECT_TRUE(w.errors.empty());
}

TEST(Walker, DepthLimit) {
  TempDir dir;
  make_tree(dir);
  const std::string root = (dir.path() / "r").string();
  const struct {
    std::optional<int> max_depth;
    std::size_t entries;
  } cases[] = {{0, 1}, {1, 5}, {2, 7}, {std::nullopt, 8}};
  for (const auto& c : cases) {
    WalkOptions options;
    options.max_depth = c.max_depth;
    // value_or(-1) labels the unlimited case in the failure message.
    EXPECT_EQ(run_walk(root, options).entries.size(), c.entries) << c.max_depth.value_or(-1);
  }
}

TEST(Walker, ARootLinkIsFollowed) {
  TempDir dir;
  make_tree(dir);
  // A link given as the root is followed, so all eight entries appear and the root's kind is Dir,
  // not Symlink.
  stdfs::create_directory_symlink(dir.path() / "r", dir.path() / "rootlink");
  const Walked w = run_walk((dir.path() / "rootlink").string(), {});
  EXPECT_EQ(w.entries.size(), 8u);
  EXPECT_EQ(w.entries.at("").kind, EntryKind::Dir);
}

// With one or two handles the walker reads folders into memory; every entry is still yielded
// once and stat_entry still reads the right one.
TEST(Walker, FewHandlesStillYieldEverything) {
  TempDir dir;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      for (int f = 0; f < 3; ++f) {
        dir.write("r/" + std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(f), "x");
      }
    }
  }
  const std::string root = (dir.path() / "r").string();
  // The root, 4 first-level folders, 16 second-level folders and 48 files make 69 entries.
  const std::size_t all = 1 + 4 + 16 + 48;
  // Limits of 1 and 2 are below the three nested folder levels r, a and b; 10 is above them.
  for (const int handles : {1, 2, 10}) {
    WalkOptions options;
    options.max_open_dirs = handles;
    const Walked w = run_walk(root, options);
    EXPECT_EQ(w.entries.size(), all) << handles;
    EXPECT_EQ(w.order.size(), all) << handles;
    for (const auto& [rel, seen] : w.entries) EXPECT_TRUE(seen.stat_ok) << rel << " " << handles;
  }
}

TEST(Walker, EnteredFoldersAreNotEnteredAgain) {
  TempDir dir;
  make_tree(dir);
  const std::string root = (dir.path() / "r").string();
  // One set is shared by all three walks below, so folders entered by the first walk stay recorded
  // for the later ones.
  FileIdSet entered;
  WalkOptions options;
  options.entered_dirs = &entered;
  EXPECT_EQ(run_walk(root, options).entries.size(), 8u);
  EXPECT_EQ(run_walk(root, options).entries.size(), 1u);  // the root is yielded, not entered
  // s was entered during the first walk, so walking it as a root yields only itself.
  EXPECT_EQ(run_walk(root + "/s", options).entries.size(), 1u);
}

// A bind mount of a folder inside itself would be an endless tree; the identity set stops it.
TEST(Walker, ABindMountLoopEnds) {
  TempDir dir;
  dir.write("r/f.txt", "f");
  stdfs::create_directory(dir.path() / "r/loop");
  const std::string root = (dir.path() / "r").string();
  const std::string loop = root + "/loop";
  // A bind mount needs privileges, so the test is skipped where mount fails.
  if (::mount(root.c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "mount --bind is not permitted here";
  }
  FileIdSet entered;
  WalkOptions options;
  options.entered_dirs = &entered;
  const Walked w = run_walk(root, options);
  ::umount2(loop.c_str(), MNT_DETACH);
  // The bind-mounted loop has the root's identity, which is already in the set, so it is yielded
  // but not entered.
  EXPECT_EQ(w.entries.size(), 3u);  // the root, f.txt, loop (yielded, not entered)
}

// A folder removed after it was listed cannot be opened: reported once, and the walk goes on.
TEST(Walker, AFolderThatVanishesIsAnErrorAndTheWalkGoesOn) {
  TempDir dir;
  dir.write("r/gone/inner.txt", "x");
  dir.write("r/kept/inner.txt", "y");
  const std::string root = (dir.path() / "r").string();
  const Walked w = run_walk(root, {}, [&](const WalkEntry& e) {
    // Removing the folder as soon as it is yielded makes the later attempt to open it fail.
    if (e.name == "gone") stdfs::remove_all(std::string(e.path));
  });
  // Exactly one error is reported, and it names the removed folder.
  EXPECT_EQ(w.errors, std::vector<std::string>{root + "/gone"});
  EXPECT_TRUE(w.entries.contains("kept/inner.txt"));
  EXPECT_FALSE(w.entries.contains("gone/inner.txt"));
}

TEST(Walker, AMissingRootIsAnError) {
  TempDir dir;
  const std::string root = (dir.path() / "missing").string();
  const Walked w = run_walk(root, {});
  EXPECT_TRUE(w.entries.empty());
  EXPECT_EQ(w.errors, std::vector<std::string>{root});
}

// One record per yielded entry or error, with everything the callback can see but the handle.
std::vector<std::string> trace(const std::string& root, WalkOptions options) {
  std::vector<std::string> out;
  options.want_status = [](const WalkEntry& e) { return e.kind != EntryKind::Dir; };
  walk(
      root, options,
      [&](const WalkEntry& e) {
        std::string line = std::string(e.path) + " name=" + std::string(e.name) +
                           " kind=" + std::to_string(static_cast<int>(e.kind)) +
                           " depth=" + std::to_string(e.depth);
        if (e.status != nullptr) {
          line += " error=" + std::to_string(e.status->error);
          // Mode, size and inode are printed only when the status call succeeded; otherwise only
          // its errno is shown.
          if (e.status->error == 0) {
            line += " mode=" + std::to_string(e.status->mode) + " size=" +
                    std::to_string(e.status->size) + " ino=" + std::to_string(e.status->id.ino);
          }
        }
        out.push_back(std::move(line));
      },
      [&](const WalkError& e) {
        out.push_back("error " + std::string(e.path) + " depth=" + std::to_string(e.depth) +
                      " errno=" + std::to_string(e.error));
      });
  return out;
}

// Walks on several threads, with few or many handles, with and without the identity set, to
// any depth, yield exactly what one thread yields, in the same order: the folder read in
// pieces, hidden and non-UTF-8 names, links, the hard link, the bind mount, the unreadable
// folders and the FIFO included.
TEST(Walker, SeveralThreadsYieldWhatOneYields) {
  TempDir dir;
  const twinsift::testing::OddTree tree(dir);
  // Inside this call the locked folder must fail with EACCES, as the check on the reference trace
  // below expects.
  twinsift::testing::without_permission_override([&] {
    // Runs with no limit, with a depth of 1 and with a depth of 3.
    for (const std::optional<int> depth : {std::optional<int>{}, std::optional<int>{1}, std::optional<int>{3}}) {
      for (const bool identities : {true, false}) {
        FileIdSet one_set, many_set;
        WalkOptions one;
        one.max_depth = depth;
        one.entered_dirs = identities ? &one_set : nullptr;
        const std::vector<std::string> expected = trace(tree.root(), one);
        // With no depth limit, this confirms that the reference trace contains the locked folder's
        // error, so the comparisons cover an error record too.
        if (!depth) {
          EXPECT_NE(std::find(expected.begin(), expected.end(),
                              "error " + tree.root() + "/locked depth=1 errno=" + std::to_string(EACCES)),
                    expected.end());
        }
        for (const unsigned threads : {2u, 3u, 8u}) {
          for (const int handles : {1, 2, 10}) {
            // The set is cleared before each configuration so that every run starts empty, as the
            // reference run did with one_set.
            many_set.clear();
            // The copy keeps the reference max_depth; only the set, the thread count and the
            // handle limit are changed.
            WalkOptions many = one;
            many.entered_dirs = identities ? &many_set : nullptr;
            many.threads = threads;
            many.max_open_dirs = handles;
            EXPECT_EQ(trace(tree.root(), many), expected)
                << "threads " << threads << " handles " << handles << " identities " << identities
                << " depth " << depth.value_or(-1);
            if (identities) {
              // Both walks must end with the same set of entered folder identities, not only the
              // same output.
              EXPECT_EQ(many_set, one_set);
            }
          }
        }
      }
    }
  });
}

}  // namespace
}  // namespace twinsift::fs
