// Texts of JavaScript that the platform evaluates in pages.
#pragma once

#include <string>
#include <string_view>

namespace twinsift::platform {

/// `text` as a double-quoted JavaScript string literal: quote, backslash, control characters and
/// U+2028/U+2029 escaped; other UTF-8 passes unchanged. Pure.
std::string js_string_literal(std::string_view text);

/// The script that hands one event to a page:
///   window.dispatchEvent(new CustomEvent("twinsift:event",{detail:{event:NAME,payload:JSON}}));
/// with the name and the payload's JSON text as string literals (the page parses the payload).
/// Pure.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace twinsift::platform
