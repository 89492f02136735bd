/*
 * Builds JavaScript text for the pages: quoted string literals, the script that dispatches one
 * event, and the entries of the batched event call. The append forms write into a caller's buffer
 * so that a burst of events shares one string, and the returning forms wrap them. A payload goes
 * either escaped inside a script or, when event_call_length accepts it, raw as part of the batched
 * call's payload text.
 */
#include "platform/js_text.hpp"

#include "ipc/json_writer.hpp"
#include "util/path_text.hpp"

namespace twinsift::platform {

std::string js_string_literal(std::string_view text) {
  std::string out;
  append_js_string_literal(out, text);
  return out;
}

void append_js_string_literal(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // U+2028 and U+2029 (E2 80 A8/A9) end a line in older script grammars; they are escaped so the
  // literal never breaks, whatever engine evaluates it. Their first byte stops the plain runs.
  constexpr unsigned char kSeparatorLead = 0xE2;
  // Room for the two quotes plus an eighth extra for escapes; longer output simply grows the
  // string.
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = json::find_escape(text, 0, kSeparatorLead); i < text.size();
       i = json::find_escape(text, i + 1, kSeparatorLead)) {
    const auto c = static_cast<unsigned char>(text[i]);
    // An E2 not followed by 80 A8 or 80 A9 is ordinary UTF-8 and stays in the current plain run,
    // copied later unchanged.
    if (c == kSeparatorLead) {
      if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) != 0x80 ||
          (static_cast<unsigned char>(text[i + 2]) != 0xA8 && static_cast<unsigned char>(text[i + 2]) != 0xA9)) {
        continue;
      }
      out.append(text, run_start, i - run_start);
      out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      // Steps over the two continuation bytes, so the next search starts after the whole
      // separator.
      i += 2;
      run_start = i + 1;
      continue;
    }
    // Copies the plain bytes before this one; the escaped byte itself is left out of the next run.
    out.append(text, run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\t': out.append("\\t"); continue;
      default:
        out.append("\\u00").push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text, run_start, text.size() - run_start);
  out.push_back('"');
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string script;
  append_event_script(script, event, payload_json);
  return script;
}

void append_event_script(std::string& script, std::string_view event, std::string_view payload_json,
                         std::uint64_t kept) {
  script.append("window.dispatchEvent(new CustomEvent(\"twinsift:event\",{detail:{event:");
  append_js_string_literal(script, event);
  script.append(",payload:");
  append_js_string_literal(script, payload_json);
  // keep is added only when nonzero, so an unkept event's script stays the short form.
  if (kept != 0) script.append(",keep:").append(std::to_string(kept));
  script.append("}}));");
}

std::optional<std::size_t> event_call_length(std::string_view payload) {
  // Only such text can travel as a raw string argument; the caller sends anything else in an
  // escaped script.
  if (has_nul(payload) || !is_valid_utf8(payload)) return std::nullopt;
  return utf16_units(payload);
}

void append_event_call_entry(std::string& meta, std::string_view event, std::size_t length, std::uint64_t kept) {
  meta.push_back('[');
  json::write_string(meta, event);
  meta.push_back(',');
  // kept is written even when 0, and the page's keep test treats 0 as not kept.
  json::write_u64(meta, kept);
  meta.push_back(',');
  json::write_u64(meta, length);
  meta.push_back(']');
}

}  // namespace twinsift::platform
