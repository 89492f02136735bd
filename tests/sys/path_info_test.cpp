// get_path_info on real trees in temporary folders.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "support/temp_dir.hpp"
#include "sys/sys.hpp"

namespace twinsift {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// Writes one byte so the file exists, then resize_file sets the exact size: 0 truncates it to
// empty, and a larger size leaves a hole, so the kLarge files take no real disk.
void write_sized(const stdfs::path& file, std::uintmax_t size) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).put('x');
  stdfs::resize_file(file, size);
}

// One tree per case. `name` becomes the test's suffix through the name generator at the end of the
// suite, and an empty `expected` means get_path_info must give no value at all.
struct PathInfoCase {
  const char* name;
  // Builds the tree below `root` and returns the path to ask about.
  std::function<std::string(const stdfs::path& root)> build;
  std::optional<PathInfo> expected;
};

// Makes gtest print a failing case by its name; it would otherwise print the struct's raw bytes.
void PrintTo(const PathInfoCase& c, std::ostream* os) { *os << c.name; }

class PathInfoTest : public ::testing::TestWithParam<PathInfoCase> {};

// Only presence, is_dir and size are compared. When no answer is expected, the check stops once
// both sides agree on having no value.
TEST_P(PathInfoTest, AnswersAsTheTreeDemands) {
  TempDir dir;
  const std::string path = GetParam().build(dir.path());
  const auto info = get_path_info(path);
  const auto& expected = GetParam().expected;
  ASSERT_EQ(info.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_EQ(info->is_dir, expected->is_dir);
  EXPECT_EQ(info->size, expected->size);
}

// 50 << 20 is 52,428,800 bytes, far above every honest total here, so counting such a file by
// mistake shows at once.
constexpr std::uint64_t kLarge = 50ull << 20;  // sparse, so it costs no disk

INSTANTIATE_TEST_SUITE_P(
    Trees, PathInfoTest,
    ::testing::Values(
        PathInfoCase{"MissingPath", [](const stdfs::path& root) { return (root / "nothing").string(); },
                     std::nullopt},
        PathInfoCase{"EmptyText", [](const stdfs::path&) { return std::string(); }, std::nullopt},
        PathInfoCase{"MissingBelowAFile",
                     [](const stdfs::path& root) {
                       // "f" is a regular file, so "f/x" cannot exist below it and the answer must
                       // be none rather than a size.
                       write_sized(root / "f", 1);
                       return (root / "f" / "x").string();
                     },
                     std::nullopt},
        PathInfoCase{"RegularFile",
                     [](const stdfs::path& root) {
                       write_sized(root / "a.bin", 1536);
                       return (root / "a.bin").string();
                     },
                     PathInfo{false, 1536}},
        PathInfoCase{"LinkToFile",
                     [](const stdfs::path& root) {
                       write_sized(root / "a.bin", 1536);
                       stdfs::create_symlink(root / "a.bin", root / "link");
                       return (root / "link").string();
                     },
                     PathInfo{false, 1536}},
        PathInfoCase{"DanglingLink",
                     [](const stdfs::path& root) {
                       stdfs::create_symlink(root / "gone", root / "link");
                       return (root / "link").string();
                     },
                     std::nullopt},
        PathInfoCase{"LinkToFolderIsEntered",
                     [](const stdfs::path& root) {
                       // The asked-for path is itself a link to a folder and is followed: 100 +
                       // 200 = 300, with the nested "sub/y" counted too.
                       write_sized(root / "real" / "x", 100);
                       write_sized(root / "real" / "sub" / "y", 200);
                       stdfs::create_directory_symlink(root / "real", root / "link");
                       return (root / "link").string();
                     },
                     PathInfo{true, 300}},
        PathInfoCase{"FolderWithTrailingSlash",
                     [](const stdfs::path& root) {
                       // The trailing slash still names the folder, which holds only the 7-byte
                       // file.
                       write_sized(root / "d" / "x", 7);
                       return (root / "d").string() + "/";
                     },
                     PathInfo{true, 7}},
        PathInfoCase{"OnlyEmptyFilesAndFolders",
                     [](const stdfs::path& root) {
                       // A folder holding only empty files and empty folders still answers, as a
                       // folder of size 0, not as none.
                       write_sized(root / "d" / "a", 0);
                       write_sized(root / "d" / "s" / "t" / "b", 0);
                       stdfs::create_directories(root / "d" / "empty");
                       return (root / "d").string();
                     },
                     PathInfo{true, 0}},
        PathInfoCase{"LinksBelowAddNothing",
                     [](const stdfs::path& root) {
                       // Links found inside the walked folder are not followed, so neither 50 MiB
                       // target counts and only "small" is left: 10.
                       write_sized(root / "large.bin", kLarge);
                       write_sized(root / "outside" / "big", kLarge);
                       write_sized(root / "d" / "small", 10);
                       stdfs::create_symlink(root / "large.bin", root / "d" / "to-file");
                       stdfs::create_directory_symlink(root / "outside", root / "d" / "to-folder");
                       return (root / "d").string();
                     },
                     PathInfo{true, 10}},
        PathInfoCase{"HardLinksCountTwice",
                     [](const stdfs::path& root) {
                       // Two names for one file are both counted, 2 × 4096 = 8192, with no
                       // de-duplication by inode.
                       write_sized(root / "d" / "one", 4096);
                       stdfs::create_hard_link(root / "d" / "one", root / "d" / "two");
                       return (root / "d").string();
                     },
                     PathInfo{true, 8192}},
        PathInfoCase{"SpecialFilesAddNothing",
                     [](const stdfs::path& root) {
                       // The FIFO made next to this file adds nothing, so the total is the file's
                       // 5 bytes.
                       write_sized(root / "d" / "f", 5);
                       ::mkfifo((root / "d" / "pipe").c_str(), 0600);
                       return (root / "d").string();
                     },
                     PathInfo{true, 5}},
        PathInfoCase{"DeeperThanTheHandleLimit",
                     [](const stdfs::path& root) {
                       // 30 levels with a file each: the walk must give back handles and still
                       // read every size.
                       stdfs::path folder = root / "d";
                       // Each level adds 3 + 4 = 7 bytes and nests one folder deeper; 30 levels
                       // give 210.
                       for (int level = 0; level < 30; ++level) {
                         write_sized(folder / "f", 3);
                         write_sized(folder / "g", 4);
                         folder /= "n";
                       }
                       return (root / "d").string();
                     },
                     PathInfo{true, 30 * 7}}),
    [](const ::testing::TestParamInfo<PathInfoCase>& param_info) { return std::string(param_info.param.name); });

// Twelve deep sub-folders next to files and a link to a folder: the folder's total is walked by
// several walkers at once. In a child whose descriptor limit leaves room for exactly ten
// handles, walkers that held more between them would fail to open folders and come out short.
TEST(PathInfoWide, ManySubFoldersWithinTenHandles) {
  TempDir dir;
  const auto root = dir.path() / "d";
  std::uint64_t expected = 0;
  // Each sub-folder "subN" has 15 levels of 20 files of size 1 + N. In total that is 15 × 20 × (1
  // + … + 12) = 23,400, and the top file brings it to 23,405.
  for (int top = 0; top < 12; ++top) {
    stdfs::path folder = root / ("sub" + std::to_string(top));
    for (int level = 0; level < 15; ++level) {
      // Enough files a level that the walkers' descents overlap in time.
      for (int f = 0; f < 20; ++f) write_sized(folder / ("f" + std::to_string(f)), 1 + top);
      // Empty folders add a folder to open at every level but no size.
      stdfs::create_directories(folder / "empty");
      expected += 20 * (1 + top);
      folder /= "n";
    }
  }
  write_sized(root / "top-file", 5);
  // Only a link reaches this folder, so its 50 MiB stays out of `expected`.
  write_sized(dir.path() / "outside" / "big", kLarge);
  stdfs::create_directory_symlink(dir.path() / "outside", root / "link-to-folder");
  expected += 5;

  // The same walk without any limit, in this process, shows the tree itself sums right. A short
  // answer in the child then comes from the descriptor limit alone.
  const auto info = get_path_info(root.string());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_dir);
  EXPECT_EQ(info->size, expected);

  // The limit is set in a child so the test process keeps its own limit. Exit code 2 marks a
  // failed setrlimit and keeps it apart from a wrong size.
  const auto result = testing::run_in_child([&](const auto& write) {
    // Descriptors 0 to 3 are in use; ten more may be opened.
    const rlimit limit{14, 14};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    const auto limited = get_path_info(root.string());
    // "none" keeps a missing answer apart from any size in the output compared below.
    write(limited ? std::to_string(limited->size) : "none");
    return 0;
  });
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, std::to_string(expected));
}

// A device node answers as a non-folder. Its size is checked against stat's own st_size rather
// than a fixed number.
TEST(PathInfoDevice, DevNullAnswersItsStatus) {
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  const auto info = get_path_info("/dev/null");
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->is_dir);
  EXPECT_EQ(info->size, static_cast<std::uint64_t>(st.st_size));
}

// Root reads every folder whatever its mode, so the walk runs in a child that has become the
// unprivileged user "nobody" (uid 65534) over a tree it owns, with one sub-folder of mode 000.
TEST(PathInfoUnreadable, UnreadableSubFolderIsLeftOut) {
  TempDir dir;
  const auto root = dir.path() / "d";
  // Expected total is 100 + 20 = 120; the 5000 and 7000 under "locked" must be left out.
  write_sized(root / "kept", 100);
  write_sized(root / "open" / "kept", 20);
  write_sized(root / "locked" / "hidden", 5000);
  write_sized(root / "locked" / "deeper" / "hidden", 7000);
  // lchown changes each entry itself and never a link's target. The iterator does not yield `dir`
  // itself, so that is changed on the next line.
  for (const auto& entry : stdfs::recursive_directory_iterator(dir.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((root / "locked").c_str(), 0), 0);

  const auto result = testing::run_in_child([&](const auto& write) {
    // The group is dropped first, because once the user id is no longer root the process may not
    // change its groups any more. Codes 2, 3 and 4 each name the step that failed.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 2;
    // Proves the privilege is really gone before the answer means anything.
    if (::open((root / "locked").c_str(), O_RDONLY | O_DIRECTORY) >= 0) return 3;
    const auto info = get_path_info(root.string());
    if (!info) return 4;
    write(std::to_string(info->is_dir) + " " + std::to_string(info->size));
    return 0;
  });
  ::chmod((root / "locked").c_str(), 0700);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // is_dir prints as "1" through to_string of a bool promoted to int, then the total of 120.
  EXPECT_EQ(result.output, "1 120");
}

}  // namespace
}  // namespace twinsift
