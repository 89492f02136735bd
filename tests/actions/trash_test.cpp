// The trash worker against the real freedesktop trash of a temporary home. GLib reads HOME and
// XDG_DATA_HOME once per process, so main() points them at a fresh folder before any GLib call
// and the whole executable uses that one trash. Each test uses names of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "actions/actions.hpp"
#include "fixtures.hpp"

namespace twinsift::testing {
namespace {

constexpr const char* kAction = "Moving to Trash...";

const fs::path& trash_folder() {
  static const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  return folder;
}

std::string error_text(int code, const std::string& message) {
  return "Failed to move to trash: Error { domain: g-io-error-quark, code: " +
         std::to_string(code) + ", message: \"" + message + "\" }";
}

// The entry stands in the trash under its name, with the info file that records where it was.
void expect_in_trash(const std::string& name, const fs::path& original) {
  EXPECT_TRUE(exists_entry(trash_folder() / "files" / name)) << name;
  const std::string info = read_bytes(trash_folder() / "info" / (name + ".trashinfo"));
  EXPECT_NE(info.find("[Trash Info]\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nPath=" + original.string() + "\n"), std::string::npos) << info;
}

// Runs a test with the current folder set to a scratch folder: a fault that trashed "the
// current folder" could then only hit the scratch folder.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

TEST(Trash, FilesFoldersAndLinksGoToTheTrashWithTheirInfo) {
  ScratchDir dir;
  const std::string file = dir.write("t1-file.txt", "x");
  dir.write("t1-folder/inner.txt", "y");
  const std::string folder = (dir / "t1-folder").string();
  fs::create_symlink(file, dir / "t1-link");
  const std::string link = (dir / "t1-link").string();
  const Paths files = {link, file, folder};

  RecordingEmitter window;
  const ActionResult result = delete_files_blocking(window, files, new_flag());
  EXPECT_EQ(result.successful, files);
  EXPECT_TRUE(result.failed.empty());
  const std::vector<Progress> expected = {
      {0.0, link, kAction},
      {(1.0 / 3.0) * 100.0, file, kAction},
      {(2.0 / 3.0) * 100.0, folder, kAction},
      kFinalEvent,
  };
  EXPECT_EQ(progress_events(window.events()), expected);
  for (const auto& path : files) EXPECT_FALSE(exists_entry(path)) << path;
  expect_in_trash("t1-file.txt", file);
  expect_in_trash("t1-folder", folder);
  expect_in_trash("t1-link", link);
  EXPECT_TRUE(exists_entry(trash_folder() / "files/t1-folder/inner.txt"));
  EXPECT_TRUE(fs::is_symlink(trash_folder() / "files/t1-link"));
}

TEST(Trash, PathsAreTakenAsTheSystemReadsThem) {
  ScratchDir dir;
  const std::string decoy = dir.write("t2-x.txt", "decoy");
  const std::string meant = dir.write("other/deep/t2-x.txt", "meant");
  dir.write("t2-rel.txt", "relative");
  fs::create_symlink(dir / "other/deep/sub", dir / "t2-link");
  fs::create_directories(dir / "other/deep/sub");
  InFolder here(dir.path());

  // "t2-link/.." is other/deep for the system, whatever the text looks like.
  const Paths files = {(dir / "t2-link/../t2-x.txt").string(), "t2-rel.txt"};
  RecordingEmitter window;
  const ActionResult result = delete_files_blocking(window, files, new_flag());
  EXPECT_EQ(result.successful, files);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_FALSE(exists_entry(meant));
  EXPECT_EQ(read_bytes(decoy), "decoy");
  expect_in_trash("t2-x.txt", fs::canonical(dir / "other/deep") / "t2-x.txt");
  expect_in_trash("t2-rel.txt", fs::canonical(dir.path()) / "t2-rel.txt");
}

TEST(Trash, WhatCannotBeTrashedFailsAndStaysWhereItWas) {
  ScratchDir dir;
  ScratchDir shm("/dev/shm");
  InFolder here(dir.path());
  const std::string on_tmpfs = shm.write("t3-shm.txt", "on a tmpfs");
  dir.write("t3-sub/keep.txt", "k");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      // A volume without a usable trash: never deleted instead.
      {on_tmpfs, error_text(15, "Trashing on system internal mounts is not supported")},
      // GIO would take these for the current folder or a parent of the named entry.
      {"", error_text(10, "Invalid file name")},
      {".", error_text(10, "Invalid file name")},
      {(dir / "t3-sub/..").string(), error_text(10, "Invalid file name")},
      {(dir / "t3-sub/keep.txt").string() + std::string("\0x", 2), error_text(10, "Invalid file name")},
      {"t3-none/file.txt", error_text(1, "No such file or directory")},
  };
  Paths files;
  Failed expected;
  for (const auto& c : cases) {
    files.push_back(c.path);
    expected.emplace_back(c.path, c.message);
  }
  RecordingEmitter window;
  const ActionResult result = delete_files_blocking(window, files, new_flag());
  EXPECT_TRUE(result.successful.empty());
  EXPECT_EQ(result.failed, expected);
  EXPECT_EQ(progress_events(window.events()).size(), files.size() + 1);
  EXPECT_EQ(read_bytes(on_tmpfs), "on a tmpfs");
  EXPECT_EQ(read_bytes(dir / "t3-sub/keep.txt"), "k");
  EXPECT_TRUE(exists_entry(dir.path()));
}

TEST(Trash, TheSamePathTwiceFailsTheSecondTime) {
  ScratchDir dir;
  const std::string path = dir.write("t4-twice.txt", "x");
  RecordingEmitter window;
  const ActionResult result = delete_files_blocking(window, {path, path}, new_flag());
  EXPECT_EQ(result.successful, Paths{path});
  EXPECT_EQ(result.failed,
            (Failed{{path, error_text(1, "Error trashing file " + path + ": No such file or directory")}}));
  EXPECT_EQ(progress_events(window.events()),
            (std::vector<Progress>{{0.0, path, kAction}, {50.0, path, kAction}, kFinalEvent}));
  expect_in_trash("t4-twice.txt", path);
}

TEST(Trash, AStopAfterOneFileLeavesTheRestInPlace) {
  ScratchDir dir;
  const Paths files = {dir.write("t5-a.txt", "a"), dir.write("t5-b.txt", "b")};
  CancelFlag flag = new_flag();
  StoppingEmitter window(flag, 1);
  const ActionResult result = delete_files_blocking(window, files, flag);
  EXPECT_EQ(result.successful, Paths{files[0]});
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(progress_events(window.events()),
            (std::vector<Progress>{{0.0, files[0], kAction}, kFinalEvent}));
  EXPECT_TRUE(exists_entry(files[1]));
}

}  // namespace
}  // namespace twinsift::testing

int main(int argc, char** argv) {
  // The home must exist before GLib first asks for it, and on the same volume as the scratch
  // folders so that their files go to this home's trash.
  twinsift::testing::ScratchDir home;
  const std::string data = (home.path() / ".local/share").string();
  std::filesystem::create_directories(data);
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
