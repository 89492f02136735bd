// The move worker on real files: within one volume, across volumes (/dev/shm is a tmpfs, the
// scratch folders under /tmp lie on the build disk's ext4), name clashes, and every way a move
// can fail without losing or replacing anything.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

#include "actions/actions.hpp"
#include "fixtures.hpp"
#include "support/read_hold.hpp"

namespace twinsift::testing {
namespace {

// Moves entries made in scratch folders with move_files_to_folder_blocking and checks the result
// lists, the failure texts, the progress events, and what stands in the source and target
// afterwards. Expected texts are built from errno values through text_of, and a move that tried
// both rename and copy reports both errors through rename_copy_error. The cases fall into four
// groups: renames within one volume, name clashes, copies between /tmp and /dev/shm (skipped when
// these share a file system), and failures on the way. Those failures are made with small tmpfs
// mounts, the immutable attribute and held reads.
constexpr const char* kAction = "Moving...";

// Each call gets a fresh PartialCopies store, so one move never sees copies recorded by another;
// tests that need a shared store call the worker directly.
ActionResult move(EventEmitter& window, Paths files, const fs::path& target) {
  actions::PartialCopies copies;
  return move_files_to_folder_blocking(window, std::move(files), target.string(), new_flag(), copies);
}

ActionResult move(Paths files, const fs::path& target) {
  RecordingEmitter window;
  return move(window, std::move(files), target);
}

// Maps errno values to the texts found in the worker's messages, each ending with the number in
// parentheses. An unlisted value gives "unexpected", so a case that used one would fail its
// comparison.
std::string text_of(int error_number) {
  switch (error_number) {
    case ENOENT: return "No such file or directory (os error 2)";
    case ENOTDIR: return "Not a directory (os error 20)";
    case EINVAL: return "Invalid argument (os error 22)";
    case EXDEV: return "Invalid cross-device link (os error 18)";
    case EISDIR: return "Is a directory (os error 21)";
    case ENOSPC: return "No space left on device (os error 28)";
    case EROFS: return "Read-only file system (os error 30)";
    case EPERM: return "Operation not permitted (os error 1)";
    case EBUSY: return "Device or resource busy (os error 16)";
    case EOPNOTSUPP: return "Operation not supported (os error 95)";
    case ECANCELED: return "Operation canceled (os error 125)";
    default: return "unexpected";
  }
}

// For example, rename_copy_error(EXDEV, EISDIR) gives "Rename error: Invalid cross-device link (os
// error 18), Copy error: Is a directory (os error 21)".
std::string rename_copy_error(int r, int c) {
  return "Rename error: " + text_of(r) + ", Copy error: " + text_of(c);
}

// Different st_dev values mean /dev/shm and the temp folder are separate file systems, so a rename
// between them fails and a copy is needed. A failed stat also gives false.
bool is_dev_shm_tmpfs() {
  struct stat shm {};
  struct stat tmp {};
  return ::stat("/dev/shm", &shm) == 0 && ::stat(fs::temp_directory_path().c_str(), &tmp) == 0 &&
         shm.st_dev != tmp.st_dev;
}

// --- one volume -------------------------------------------------------------------------

struct OneVolumeCase {
  const char* label;
  std::function<std::string(const ScratchDir&)> arrange;  // makes src/..., gives the path
  std::optional<std::string> message;                      // none: moved
  std::set<std::string> target_after;                      // names in target/ afterwards
  std::vector<std::string> remain;                         // relative paths standing after
};

class MoveOneVolume : public ::testing::TestWithParam<OneVolumeCase> {};

TEST_P(MoveOneVolume, MovesOrLeavesTheEntryWhereItWas) {
  const OneVolumeCase& c = GetParam();
  ScratchDir dir;
  const fs::path target = dir.mkdir("target");
  const std::string path = c.arrange(dir);
  RecordingEmitter window;
  // Through the helper, so the target is passed as text and the flag starts unset.
  const ActionResult result = move(window, {path}, target);

  if (c.message) {
    EXPECT_TRUE(result.successful.empty());
    EXPECT_EQ(result.failed, (Failed{{path, *c.message}}));
  } else {
    EXPECT_EQ(result.successful, Paths{path});
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(exists_entry(path));
  }
  // Announced before the act, whatever it gives.
  EXPECT_EQ(progress_events(window.events()),
            (std::vector<Progress>{{0.0, path, kAction}, kFinalEvent}));
  // Checked on failure too: every failing row expects target/ to be left empty.
  EXPECT_EQ(names_in(target), c.target_after);
  for (const auto& name : c.remain) EXPECT_TRUE(exists_entry(dir / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MoveOneVolume,
    ::testing::Values(
        OneVolumeCase{"RegularFile", [](const ScratchDir& d) { return d.write("src/a.txt", "x"); },
                      std::nullopt, {"a.txt"}, {"target/a.txt"}},
        OneVolumeCase{"FolderIsRenamedWhole",
                      [](const ScratchDir& d) {
                        d.write("src/album/x.jpg", "x");
                        // Within one volume a folder moves by a single rename with its contents,
                        // so the row expects target/album/x.jpg afterwards.
                        return (d / "src/album").string();
                      },
                      std::nullopt, {"album"}, {"target/album/x.jpg"}},
        OneVolumeCase{"SymbolicLinkMovesAsTheLink",
                      [](const ScratchDir& d) {
                        d.write("elsewhere.txt", "x");
                        fs::create_directories(d / "src");
                        // The link's target is absolute, so the link still resolves after it moves
                        // into target/, and elsewhere.txt stays where it was.
                        fs::create_symlink(d / "elsewhere.txt", d / "src/link");
                        return (d / "src/link").string();
                      },
                      std::nullopt, {"link"}, {"elsewhere.txt", "target/link"}},
        OneVolumeCase{"EmptyPath", [](const ScratchDir&) { return std::string(); },
                      "Invalid file name", {}, {}},
        OneVolumeCase{"Root", [](const ScratchDir&) { return std::string("/"); },
                      "Invalid file name", {}, {}},
        OneVolumeCase{"DotAlone", [](const ScratchDir&) { return std::string("."); },
                      "Invalid file name", {}, {}},
        OneVolumeCase{"EndsInDotDot",
                      [](const ScratchDir& d) {
                        // src/sub/.. names src itself, and a path ending in ".." gives no name for
                        // the moved entry. The row expects Invalid file name, with src/sub/a.txt
                        // untouched.
                        d.write("src/sub/a.txt", "x");
                        return (d / "src/sub/..").string();
                      },
                      "Invalid file name", {}, {"src/sub/a.txt"}},
        OneVolumeCase{"MissingFile", [](const ScratchDir& d) { return (d / "src/none.txt").string(); },
                      rename_copy_error(ENOENT, ENOENT), {}, {}},
        OneVolumeCase{"TrailingSeparatorOnAFileKeepsTheSystemsMeaning",
                      [](const ScratchDir& d) { return d.write("src/a.txt", "x") + "/"; },
                      rename_copy_error(ENOTDIR, ENOTDIR), {}, {"src/a.txt"}},
        OneVolumeCase{"NulByteNeverReachesTheSystem",
                      [](const ScratchDir& d) {
                        return d.write("src/a.txt", "x") + std::string("\0.bak", 5);
                      },
                      rename_copy_error(EINVAL, EINVAL), {}, {"src/a.txt"}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(Move, TheSamePathTwiceFailsTheSecondTime) {
  ScratchDir dir;
  const fs::path target = dir.mkdir("target");
  const std::string path = dir.write("src/a.txt", "x");
  RecordingEmitter window;
  // The second entry is announced at 50 percent. The first rename has already taken the file, so
  // both the rename and the copy fail with ENOENT, and target/ holds a single a.txt.
  const ActionResult result = move(window, {path, path}, target);
  EXPECT_EQ(result.successful, Paths{path});
  EXPECT_EQ(result.failed, (Failed{{path, rename_copy_error(ENOENT, ENOENT)}}));
  EXPECT_EQ(progress_events(window.events()),
            (std::vector<Progress>{{0.0, path, kAction}, {50.0, path, kAction}, kFinalEvent}));
  EXPECT_EQ(names_in(target), std::set<std::string>{"a.txt"});
}

TEST(Move, AMissingTargetIsOneEntryWithNoEventAndNothingTouched) {
  ScratchDir dir;
  const std::string file = dir.write("src/a.txt", "x");
  dir.mkdir("real");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // Four targets that are not an existing folder: a missing name, the empty path, a dangling link,
  // and a real folder followed by a NUL and "/x".
  const std::string targets[] = {
      (dir / "absent").string(),
      "",
      (dir / "dangling").string(),
      (dir / "real").string() + std::string("\0/x", 3),
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    // A one-file list and an empty list, each run with the flag clear and with it set, give the
    // same single failure with an empty path and no events at all, not even the final one.
    for (const Paths& files : {Paths{file}, Paths{}}) {
      for (const bool stopped : {false, true}) {
        RecordingEmitter window;
        actions::PartialCopies copies;
        const ActionResult result =
            move_files_to_folder_blocking(window, files, target, new_flag(stopped), copies);
        EXPECT_TRUE(result.successful.empty());
        EXPECT_EQ(result.failed, (Failed{{"", "Target directory does not exist"}}));
        EXPECT_TRUE(window.events().empty());
      }
    }
  }
  // After all sixteen runs (4 targets, 2 lists, 2 flag states), the source keeps its bytes and the
  // real folder gains nothing.
  EXPECT_EQ(read_bytes(file), "x");
  EXPECT_TRUE(names_in(dir / "real").empty());
}

TEST(Move, ATargetThatIsAFileFailsEveryFileAndChangesNothing) {
  ScratchDir dir;
  // The target is a regular file, so every rename and copy fails with ENOTDIR. The loop still
  // announces both files, and neither the target nor the sources change.
  const std::string target = dir.write("target.txt", "target bytes");
  const Paths files = {dir.write("src/a.txt", "a"), dir.write("src/b.txt", "b")};
  RecordingEmitter window;
  const ActionResult result = move(window, files, target);
  EXPECT_TRUE(result.successful.empty());
  EXPECT_EQ(result.failed, (Failed{{files[0], rename_copy_error(ENOTDIR, ENOTDIR)},
                                   {files[1], rename_copy_error(ENOTDIR, ENOTDIR)}}));
  EXPECT_EQ(progress_events(window.events()),
            (std::vector<Progress>{{0.0, files[0], kAction}, {50.0, files[1], kAction}, kFinalEvent}));
  EXPECT_EQ(read_bytes(target), "target bytes");
  EXPECT_EQ(read_bytes(files[0]), "a");
  EXPECT_EQ(read_bytes(files[1]), "b");
  // Only src and target.txt remain at the top, so no partial copy or renamed entry was left beside
  // them.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"src", "target.txt"}));
}

TEST(Move, IntoTheFolderItAlreadyStandsInSucceedsAndChangesNothing) {
  ScratchDir dir;
  const std::string file = dir.write("here/a.txt", "x");
  struct stat before {};
  ASSERT_EQ(::lstat(file.c_str(), &before), 0);
  // A link to the folder gives one more spelling of the same directory.
  fs::create_symlink(dir / "here", dir / "link-to-here");
  const std::string folder = (dir / "here").string();
  // Six spellings of a source and a target that resolve to one folder, using doubled separators, a
  // trailing slash, a trailing ".", or the link. Each move must report success and leave the
  // single a.txt in place, with no numbered name created.
  const std::pair<std::string, std::string> spellings[] = {
      {file, folder},
      {file, folder + "/"},
      {file, folder + "/."},
      {file, (dir / "link-to-here").string()},
      {folder + "//a.txt", folder},
      {(dir / "link-to-here/a.txt").string(), folder},
  };
  for (const auto& [source, target] : spellings) {
    SCOPED_TRACE(source + " -> " + target);
    const ActionResult result = move({source}, target);
    EXPECT_EQ(result.successful, Paths{source});
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(names_in(folder), std::set<std::string>{"a.txt"});
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    // The inode number matches the one taken before the first spelling, so the entry was never
    // replaced by a copy.
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

TEST(Move, AHardLinkInTheTargetIsNotTheSourceAndIsKept) {
  ScratchDir dir;
  const std::string source = dir.write("src/a.txt", "x");
  dir.mkdir("target");
  // The hard link shares the source's inode but is a separate name in the target. The test expects
  // it to be treated as a clash, so the source arrives as a (1).txt and the link stays as a.txt.
  fs::create_hard_link(source, dir / "target/a.txt");
  const ActionResult result = move({source}, dir / "target");
  EXPECT_EQ(result.successful, Paths{source});
  EXPECT_FALSE(exists_entry(source));
  EXPECT_EQ(names_in(dir / "target"), (std::set<std::string>{"a (1).txt", "a.txt"}));
}

// --- name clashes -----------------------------------------------------------------------

struct ClashCase {
  const char* label;
  const char* name;
  // When set, the entry is a folder holding one file named inside, whose bytes tell the copies
  // apart.
  bool folder;
  // The names the two arriving copies are expected to get, in list order.
  const char* first_free;
  const char* second_free;
};

class MoveNameClash : public ::testing::TestWithParam<ClashCase> {};

// An entry of the name was there before, and two marked copies of one name arrive (as every
// quick-scan group holds files of one name): all three end up present, none replaced.
TEST_P(MoveNameClash, NothingIsReplacedAndEachCopyGetsTheNextFreeName) {
  const ClashCase& c = GetParam();
  ScratchDir dir;
  const std::string name = c.name;
  // Writes at/name as a file, or at/name/inside for a folder, and returns the entry's path either
  // way.
  auto make = [&](const std::string& at, const std::string& contents) {
    if (!c.folder) return dir.write(at + "/" + name, contents);
    dir.write(at + "/" + name + "/inside", contents);
    return (dir / (at + "/" + name)).string();
  };
  auto contents_of = [&](const std::string& entry) {
    return read_bytes(c.folder ? dir / "target" / entry / "inside" : dir / "target" / entry);
  };
  // Made first, so target/ already holds the bare name when the move starts.
  make("target", "there before");
  const Paths files = {make("one", "first copy"), make("two", "second copy")};

  const ActionResult result = move(files, dir / "target");
  EXPECT_EQ(result.successful, files);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(names_in(dir / "target"), (std::set<std::string>{name, c.first_free, c.second_free}));
  EXPECT_EQ(contents_of(name), "there before");
  EXPECT_EQ(contents_of(c.first_free), "first copy");
  EXPECT_EQ(contents_of(c.second_free), "second copy");
}

// The number goes before the last extension only: archive.tar.gz becomes archive.tar (1).gz. A
// lone leading dot does not start an extension, so .hidden becomes .hidden (1).
INSTANTIATE_TEST_SUITE_P(
    Names, MoveNameClash,
    ::testing::Values(
        ClashCase{"WithExtension", "a.txt", false, "a (1).txt", "a (2).txt"},
        ClashCase{"WithoutExtension", "README", false, "README (1)", "README (2)"},
        ClashCase{"LeadingDotIsNoExtension", ".hidden", false, ".hidden (1)", ".hidden (2)"},
        ClashCase{"OnlyTheLastExtension", "archive.tar.gz", false, "archive.tar (1).gz",
                  "archive.tar (2).gz"},
        ClashCase{"Folder", "photos", true, "photos (1)", "photos (2)"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(Move, TwoMarkedCopiesOfOneNameBothArrive) {
  ScratchDir dir;
  dir.mkdir("target");
  const Paths files = {dir.write("one/a.txt", "first"), dir.write("two/a.txt", "second")};
  const ActionResult result = move(files, dir / "target");
  EXPECT_EQ(result.successful, files);
  // The first copy takes the free bare name; the second clashes with it and becomes a (1).txt.
  EXPECT_EQ(read_bytes(dir / "target/a.txt"), "first");
  EXPECT_EQ(read_bytes(dir / "target/a (1).txt"), "second");
  EXPECT_EQ(names_in(dir / "target"), (std::set<std::string>{"a (1).txt", "a.txt"}));
}

TEST(Move, ATakenNumberedNameIsPassedOver) {
  ScratchDir dir;
  dir.write("target/a.txt", "0");
  dir.write("target/a (1).txt", "1");
  const std::string source = dir.write("src/a.txt", "new");
  // a.txt and a (1).txt are both taken, so the search moves on to the next number and the new file
  // lands as a (2).txt.
  const ActionResult result = move({source}, dir / "target");
  EXPECT_EQ(result.successful, Paths{source});
  EXPECT_EQ(read_bytes(dir / "target/a.txt"), "0");
  EXPECT_EQ(read_bytes(dir / "target/a (1).txt"), "1");
  EXPECT_EQ(read_bytes(dir / "target/a (2).txt"), "new");
}

// --- across volumes ---------------------------------------------------------------------

class AcrossVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when both folders share one file system, because then every rename
    // would succeed and no copy would run.
    if (!is_dev_shm_tmpfs()) GTEST_SKIP() << "/dev/shm is not a second file system here";
  }
};

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte i is (131 i + i / 7) mod 256: i 1 gives 131, and i 7 gives (917 + 1) & 0xff = 150.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

void set_times(const std::string& path, timespec atime, timespec mtime) {
  const timespec times[2] = {atime, mtime};
  // AT_SYMLINK_NOFOLLOW sets the times on the named entry itself; for the regular files used here,
  // this is the same as following the name.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST_F(AcrossVolumes, FilesArriveWithTheirBytesModeAndTimesAndTheSourcesGo) {
  ScratchDir shm("/dev/shm");
  ScratchDir disk;
  struct Direction {
    const ScratchDir& from;
    const ScratchDir& to;
  };
  // Both directions are run, tmpfs to disk and disk to tmpfs, since each needs a copy.
  const Direction directions[] = {{shm, disk}, {disk, shm}};
  struct FileCase {
    const char* name;
    std::size_t size;
    mode_t mode;
  };
  // The three files cover a size 3 bytes past 1 MiB (not a multiple of the larger block), a copy
  // with nothing to read, and mode 04711 to check that the set-user-ID bit survives.
  const FileCase cases[] = {{"big.bin", (std::size_t{1} << 20) + 3, 0640},
                            {"empty.txt", 0, 0755},
                            {"setuid.bin", 5, 04711}};
  // Both times have nonzero nanoseconds, and atime is later than mtime, so a copy that took the
  // current time or dropped the nanoseconds would not match.
  const timespec atime{1'600'000'000, 987'654'321};
  const timespec mtime{1'500'000'000, 123'456'789};

  for (const auto& [from, to] : directions) {
    SCOPED_TRACE(from.path().string() + " -> " + to.path().string());
    // Each direction makes target in a different ScratchDir, so each one starts with its own empty
    // target.
    const fs::path target = to.mkdir("target");
    Paths files;
    for (const auto& c : cases) {
      files.push_back(from.write("src/" + std::string(c.name), pattern_bytes(c.size)));
      ASSERT_EQ(::chmod(files.back().c_str(), c.mode), 0);
      set_times(files.back(), atime, mtime);
    }
    const ActionResult result = move(files, target);
    EXPECT_EQ(result.successful, files);
    EXPECT_TRUE(result.failed.empty());
    // No temporary name is left behind next to the copies.
    EXPECT_EQ(names_in(target), (std::set<std::string>{"big.bin", "empty.txt", "setuid.bin"}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name);
      EXPECT_FALSE(exists_entry(files[i]));
      const fs::path copy = target / cases[i].name;
      struct stat st {};
      ASSERT_EQ(::stat(copy.c_str(), &st), 0);  // before reading, which may touch atime
      EXPECT_EQ(st.st_mode & 07777, cases[i].mode);
      EXPECT_EQ(st.st_mtim.tv_sec, mtime.tv_sec);
      EXPECT_EQ(st.st_mtim.tv_nsec, mtime.tv_nsec);
      EXPECT_EQ(st.st_atim.tv_sec, atime.tv_sec);
      EXPECT_EQ(st.st_atim.tv_nsec, atime.tv_nsec);
      EXPECT_EQ(read_bytes(copy), pattern_bytes(cases[i].size));
    }
  }
}

TEST_F(AcrossVolumes, ACopyNeverReplacesAnEntryOfTheSameName) {
  ScratchDir shm("/dev/shm");
  ScratchDir disk;
  disk.write("target/a.txt", "there before");
  // Two tmpfs sources with one name meet an existing a.txt on disk. The copies take a (1) and a
  // (2) in list order, and the original keeps its bytes.
  const Paths files = {shm.write("one/a.txt", "first"), shm.write("two/a.txt", "second")};
  const ActionResult result = move(files, disk / "target");
  EXPECT_EQ(result.successful, files);
  EXPECT_EQ(read_bytes(disk / "target/a.txt"), "there before");
  EXPECT_EQ(read_bytes(disk / "target/a (1).txt"), "first");
  EXPECT_EQ(read_bytes(disk / "target/a (2).txt"), "second");
  EXPECT_EQ(names_in(disk / "target"), (std::set<std::string>{"a (1).txt", "a (2).txt", "a.txt"}));
}

TEST_F(AcrossVolumes, AFolderIsNotCopiedAndStaysWhole) {
  ScratchDir shm("/dev/shm");
  ScratchDir disk;
  shm.write("album/x.jpg", "x");
  const std::string folder = (shm / "album").string();
  const ActionResult result = move({folder}, disk.mkdir("target"));
  EXPECT_TRUE(result.successful.empty());
  // Across volumes the rename fails with EXDEV. A folder is not copied, so the copy error is
  // EISDIR and the album stays whole on tmpfs.
  EXPECT_EQ(result.failed, (Failed{{folder, rename_copy_error(EXDEV, EISDIR)}}));
  EXPECT_EQ(read_bytes(shm / "album/x.jpg"), "x");
  EXPECT_TRUE(names_in(disk / "target").empty());
}

// A link moved to another volume arrives as a copy of the regular file it points to (its bytes
// and mode), and the link goes; the file itself stays. What is not a regular file, by itself or
// behind a link, is refused without being opened and stays.
TEST_F(AcrossVolumes, ALinkArrivesAsItsFileAndOtherKindsAreRefused) {
  // link_to(what) returns a maker that creates the entry as a link to what in the scratch folder;
  // for none.bin, that target does not exist.
  const auto link_to = [](const char* what) {
    return [what](const ScratchDir& d, const fs::path& entry) {
      fs::create_symlink(d / what, entry);
      return true;
    };
  };
  struct Case {
    const char* label;
    std::function<bool(const ScratchDir&, const fs::path& entry)> make;  // false: not here
    std::optional<int> copy_error;                                      // none: moved
  };
  // Every refused case pairs its copy error with the rename's EXDEV. A dangling link gives ENOENT
  // and a link to a folder gives EISDIR. A pipe, socket or device, directly or behind a link,
  // gives EOPNOTSUPP.
  const Case cases[] = {
      {"LinkToFile", link_to("file.bin"), std::nullopt},
      {"LinkToLinkToFile", link_to("link.bin"), std::nullopt},
      {"DanglingLink", link_to("none.bin"), ENOENT},
      {"LinkToFolder", link_to("folder"), EISDIR},
      {"LinkToPipe", link_to("pipe"), EOPNOTSUPP},
      {"Pipe", [](const ScratchDir&, const fs::path& e) { return ::mkfifo(e.c_str(), 0600) == 0; },
       EOPNOTSUPP},
      {"Socket",
       [](const ScratchDir&, const fs::path& e) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // Copies at most one byte less than sun_path, so the zeroed address keeps its terminating
         // NUL even when the path is long.
         std::strncpy(address.sun_path, e.c_str(), sizeof address.sun_path - 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // Binding creates the socket entry in the folder, and the entry stays after the
         // descriptor is closed.
         const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
       },
       EOPNOTSUPP},
      {"Device",
       [](const ScratchDir&, const fs::path& e) {
         return ::mknod(e.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // like /dev/null
       },
       EOPNOTSUPP},
  };
  const std::string bytes = pattern_bytes(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir shm("/dev/shm");
    ScratchDir disk;
    const std::string file = shm.write("file.bin", bytes);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // link.bin points at file.bin by absolute path, which gives the link-to-link case a chain of
    // two.
    fs::create_symlink(file, shm / "link.bin");
    shm.mkdir("folder");
    // All fixed entries are made for every case, so each link_to target exists except none.bin.
    ASSERT_EQ(::mkfifo((shm / "pipe").c_str(), 0600), 0);
    const fs::path entry = fs::path(shm.mkdir("src")) / "entry";
    // A maker that returns false, for example mknod without the needed privilege, skips only this
    // case and prints the errno text.
    if (!c.make(shm, entry)) {
      std::cout << "[ SKIPPED  ] " << c.label << ": " << std::strerror(errno) << "\n";
      continue;
    }
    const fs::path target = disk.mkdir("target");

    const ActionResult result = move({entry.string()}, target);
    if (c.copy_error) {
      // A refused entry stays at its path, and nothing, not even a partial copy, appears in the
      // target.
      EXPECT_EQ(result.failed, (Failed{{entry.string(), rename_copy_error(EXDEV, *c.copy_error)}}));
      EXPECT_TRUE(exists_entry(entry));
      EXPECT_TRUE(names_in(target).empty());
      continue;
    }
    EXPECT_EQ(result.successful, Paths{entry.string()});
    EXPECT_FALSE(exists_entry(entry));
    struct stat copy {};
    // lstat rather than stat, so the arrival must be a regular file itself and not a link.
    ASSERT_EQ(::lstat((target / "entry").c_str(), &copy), 0);
    EXPECT_TRUE(S_ISREG(copy.st_mode));
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(read_bytes(target / "entry"), bytes);
    // The file the link pointed to keeps its bytes; only the link entry goes.
    EXPECT_EQ(read_bytes(file), bytes);
    EXPECT_EQ(names_in(target), std::set<std::string>{"entry"});
  }
}

// Runs a move of `source` across volumes on a thread of its own while the test holds the reads
// of `held` (the source, or the file it links to): the copy has begun and waits for its first
// bytes. ok() is false when reads cannot be held here.
class HeldMove {
 public:
  // The move thread starts only when hold_ reports ok, so no move runs where reads cannot be held.
  // waiting_ keeps wait_for_read's answer.
  HeldMove(const std::string& source, const fs::path& target, const std::string& held,
           actions::PartialCopies& copies)
      : hold_(held) {
    if (!hold_.ok()) return;
    // source and target are captured by value. copies is captured by reference, so the caller's
    // store must outlive the thread, which finish joins.
    mover_ = std::jthread([this, source, target, &copies] {
      RecordingEmitter window;
      result_ = move_files_to_folder_blocking(window, {source}, target.string(), new_flag(), copies);
    });
    waiting_ = hold_.wait_for_read();
  }
  // A test that skips or fails before calling finish still releases the hold and joins here, so
  // the mover is not left blocked.
  ~HeldMove() { finish(); }
  HeldMove(const HeldMove&) = delete;
  HeldMove& operator=(const HeldMove&) = delete;
  bool ok() const { return hold_.ok(); }
  int error() const { return hold_.error(); }
  /// True when the copy has begun and waits.
  bool waiting() const { return waiting_; }
  /// Lets the copy go on and waits for the move's answer.
  const ActionResult& finish() {
    // Release comes before join: the mover is blocked on the held read, so joining first would
    // wait forever.
    hold_.release();
    if (mover_.joinable()) mover_.join();
    return result_;
  }

 private:
  ActionResult result_;
  ReadHold hold_;
  bool waiting_ = false;
  // Declared last, so it is destroyed first among the members, while hold_ still exists.
  std::jthread mover_;
};

// The program ends while a copy is under way (run() calls remove_all before the process ends):
// the copy is gone at once and the source stays; the move, should it run on, places nothing,
// and a move after the end starts no copy.
TEST_F(AcrossVolumes, TheEndOfTheProgramRemovesTheCopyUnderWayAndKeepsTheSource) {
  ScratchDir disk;
  ScratchDir shm("/dev/shm");
  const std::string bytes = pattern_bytes(std::size_t{1} << 20);
  const std::string source = disk.write("src/big.bin", bytes);
  const fs::path target = shm.mkdir("target");
  actions::PartialCopies copies;
  {
    // The held file is the source itself, so the copy waits before its first bytes, with only its
    // temporary entry in the target.
    HeldMove move_under_way(source, target, source, copies);
    if (!move_under_way.ok()) GTEST_SKIP() << "cannot hold reads here: " << std::strerror(move_under_way.error());
    ASSERT_TRUE(move_under_way.waiting());
    const auto under_way = names_in(target);
    ASSERT_EQ(under_way.size(), 1u);
    // The copy under way carries a temporary name starting with .twinsift- rather than the final
    // big.bin.
    EXPECT_TRUE(under_way.begin()->starts_with(".twinsift-")) << *under_way.begin();

    // Called while the copy is still held, so the temporary entry must be gone before the mover
    // resumes.
    copies.remove_all();
    EXPECT_TRUE(names_in(target).empty());
    // Once released after the removal, the move reports ECANCELED as its copy error and places
    // nothing.
    EXPECT_EQ(move_under_way.finish().failed, (Failed{{source, rename_copy_error(EXDEV, ECANCELED)}}));
  }
  EXPECT_EQ(read_bytes(source), bytes);
  EXPECT_TRUE(names_in(target).empty());

  RecordingEmitter window;
  // The same store after remove_all: a new move fails with ECANCELED, starts no copy, and leaves
  // the target empty.
  const ActionResult later = move_files_to_folder_blocking(window, {source}, target.string(), new_flag(), copies);
  EXPECT_EQ(later.failed, (Failed{{source, rename_copy_error(EXDEV, ECANCELED)}}));
  EXPECT_EQ(read_bytes(source), bytes);
  EXPECT_TRUE(names_in(target).empty());
}

// The source changes while it is copied: written to, replaced by another file, or (a link)
// pointed elsewhere. What stands at the source's path afterwards is never removed: a copy
// that may miss new bytes is dropped; a copy of a file that was replaced stays beside it.
TEST_F(AcrossVolumes, ASourceThatChangesDuringItsCopyIsNeverRemoved) {
  enum class Source { File, Link };
  struct Case {
    const char* label;
    Source source;
    std::function<void(const ScratchDir&, const std::string& source)> change;
    std::string message;
    std::string at_source_after;  // the bytes read through the source's path afterwards
    // Whether the finished copy of the original bytes remains in the target.
    bool copy_stays;
  };
  const std::string bytes = pattern_bytes(std::size_t{1} << 20);
  // Appending keeps the same file but adds bytes, so the copy is dropped and the error is EBUSY.
  // Replacing the file, or the link, keeps the copy beside the new entry and reports that the
  // original was not removed.
  const Case cases[] = {
      {"WrittenTo", Source::File,
       [](const ScratchDir&, const std::string& s) { std::ofstream(s, std::ios::app) << "more"; },
       rename_copy_error(EXDEV, EBUSY), bytes + "more", false},
      {"Replaced", Source::File,
       [](const ScratchDir& d, const std::string& s) { fs::rename(d.write("new.bin", "new"), s); },
       "Copied successfully but failed to remove original: " + text_of(EBUSY), "new", true},
      {"LinkPointedElsewhere", Source::Link,
       [](const ScratchDir& d, const std::string& s) {
         fs::create_symlink(d.write("new.bin", "new"), d / "new-link");
         fs::rename(d / "new-link", s);
       },
       "Copied successfully but failed to remove original: " + text_of(EBUSY), "new", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir shm("/dev/shm");
    ScratchDir disk;
    // The held file in every case is the regular file; in the link case the source is a link to
    // it, so the copy waits while reading through the link.
    const std::string file = shm.write("src/big.bin", bytes);
    std::string source = file;
    if (c.source == Source::Link) {
      source = (shm / "src/link.bin").string();
      fs::create_symlink(file, source);
    }
    const fs::path target = disk.mkdir("target");
    actions::PartialCopies copies;
    ActionResult result;
    {
      HeldMove move_under_way(source, target, file, copies);
      if (!move_under_way.ok()) GTEST_SKIP() << "cannot hold reads here: " << std::strerror(move_under_way.error());
      ASSERT_TRUE(move_under_way.waiting());
      // The change lands after the copy has begun and before it reads any bytes.
      c.change(shm, source);
      result = move_under_way.finish();
    }
    EXPECT_TRUE(result.successful.empty());
    EXPECT_EQ(result.failed, (Failed{{source, c.message}}));
    // read_bytes follows links, so in the link case this reads new.bin through the replaced link.
    EXPECT_EQ(read_bytes(source), c.at_source_after);
    // The copy keeps the source's own name (link.bin in the link case), not the name of the file
    // it pointed to.
    const std::string name = fs::path(source).filename();
    if (c.copy_stays) {
      EXPECT_EQ(names_in(target), std::set<std::string>{name});
      EXPECT_EQ(read_bytes(target / name), bytes);
    } else {
      EXPECT_TRUE(names_in(target).empty());
    }
  }
}

// --- failures on the way ----------------------------------------------------------------

struct FailedCopyCase {
  const char* label;
  bool read_only;
  int copy_error;
};

class MoveFailedCopy : public ::testing::TestWithParam<FailedCopyCase> {};

// The target is a tmpfs of 64 KiB mounted for the test: full for a 256 KiB file, or mounted
// read-only. The source stays as it was and no partial copy remains.
TEST_P(MoveFailedCopy, LeavesTheSourceAndNoPartialCopy) {
  const FailedCopyCase& c = GetParam();
  ScratchDir dir;
  const fs::path target = dir.mkdir("small");
  // A 64 KiB tmpfs mounted over the target folder. Mounting needs privilege, so the test skips
  // wherever the mount fails.
  TmpfsMount mount(target, "size=64k");
  if (!mount.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mount.error());
  if (c.read_only) {
    // Remounted read-only before the move, so creating the copy fails with EROFS.
    ASSERT_EQ(mount.remount_read_only(), 0);
  }
  // 256 KiB is four times the mount's size, so on the writable mount the copy runs out of space
  // partway through.
  const std::string bytes = pattern_bytes(256 * 1024);
  const std::string source = dir.write("src/big.bin", bytes);

  const ActionResult result = move({source}, target);
  EXPECT_TRUE(result.successful.empty());
  EXPECT_EQ(result.failed, (Failed{{source, rename_copy_error(EXDEV, c.copy_error)}}));
  EXPECT_EQ(read_bytes(source), bytes);
  // An empty target: no half-written copy survives either failure.
  EXPECT_TRUE(names_in(target).empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, MoveFailedCopy,
                         ::testing::Values(FailedCopyCase{"FullFileSystem", false, ENOSPC},
                                           FailedCopyCase{"ReadOnlyFileSystem", true, EROFS}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// The source's folder refuses to lose the entry after the copy was made: both stay and the
// message says so. Root ignores permission bits, so the folder is made immutable (chattr +i,
// on the build disk's ext4: the rename is refused there too, so the copy is made on the same
// volume) or is a tmpfs remounted read-only (the rename fails across mounts).
enum class Guard { ImmutableFolder, ReadOnlyMount };

struct KeptSourceCase {
  const char* label;
  Guard guard;
  int unlink_error;
};

class MoveKeptSource : public ::testing::TestWithParam<KeptSourceCase> {};

TEST_P(MoveKeptSource, ASourceThatCannotBeRemovedAfterTheCopyStaysAndIsReported) {
  const KeptSourceCase& c = GetParam();
  ScratchDir dir;
  const fs::path target = dir.mkdir("target");
  const fs::path src = dir.mkdir("src");
  std::optional<TmpfsMount> mount;
  if (c.guard == Guard::ReadOnlyMount) {
    // Mounted on src before the file is written, so a.txt lives on the tmpfs and the rename to the
    // disk target crosses mounts.
    mount.emplace(src, "size=1m");
    if (!mount->ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mount->error());
  }
  const std::string source = dir.write("src/a.txt", "keep me");
  std::optional<ImmutableFlag> immutable;
  if (c.guard == Guard::ImmutableFolder) {
    // Set after a.txt is written, because an immutable folder would refuse the new entry too.
    immutable.emplace(src);
    if (!immutable->ok()) GTEST_SKIP() << "this file system takes no immutable attribute";
  } else {
    // Read-only only after the file is written, so the copy can still read it but it cannot be
    // unlinked.
    ASSERT_EQ(mount->remount_read_only(), 0);
  }

  const ActionResult result = move({source}, target);
  EXPECT_TRUE(result.successful.empty());
  EXPECT_EQ(result.failed, (Failed{{source, "Copied successfully but failed to remove original: " +
                                                text_of(c.unlink_error)}}));
  EXPECT_EQ(read_bytes(source), "keep me");
  // The copy arrived whole under the source's name, beside a source that still stands.
  EXPECT_EQ(read_bytes(target / "a.txt"), "keep me");
  EXPECT_EQ(names_in(target), std::set<std::string>{"a.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Guards, MoveKeptSource,
    ::testing::Values(KeptSourceCase{"ImmutableFolder", Guard::ImmutableFolder, EPERM},
                      KeptSourceCase{"ReadOnlyMount", Guard::ReadOnlyMount, EROFS}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace twinsift::testing
