// The scan body on real trees in temporary folders, with a recording emitter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scan/deep_match.hpp"
#include "scan/engine.hpp"
#include "scan/scan.hpp"
#include "support/odd_tree.hpp"
#include "support/recording_emitter.hpp"
#include "support/temp_dir.hpp"

namespace twinsift::scan {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using twinsift::testing::RecordedEvent;
using twinsift::testing::RecordingEmitter;
using twinsift::testing::TempDir;

struct Outcome {
  ScanResult result;
  std::vector<RecordedEvent> events;

  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& e : events) {
      if (e.name == "scan-progress") out.push_back(json::parse(e.payload));
    }
    return out;
  }
  std::vector<json> batches() const {
    std::vector<json> out;
    for (const auto& e : events) {
      if (e.name == "duplicates-batch") out.push_back(json::parse(e.payload));
    }
    return out;
  }
  bool done_sent() const {
    const auto p = progress();
    return !p.empty() && p.back()["current_file"] == "Done";
  }
};

Outcome scan(std::vector<std::string> paths, std::string type, std::string depth = "all",
             std::vector<std::string> extensions = {}, const ScanOptions& options = {}) {
  RecordingEmitter emitter;
  Outcome out;
  out.result = run_scan(emitter, ScanRequest{std::move(paths), std::move(type), std::move(depth),
                                             std::move(extensions)},
                        options);
  out.events = emitter.events();
  return out;
}

// Options whose progress clock never moves, so no progress check fires however slow the machine
// is: the events are those of a scan that ends within one interval.
ScanOptions frozen_clock() {
  ScanOptions options;
  options.now = [] { return std::chrono::steady_clock::time_point{}; };
  return options;
}

// Groups as sets of paths relative to `root` (the prefix cut off), for comparing with a set.
using GroupSets = std::set<std::set<std::string>>;

GroupSets group_sets(const ScanResult& result, const std::string& root = {}) {
  GroupSets out;
  for (const auto& g : result.groups) {
    std::set<std::string> files;
    for (const auto& f : g.files) {
      std::string p(f.full_path());
      if (!root.empty() && p.rfind(root + "/", 0) == 0) p = p.substr(root.size() + 1);
      files.insert(p);
    }
    out.insert(files);
  }
  return out;
}

std::string bytes(std::size_t n, char fill = 'x') { return std::string(n, fill); }

void write_at(const TempDir& dir, const std::string& rel, const std::string& data) {
  dir.write(rel, data);
}

// ---- settings and collection ------------------------------------------------------------------

TEST(Scan, EmptyPathsSendOneEventAndAnswerEmpty) {
  const Outcome out = scan({}, "deep");
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].name, "scan-progress");
  EXPECT_EQ(out.events[0].payload, R"({"progress":1.0,"current_file":"Collecting files..."})");
  EXPECT_TRUE(out.result.groups.empty());
  EXPECT_TRUE(out.result.skipped_files.empty());
}

TEST(Scan, NothingCollectedMeansNoDone) {
  TempDir dir;
  write_at(dir, "a.txt", "same");
  write_at(dir, "b.txt", "same");
  ::mkfifo((dir.path() / "fifo").c_str(), 0600);
  for (const auto& paths : {std::vector<std::string>{dir.str()},
                            std::vector<std::string>{(dir.path() / "missing").string(),
                                                     (dir.path() / "fifo").string()}}) {
    const Outcome out = scan(paths, "deep", "all", {"png"}, frozen_clock());
    EXPECT_FALSE(out.done_sent());
    EXPECT_EQ(out.progress().size(), 1u);
    EXPECT_TRUE(out.result.groups.empty());
    EXPECT_TRUE(out.result.skipped_files.empty());
  }
}

// All files have the same content, so a deep scan groups exactly the files the filter let in.
TEST(Scan, ExtensionFilter) {
  TempDir dir;
  const char* names[] = {"a.jpg", "b.JPG", "c.Jpg", "d.jpeg", "e.jpg.bak", "README", ".jpg",
                         "f.stra\xC3\x9F" "e"};
  for (const char* n : names) write_at(dir, std::string("in/") + n, "content");
  const struct {
    std::vector<std::string> filter;
    std::set<std::string> collected;
  } cases[] = {
      {{"jpg"}, {"a.jpg", "b.JPG", "c.Jpg"}},
      {{"JPG", "jpg", "Jpg"}, {"a.jpg", "b.JPG", "c.Jpg"}},
      {{}, {"a.jpg", "b.JPG", "c.Jpg", "d.jpeg", "e.jpg.bak", "README", ".jpg", "f.stra\xC3\x9F" "e"}},
      {{""}, {"README", ".jpg"}},          // no extension passes only an empty entry
      {{"strasse", "bak"}, {"e.jpg.bak", "f.stra\xC3\x9F" "e"}},  // ß upper-cases to SS
      {{".jpg", " jpg"}, {}},              // a dot or blank stays and matches nothing
  };
  const std::string root = (dir.path() / "in").string();
  for (const auto& c : cases) {
    const Outcome out = scan({root}, "deep", "all", c.filter);
    const GroupSets expected = c.collected.size() >= 2 ? GroupSets{c.collected} : GroupSets{};
    EXPECT_EQ(group_sets(out.result, root), expected) << ::testing::PrintToString(c.filter);
  }
}

TEST(Scan, AnInputFileWithoutExtensionIsRefusedUnderAnyFilter) {
  TempDir dir;
  const auto a = dir.write("one/README", "same").string();
  const auto b = dir.write("two/README", "same").string();
  EXPECT_TRUE(scan({a, b}, "deep", "all", {""}).result.groups.empty());
  EXPECT_EQ(scan({a, b}, "deep", "all", {}).result.groups.size(), 1u);
}

TEST(Scan, TopKeepsToTheFolderAndAllGoesDown) {
  TempDir dir;
  write_at(dir, "r/a.txt", "top level");
  write_at(dir, "r/b.txt", "top level");
  write_at(dir, "r/sub/c.txt", "deeper!!!");
  write_at(dir, "r/sub/deeper/d.txt", "deeper!!!");
  const std::string root = (dir.path() / "r").string();
  const GroupSets top = {{"a.txt", "b.txt"}};
  const GroupSets all = {{"a.txt", "b.txt"}, {"sub/c.txt", "sub/deeper/d.txt"}};
  EXPECT_EQ(group_sets(scan({root}, "deep", "top").result, root), top);
  EXPECT_EQ(group_sets(scan({root}, "deep", "all").result, root), all);
  EXPECT_EQ(group_sets(scan({root}, "deep", "Top").result, root), all);
}

TEST(Scan, ScanTypeIsDeepOnlyWhenExactlyDeep) {
  TempDir dir;
  write_at(dir, "x/a.txt", "0123456789");
  write_at(dir, "y/b.txt", "0123456789");  // same content and size, other name
  for (const char* type : {"deep", "Deep", "deep ", "quick", ""}) {
    const Outcome out = scan({dir.str()}, type);
    EXPECT_EQ(out.result.groups.size(), std::string(type) == "deep" ? 1u : 0u) << type;
  }
}

// ---- quick scans -------------------------------------------------------------------------------

TEST(Scan, QuickGroupsBySizeAndNameThenByNameOnly) {
  struct File {
    const char* path;
    std::size_t size;
  };
  struct Expected {
    std::set<std::string> files;
    const char* method;
    std::uint64_t total;
  };
  const struct {
    const char* title;
    std::vector<File> files;
    std::vector<Expected> groups;
  } cases[] = {
      {"same size and name", {{"1/a.txt", 10}, {"2/a.txt", 10}},
       {{{"1/a.txt", "2/a.txt"}, "Size & Name Meta Match", 10}}},
      {"names differ in case", {{"1/A.txt", 10}, {"2/a.txt", 10}}, {}},
      {"name only", {{"1/a.txt", 10}, {"2/a.txt", 30}},
       {{{"1/a.txt", "2/a.txt"}, "Name-Only Match", 10}}},
      {"two of three sizes", {{"1/a.txt", 20}, {"2/a.txt", 20}, {"3/a.txt", 50}},
       {{{"1/a.txt", "2/a.txt"}, "Size & Name Meta Match", 20}}},
      {"name only of three", {{"1/b.dat", 5}, {"2/b.dat", 7}, {"3/b.dat", 9}},
       {{{"1/b.dat", "2/b.dat", "3/b.dat"}, "Name-Only Match", 12}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) write_at(dir, f.path, bytes(f.size));
    const Outcome out = scan({dir.str()}, "quick");
    ASSERT_EQ(out.result.groups.size(), c.groups.size()) << c.title;
    for (const auto& expected : c.groups) {
      const auto it = std::find_if(out.result.groups.begin(), out.result.groups.end(),
                                   [&](const DuplicateGroup& g) {
                                     return group_sets(ScanResult{{g}, {}}, dir.str()) ==
                                            GroupSets{expected.files};
                                   });
      ASSERT_NE(it, out.result.groups.end()) << c.title;
      EXPECT_EQ(it->comparison_method(), expected.method) << c.title;
      EXPECT_EQ(it->match_percentage(), std::string(expected.method) == "Name-Only Match"
                                          ? "Potentially 75%"
                                          : "Potentially 90%");
      EXPECT_EQ(it->total_size, expected.total) << c.title;
      EXPECT_EQ(it->group_name(), stdfs::path(*expected.files.begin()).filename().string());
      for (const auto& f : it->files) {
        EXPECT_EQ(f.size(), stdfs::file_size(f.full_path()));
        EXPECT_EQ(f.formatted_size(), std::to_string(f.size()) + ".00 Bytes");
      }
    }
  }
}

// ---- deep scans --------------------------------------------------------------------------------

TEST(Scan, DeepComparesWholeContent) {
  TempDir dir;
  std::string long_a = bytes(9000, 'q');
  std::string long_b = long_a;
  long_b[8000] = 'r';  // equal first 4 KiB, different later
  write_at(dir, "p1.bin", long_a);
  write_at(dir, "p2.bin", long_b);
  write_at(dir, "s1", "short equal");
  write_at(dir, "sub/s2", "short equal");
  write_at(dir, "d1", "short diff1");
  write_at(dir, "d2", "short diff2");
  const Outcome out = scan({dir.str()}, "deep");
  EXPECT_EQ(group_sets(out.result, dir.str()), (GroupSets{{"s1", "sub/s2"}}));
  const auto& g = out.result.groups.at(0);
  EXPECT_EQ(g.match_percentage(), "100%");
  EXPECT_EQ(g.comparison_method(), "Byte-by-Byte (SHA-256)");
  EXPECT_TRUE(out.result.skipped_files.empty());
}

TEST(Scan, EmptyFilesNeverGroupNorSkip) {
  TempDir dir;
  write_at(dir, "1/e.txt", "");
  write_at(dir, "2/e.txt", "");
  write_at(dir, "3/f.txt", "");
  for (const char* type : {"deep", "quick"}) {
    const Outcome out = scan({dir.str()}, type);
    EXPECT_TRUE(out.result.groups.empty()) << type;
    EXPECT_TRUE(out.result.skipped_files.empty()) << type;
    EXPECT_TRUE(out.done_sent()) << type;
  }
}

TEST(Scan, AllSizesDifferentGivesNoGroupsButDone) {
  TempDir dir;
  write_at(dir, "a", "1");
  write_at(dir, "b", "22");
  const Outcome out = scan({dir.str()}, "deep");
  EXPECT_TRUE(out.result.groups.empty());
  EXPECT_TRUE(out.done_sent());
}

// A file removed after the listing, just before its metadata is read, is reported by path.
TEST(Scan, AFileThatVanishesBeforeItsSizeIsSkipped) {
  for (const char* type : {"deep", "quick"}) {
    TempDir dir;
    const std::string victim = dir.write("gone.txt", "abc").string();
    write_at(dir, "kept.txt", "abc");
    ScanOptions options;
    options.before_metadata = [&](std::string_view path) {
      if (path == victim) stdfs::remove(victim);
    };
    const Outcome out = scan({dir.str()}, type, "all", {}, options);
    EXPECT_EQ(out.result.skipped_files, std::vector<std::string>{victim}) << type;
    EXPECT_TRUE(out.result.groups.empty()) << type;
  }
}

// Between the sizes and the digests a file is removed, swapped for a FIFO (which must neither
// block the scan nor be read) or truncated: each is skipped and its partner, now alone, forms no
// group. We run as root, so permission bits would not stop the read.
TEST(Scan, DeepSkipsFilesThatCannotBeDigested) {
  const struct {
    const char* title;
    void (*spoil)(const std::string& path);
  } cases[] = {
      {"removed", [](const std::string& p) { stdfs::remove(p); }},
      {"fifo",
       [](const std::string& p) {
         stdfs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
      {"truncated", [](const std::string& p) { stdfs::resize_file(p, 100); }},
      {"truncated past the first block", [](const std::string& p) { stdfs::resize_file(p, 5000); }},
      // The walk saw another file at the path: neither may pose as a copy of its partner, and
      // a hard link to the partner would be the partner itself.
      {"swapped for a hard link to its partner",
       [](const std::string& p) {
         stdfs::remove(p);
         stdfs::create_hard_link(stdfs::path(p).parent_path().parent_path() / "a/x.bin", p);
       }},
      {"swapped for an equal file",
       [](const std::string& p) {
         const std::string fresh = p + ".new";
         stdfs::copy_file(stdfs::path(p).parent_path().parent_path() / "a/x.bin", fresh);
         stdfs::rename(fresh, p);
       }},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {0u, 3u}) {
      TempDir dir;
      const std::string spoilt = dir.write("b/x.bin", bytes(6000)).string();
      write_at(dir, "a/x.bin", bytes(6000));
      write_at(dir, "c/y.bin", bytes(700, 'y'));
      write_at(dir, "d/y.bin", bytes(700, 'y'));
      ScanOptions options;
      options.digest_threads = threads;
      options.before_matching = [&] { c.spoil(spoilt); };
      const Outcome out = scan({dir.str()}, "deep", "all", {}, options);
      EXPECT_EQ(out.result.skipped_files, std::vector<std::string>{spoilt}) << c.title;
      EXPECT_EQ(group_sets(out.result, dir.str()), (GroupSets{{"c/y.bin", "d/y.bin"}})) << c.title;
    }
  }
}

TEST(Scan, LinksInsideAFolder) {
  TempDir dir;
  const auto outside = dir.write("outside/target.txt", "linked content").string();
  write_at(dir, "root/copy.txt", "linked content");
  write_at(dir, "elsewhere/inner.txt", "only reachable through a folder link");
  write_at(dir, "root/inner.txt", "only reachable through a folder link");
  stdfs::create_symlink(outside, dir.path() / "root/link.txt");
  stdfs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "root/folder-link");
  stdfs::create_symlink(dir.path() / "nowhere", dir.path() / "root/broken");
  const std::string root = (dir.path() / "root").string();
  const Outcome out = scan({root}, "deep");
  // The file link is collected under its own path; the folder link is not entered.
  EXPECT_EQ(group_sets(out.result, root), (GroupSets{{"copy.txt", "link.txt"}}));
  EXPECT_TRUE(out.result.skipped_files.empty());
}

// ---- one file never a duplicate of itself --------------------------------------------------------

// Unmounts on the way out, so a failed test never leaves a mount behind (or lets the temporary
// folder's removal walk into the mounted tree).
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& to) : to_(to) {
    ok_ = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    if (ok_) ::umount2(to_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  std::string to_;
  bool ok_ = false;
};

// Each case reaches the one file a/f.txt by a second way; c/f.txt is a real copy. Whatever the
// scan type, the answer is one group of two distinct files: never a/f.txt twice.
TEST(Scan, OneFileIsNeverItsOwnDuplicate) {
  enum class Second { PathTwice, FolderAndSubfolder, FolderAndFile, FileLink, HardLink,
                      FolderLinkInput, BindMountFolder, BindMountFile };
  const struct {
    const char* title;
    Second how;
  } cases[] = {
      {"the same path twice", Second::PathTwice},
      {"a folder and a folder inside it", Second::FolderAndSubfolder},
      {"a folder and a file inside it", Second::FolderAndFile},
      {"a link beside the file", Second::FileLink},
      {"a hard link", Second::HardLink},
      {"a folder and a link to it", Second::FolderLinkInput},
      {"a bind-mounted folder", Second::BindMountFolder},
      {"a bind-mounted file", Second::BindMountFile},
  };
  for (const auto& c : cases) {
    for (const char* type : {"deep", "quick"}) {
      TempDir dir;
      const std::string root = (dir.path() / "root").string();
      const std::string file = dir.write("root/a/f.txt", "the only copy").string();
      write_at(dir, "root/c/f.txt", "the only copy");
      std::vector<std::string> paths = {root};
      std::unique_ptr<BindMount> mount;
      switch (c.how) {
        case Second::PathTwice: paths.push_back(root); break;
        case Second::FolderAndSubfolder: paths.push_back(root + "/a"); break;
        case Second::FolderAndFile: paths.push_back(file); break;
        case Second::FileLink:
          stdfs::create_directory(root + "/b");
          stdfs::create_symlink(file, root + "/b/f.txt");
          break;
        case Second::HardLink:
          stdfs::create_directory(root + "/b");
          stdfs::create_hard_link(file, root + "/b/f.txt");
          break;
        case Second::FolderLinkInput:
          stdfs::create_directory_symlink(root, dir.path() / "root-link");
          paths = {(dir.path() / "root-link").string(), root};
          break;
        case Second::BindMountFolder:
          stdfs::create_directory(root + "/b");
          mount = std::make_unique<BindMount>(root + "/a", root + "/b");
          break;
        case Second::BindMountFile:
          dir.write("root/b/f.txt", "");
          mount = std::make_unique<BindMount>(file, root + "/b/f.txt");
          break;
      }
      if (mount && !mount->ok()) GTEST_SKIP() << "mount --bind is not permitted here";
      const Outcome out = scan(paths, type);
      ASSERT_EQ(out.result.groups.size(), 1u) << c.title << " " << type;
      const auto& files = out.result.groups[0].files;
      ASSERT_EQ(files.size(), 2u) << c.title << " " << type;
      struct stat s0 {}, s1 {};
      ASSERT_EQ(::stat(std::string(files[0].full_path()).c_str(), &s0), 0);
      ASSERT_EQ(::stat(std::string(files[1].full_path()).c_str(), &s1), 0);
      EXPECT_FALSE(s0.st_dev == s1.st_dev && s0.st_ino == s1.st_ino) << c.title << " " << type;
      EXPECT_TRUE(out.result.skipped_files.empty());
    }
  }
}

// Whatever order the walk meets them in, the path that takes part for a file is its own entry,
// not a link to it, and it keeps its own place in the group; a file reached through links alone
// is offered under the first link. Every file is named f.txt, so quick scans group them too.
TEST(Scan, TheFileItselfTakesPartRatherThanALinkToIt) {
  const struct {
    const char* title;
    std::vector<std::string> inputs;  // relative to the temporary folder
    std::vector<std::string> group;   // the one group's files, in order
  } cases[] = {
      {"a link met before the file", {"link", "copy", "real"}, {"copy/f.txt", "real/f.txt"}},
      {"a link given as an input file", {"link/f.txt", "copy", "real"}, {"copy/f.txt", "real/f.txt"}},
      {"the file met before the link", {"real", "copy", "link"}, {"real/f.txt", "copy/f.txt"}},
      {"links alone", {"link", "copy", "link2"}, {"link/f.txt", "copy/f.txt"}},
  };
  for (const auto& c : cases) {
    for (const char* type : {"deep", "quick"}) {
      TempDir dir;
      write_at(dir, "copy/f.txt", "the same bytes");
      const bool alone = std::find(c.inputs.begin(), c.inputs.end(), "real") == c.inputs.end();
      const auto target = dir.write(alone ? "outside/f.txt" : "real/f.txt", "the same bytes");
      stdfs::create_directory(dir.path() / "link");
      stdfs::create_directory(dir.path() / "link2");
      stdfs::create_symlink(target, dir.path() / "link/f.txt");
      stdfs::create_symlink(target, dir.path() / "link2/f.txt");
      std::vector<std::string> paths;
      for (const auto& input : c.inputs) paths.push_back((dir.path() / input).string());
      const Outcome out = scan(paths, type);
      ASSERT_EQ(out.result.groups.size(), 1u) << c.title << " " << type;
      std::vector<std::string> files;
      for (const auto& f : out.result.groups[0].files) files.emplace_back(f.full_path().substr(dir.str().size() + 1));
      EXPECT_EQ(files, c.group) << c.title << " " << type;
    }
  }
}

// The same tree spelled in other ways gives the same groups.
TEST(Scan, SpellingOfTheInputsDoesNotChangeTheGroups) {
  TempDir dir;
  const std::string root = (dir.path() / "tree").string();
  for (int i = 0; i < 12; ++i) {
    const std::string content = "content " + std::to_string(i % 4);
    write_at(dir, "tree/d" + std::to_string(i % 3) + "/f" + std::to_string(i % 5) + ".txt", content);
  }
  write_at(dir, "tree/d0/big.bin", bytes(10000));
  write_at(dir, "tree/d2/big.bin", bytes(10000));
  stdfs::create_directory_symlink(root, dir.path() / "alias");
  const std::string alias = (dir.path() / "alias").string();
  for (const char* type : {"deep", "quick"}) {
    const GroupSets plain = group_sets(scan({root}, type).result, root);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(group_sets(scan({alias}, type).result, alias), plain) << type;
    EXPECT_EQ(group_sets(scan({root, root}, type).result, root), plain) << type;
    EXPECT_EQ(group_sets(scan({root + "/"}, type).result, root), plain) << type;
    EXPECT_EQ(group_sets(scan({alias, root}, type).result, alias), plain) << type;
  }
}

// Digesting on helper threads, large candidates shared out among them, gives the same answer as
// digesting on the scan's own thread: the same groups in the same order, the same skipped files
// in the same order. One bucket holds many files (its partial digests are shared out), some of
// them unreadable; another holds few large ones (their full digests are shared out).
TEST(Scan, HelperThreadsFindWhatOneThreadFinds) {
  TempDir dir;
  const std::size_t big = 6u << 20;
  for (int i = 0; i < 4; ++i) write_at(dir, "big/" + std::to_string(i), bytes(big, i < 3 ? 'a' : 'b'));
  for (int i = 0; i < 60; ++i) {
    write_at(dir, "small/" + std::to_string(i), bytes(100 + i % 7, static_cast<char>('a' + i % 3)));
  }
  for (int i = 0; i < 300; ++i) {
    std::string content = bytes(5000, static_cast<char>('a' + i % 5));
    content[4500] = static_cast<char>('0' + i % 10);  // five beginnings, ten contents
    const auto path = dir.write("many/" + std::to_string(i), content);
    if (i % 37 == 0) ::chmod(path.c_str(), 0);
  }
  twinsift::testing::without_permission_override([&] {
    const ScanResult one = scan({dir.str()}, "deep").result;
    ASSERT_EQ(one.groups.size(), 1u + 7u * 3u + 10u);
    ASSERT_EQ(one.skipped_files.size(), 9u);
    for (const unsigned threads : {1u, 2u, 8u}) {
      ScanOptions options;
      options.digest_threads = threads;
      EXPECT_EQ(to_json(scan({dir.str()}, "deep", "all", {}, options).result), to_json(one)) << threads;
    }
  });
}

// A process held to a few CPUs (taskset, a container's cpuset) starts one digest helper per CPU
// it may use, not one per CPU of the machine. The mask is set on a thread of the test's own.
TEST(Scan, DigestHelpersFollowTheCpusTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  }
  for (const std::size_t allowed : {std::size_t{1}, std::size_t{2}}) {
    if (cpus.size() <= allowed) GTEST_SKIP() << "needs more than " << allowed << " CPUs";
    unsigned seen = 0;
    std::thread([&] {
      cpu_set_t mask;
      CPU_ZERO(&mask);
      for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &mask);
      if (::sched_setaffinity(0, sizeof mask, &mask) == 0) seen = default_digest_threads();
    }).join();
    EXPECT_EQ(seen, allowed);
  }
}

// The walk on several threads gives the same answer as on one, and the same events in the same
// order: with a clock that makes every progress check fire, each walked entry, each file of the
// sizes phase and each candidate shows in them.
TEST(Scan, AWalkOnSeveralThreadsChangesNothing) {
  TempDir dir;
  const twinsift::testing::OddTree tree(dir);
  if (!tree.bound()) GTEST_SKIP() << "mount --bind is not permitted here";
  write_at(dir, "second/many/f3.txt", std::string(43, 'd'));  // a copy in a second input
  auto run = [&](const char* type, unsigned walk_threads) {
    ScanOptions options;
    auto t = std::chrono::steady_clock::time_point{};
    options.now = [&] { return t += std::chrono::milliseconds(400); };
    options.digest_threads = 2;
    options.walk_threads = walk_threads;
    const Outcome out = scan({tree.root(), (dir.path() / "second").string(), tree.root() + "/sub"},
                             type, "all", {}, options);
    std::vector<std::string> seen;
    for (const auto& e : out.events) seen.push_back(e.name + " " + e.payload);
    seen.push_back(to_json(out.result));
    return seen;
  };
  twinsift::testing::without_permission_override([&] {
    for (const char* type : {"deep", "quick"}) {
      const auto one = run(type, 1);
      ASSERT_GT(one.size(), 600u);
      for (const unsigned threads : {2u, 8u}) EXPECT_EQ(run(type, threads), one) << type << " " << threads;
    }
  });
}

// ---- events --------------------------------------------------------------------------------------

// 25 pairs of distinct sizes, scanned within 300 ms (on a clock that stands still): the first and
// last progress events only, and every group in final batches of 10, 10 and 5, in creation order,
// before "Done".
TEST(Scan, TwentyFiveGroupsGoOutInThreeBatches) {
  for (const char* type : {"deep", "quick"}) {
    TempDir dir;
    for (int i = 0; i < 25; ++i) {
      write_at(dir, "a/f" + std::to_string(i), bytes(static_cast<std::size_t>(10 + i * 3)));
      write_at(dir, "b/f" + std::to_string(i), bytes(static_cast<std::size_t>(10 + i * 3)));
    }
    ScanOptions options = frozen_clock();
    options.digest_threads = 4;
    const Outcome out = scan({dir.str()}, type, "all", {}, options);
    ASSERT_EQ(out.events.size(), 5u) << type;
    EXPECT_EQ(out.events[0].payload, R"({"progress":1.0,"current_file":"Collecting files..."})");
    EXPECT_EQ(out.events[4].payload, R"({"progress":100.0,"current_file":"Done"})");
    std::vector<std::string> batched;
    const std::size_t sizes[] = {10, 10, 5};
    for (int b = 0; b < 3; ++b) {
      ASSERT_EQ(out.events[1 + b].name, "duplicates-batch");
      const json batch = json::parse(out.events[1 + b].payload);
      ASSERT_EQ(batch.size(), sizes[b]);
      for (const auto& g : batch) batched.push_back(g["id"]);
    }
    for (std::size_t i = 0; i < batched.size(); ++i) EXPECT_EQ(batched[i], std::to_string(i + 1));
    // The answer holds the same groups, largest total first; ids no longer in order.
    ASSERT_EQ(out.result.groups.size(), 25u);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < out.result.groups.size(); ++i) {
      ids.emplace(out.result.groups[i].id());
      if (i > 0) {
        EXPECT_GE(out.result.groups[i - 1].total_size, out.result.groups[i].total_size);
      }
    }
    EXPECT_EQ(ids.size(), 25u);
    // Each batched copy equals its group in the answer, field for field.
    std::map<std::string, std::string> answer_json;
    for (const auto& g : out.result.groups) {
      std::string text;
      g.serialize(text);
      answer_json[std::string(g.id())] = text;
    }
    for (int b = 0; b < 3; ++b) {
      for (const auto& g : json::parse(out.events[1 + b].payload)) {
        EXPECT_EQ(json::parse(answer_json[g["id"]]), g);
      }
    }
  }
}

TEST(Scan, EqualTotalsKeepCreationOrder) {
  TempDir dir;
  for (int i = 0; i < 6; ++i) {
    write_at(dir, "a/f" + std::to_string(i), std::string(64, static_cast<char>('a' + i)));
    write_at(dir, "b/f" + std::to_string(i), std::string(64, static_cast<char>('a' + i)));
  }
  const Outcome out = scan({dir.str()}, "deep");
  ASSERT_EQ(out.result.groups.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(out.result.groups[i].id(), std::to_string(i + 1));
}

// A progress check fires only when more than 300 whole milliseconds have passed since the last
// event. The clock here advances by `step` at every reading, and each check reads it once, so an
// event fires every j-th check, j the least with floor(j x step in ms) > 300. Ten files of one size
// in one folder make 22 checks: 11 walked entries, 10 files, 1 candidate.
TEST(Scan, ProgressChecksCountWholeMillisecondsAbove300) {
  using namespace std::chrono;
  const struct {
    microseconds step;
    std::size_t events;  // besides the first and "Done"
  } cases[] = {
      {microseconds(100333), 22 / 4},  // 3 readings: 300.999 ms, not yet
      {microseconds(100334), 22 / 3},  // 3 readings: 301.002 ms
      {microseconds(300000), 22 / 2},  // exactly 300 ms does not fire
      {microseconds(301000), 22},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (int i = 0; i < 10; ++i) write_at(dir, "f" + std::to_string(i), "1234");
    ScanOptions options;
    auto t = steady_clock::time_point{};
    options.now = [&] { return t += c.step; };
    const Outcome out = scan({dir.str()}, "quick", "all", {}, options);
    EXPECT_EQ(out.progress().size(), c.events + 2) << c.step.count();
  }
}

// With a clock that makes every check fire, the event sequence shows each phase's checks:
// collection once per walked entry, sizes once per file, matching once per candidate with the
// groups made so far right behind it, then the last groups and "Done".
TEST(Scan, EveryCheckFiresWithASlowClock) {
  using namespace std::chrono;
  TempDir dir;
  write_at(dir, "p/one.txt", "aaaa");      // 4 bytes
  write_at(dir, "q/one.txt", "aaaa");
  write_at(dir, "p/two.txt", "bbbbbbbb");  // 8 bytes
  write_at(dir, "q/two.txt", "bbbbbbbb");
  ScanOptions options;
  auto t = steady_clock::time_point{};
  options.now = [&] { return t += milliseconds(400); };
  const Outcome out = scan({dir.str()}, "deep", "all", {}, options);

  std::vector<std::string> shape;
  for (const auto& e : out.events) {
    if (e.name == "duplicates-batch") {
      shape.push_back("batch " + std::to_string(json::parse(e.payload).size()));
      continue;
    }
    const json p = json::parse(e.payload);
    shape.push_back(std::to_string(p["progress"].get<double>()).substr(0, 5) + " " +
                    p["current_file"].get<std::string>());
  }
  // Entries walked: the root, p, q and four files (order of a listing is the file system's).
  ASSERT_EQ(shape.size(), 1u + 7u + 4u + 2u + 2u + 1u);
  EXPECT_EQ(shape[0], "1.000 Collecting files...");
  EXPECT_EQ(shape[1], "5.000 Collecting files... 0 found");
  EXPECT_EQ(shape[7], "5.000 Collecting files... 4 found");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(shape[8 + i].substr(0, 5), std::to_string(i / 4.0 * 30 + 10).substr(0, 5));
  }
  EXPECT_EQ(shape[12], "40.00 Analyzing 2 files of size 8.00 Bytes");  // largest size first
  EXPECT_EQ(shape[13], "65.00 Analyzing 2 files of size 4.00 Bytes");
  EXPECT_EQ(shape[14], "batch 1");  // the group of the first candidate rides on the second check
  EXPECT_EQ(shape[15], "batch 1");  // the final flush
  EXPECT_EQ(shape[16], "100.0 Done");
}

}  // namespace
}  // namespace twinsift::scan
