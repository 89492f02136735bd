// The permanent-delete worker on real entries: what it removes, what it refuses, and the texts.
#include <gtest/gtest.h>

#include <functional>

#include "actions/actions.hpp"
#include "fixtures.hpp"

namespace twinsift::testing {
namespace {

// Runs permanently_delete_files_blocking on entries made in a scratch folder and checks, case by
// case, which entries are removed and which stay, the failure text paired with the path, and the
// progress events. Each table row builds its own entries, so one parameterised test covers a file,
// a link, a folder, a missing path, an empty path and a path carrying a NUL byte. A separate test
// puts one path in the list twice.
constexpr const char* kAction = "Permanently Deleting...";

// One row of the table: arrange builds the entries and returns the path handed to the worker.
// remain and gone are checked with lstat, so a link counts as present even when its target is
// missing.
struct DeleteCase {
  const char* label;
  std::function<std::string(const ScratchDir&)> arrange;  // makes the entries, gives the path
  std::optional<std::string> message;                      // none: the entry is removed
  std::vector<std::string> remain;                         // relative paths still standing after
  std::vector<std::string> gone;                           // relative paths removed
};

class PermanentDelete : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(PermanentDelete, RemovesOnlyTheEntryItWasGiven) {
  const DeleteCase& c = GetParam();
  ScratchDir dir;
  const std::string path = c.arrange(dir);
  RecordingEmitter window;
  // A fresh, unset flag, so the stop never cuts into these runs.
  const ActionResult result = permanently_delete_files_blocking(window, {path}, new_flag());

  if (c.message) {
    EXPECT_TRUE(result.successful.empty());
    EXPECT_EQ(result.failed, (Failed{{path, *c.message}}));
  } else {
    EXPECT_EQ(result.successful, Paths{path});
    EXPECT_TRUE(result.failed.empty());
  }
  // One path gives exactly two events whatever the outcome: its announcement at 0 percent, then
  // the final event. A failure adds no event of its own.
  EXPECT_EQ(progress_events(window.events()),
            (std::vector<Progress>{{0.0, path, kAction}, kFinalEvent}));
  for (const auto& name : c.remain) EXPECT_TRUE(exists_entry(dir / name)) << name;
  for (const auto& name : c.gone) EXPECT_FALSE(exists_entry(dir / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PermanentDelete,
    ::testing::Values(
        DeleteCase{"RegularFile", [](const ScratchDir& d) { return d.write("f.txt", "x"); },
                   std::nullopt, {}, {"f.txt"}},
        DeleteCase{"SymbolicLinkGoesItsTargetStays",
                   [](const ScratchDir& d) {
                     d.write("target.txt", "x");
                     // The link's target is relative, so it resolves inside the scratch folder;
                     // removing the link must leave target.txt standing.
                     fs::create_symlink("target.txt", d / "link");
                     return (d / "link").string();
                   },
                   std::nullopt, {"target.txt"}, {"link"}},
        DeleteCase{"FolderIsRefused",
                   [](const ScratchDir& d) {
                     d.write("dir/inner.txt", "x");
                     return (d / "dir").string();
                   },
                   "OS Error: Is a directory (os error 21)", {"dir", "dir/inner.txt"}, {}},
        DeleteCase{"MissingFile", [](const ScratchDir& d) { return (d / "missing.txt").string(); },
                   "OS Error: No such file or directory (os error 2)", {}, {}},
        DeleteCase{"EmptyPath", [](const ScratchDir&) { return std::string(); },
                   "OS Error: No such file or directory (os error 2)", {}, {}},
        DeleteCase{"NulByteNeverReachesTheSystem",
                   [](const ScratchDir& d) {
                     // Appends a NUL and ".bak" to a real file's path. The expected Invalid
                     // argument, with keep.txt still present, shows that the text before the NUL
                     // is not what gets removed.
                     return d.write("keep.txt", "x") + std::string("\0.bak", 5);
                   },
                   "OS Error: Invalid argument (os error 22)", {"keep.txt"}, {}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(PermanentDeleteList, TheSamePathTwiceFailsTheSecondTime) {
  ScratchDir dir;
  const std::string path = dir.write("a.txt", "x");
  RecordingEmitter window;
  // Progress is index over list size, so the second entry of two is announced at 50 percent. By
  // then the first call has already removed the file, so the repeat fails with no such file.
  const ActionResult result = permanently_delete_files_blocking(window, {path, path}, new_flag());
  EXPECT_EQ(result.successful, Paths{path});
  EXPECT_EQ(result.failed, (Failed{{path, "OS Error: No such file or directory (os error 2)"}}));
  EXPECT_EQ(progress_events(window.events()),
            (std::vector<Progress>{{0.0, path, kAction}, {50.0, path, kAction}, kFinalEvent}));
}

}  // namespace
}  // namespace twinsift::testing
