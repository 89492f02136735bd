/*
 * Checks the three layers of the file scope. normalise_absolute resolves an absolute path
 * lexically, and glob_match matches a pattern without letting wildcards match a hidden component.
 * FsScope::check combines allow and deny patterns with paths the user picked, and returns either
 * the normal form or a refusal naming the path as given.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/facilities/scope.hpp"

namespace twinsift::platform {
namespace {

struct NormaliseCase {
  std::string_view path;
  std::string_view expected;  // empty: refused
};

// .. at the root stays at the root, ..b is an ordinary component, and any path not starting with /
// is refused.
TEST(NormaliseAbsolute, ResolvesLexicallyAndNeverClimbsAboveTheRoot) {
  const NormaliseCase cases[] = {
      {"/", "/"},
      {"/home/u/a.txt", "/home/u/a.txt"},
      {"//home///u/", "/home/u"},
      {"/home/./u/.", "/home/u"},
      {"/home/u/../v", "/home/v"},
      {"/home/u/.hidden/../x", "/home/u/x"},
      {"/..", "/"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/a/b/../../..", "/"},
      {"/a/..b/c", "/a/..b/c"},
      {"", ""},
      {"relative/path", ""},
      {"./a", ""},
      {"../a", ""},
  };
  for (const NormaliseCase& c : cases) {
    const auto normal = normalise_absolute(c.path);
    if (c.expected.empty()) {
      EXPECT_FALSE(normal.has_value()) << c.path;
    } else {
      ASSERT_TRUE(normal.has_value()) << c.path;
      EXPECT_EQ(*normal, c.expected) << c.path;
    }
  }
}

struct GlobCase {
  std::string_view pattern;
  std::string_view path;
  bool matches;
};

TEST(GlobMatch, WildcardsSkipHiddenComponents) {
  const GlobCase cases[] = {
      {"**", "/", true},
      {"**", "/a", true},
      {"**", "/home/u/Desktop/Duplicate Files", true},
      {"**", "/a/b/c/d/e/f/g/h/i/j/k.txt", true},
      {"**", "/home/u/.config", false},
      {"**", "/home/u/.config/app/x.json", false},
      {"**", "/home/u/.bashrc", false},
      {"**", "/.hidden", false},
      {"**", "/home/u/report.v2.csv", true},
      {"**", "/home/u/a.", true},
      {"/home/**", "/home/u/a", true},
      {"/home/**", "/home", true},
      {"/home/**", "/etc/a", false},
      {"/home/*/a", "/home/u/a", true},
      {"/home/*/a", "/home/.u/a", false},
      {"/home/*/a", "/home/u/v/a", false},
      {"/home/.*/a", "/home/.u/a", true},
      {"/home/u/.config/**", "/home/u/.config/app/x.json", true},
      {"/home/u/.config/**", "/home/u/.config/.git/x", false},
      {"/home/u/?.txt", "/home/u/a.txt", true},
      {"/home/u/?.txt", "/home/u/ab.txt", false},
      {"/home/u/?.txt", "/home/u/..txt", false},
      {"/home/u/*.csv", "/home/u/report.csv", true},
      {"/home/u/*.csv", "/home/u/report.pdf", false},
      {"main", "main", true},
      {"main", "splash", false},
      {"main", "mainx", false},
      {"m*", "main", true},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
  }
}

struct ScopeCase {
  std::string_view path;
  std::string_view allowed_as;  // the normalised path; empty: refused
};

TEST(FsScope, AllowsEveryVisiblePathAndWhatTheUserPicked) {
  FsScope scope({"**"}, {});
  // What dialogs add: a file picked in a save dialog inside a hidden folder, and a folder picked
  // inside another hidden folder.
  scope.add_picked("/home/u/.reports/duplicate_report.csv", PickedKind::File);
  // The trailing slash does not stop the folder being picked, as the cases below show.
  scope.add_picked("/home/u/.cache/target/", PickedKind::Folder);
  // A relative picked path grants nothing: the same text is refused below.
  scope.add_picked("relative/ignored.txt", PickedKind::File);

  // Paths are normalised before matching. .. can therefore step out of a hidden folder into a
  // visible one, but .. out of the picked target leads to the unpicked .cache/other.
  const ScopeCase cases[] = {
      {"/home/u/Desktop/Duplicate Files", "/home/u/Desktop/Duplicate Files"},
      {"/home/u/Desktop//Duplicate Files/", "/home/u/Desktop/Duplicate Files"},
      {"/home/u/report.csv", "/home/u/report.csv"},
      {"/home/u/.ssh/id_rsa", ""},
      {"/home/u/.bashrc", ""},
      {"/home/u/.reports/other.csv", ""},
      {"/home/u/.reports", ""},
      // The picked file itself, spelt differently.
      {"/home/u/.reports/duplicate_report.csv", "/home/u/.reports/duplicate_report.csv"},
      {"/home/u/.reports/./duplicate_report.csv", "/home/u/.reports/duplicate_report.csv"},
      {"/home/u/Desktop/../.reports/duplicate_report.csv", "/home/u/.reports/duplicate_report.csv"},
      // A picked folder opens what lies below it, except hidden things further down.
      {"/home/u/.cache/target", "/home/u/.cache/target"},
      {"/home/u/.cache/target/Duplicate Files", "/home/u/.cache/target/Duplicate Files"},
      {"/home/u/.cache/target/.git/config", ""},
      {"/home/u/.cache/targetx", ""},
      {"/home/u/.cache", ""},
      // ".." never leads into a hidden folder that was not picked, nor out of the checked path.
      {"/home/u/Desktop/../.ssh/id_rsa", ""},
      {"/home/u/.cache/target/../other", ""},
      {"/home/u/.ssh/../Desktop/a.txt", "/home/u/Desktop/a.txt"},
      {"/../../home/u/a", "/home/u/a"},
      // Relative and empty paths have no meaning for a page.
      {"relative/ignored.txt", ""},
      {"", ""},
  };
  for (const ScopeCase& c : cases) {
    const auto checked = scope.check(c.path);
    if (c.allowed_as.empty()) {
      ASSERT_FALSE(checked.has_value()) << c.path;
      // A refusal quotes the path exactly as given, not its normal form.
      EXPECT_EQ(checked.error(), "forbidden path: " + std::string(c.path));
    } else {
      ASSERT_TRUE(checked.has_value()) << c.path << ": " << checked.error();
      EXPECT_EQ(*checked, c.allowed_as) << c.path;
    }
  }
}

TEST(FsScope, DenyPatternsWinOverPickedPaths) {
  // The deny pattern covers the picked file, and that file is still refused.
  FsScope scope({"**"}, {"/home/u/private/**"});
  scope.add_picked("/home/u/private/a.txt", PickedKind::File);
  EXPECT_FALSE(scope.check("/home/u/private/a.txt").has_value());
  EXPECT_TRUE(scope.check("/home/u/public/a.txt").has_value());
}

TEST(FsScope, WithoutPatternsOnlyPickedPathsPass) {
  // With no patterns, a path passes only after it is picked, and picking a.txt grants nothing
  // beside it.
  FsScope scope({}, {});
  EXPECT_FALSE(scope.check("/home/u/a.txt").has_value());
  scope.add_picked("/home/u/a.txt", PickedKind::File);
  EXPECT_TRUE(scope.check("/home/u/a.txt").has_value());
  EXPECT_FALSE(scope.check("/home/u/b.txt").has_value());
}

}  // namespace
}  // namespace twinsift::platform
