// Texts of JavaScript that the platform evaluates in pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

/// The body of the function that hands a burst of events to a page, called with two string
/// arguments: `m`, a JSON list of [name, keep, length] per event in order (length in UTF-16
/// units), and `p`, their payloads one after another. Each event reaches the page as
/// event_script's does. A page then takes each payload as a string as it is, where a script's
/// literals are parsed and made again: for a burst of 95 MB, half the web process's CPU time and
/// 100 MB of its memory.
inline constexpr std::string_view kEventCallBody =
    "let at = 0;"
    "for (const [event, keep, length] of JSON.parse(m)) {"
    "  const payload = p.slice(at, at += length);"
    "  window.dispatchEvent(new CustomEvent(\"twinsift:event\", {detail: keep ? {event, payload, keep} : {event, payload}}));"
    "}";
/// The length in UTF-16 units of `payload` as a string argument of that call, or none when it
/// cannot be one: only well-formed UTF-8 without NUL can (what the back end's writers make); any
/// other text travels in a script, where it is escaped. Pure; any thread.
std::optional<std::size_t> event_call_length(std::string_view payload);
/// Appends the entry `[name,keep,length]` of one event to the call's `m` list (without a comma),
/// `length` as event_call_length gave it. Pure.
void append_event_call_entry(std::string& meta, std::string_view event, std::size_t length, std::uint64_t kept);

}  // namespace twinsift::platform
