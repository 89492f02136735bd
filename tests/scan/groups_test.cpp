#include "scan/groups.hpp"
#include "scan/steps.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string_view>
#include <vector>

namespace twinsift::scan {
namespace {

TEST(BuildGroup, CountsSizesAndTexts) {
  GroupCounter counter;
  const std::vector<std::string_view> paths = {"/x/one.bin", "/y/two.bin", "/z/three.bin"};
  const DuplicateGroup g = build_group(counter, paths, 1536, kDeepPercentage, kDeepMethod);
  EXPECT_EQ(g.id(), "1");
  EXPECT_EQ(g.group_name(), "one.bin");  // the first path names it, whatever the others are called
  EXPECT_EQ(g.size_matches(), "3 ITEMS");
  EXPECT_EQ(g.match_percentage(), "100%");
  EXPECT_EQ(g.comparison_method(), "Byte-by-Byte (SHA-256)");
  EXPECT_EQ(g.total_size, 3072u);
  EXPECT_EQ(g.formatted_total_size(), "3.00 KB");
  ASSERT_EQ(g.files.size(), 3u);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(g.files[i].full_path(), paths[i]);
    EXPECT_EQ(g.files[i].size(), 1536u);
    EXPECT_EQ(g.files[i].formatted_size(), "1.50 KB");
  }

  const std::vector<std::string_view> two = {"/a/k.txt", "/b/k.txt"};
  const DuplicateGroup h = build_group(counter, two, 1024, kQuickPercentage, kQuickMethod);
  EXPECT_EQ(h.id(), "2");
  EXPECT_EQ(h.size_matches(), "2 ITEMS");
  EXPECT_EQ(h.total_size, 1024u);
  EXPECT_EQ(h.formatted_total_size(), "1.00 KB");
  EXPECT_EQ(counter.next, 3u);
}

TEST(BuildGroup, TotalWrapsModulo2To64) {
  GroupCounter counter;
  const std::vector<std::string_view> paths = {"/a", "/b", "/c"};
  const auto g = build_group(counter, paths, 1ull << 63, kDeepPercentage, kDeepMethod);
  EXPECT_EQ(g.total_size, 0u);
  EXPECT_EQ(g.formatted_total_size(), "0 Bytes");
}

TEST(FileInfoFromPath, FillsEveryField) {
  const struct {
    std::string_view path;
    const char* name;
    const char* parent;
    const char* extension;
    const char* text;  // id and full_path
  } cases[] = {
      {"/Volumes/Data/Photos/IMG.JpEg", "IMG.JpEg", "/Volumes/Data/Photos", "JPEG",
       "/Volumes/Data/Photos/IMG.JpEg"},
      {"/home/u/.profile", ".profile", "/home/u", "", "/home/u/.profile"},
      {"/a/archive.tar.gz", "archive.tar.gz", "/a", "GZ", "/a/archive.tar.gz"},
      {"/a/notes.", "notes.", "/a", "", "/a/notes."},
      {"/a.txt", "a.txt", "/", "TXT", "/a.txt"},
      {"/d/stra\xC3\x9F" "e.gro\xC3\x9F", "stra\xC3\x9F" "e.gro\xC3\x9F", "/d", "GROSS",
       "/d/stra\xC3\x9F" "e.gro\xC3\x9F"},
      // Ill-formed bytes become U+FFFD in every text, parts decoded each by itself.
      {"/b\xFFr/n\xFE.t\xC3", "n\xEF\xBF\xBD.t\xEF\xBF\xBD", "/b\xEF\xBF\xBDr",
       "T\xEF\xBF\xBD", "/b\xEF\xBF\xBDr/n\xEF\xBF\xBD.t\xEF\xBF\xBD"},
      {"/x\xC3/y\xE2\x82/.", "y\xEF\xBF\xBD", "/x\xEF\xBF\xBD", "", "/x\xEF\xBF\xBD/y\xEF\xBF\xBD/."},
      // The name need not end the path, and a path may have no parent or no name.
      {"/a/b/", "b", "/a", "", "/a/b/"},
      {"rel.txt", "rel.txt", "", "TXT", "rel.txt"},
      {"/", "", "", "", "/"},
  };
  for (const auto& c : cases) {
    const FileInfo info = file_info_from_path(c.path, 42, "42.00 Bytes");
    EXPECT_EQ(info.id(), c.text);
    EXPECT_EQ(info.full_path(), c.text);
    EXPECT_EQ(info.name(), c.name);
    EXPECT_EQ(info.path(), c.parent);
    EXPECT_EQ(info.extension(), c.extension);
    EXPECT_EQ(info.size(), 42u);
    EXPECT_EQ(info.formatted_size(), "42.00 Bytes");
  }
}

// Largest total first; equal totals keep their order, whatever cycles the reordering follows.
TEST(SortGroups, LargestTotalFirstAndStable) {
  const struct {
    std::vector<std::uint64_t> totals;
    std::vector<std::string> ids;  // expected order, by position given
  } cases[] = {
      {{}, {}},
      {{7}, {"0"}},
      {{1, 2, 3, 4}, {"3", "2", "1", "0"}},
      {{5, 3, 5, 9, 3, 9, 1, 5}, {"3", "5", "0", "2", "7", "1", "4", "6"}},
      {{2, 2, 2}, {"0", "1", "2"}},
  };
  for (const auto& c : cases) {
    std::vector<DuplicateGroup> groups;
    for (std::size_t i = 0; i < c.totals.size(); ++i) {
      // The files show that the groups move whole.
      groups.emplace_back(std::to_string(i), "", "", "", "", c.totals[i], "",
                          std::vector<FileInfo>(i + 1));
    }
    sort_groups_by_total_size(groups);
    std::vector<std::string> ids;
    for (const auto& g : groups) {
      ids.emplace_back(g.id());
      EXPECT_EQ(g.files.size(), std::stoul(ids.back()) + 1);
    }
    EXPECT_EQ(ids, c.ids);
  }
}

// Sizes held by two or more files, largest first, each with its files in collection order, on
// the shapes scans meet: many sizes with a few files each, a pool of sizes with many files each,
// sizes spread over every byte, one size for nearly all files, and a handful of files.
TEST(SizeGroups, LargestSizeFirstFilesInCollectionOrder) {
  std::mt19937_64 random(11);
  const std::function<std::uint64_t()> shapes[] = {
      [&] { return random() % 65536; },
      [&] { return 4096 + (random() % 2000) * 7; },
      [&] { return random() % 4 == 0 ? random() % 300 : random(); },
      [&] { return random() % 8 == 0 ? random() % (1u << 25) : 5000; },
  };
  for (const std::size_t count : {std::size_t{20000}, std::size_t{40}}) {
    for (const auto& shape : shapes) {
      SizeTable table;
      std::map<std::uint64_t, std::vector<FileIndex>, std::greater<>> expected;
      for (FileIndex f = 0; f < count; ++f) {
        const std::uint64_t size = shape();
        table.add(size, f);
        expected[size].push_back(f);
      }
      const std::vector<SizeGroup> groups = collect_size_groups(std::move(table));
      auto want = expected.begin();
      for (const SizeGroup& group : groups) {
        while (want != expected.end() && want->second.size() < 2) ++want;
        ASSERT_NE(want, expected.end());
        EXPECT_EQ(group.size, want->first);
        EXPECT_EQ(group.files, want->second);
        ++want;
      }
      while (want != expected.end() && want->second.size() < 2) ++want;
      EXPECT_EQ(want, expected.end());
    }
  }
}

}  // namespace
}  // namespace twinsift::scan
