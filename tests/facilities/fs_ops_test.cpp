#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <sstream>
#include <string>

#include "platform/facilities/fs_ops.hpp"
#include "support/temp_dir.hpp"

namespace twinsift::platform {
namespace {

using twinsift::testing::TempDir;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(FsOps, WritesReplacesAndAppendsBytesExactly) {
  TempDir dir;
  const std::string path = dir.str() + "/report.csv";
  const std::string text = "Group ID,Filename\n\"1\",\"a \"\"b\"\".txt\"\n\xc3\xa9";
  ASSERT_TRUE(write_bytes(path, text, WriteMode::Replace));
  EXPECT_EQ(slurp(path), text);
  ASSERT_TRUE(write_bytes(path, "short", WriteMode::Replace));
  EXPECT_EQ(slurp(path), "short");  // replaced, not overlaid
  ASSERT_TRUE(write_bytes(path, std::string("\0\xff", 2), WriteMode::Append));
  EXPECT_EQ(slurp(path), std::string("short\0\xff", 7));
  EXPECT_EQ(read_bytes(path).value(), std::string("short\0\xff", 7));
  ASSERT_TRUE(write_bytes(dir.str() + "/empty", "", WriteMode::Replace));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "empty"), 0u);
}

TEST(FsOps, FailuresCarryTheSystemTextAndNumber) {
  TempDir dir;
  dir.write("file", "x");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(write_bytes(dir.str() + "/missing/a.txt", "x", WriteMode::Replace).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(write_bytes(dir.str(), "x", WriteMode::Replace).error(), "Is a directory (os error 21)");
  EXPECT_EQ(write_bytes(dir.str() + "/file/a.txt", "x", WriteMode::Replace).error(),
            "Not a directory (os error 20)");
  EXPECT_EQ(read_bytes(dir.str() + "/missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_bytes(dir.str()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(make_folder(dir.str() + "/file", Recursion::Off).error(), "File exists (os error 17)");
  EXPECT_EQ(make_folder(dir.str() + "/a/b", Recursion::Off).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(remove_path(dir.str() + "/missing", Recursion::Off).error(),
            "No such file or directory (os error 2)");
}

TEST(FsOps, MakesFoldersWithTheirParents) {
  TempDir dir;
  const std::string target = dir.str() + "/Desktop/Duplicate Files";
  ASSERT_TRUE(make_folder(target, Recursion::On));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_TRUE(make_folder(target, Recursion::On)) << "an existing folder is no failure";
  EXPECT_EQ(make_folder(target, Recursion::Off).error(), "File exists (os error 17)");
  dir.write("blocker", "x");
  EXPECT_EQ(make_folder(dir.str() + "/blocker", Recursion::On).error(), "Not a directory (os error 20)");
  EXPECT_EQ(make_folder(dir.str() + "/blocker/below", Recursion::On).error(),
            "Not a directory (os error 20)");
}

TEST(FsOps, ExistenceDistinguishesAbsenceFromFailure) {
  TempDir dir;
  dir.write("a.txt", "x");
  EXPECT_EQ(path_exists(dir.str() + "/a.txt").value(), true);
  EXPECT_EQ(path_exists(dir.str()).value(), true);
  EXPECT_EQ(path_exists(dir.str() + "/b.txt").value(), false);
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  EXPECT_EQ(path_exists(dir.str() + "/dangling").value(), false);
  EXPECT_EQ(path_exists(dir.str() + "/a.txt/below").error(), "Not a directory (os error 20)");
}

TEST(FsOps, ReadsFoldersRemovesRenamesCopiesAndTruncates) {
  TempDir dir;
  dir.write("tree/a.txt", "hello");
  dir.write("tree/sub/b.txt", "x");
  std::filesystem::create_symlink("a.txt", dir.path() / "tree/link");
  auto entries = read_folder(dir.str() + "/tree");
  ASSERT_TRUE(entries);
  std::map<std::string, std::tuple<bool, bool, bool>> seen;
  for (const DirEntry& e : *entries) seen[e.name] = {e.is_directory, e.is_file, e.is_symlink};
  EXPECT_EQ(seen, (std::map<std::string, std::tuple<bool, bool, bool>>{
                      {"a.txt", {false, true, false}}, {"sub", {true, false, false}}, {"link", {false, false, true}}}));

  ::chmod((dir.path() / "tree/a.txt").c_str(), 0640);
  ASSERT_TRUE(copy_file(dir.str() + "/tree/a.txt", dir.str() + "/copy.txt"));
  EXPECT_EQ(slurp(dir.path() / "copy.txt"), "hello");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "copy.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(copy_file(dir.str() + "/tree", dir.str() + "/x").error(), "Is a directory (os error 21)");

  ASSERT_TRUE(truncate_file(dir.str() + "/copy.txt", 2));
  EXPECT_EQ(slurp(dir.path() / "copy.txt"), "he");
  ASSERT_TRUE(rename_path(dir.str() + "/copy.txt", dir.str() + "/moved.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "copy.txt"));
  EXPECT_EQ(slurp(dir.path() / "moved.txt"), "he");

  EXPECT_EQ(remove_path(dir.str() + "/tree", Recursion::Off).error(), "Directory not empty (os error 39)");
  ASSERT_TRUE(remove_path(dir.str() + "/tree", Recursion::On));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tree"));
  ASSERT_TRUE(remove_path(dir.str() + "/moved.txt", Recursion::Off));
}

struct Base64Case {
  std::string_view text;
  bool valid;
  std::string_view bytes;
};

TEST(Base64, DecodesStrictlyAndRoundTrips) {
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
      EXPECT_EQ(decoded.error(), "invalid base64 data");
    }
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n < 8; ++n) {
    const std::string part = all.substr(0, 250 + n);
    EXPECT_EQ(decode_base64(encode_base64(part)).value(), part) << n;
  }
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
}

}  // namespace
}  // namespace twinsift::platform
