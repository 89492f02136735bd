/*
 * Checks the path and text helpers against fixed tables of inputs and expected outputs. The
 * helpers cover byte counts shown in 1024-based units with two decimals, raw path bytes made into
 * valid UTF-8, a path split into last component, parent and extension, and text uppercased by the
 * full Unicode mapping. Each table runs in a loop that streams the failing input into the message.
 * Uppercasing is checked through both the plain and the ICU function, so the two must agree.
 */
#include "util/path_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace twinsift {
namespace {

// Zero alone shows no decimals. Ties round to even, so 1.125 gives 1.12 and 1.375 gives 1.38. The
// unit is picked before rounding, so 1048575 (1023.999 KB) shows as 1024.00 KB, not 1.00 MB.
TEST(FormatBytes, GivesTheDisplayTexts) {
  const struct {
    std::uint64_t count;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},
      {1, "1.00 Bytes"},
      {100, "100.00 Bytes"},
      {1023, "1023.00 Bytes"},
      {1024, "1.00 KB"},
      {1152, "1.12 KB"},  // 1.125: halfway, the even digit stays
      {1408, "1.38 KB"},  // 1.375: halfway, up to the even digit
      {1536, "1.50 KB"},
      {1048570, "1023.99 KB"},
      {1048575, "1024.00 KB"},  // unit chosen before rounding
      {1048576, "1.00 MB"},
      {1000000000, "953.67 MB"},
      {1073741824, "1.00 GB"},
      {1000000000000, "931.32 GB"},
      {1ull << 40, "1.00 TB"},
      {1ull << 50, "1.00 PB"},
      {(1ull << 60) - 1, "1.00 EB"},
      {UINT64_MAX, "16.00 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_bytes(c.count), c.text) << c.count;
  // Unlike 1048575, one below 2^50 already takes the larger unit; the next test shows where that
  // switch begins.
  EXPECT_EQ(format_bytes((1ull << 50) - 1), "1.00 PB");
}

TEST(FormatBytes, EveryPowerOf1024PicksItsOwnUnit) {
  const char* units[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  std::uint64_t power = 1;
  // After the last pass the step makes power 2^70, which wraps modulo 2^64 and is never read.
  for (int i = 0; i < 7; ++i, power *= 1024) {
    EXPECT_EQ(format_bytes(power), std::string("1.00 ") + units[i]);
    // Up to TB the count below a power shows 1024.00 in the smaller unit; from 2^50 - 1 on, the
    // logarithm's quotient rounds up to the whole number and the larger unit is chosen.
    if (i >= 2 && i <= 4) {
      // Only MB through TB are checked here: at i = 1 the count 1023 shows as 1023.00 Bytes, and
      // at i = 5 and 6 the count rounds up into PB and EB.
      EXPECT_EQ(format_bytes(power - 1), std::string("1024.00 ") + units[i - 1]) << i;
    }
  }
}

// Bytes that can never continue a sequence, such as C0, or E0 followed by 80, each get their own
// replacement. A valid but cut-off prefix, such as E2 82, gets a single replacement.
TEST(PathToText, ReplacesEachMaximalIllFormedSubsequence) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain/ascii.txt", "plain/ascii.txt"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // U+1F600 stays
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong: two bytes, two replacements
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // E0 needs A0..BF next
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},           // truncated: one replacement for both
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},               // truncated at the end
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // lone continuation bytes
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_to_text(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    // Input counts as valid exactly when conversion leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << ::testing::PrintToString(c.bytes);
  }
}

using Part = std::optional<std::string>;

// Copies the viewed text into an owned string so that EXPECT_EQ compares contents and can print
// them.
Part part(std::optional<std::string_view> v) {
  return v ? Part(std::string(*v)) : std::nullopt;
}

// Trailing slashes and a trailing "." are dropped before splitting, while ".." gives no last
// component. An inner "." stays in the parent, and empty or all-slash paths give neither part.
TEST(PathParts, LastComponentAndParent) {
  const struct {
    const char* path;
    Part last;
    Part parent;
  } cases[] = {
      {"/Volumes/Data/Photos/IMG.JpEg", "IMG.JpEg", "/Volumes/Data/Photos"},
      {"/a.txt", "a.txt", "/"},
      {"a.txt", "a.txt", ""},
      {"dir/a.txt", "a.txt", "dir"},
      {"/a//b//", "b", "/a"},
      {"/a/b/.", "b", "/a"},
      {"/a/./b", "b", "/a/."},
      {"/a/..", std::nullopt, "/a"},
      {"/", std::nullopt, std::nullopt},
      {"///", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"//a", "a", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(part(last_component(c.path)), c.last) << c.path;
    EXPECT_EQ(part(parent_path(c.path)), c.parent) << c.path;
  }
}

// A lone leading dot starts no extension, and a trailing dot gives an empty extension, which
// differs from having none.
TEST(PathParts, Extension) {
  const struct {
    const char* name;
    Part extension;
  } cases[] = {
      {"archive.tar.gz", "gz"}, {".profile", std::nullopt}, {"notes.", ""},
      {".hidden.txt", "txt"},   {"README", std::nullopt},   {"IMG.JpEg", "JpEg"},
      {"..x", "x"},             {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(part(extension_of(c.name)), c.extension) << c.name;
}

TEST(UpperText, FollowsTheUnicodeFullMappingWithoutLocale) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"jpg", "JPG"},
      {"JpEg", "JPEG"},
      {"stra\xC3\x9F" "e", "STRASSE"},                 // ß -> SS
      {"i", "I"},                                     // no Turkish dotted capital
      {"\xEF\xAC\x81", "FI"},                         // ligature ﬁ -> FI
      {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},       // ΐ -> three characters
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},     // été
      {"mp3", "MP3"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_upper_text(c.in), c.out) << c.in;
    EXPECT_EQ(to_upper_text_icu(c.in), c.out) << c.in;
  }
}

TEST(UpperText, AsciiShortcutAgreesWithIcu) {
  std::string all;
  // Byte 0 is left out; every other ASCII code, control characters included, goes through both
  // functions.
  for (int c = 1; c < 128; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(to_upper_text(all), to_upper_text_icu(all));
}

}  // namespace
}  // namespace twinsift
