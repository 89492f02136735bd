/*
 * Tests the JSON text writers. write_f64 handles doubles, write_string and string_size handle
 * strings, to_json writes each record type, serialized_size predicts a scan result's length, and
 * is_valid_event_name checks event names. Expected texts are compared byte for byte. String output
 * is also parsed back with nlohmann::json to show that the escaping round-trips.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

#include "ipc/events.hpp"
#include "ipc/json_writer.hpp"
#include "ipc/records.hpp"

namespace twinsift {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

// Whole numbers keep ".0", and numbers use plain notation from 0.00001 up to 9999999999999998.0.
// Exponents start at 1e-6 and 1e16: 1e15 prints as "1000000000000000.0" but 1e16 as "1e+16". NaN
// and both infinities become null. 1/3*100 and 100/3 differ in their last bit, and each prints its
// own shortest digits.
TEST(JsonWriter, FloatsAreShortestRoundTripWithTheExponentRule) {
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {5.0, "5.0"},
      {100.0, "100.0"},
      {1.0 / 3.0 * 100.0, "33.33333333333333"},
      {100.0 / 3.0, "33.333333333333336"},
      {37.5, "37.5"},
      {0.00001, "0.00001"},
      {0.000123, "0.000123"},
      {0.000001, "1e-6"},
      {0.0000015, "1.5e-6"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    json::write_f64(out, c.value);
    EXPECT_EQ(out, c.text) << "for " << c.text;
  }
}

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"j("")j"},
      {"a/b", R"j("a/b")j"},
      {"say \"hi\"", R"j("say \"hi\"")j"},
      {"back\\slash", R"j("back\\slash")j"},
      {"\b\t\n\f\r", R"j("\b\t\n\f\r")j"},
      {std::string("\x00\x01\x1f", 3), R"j("\u0000\u0001\u001f")j"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "\"\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string out;
    json::write_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
  // Long texts are read a word at a time: a character to escape at every place of a word, beside
  // multi-byte characters and bytes just above and below the escaped ones, reads back as itself.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f"};
  for (const std::string& special : specials) {
    // Positions 0 to 16 place the special character before each of the first sixteen bytes and
    // just after them.
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text = "0123456789abcdef!#[]\x20\x7f\xc3\x9f\xf0\x9f\x98\x80 tail";
      text.insert(at, special);
      std::string out;
      json::write_string(out, text);
      EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), text) << out;
      // string_size must give exactly the length write_string produces, escapes included.
      EXPECT_EQ(json::string_size(text), out.size()) << out;
    }
  }
}

TEST(Records, WriteTheirFieldsInOrderWithoutWhiteSpace) {
  // The size is the largest 64-bit value and must print in full. The name "x\"y.txt" and the
  // parent "/d" in the output are derived from the path.
  const FileInfo file("/d/x\"y.txt", 3, 7, 2, 18446744073709551615ull, "16.00 EB", "TXT");
  const DuplicateGroup group("1", "x\"y.txt", "2 ITEMS", "100%", "Byte-by-Byte (SHA-256)", 1536, "1.50 KB", {file});
  // Width 2 and height 1 give 2 × 1 × 4 = 8 RGBA bytes.
  SystemIcon icon{2, 1, {0, 128, 255, 7, 1, 2, 3, 4}};

  struct Case {
    std::string json;
    std::string expected;
  };
  // Each record keeps a fixed field order with no whitespace. Empty lists are written as [] and
  // absent optionals as null. Each failed action is written as a two-element array.
  const Case cases[] = {
      {to_json(file),
       R"j({"id":"/d/x\"y.txt","name":"x\"y.txt","path":"/d","full_path":"/d/x\"y.txt",)j"
       R"j("size":18446744073709551615,"formatted_size":"16.00 EB","extension":"TXT"})j"},
      {to_json(group),
       R"j({"id":"1","group_name":"x\"y.txt","size_matches":"2 ITEMS","match_percentage":"100%",)j"
       R"j("comparison_method":"Byte-by-Byte (SHA-256)","total_size":1536,"formatted_total_size":"1.50 KB",)j"
       R"j("files":[{"id":"/d/x\"y.txt","name":"x\"y.txt","path":"/d","full_path":"/d/x\"y.txt",)j"
       R"j("size":18446744073709551615,"formatted_size":"16.00 EB","extension":"TXT"}]})j"},
      {to_json(ScanResult{}), R"j({"groups":[],"skipped_files":[]})j"},
      {to_json(ScanResult{{}, {"/a", "/b\n"}}), R"j({"groups":[],"skipped_files":["/a","/b\n"]})j"},
      {to_json(ScanProgress{1.0, "Collecting files..."}), R"j({"progress":1.0,"current_file":"Collecting files..."})j"},
      {to_json(ActionProgress{100.0, "Done", "Finished"}),
       R"j({"progress":100.0,"current_file":"Done","action":"Finished"})j"},
      {to_json(ActionResult{{}, {{"", "Target directory does not exist"}}}),
       R"j({"successful":[],"failed":[["","Target directory does not exist"]]})j"},
      {to_json(ActionResult{{"/a", "/b"}, {}}), R"j({"successful":["/a","/b"],"failed":[]})j"},
      {to_json(std::optional<SystemIcon>(icon)), R"j({"width":2,"height":1,"rgba":[0,128,255,7,1,2,3,4]})j"},
      {to_json(std::optional<SystemIcon>()), "null"},
      {to_json(std::optional<PathInfo>(PathInfo{true, 0})), R"j({"is_dir":true,"size":0})j"},
      {to_json(std::optional<PathInfo>()), "null"},
      {to_json(std::vector<SystemDrive>{{"home_dir", "User Base Directory", "/root", false, 0},
                                        {"drive_0", "Drive (/)", "/", true, 4096}}),
       R"j([{"id":"home_dir","name":"User Base Directory","mount_point":"/root","is_removable":false,)j"
       R"j("total_space":0},{"id":"drive_0","name":"Drive (/)","mount_point":"/","is_removable":true,)j"
       R"j("total_space":4096}])j"},
      {to_json(std::vector<DuplicateGroup>{}), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

// A scan's answer is allocated once at its computed size: the size must be exact, escapes and
// empty lists included, or the text would regrow (too small) or waste memory (too large).
TEST(Records, ScanAnswerSizeIsExact) {
  // Escapes in the id, the name, the parent and the full path alike.
  const FileInfo odd("/d\"\\/n\t\b\x01\x7f\xc3\x9f", 5, 7, 4, 0, "0 Bytes", "");
  const FileInfo big("/e/f", 3, 1, 2, 18446744073709551615ull, "16.00 EB", "TXT");
  const DuplicateGroup group("12", "n\r\n", "2 ITEMS", "100%", "Byte-by-Byte (SHA-256)", 10, "10.00 Bytes", {odd, big});
  // The cases are an empty result, skipped paths including an embedded NUL, one group, and groups
  // mixed with a default-constructed one.
  const ScanResult cases[] = {
      {},
      {{}, {"/a", std::string("/\0b", 3)}},
      {{group}, {}},
      {{group, DuplicateGroup{}, group}, {"/x\"y"}},
  };
  for (const auto& result : cases) {
    const std::string text = to_json(result);
    EXPECT_EQ(serialized_size(result), text.size()) << text;
  }
}

TEST(Records, IconOf64By64WritesAllItsBytes) {
  // 64 × 64 × 4 = 16384 bytes, each of value 9.
  SystemIcon icon{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 9)};
  const std::string out = to_json(icon);
  const auto start = out.find('[');
  std::size_t numbers = 0;
  // Counting begins at '[', after the width and height, so every '9' counted comes from an RGBA
  // byte.
  for (std::size_t i = start; i < out.size(); ++i) numbers += out[i] == '9';
  EXPECT_EQ(numbers, 16384u);
}

// Accepted names use letters, '-', '/', ':' and '_'. The empty name, a space, a dot, a non-ASCII
// letter and a quote are all refused.
TEST(Events, NamesAreCheckedByTheirCharacters) {
  for (const char* ok : {"scan-progress", "duplicates-batch", "action-progress", "a/b:c_d", "twinsift://drag-drop"}) {
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "scan progress", "a.b", "ä", "a\"b"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

}  // namespace
}  // namespace twinsift
