// Texts of JavaScript that the platform evaluates in pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace twinsift::platform {

/// `text` as a double-quoted JavaScript string literal: quote, backslash, control characters and
/// U+2028/U+2029 escaped; other UTF-8 passes unchanged. Pure.
std::string js_string_literal(std::string_view text);
/// Appends js_string_literal(text) to `out`. Pure.
void append_js_string_literal(std::string& out, std::string_view text);

/// The script that hands one event to a page:
///   window.dispatchEvent(new CustomEvent("twinsift:event",{detail:{event:NAME,payload:JSON}}));
/// with the name and the payload's JSON text as string literals (the page parses the payload),
/// and `keep:N` after the payload when the page keeps it under number N (not 0). Pure.
std::string event_script(std::string_view event, std::string_view payload_json);
/// Appends event_script(event, payload_json) to `script`, so that a burst of events becomes one
/// script without a text of its own per event. Pure.
void append_event_script(std::string& script, std::string_view event, std::string_view payload_json,
                         std::uint64_t kept = 0);

}  // namespace twinsift::platform
