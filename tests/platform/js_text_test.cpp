// The literals are checked by evaluating them in JavaScriptCore itself (no display needed).
#include "platform/js_text.hpp"

#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <string_view>

namespace twinsift::platform {
namespace {

// What encodeURIComponent makes of a UTF-8 text.
std::string uri_component(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

class JsTextTest : public ::testing::Test {
 protected:
  JsTextTest() : context_(jsc_context_new()) {}
  ~JsTextTest() override { g_object_unref(context_); }

  // Evaluates `script` and returns its value as text (or the exception's message).
  std::string evaluate(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
    std::string result;
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      result = std::string("exception: ") + jsc_exception_get_message(exception);
      jsc_context_clear_exception(context_);
    } else {
      char* text = jsc_value_to_string(value);
      result = text;
      g_free(text);
    }
    g_object_unref(value);
    return result;
  }

  JSCContext* context_;
};

TEST_F(JsTextTest, LiteralsReadBackAsTheSameText) {
  const std::string cases[] = {
      "",
      "plain",
      R"({"progress":1.0,"current_file":"Collecting files..."})",
      "quote \" backslash \\ slash / end",
      "line\nbreak\rreturn\ttab\bback\fform",
      std::string("nul \0 inside", 12),
      "\x01\x1f control",
      "Ünïcødé 日本語 🙂",
      "separators \u2028 and \u2029",
      "</script><script>alert(1)</script>",
      "${template} `backtick` 'single'",
      "\xEF\xBF\xBD replacement",
      // Long enough to be read a word at a time, escapes at many places of a word.
      "0123456\"89abcdef\\123456789\n\u2028bcdef\u2029123\xE2\x80\x80x\x01yz\xE2\x80\xA9",
  };
  for (const auto& text : cases) {
    // encodeURIComponent shows every UTF-8 byte of the string the engine read (a NUL as %00).
    EXPECT_EQ(evaluate("encodeURIComponent(" + js_string_literal(text) + ")"), uri_component(text)) << text;
  }
}

TEST_F(JsTextTest, LiteralsEscapeOnlyWhatTheyMust) {
  EXPECT_EQ(js_string_literal("a\"b\\c\nd\x01"), R"("a\"b\\c\nd\u0001")");
  EXPECT_EQ(js_string_literal("é\u2028"), "\"é\\u2028\"");
}

TEST_F(JsTextTest, EventScriptDispatchesTheEventWithItsPayloadText) {
  const std::string payload = R"({"type":"drop","paths":["/tmp/a \"b\"\n"],"position":{"x":1,"y":2}})";
  EXPECT_EQ(event_script("scan-progress", "{}"),
            R"(window.dispatchEvent(new CustomEvent("twinsift:event",{detail:{event:"scan-progress",payload:"{}"}}));)");
  // Run it against a stand-in window that records what was dispatched.
  const std::string script =
      "var seen = null; class CustomEvent { constructor(type, init) { this.type = type; this.detail = init.detail; } }"
      "var window = { dispatchEvent(e) { seen = e; } };" +
      event_script("twinsift://drag-drop", payload) +
      "JSON.stringify([seen.type, seen.detail.event, JSON.parse(seen.detail.payload)])";
  EXPECT_EQ(evaluate(script),
            R"(["twinsift:event","twinsift://drag-drop",{"type":"drop","paths":["/tmp/a \"b\"\n"],"position":{"x":1,"y":2}}])");
}

TEST_F(JsTextTest, AnEventCallHandsEachPayloadOverWhole) {
  // Payloads whose UTF-16 lengths differ from their byte counts (two- to four-byte sequences, the
  // line separators a script would have to escape), an empty one, and kept and unkept events.
  const struct {
    std::string event;
    std::string payload;
    std::uint64_t kept;
  } events[] = {
      {"duplicates-batch", R"([{"id":"1","name":"été 🦊.txt"}])", 7},
      {"scan-progress", "{\"progress\":0.5,\"current_file\":\"日本語\u2028\u2029\"}", 0},
      {"duplicates-batch", "", 8},
      {"twinsift://drag-drop", R"({"paths":["/tmp/\"q\"\n 🙂🙂"]})", 0},
  };
  std::string meta = "[";
  std::string joined;
  for (const auto& e : events) {
    const std::optional<std::size_t> length = event_call_length(e.payload);
    ASSERT_TRUE(length) << e.payload;
    if (meta.size() > 1) meta.push_back(',');
    append_event_call_entry(meta, e.event, *length, e.kept);
    joined += e.payload;
  }
  meta.push_back(']');
  // The body as the web view calls it: a function of `m` and `p`, against a stand-in window.
  const std::string script =
      "var seen = []; class CustomEvent { constructor(type, init) { this.type = type; this.detail = init.detail; } }"
      "var window = { dispatchEvent(e) { seen.push(e); } };"
      "(function (m, p) {" + std::string(kEventCallBody) + "})(" + js_string_literal(meta) + ", " + js_string_literal(joined) + ");"
      "encodeURIComponent(JSON.stringify(seen.map((e) => [e.type, e.detail])))";
  std::string expected = "[";
  for (const auto& e : events) {
    if (expected.size() > 1) expected += ",";
    expected += R"(["twinsift:event",{"event":)" + std::string(evaluate("JSON.stringify(" + js_string_literal(e.event) + ")")) +
                R"(,"payload":)" + evaluate("JSON.stringify(" + js_string_literal(e.payload) + ")") +
                (e.kept != 0 ? R"(,"keep":)" + std::to_string(e.kept) : "") + "}]";
  }
  expected += "]";
  EXPECT_EQ(evaluate(script), uri_component(expected));
}

TEST_F(JsTextTest, OnlyWellFormedTextWithoutNulIsAnEventCallArgument) {
  const struct {
    std::string text;
    bool fits;
  } cases[] = {
      {"", true},
      {"{\"a\":\"Ünïcødé 日本語 🙂 \u2028\"}", true},
      {std::string("nul \0 inside", 12), false},
      {"lone continuation \x80", false},
      {"overlong \xC0\xAF", false},
      {"surrogate \xED\xA0\x80", false},
      {"cut short \xE6\x97", false},
      {"past U+10FFFF \xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(event_call_length(c.text).has_value(), c.fits) << c.text;
}

}  // namespace
}  // namespace twinsift::platform
