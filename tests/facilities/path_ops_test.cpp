/*
 * Checks the path text helpers. base_name, dir_name and ext_name return a value or a fixed error
 * text, normalise_path_text gives a normal form, and join_paths and resolve_paths combine
 * segments. The expected results are lexical: .. removes the segment before it without looking at
 * the disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/facilities/path_ops.hpp"

namespace twinsift::platform {
namespace {

struct PathCase {
  std::string_view path;
  std::string_view base;  // "!" for a failure
  // Uses the same "!" marker as base.
  std::string_view dir;
  std::string_view normal;
};

TEST(PathOps, BaseNameDirNameAndNormalForm) {
  // Base and dir are taken from the normal form, so /a/b/.. behaves as /a. a/.. normalises to ".",
  // which has neither a base nor a dir, and a single relative name has an empty dir.
  const PathCase cases[] = {
      {"/home/u/Desktop/a.txt", "a.txt", "/home/u/Desktop", "/home/u/Desktop/a.txt"},
      {"/home/u/Desktop/", "Desktop", "/home/u", "/home/u/Desktop"},
      {"/home/u//photos/./", "photos", "/home/u", "/home/u/photos"},
      {"/a", "a", "/", "/a"},
      {"/", "!", "!", "/"},
      {"", "!", "!", "."},
      {"a", "a", "", "a"},
      {"a/b", "b", "a", "a/b"},
      {"../a", "a", "..", "../a"},
      {"/a/b/..", "a", "/", "/a"},
      {"a/..", "!", "!", "."},
      {"/name with space/x y.pdf", "x y.pdf", "/name with space", "/name with space/x y.pdf"},
  };
  for (const PathCase& c : cases) {
    const auto base = base_name(c.path);
    const auto dir = dir_name(c.path);
    if (c.base == "!") {
      ASSERT_FALSE(base.has_value()) << c.path;
      EXPECT_EQ(base.error(), "Couldn't get the basename");
    } else {
      EXPECT_EQ(base.value_or("<failed>"), c.base) << c.path;
    }
    if (c.dir == "!") {
      EXPECT_FALSE(dir.has_value()) << c.path;
    } else {
      EXPECT_EQ(dir.value_or("<failed>"), c.dir) << c.path;
    }
    EXPECT_EQ(normalise_path_text(c.path), c.normal) << c.path;
  }
  EXPECT_EQ(dir_name("/").error(), "Couldn't get the parent directory");
}

TEST(PathOps, JoinResolveExtensionAndAbsoluteness) {
  EXPECT_EQ(join_paths({"/home/u/Desktop", "Duplicate Files"}), "/home/u/Desktop/Duplicate Files");
  // join_paths strips the slashes around later segments instead of restarting at them; the joined
  // result is normalised, and an empty list gives ".".
  EXPECT_EQ(join_paths({"/home/u/Desktop/", "/Duplicate Files/"}), "/home/u/Desktop/Duplicate Files");
  EXPECT_EQ(join_paths({"a", "", "../b", "./c"}), "b/c");
  EXPECT_EQ(join_paths({}), ".");
  EXPECT_EQ(resolve_paths("/work", {"a", "../b"}), "/work/b");
  // resolve_paths restarts at an absolute segment, so /etc drops /work/a.
  EXPECT_EQ(resolve_paths("/work", {"a", "/etc", "x"}), "/etc/x");
  // Only the last extension is returned; a name that starts with a dot, or has none, yields the
  // error.
  EXPECT_EQ(ext_name("/a/report.tar.gz").value(), "gz");
  EXPECT_EQ(ext_name("/a/.bashrc").error(), "Couldn't get the extension");
  EXPECT_EQ(ext_name("/a/README").error(), "Couldn't get the extension");
  EXPECT_TRUE(is_absolute_path("/a"));
  EXPECT_FALSE(is_absolute_path("a/b"));
  EXPECT_FALSE(is_absolute_path(""));
}

}  // namespace
}  // namespace twinsift::platform
