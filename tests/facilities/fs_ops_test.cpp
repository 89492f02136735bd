/*
 * Exercises the file facilities under an FsScope: whole-file reads and writes, folder creation and
 * listing, existence checks, copies, renames, removals, truncation, a line reader and base64
 * coding. Each call takes a scope first and, for writes and copies, a PartialCopies register.
 * Failures come back as the error text of std::expected, in one of three forms: the system message
 * with its number, a refusal "forbidden path: " plus the path as given, or a fixed text. The tests
 * build real trees in a TempDir, with links, hard links, a FIFO and devices. They check both the
 * result and what is left on disk: permissions, untouched targets and the absence of stray
 * temporary files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "actions/partial_copies.hpp"
#include "platform/facilities/fs_ops.hpp"
#include "support/read_hold.hpp"
#include "support/temp_dir.hpp"

namespace twinsift::platform {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::TempDir;

// Reads the whole file in binary mode through the stream buffer, so NUL and high bytes come back
// exactly as written.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The configured scope: every path without a hidden component.
const FsScope kEverything({"**"}, {});
// Where the writes of these tests record their temporary files; never ended.
actions::PartialCopies temporaries;

TEST(FsOps, WritesReplacesAndAppendsBytesExactly) {
  TempDir dir;
  const std::string path = dir.str() + "/report.csv";
  // CSV quoting, doubled quotes and two trailing non-ASCII bytes check that every byte passes
  // through unchanged.
  const std::string text = "Group ID,Filename\n\"1\",\"a \"\"b\"\".txt\"\n\xc3\xa9";
  ASSERT_TRUE(write_bytes(kEverything, temporaries, path, text, WriteMode::Replace));
  EXPECT_EQ(slurp(path), text);
  ::chmod(path.c_str(), 0640);
  // The file was set to 0640 just before; replacing it with five bytes must drop all of the longer
  // old text and keep that mode.
  ASSERT_TRUE(write_bytes(kEverything, temporaries, path, "short", WriteMode::Replace));
  EXPECT_EQ(slurp(path), "short");  // replaced, not overlaid
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
  // The explicit length 2 keeps the NUL, which would otherwise end the literal; the expected 7
  // bytes are "short" followed by these two.
  ASSERT_TRUE(write_bytes(kEverything, temporaries, path, std::string("\0\xff", 2), WriteMode::Append));
  EXPECT_EQ(slurp(path), std::string("short\0\xff", 7));
  // read_bytes must return the same seven bytes that slurp sees, NUL included.
  EXPECT_EQ(read_bytes(kEverything, path).value(), std::string("short\0\xff", 7));
  // An empty Replace still creates the file, with size 0.
  ASSERT_TRUE(write_bytes(kEverything, temporaries, dir.str() + "/empty", "", WriteMode::Replace));
  EXPECT_EQ(fs::file_size(dir.path() / "empty"), 0u);
  // No temporary is left beside the files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Every system failure reads as the system message followed by "(os error N)", as os_error_text(2)
// shows. Each call below picks one cause: a missing parent, a folder where a file is wanted, a
// file used as a folder, an existing entry for a new folder, and a missing path to remove.
TEST(FsOps, FailuresCarryTheSystemTextAndNumber) {
  TempDir dir;
  dir.write("file", "x");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(write_bytes(kEverything, temporaries, dir.str() + "/missing/a.txt", "x", WriteMode::Replace).error(),
            "No such file or directory (os error 2)");
  // Writing onto the temporary folder itself fails with error 21 rather than replacing the folder.
  EXPECT_EQ(write_bytes(kEverything, temporaries, dir.str(), "x", WriteMode::Replace).error(), "Is a directory (os error 21)");
  // dir/file is a regular file, so using it as a parent gives error 20.
  EXPECT_EQ(write_bytes(kEverything, temporaries, dir.str() + "/file/a.txt", "x", WriteMode::Replace).error(),
            "Not a directory (os error 20)");
  EXPECT_EQ(read_bytes(kEverything, dir.str() + "/missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_bytes(kEverything, dir.str()).error(), "Is a directory (os error 21)");
  // Without recursion, make_folder neither accepts an existing entry nor creates a missing parent.
  EXPECT_EQ(make_folder(kEverything, dir.str() + "/file", Recursion::Off).error(), "File exists (os error 17)");
  EXPECT_EQ(make_folder(kEverything, dir.str() + "/a/b", Recursion::Off).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(remove_path(kEverything, dir.str() + "/missing", Recursion::Off).error(),
            "No such file or directory (os error 2)");
}

TEST(FsOps, MakesFoldersWithTheirParents) {
  TempDir dir;
  const std::string target = dir.str() + "/Desktop/Duplicate Files";
  // Recursion::On creates Desktop and then Duplicate Files in one call.
  ASSERT_TRUE(make_folder(kEverything, target, Recursion::On));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(make_folder(kEverything, target, Recursion::On)) << "an existing folder is no failure";
  // The same path without recursion reports error 17, so only the recursive form treats an
  // existing folder as success.
  EXPECT_EQ(make_folder(kEverything, target, Recursion::Off).error(), "File exists (os error 17)");
  dir.write("blocker", "x");
  // A file in the way fails with error 20, both as the target itself and as a parent of the
  // target, even with recursion.
  EXPECT_EQ(make_folder(kEverything, dir.str() + "/blocker", Recursion::On).error(), "Not a directory (os error 20)");
  EXPECT_EQ(make_folder(kEverything, dir.str() + "/blocker/below", Recursion::On).error(),
            "Not a directory (os error 20)");
  // A picked file in a hidden folder opens that file, not the folders that would lead to it.
  FsScope picked({}, {});
  // With no patterns, this picked file is the only grant, so nothing above it is allowed, .hidden
  // included.
  picked.add_picked(dir.str() + "/.hidden/report.csv", PickedKind::File);
  // The refusal names the requested path, and .hidden must not have been created along the way.
  EXPECT_EQ(make_folder(picked, dir.str() + "/.hidden/report.csv", Recursion::On).error(),
            "forbidden path: " + dir.str() + "/.hidden/report.csv");
  EXPECT_FALSE(fs::exists(dir.path() / ".hidden"));
}

TEST(FsOps, ExistenceDistinguishesAbsenceFromFailure) {
  TempDir dir;
  dir.write("a.txt", "x");
  EXPECT_EQ(path_exists(kEverything, dir.str() + "/a.txt").value(), true);
  EXPECT_EQ(path_exists(kEverything, dir.str()).value(), true);
  // The root must pass the scope and report true.
  EXPECT_EQ(path_exists(kEverything, "/").value(), true);
  EXPECT_EQ(path_exists(kEverything, dir.str() + "/b.txt").value(), false);
  EXPECT_EQ(path_exists(kEverything, dir.str() + "/no/b.txt").value(), false);
  // The link points at a name that does not exist; the false below shows that a dangling link
  // counts as absent.
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  EXPECT_EQ(path_exists(kEverything, dir.str() + "/dangling").value(), false);
  // A regular file used as a folder is a failure, not an absence: the error carries the number 20.
  EXPECT_EQ(path_exists(kEverything, dir.str() + "/a.txt/below").error(), "Not a directory (os error 20)");
}

TEST(FsOps, ReadsFoldersRemovesRenamesCopiesAndTruncates) {
  TempDir dir;
  dir.write("tree/a.txt", "hello");
  dir.write("tree/sub/b.txt", "x");
  // The link target is relative to tree, so it points at tree/a.txt.
  fs::create_symlink("a.txt", dir.path() / "tree/link");
  auto entries = read_folder(kEverything, dir.str() + "/tree");
  ASSERT_TRUE(entries);
  std::map<std::string, std::tuple<bool, bool, bool>> seen;
  // Each entry's three flags go into a map keyed by name, so the comparison ignores the listing
  // order.
  for (const DirEntry& e : *entries) seen[e.name] = {e.is_directory, e.is_file, e.is_symlink};
  // The link is reported only as a link, neither file nor folder, so the listing does not follow
  // it.
  EXPECT_EQ(seen, (std::map<std::string, std::tuple<bool, bool, bool>>{
                      {"a.txt", {false, true, false}}, {"sub", {true, false, false}}, {"link", {false, false, true}}}));

  ::chmod((dir.path() / "tree/a.txt").c_str(), 0640);
  // copy_file must carry the 0640 mode set just above onto the new file; the stat below checks
  // this.
  ASSERT_TRUE(copy_file(kEverything, temporaries, dir.str() + "/tree/a.txt", dir.str() + "/copy.txt"));
  EXPECT_EQ(slurp(dir.path() / "copy.txt"), "hello");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "copy.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A folder as the source fails with error 21 instead of being copied.
  EXPECT_EQ(copy_file(kEverything, temporaries, dir.str() + "/tree", dir.str() + "/x").error(), "Is a directory (os error 21)");

  // Truncating to 2 keeps the first two bytes of "hello", leaving "he".
  ASSERT_TRUE(truncate_file(kEverything, dir.str() + "/copy.txt", 2));
  EXPECT_EQ(slurp(dir.path() / "copy.txt"), "he");
  ASSERT_TRUE(rename_path(kEverything, dir.str() + "/copy.txt", dir.str() + "/moved.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "copy.txt"));
  EXPECT_EQ(slurp(dir.path() / "moved.txt"), "he");

  // A link is removed as a link; its target stays.
  ASSERT_TRUE(remove_path(kEverything, dir.str() + "/tree/link", Recursion::Off));
  EXPECT_EQ(slurp(dir.path() / "tree/a.txt"), "hello");
  // The tree still holds a.txt and sub, so it is not removed without recursion (error 39); the
  // recursive call then removes all of it.
  EXPECT_EQ(remove_path(kEverything, dir.str() + "/tree", Recursion::Off).error(), "Directory not empty (os error 39)");
  ASSERT_TRUE(remove_path(kEverything, dir.str() + "/tree", Recursion::On));
  EXPECT_FALSE(fs::exists(dir.path() / "tree"));
  ASSERT_TRUE(remove_path(kEverything, dir.str() + "/moved.txt", Recursion::Off));
}

// A copy onto the file itself, however it is reached, fails and leaves the file as it was.
TEST(FsOps, ACopyOntoItselfChangesNothing) {
  TempDir dir;
  // dir.write returns the created path, so report holds the file's full path.
  const std::string report = dir.write("reports/report.csv", "a,b\n1,2\n").string();
  fs::create_hard_link(report, dir.path() / "reports/hard.csv");
  fs::create_symlink("report.csv", dir.path() / "reports/soft.csv");
  // linked is a folder link, so linked/report.csv reaches the same file through another folder.
  fs::create_directory_symlink(dir.path() / "reports", dir.path() / "linked");
  // The six destinations all reach the same file: the path itself, the path with ./, the path with
  // ../, a hard link, a relative symlink, and a path through the folder link.
  for (const std::string& to : {report, dir.str() + "/reports/./report.csv", dir.str() + "/reports/../reports/report.csv",
                                dir.str() + "/reports/hard.csv", dir.str() + "/reports/soft.csv",
                                dir.str() + "/linked/report.csv"}) {
    // Each must fail with the fixed text rather than a system error.
    EXPECT_EQ(copy_file(kEverything, temporaries, report, to).error(), "the source and the destination are the same file") << to;
    EXPECT_EQ(slurp(report), "a,b\n1,2\n") << to;
  }
  // Three entries stay in reports: report.csv, hard.csv and soft.csv. A leftover temporary would
  // make four.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "reports"), fs::directory_iterator()), 3);
}

// The program ends (remove_all) while a copy is under way: its temporary file goes at once, the
// copy then fails and the file it would have replaced stays whole; a write after the end starts
// no temporary file either.
TEST(FsOps, TheEndOfTheProgramLeavesNoTemporaryFileAndTheOldFileWhole) {
  TempDir dir;
  const std::string source = dir.write("new.bin", "new bytes").string();
  const std::string target = dir.write("out/report.bin", "old").string();
  const fs::path folder = dir.path() / "out";
  // This register belongs to the test alone, so the remove_all below ends only these copies and
  // not the shared temporaries.
  actions::PartialCopies copies;
  // wait_for_read and release below bracket the window in which the copy of source is under way.
  twinsift::testing::ReadHold hold(source);
  // Where the hold cannot be set up, the test is skipped with the system text for its error
  // number.
  if (!hold.ok()) GTEST_SKIP() << "cannot hold reads here: " << std::strerror(hold.error());
  std::expected<void, std::string> copied;
  // copied is written by the copier thread and read only after join, so the two threads never
  // touch it at once.
  std::jthread copier([&] { copied = copy_file(kEverything, copies, source, target); });
  // By the time the read is reached, the copy must have made exactly one temporary in out,
  // recognised by its .twinsift- prefix.
  ASSERT_TRUE(hold.wait_for_read());
  std::vector<std::string> temporary;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".twinsift-")) temporary.push_back(e.path().string());
  }
  ASSERT_EQ(temporary.size(), 1u);

  // remove_all comes before release, so the end of the program falls in the middle of the copy.
  copies.remove_all();
  hold.release();
  copier.join();
  // The interrupted copy reports the cancel error 125 instead of completing.
  EXPECT_EQ(copied.error(), "Operation canceled (os error 125)");
  // After remove_all the register stays ended, so a new write is refused at once with the same
  // error.
  EXPECT_EQ(write_bytes(kEverything, copies, target, "new", WriteMode::Replace).error(),
            "Operation canceled (os error 125)");
  EXPECT_FALSE(fs::exists(temporary[0]));
  EXPECT_EQ(slurp(target), "old");
  // Only report.bin remains in out, and it still holds "old".
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Pipes and devices are never opened for a whole-file read, write, copy or truncation, so none
// of them can block or run on for ever.
TEST(FsOps, OnlyRegularFilesAreReadOrWrittenWhole) {
  TempDir dir;
  const std::string fifo = dir.str() + "/pipe";
  // A FIFO in the temporary folder; with no writer on the other end, opening it for reading would
  // wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = dir.write("target.txt", "keep").string();
  struct Case {
    const char* what;
    std::function<std::expected<void, std::string>()> call;
  };
  // Turns any expected<T, string> into expected<void, string>, so calls with different value types
  // fit one Case.
  const auto as_void = [](auto result) -> std::expected<void, std::string> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // Each special file meets all six operations; /dev/zero and /dev/null are character devices.
  for (const std::string& special : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    const Case cases[] = {
        {"read", [&] { return as_void(read_bytes(kEverything, special)); }},
        {"copy from", [&] { return copy_file(kEverything, temporaries, special, target); }},
        {"copy onto", [&] { return copy_file(kEverything, temporaries, target, special); }},
        {"write", [&] { return write_bytes(kEverything, temporaries, special, "x", WriteMode::Replace); }},
        {"append", [&] { return write_bytes(kEverything, temporaries, special, "x", WriteMode::Append); }},
        {"truncate", [&] { return truncate_file(kEverything, special, 0); }},
    };
    for (const Case& c : cases) {
      const auto result = c.call();
      // ASSERT stops at the first operation that succeeds; the message names the operation and the
      // file.
      ASSERT_FALSE(result.has_value()) << c.what << " " << special;
      EXPECT_EQ(result.error(), "not a regular file") << c.what << " " << special;
    }
  }
  // Neither copy direction touched the regular file.
  EXPECT_EQ(slurp(target), "keep");
  struct stat st {};
  // After the write, append and truncate attempts, /dev/null must still be a character device and
  // not a regular file.
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still a device";
}

// A home with a hidden folder and links into it from a visible one: the scope holds for the
// files the system would reach, not only for the text of the path.
class LinksIntoHidden : public ::testing::Test {
 protected:
  // Builds home with .ssh/id holding "secret" and a visible docs/readme.txt. It adds three
  // absolute links in docs: linkdir to the .ssh folder, linkfile to .ssh/id, and dangling to
  // .ssh/new, which does not exist.
  void SetUp() override {
    home_ = dir_.str() + "/home";
    dir_.write("home/.ssh/id", "secret");
    dir_.write("home/docs/readme.txt", "hello");
    fs::create_directory_symlink(home_ + "/.ssh", home_ + "/docs/linkdir");
    fs::create_symlink(home_ + "/.ssh/id", home_ + "/docs/linkfile");
    fs::create_symlink(home_ + "/.ssh/new", home_ + "/docs/dangling");
  }
  // Expected refusal text: the fixed prefix followed by the path exactly as the caller passed it.
  std::string forbidden(const std::string& path) const { return "forbidden path: " + path; }

  TempDir dir_;
  // Set in SetUp; every path of the fixture lies below it.
  std::string home_;
};

TEST_F(LinksIntoHidden, EveryOperationIsRefusedAndNothingChanges) {
  const std::string linkdir = home_ + "/docs/linkdir";
  const std::string linkfile = home_ + "/docs/linkfile";
  const std::string dangling = home_ + "/docs/dangling";
  const std::string readme = home_ + "/docs/readme.txt";
  struct Case {
    std::string refused;  // the path the refusal names
    std::function<std::expected<void, std::string>()> call;
  };
  const auto as_void = [](auto result) -> std::expected<void, std::string> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // Each operation reaches .ssh only through a link in docs. The refusal must name the path as
  // passed, not the resolved target. For copies and renames it names whichever side leads into
  // .ssh.
  const Case cases[] = {
      {linkfile, [&] { return as_void(read_bytes(kEverything, linkfile)); }},
      {linkdir + "/id", [&] { return as_void(read_bytes(kEverything, linkdir + "/id")); }},
      {linkdir, [&] { return as_void(read_folder(kEverything, linkdir)); }},
      {linkdir + "/id", [&] { return as_void(path_exists(kEverything, linkdir + "/id")); }},
      {linkdir + "/authorized_keys",
       [&] { return write_bytes(kEverything, temporaries, linkdir + "/authorized_keys", "key", WriteMode::Replace); }},
      {linkfile, [&] { return write_bytes(kEverything, temporaries, linkfile, "x", WriteMode::Append); }},
      {linkfile, [&] { return truncate_file(kEverything, linkfile, 0); }},
      {linkdir + "/id", [&] { return remove_path(kEverything, linkdir + "/id", Recursion::Off); }},
      {linkdir + "/sub", [&] { return make_folder(kEverything, linkdir + "/sub", Recursion::On); }},
      {linkfile, [&] { return copy_file(kEverything, temporaries, linkfile, home_ + "/docs/stolen"); }},
      {linkdir + "/id", [&] { return copy_file(kEverything, temporaries, readme, linkdir + "/id"); }},
      {linkdir + "/id", [&] { return rename_path(kEverything, linkdir + "/id", home_ + "/docs/id"); }},
      {linkdir + "/moved", [&] { return rename_path(kEverything, readme, linkdir + "/moved"); }},
  };
  // ASSERT stops at the first operation that is not refused, before any later case could build on
  // its change.
  for (const Case& c : cases) {
    const auto result = c.call();
    ASSERT_FALSE(result.has_value()) << c.refused;
    EXPECT_EQ(result.error(), forbidden(c.refused));
  }
  EXPECT_EQ(slurp(home_ + "/.ssh/id"), "secret");
  // A single entry in .ssh means that no authorized_keys, moved or new file was created.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.ssh"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(home_ + "/docs/stolen"));
  EXPECT_EQ(slurp(readme), "hello");

  // A link whose target does not exist yet is not written through.
  EXPECT_EQ(write_bytes(kEverything, temporaries, dangling, "x", WriteMode::Replace).error(),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(fs::exists(home_ + "/.ssh/new"));
  // The links themselves lie in a visible folder: removing one removes the link only.
  ASSERT_TRUE(remove_path(kEverything, linkfile, Recursion::Off));
  // Recursion on a link to a folder removes the link alone: id is still readable afterwards.
  ASSERT_TRUE(remove_path(kEverything, linkdir, Recursion::On));
  EXPECT_EQ(slurp(home_ + "/.ssh/id"), "secret");
}

TEST_F(LinksIntoHidden, RecursiveRemovesAndRenamesRefuseHiddenEntriesBelow) {
  // project holds a hidden .git beside a visible src.
  dir_.write("home/project/.git/config", "[core]");
  dir_.write("home/project/src/a.txt", "a");
  const std::string project = home_ + "/project";
  // Recursive removes and renames look at the entries below the path and refuse by naming the
  // hidden one; for home_ that is .ssh.
  EXPECT_EQ(remove_path(kEverything, project, Recursion::On).error(), forbidden(project + "/.git"));
  EXPECT_EQ(rename_path(kEverything, project, home_ + "/moved").error(), forbidden(project + "/.git"));
  EXPECT_EQ(remove_path(kEverything, home_, Recursion::On).error(), forbidden(home_ + "/.ssh"));
  // Nothing in project or .ssh is gone, so each refusal came before any change.
  EXPECT_EQ(slurp(project + "/.git/config"), "[core]");
  EXPECT_EQ(slurp(project + "/src/a.txt"), "a");
  EXPECT_EQ(slurp(home_ + "/.ssh/id"), "secret");

  // A folder that would carry its entries into a picked file's hidden folder is refused there.
  FsScope picked({"**"}, {});
  // Only the file target is picked, so nothing below it is granted.
  picked.add_picked(home_ + "/.reports/target", PickedKind::File);
  fs::create_directory(home_ + "/.reports");
  // Moving src to the picked path would put a.txt at target/a.txt, below a picked file, and the
  // refusal names that destination.
  EXPECT_EQ(rename_path(picked, project + "/src", home_ + "/.reports/target").error(),
            forbidden(home_ + "/.reports/target/a.txt"));
  EXPECT_TRUE(fs::exists(project + "/src/a.txt"));

  // A picked folder keeps its grant, and what lies below it that is visible.
  FsScope with_pick({"**"}, {});
  // Picking the .ssh folder grants it and its visible contents, so the link in docs now reads
  // "secret" and the recursive remove succeeds.
  add_picked_path(with_pick, home_ + "/.ssh", PickedKind::Folder);
  EXPECT_EQ(read_bytes(with_pick, home_ + "/docs/linkfile").value(), "secret");
  ASSERT_TRUE(remove_path(with_pick, home_ + "/.ssh", Recursion::On));
  EXPECT_FALSE(fs::exists(home_ + "/.ssh"));
}

// A path with a NUL inside is refused with error 22. Nothing named nul appears, as it would if the
// path were cut at the NUL.
TEST(FsOps, APathWithANulIsNeverHandedToTheSystem) {
  TempDir dir;
  // The length 8 keeps the NUL inside the string.
  const std::string path = dir.str() + std::string("/nul\0.txt", 8);
  EXPECT_EQ(write_bytes(kEverything, temporaries, path, "x", WriteMode::Replace).error(), "Invalid argument (os error 22)");
  EXPECT_FALSE(fs::exists(dir.path() / "nul"));
}

TEST(FsOps, LineReaderHandsOutEveryLineOnce) {
  TempDir dir;
  const std::string long_line(200'000, 'x');  // across several reads
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  // The cases cover an empty file, a last line without a newline, and a trailing newline that adds
  // no empty line. They also cover CRLF with the CR removed, an empty line that is kept, and one
  // line longer than a single read.
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"a\r\nb\n\nc", {"a", "b", "", "c"}},
      {long_line + "\nend\n", {long_line, "end"}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("lines.txt", c.contents).string();
    // Default OpenOptions open the existing file for reading.
    auto fd = open_file(kEverything, path, OpenOptions{});
    ASSERT_TRUE(fd) << fd.error();
    LineReader reader(std::move(*fd));
    std::vector<std::string> got;
    for (;;) {
      // Each call returns a batch of at most 2 lines; an empty batch marks the end.
      auto next = reader.next(2, 1 << 20);
      ASSERT_TRUE(next) << next.error();
      if (next->empty()) break;
      EXPECT_LE(next->size(), 2u);
      got.insert(got.end(), next->begin(), next->end());
    }
    EXPECT_EQ(got, c.lines) << c.contents.substr(0, 20);
    // Once the end is reached, further calls keep returning an empty batch rather than an error.
    EXPECT_TRUE(reader.next(2, 1 << 20)->empty()) << "the end stays the end";
  }
  // Options that do not read, or that would create a file, are refused with error 22, and new.txt
  // is not made.
  EXPECT_EQ(open_file(kEverything, dir.str() + "/lines.txt", OpenOptions{.read = false}).error(),
            "Invalid argument (os error 22)");
  EXPECT_EQ(open_file(kEverything, dir.str() + "/new.txt", OpenOptions{.create = true}).error(),
            "Invalid argument (os error 22)");
  EXPECT_FALSE(fs::exists(dir.path() / "new.txt"));
}

// One decoding case; bytes is compared only when valid is true.
struct Base64Case {
  std::string_view text;
  bool valid;
  std::string_view bytes;
};

// Padding is optional but must be exact. Unused low bits must be zero, and any character outside
// the standard alphabet is refused, a newline included.
TEST(Base64, DecodesStrictlyAndRoundTrips) {
  // Zm8 decodes without padding while Zm9 fails: both leave two unused bits, zero for 8 and
  // nonzero for 9. Zh== likewise differs from Zg== only in bits that no output byte uses, and a
  // lone Z cannot form a byte.
  const Base64Case cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYg", true, "foob"},
      {"JVBERi0xLjMK", true, "%PDF-1.3\n"},
      {"/+8=", true, "\xff\xef"},
      {"Zm9v\n", false, ""},
      {"Zm8", true, "fo"},
      {"Zm9", false, ""},
      {"Z", false, ""},
      {"Zh==", false, ""},
      {"Zm9v====", false, ""},
      {"Zm-v", false, ""},
  };
  for (const Base64Case& c : cases) {
    const auto decoded = decode_base64(c.text);
    EXPECT_EQ(decoded.has_value(), c.valid) << c.text;
    if (decoded && c.valid) {
      EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
    if (!c.valid && !decoded) {
      // Every refusal uses the same fixed text.
      EXPECT_EQ(decoded.error(), "invalid base64 data");
    }
  }
  std::string all;
  // all holds the 256 byte values in order.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n < 8; ++n) {
    // Lengths run from 250 upward. substr stops at the 256 available bytes, so n of 6 and 7 both
    // take the whole table, and the lengths cover every remainder mod 3.
    const std::string part = all.substr(0, 250 + n);
    EXPECT_EQ(decode_base64(encode_base64(part)).value(), part) << n;
  }
  // The encoder pads: two bytes give one =.
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
}

}  // namespace
}  // namespace twinsift::platform
