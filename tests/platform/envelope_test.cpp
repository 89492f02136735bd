/*
 * Tests how an incoming message becomes a call: parse_envelope, the nesting bound, route_of and
 * unsupported_text. A message must be a JSON object with a string "cmd"; "args" may be any JSON
 * value and is null when absent. Keys may come in any order and whitespace may surround the
 * object. The command name is kept verbatim, including case and trailing spaces.
 */
#include "platform/envelope.hpp"

#include <gtest/gtest.h>

namespace twinsift::platform {
namespace {

TEST(ParseEnvelope, ReadsNameAndArguments) {
  struct Case {
    const char* text;
    const char* cmd;
    const char* args;  // as dumped
  } cases[] = {
      {R"({"cmd":"get_path_info","args":{"path":"/tmp/a b"}})", "get_path_info", R"({"path":"/tmp/a b"})"},
      {R"({"args":{"x":1},"cmd":"window:set_size"})", "window:set_size", R"({"x":1})"},
      {R"({"cmd":"get_home_dir"})", "get_home_dir", "null"},
      {R"({"cmd":"a","args":[1,2]})", "a", "[1,2]"},
      {R"( {"cmd":"Scan_duplicates ","args":{}} )", "Scan_duplicates ", "{}"},
      {R"({"cmd":"","args":{}})", "", "{}"},
      {R"({"cmd":"x","args":{"name":"Ünïcødé \u00e9"}})", "x", R"({"name":"Ünïcødé é"})"},
  };
  for (const auto& c : cases) {
    auto envelope = parse_envelope(c.text);
    ASSERT_TRUE(envelope.has_value()) << c.text << ": " << envelope.error();
    EXPECT_EQ(envelope->cmd, c.cmd);
    EXPECT_EQ(envelope->args.dump(), c.args);
  }
}

TEST(ParseEnvelope, RefusesMessagesThatAreNotCalls) {
  struct Case {
    const char* text;
    // The error texts tell apart text that is not JSON, JSON that is not an object, and a cmd that
    // is missing or not a string.
    const char* error;
  } cases[] = {
      {"", "invalid message: not JSON"},
      {"{\"cmd\":", "invalid message: not JSON"},
      {"\"get_home_dir\"", "invalid message: not an object"},
      {"[\"get_home_dir\",{}]", "invalid message: not an object"},
      {"null", "invalid message: not an object"},
      {R"({"args":{}})", "invalid message: missing command name"},
      {R"({"cmd":5,"args":{}})", "invalid message: missing command name"},
      {R"({"cmd":null})", "invalid message: missing command name"},
  };
  for (const auto& c : cases) {
    auto envelope = parse_envelope(c.text);
    ASSERT_FALSE(envelope.has_value()) << c.text;
    EXPECT_EQ(envelope.error(), c.error) << c.text;
  }
}

TEST(ParseEnvelope, RefusesMessagesNestedPastTheBound) {
  const auto nest = [](std::size_t depth, std::string_view inner) {
    // Wraps the path argument in depth arrays, so the message nests depth + 2 levels in all.
    return R"({"cmd":"get_path_info","args":{"path":)" + std::string(depth, '[') + std::string(inner) +
           std::string(depth, ']') + "}}";
  };
  // The envelope and its arguments are two levels; 62 more arrays reach the bound exactly.
  EXPECT_TRUE(parse_envelope(nest(kMaxMessageDepth - 2, "1")).has_value());
  // One array past the bound is refused, and 60,000 arrays get the same refusal.
  for (const std::size_t depth : {kMaxMessageDepth - 1, std::size_t{60'000}}) {
    const auto envelope = parse_envelope(nest(depth, "1"));
    ASSERT_FALSE(envelope.has_value()) << depth;
    EXPECT_EQ(envelope.error(), "invalid message: nested deeper than 64 levels");
  }
  // Brackets inside texts are text, also after an escaped quote.
  const std::string in_text = R"({"cmd":"x","args":{"t":"\")" + std::string(1000, '[') + R"("}})";
  EXPECT_FALSE(nests_deeper_than(in_text, 3));
  EXPECT_TRUE(parse_envelope(in_text).has_value());
  // "[[[[" reaches 4 levels, which is over 3; "[[[]]][[[]]]" peaks at 3, so it is not deeper.
  EXPECT_TRUE(nests_deeper_than("[[[[", 3));
  EXPECT_FALSE(nests_deeper_than("[[[]]][[[]]]", 3));
}

TEST(RouteOf, AColonMakesAFacilityOperation) {
  struct Case {
    const char* name;
    Route route;
  } cases[] = {
      {"scan_duplicates", Route::Command}, {"nope", Route::Command},         {"", Route::Command},
      {"window:close", Route::Facility},   {"event:listen", Route::Facility}, {":", Route::Facility},
      {"get_path_info:", Route::Facility},
  };
  for (const auto& c : cases) EXPECT_EQ(route_of(c.name), c.route) << c.name;
}

TEST(UnsupportedText, NamesTheKey) {
  EXPECT_EQ(unsupported_text("tray:new"), "tray:new is not supported on this platform");
}

}  // namespace
}  // namespace twinsift::platform
