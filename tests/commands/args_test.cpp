/*
 * Tests json_excerpt and the Args reader of command arguments. The excerpt cases check that short
 * values come out whole as compact JSON and long ones are cut and end in "...". The Args cases
 * read every key through one Args built over a single object, and check each typed getter's value
 * or its exact error text, which always names the key and the command.
 */
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace twinsift {
namespace {

using nlohmann::json;

// A value nested `depth` arrays deep, built without recursion.
json nested_arrays(std::size_t depth) {
  // The empty array already counts as depth 1, so the loop wraps it depth - 1 times: depth 3 gives
  // [[[]]].
  json value = json::array();
  for (std::size_t i = 1; i < depth; ++i) value = json::array({std::move(value)});
  return value;
}

TEST(JsonExcerpt, ShowsShortValuesWholeAndCutsLongOnesWithoutWritingThem) {
  struct Case {
    json value;
    std::string excerpt;
  };
  // The limit is 40 bytes of text: 38 x's plus two quotes is exactly 40 and stays whole, while 39
  // x's make 41, which is cut to the opening quote, 36 x's and "...".
  const Case cases[] = {
      {5, "5"},
      {nullptr, "null"},
      {"a", "\"a\""},
      {{{"a", 1}}, "{\"a\":1}"},
      {json::array({1, "x", true}), "[1,\"x\",true]"},
      {std::string(38, 'x'), "\"" + std::string(38, 'x') + "\""},  // 40 bytes: whole
      {std::string(39, 'x'), "\"" + std::string(36, 'x') + "..."},
      {std::string(5'000'000, 'x'), "\"" + std::string(36, 'x') + "..."},
      {nested_arrays(60'000), std::string(37, '[') + "..."},
      {json{{"k", std::string(100, 'v')}}, "{\"k\":\"" + std::string(31, 'v') + "..."},
      {"tab\there", "\"tab\\there\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_excerpt(c.value), c.excerpt) << c.excerpt;
  }
  // A cut never splits a character: here the 37th byte is the second of an "é".
  std::string accents = "a";
  for (int i = 0; i < 30; ++i) accents += "\xc3\xa9";
  // Seventeen two-byte "é" after the "a" fill 34 bytes, so the excerpt keeps 36 bytes before
  // "...", one fewer than the 37 kept for plain text.
  EXPECT_EQ(json_excerpt(accents), "\"a" + std::string(accents.substr(1, 34)) + "...");
  // Bytes that are not valid UTF-8 do not stop the excerpt: each of the two bytes comes out as its
  // own replacement sequence.
  EXPECT_EQ(json_excerpt(std::string("\xff\xfe")), "\"\xef\xbf\xbd\xef\xbf\xbd\"");
}

TEST(Args, TakesTypedValuesWithOneSetOfTexts) {
  const json args = {{"path", "/a"},     {"n", 5},         {"neg", -3},         {"big", 1e300},
                     {"frac", 1.5},      {"flag", true},   {"none", nullptr},   {"list", {"a", "b"}},
                     {"mixed", {"a", 1}}, {"huge", 18446744073709551615ull}};
  // "op" is the command name that every error text below quotes.
  const Args a(args, "op");
  EXPECT_EQ(a.text("path").value(), "/a");
  EXPECT_EQ(a.text("gone").error(), "invalid args `gone` for command `op`: command op missing required key gone");
  EXPECT_EQ(a.text("none").error(), "invalid args `none` for command `op`: invalid type: null `null`, expected a string");
  EXPECT_EQ(a.optional_text("none").value(), std::nullopt);
  EXPECT_EQ(a.optional_text("n").error(), "invalid args `n` for command `op`: invalid type: number `5`, expected a string");
  EXPECT_EQ(a.text_list("list").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.text_list("mixed").error(),
            "invalid args `mixed` for command `op`: invalid type: number `1`, expected a string");
  EXPECT_EQ(a.text_list("path").error(),
            "invalid args `path` for command `op`: invalid type: string `\"/a\"`, expected a sequence of strings");
  EXPECT_EQ(a.boolean("flag").value(), true);
  EXPECT_EQ(a.boolean_or("gone", true).value(), true);
  EXPECT_EQ(a.boolean_or("n", false).error(),
            "invalid args `n` for command `op`: invalid type: number `5`, expected a boolean");
  EXPECT_EQ(a.number("big").value(), 1e300);

  struct IntegerCase {
    const char* key;
    std::int64_t value;  // when `error` is empty
    const char* error;
  };
  // A number that is not an integer, such as 1e300 or 1.5, fails as an invalid type, while an
  // integer outside the range or beyond int64 fails as an invalid value.
  const IntegerCase integers[] = {
      {"n", 5, ""},
      {"neg", -3, ""},
      {"big", 0, "invalid args `big` for command `op`: invalid type: number `1e+300`, expected an integer from -10 to 10"},
      {"frac", 0, "invalid args `frac` for command `op`: invalid type: number `1.5`, expected an integer from -10 to 10"},
      {"huge", 0,
       "invalid args `huge` for command `op`: invalid value: number `18446744073709551615`, expected an integer from "
       "-10 to 10"},
      {"gone", 0, "invalid args `gone` for command `op`: command op missing required key gone"},
  };
  for (const auto& c : integers) {
    const auto got = a.integer(c.key, -10, 10);
    // An empty error text marks a case that must succeed.
    if (*c.error == '\0') {
      EXPECT_EQ(got.value(), c.value) << c.key;
    } else {
      EXPECT_EQ(got.error(), c.error) << c.key;
    }
  }
  // -3 is an integer but lies below the minimum of 0, so it fails as an invalid value.
  EXPECT_EQ(a.integer("neg", 0, 10).error(),
            "invalid args `neg` for command `op`: invalid value: number `-3`, expected an integer from 0 to 10");
  // A missing key yields the given default, while a negative number fails as an invalid type.
  EXPECT_EQ(a.count_or("gone", 7).value(), 7u);
  EXPECT_EQ(a.count_or("neg", 0).error(),
            "invalid args `neg` for command `op`: invalid type: number `-3`, expected a count from 0");
  // Arguments that are not an object count as none.
  EXPECT_EQ(Args(json::array({1}), "op").text("path").error(),
            "invalid args `path` for command `op`: command op missing required key path");
}

}  // namespace
}  // namespace twinsift
