// The page channel's message: what a page posts, and how a name is routed.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace twinsift::platform {

/// One call as a page posts it: the JSON text {"cmd": name, "args": object}.
struct Envelope {
  std::string cmd;
  nlohmann::json args;  // as sent; null when the message has no "args"
};

/// The most a message may hold: its size in bytes, and how deeply arrays and objects may nest
/// in it. The pages' largest message is a report written as base64 (a few MB); their deepest
/// nests four levels. A message past either bound is refused before it is read as JSON, so that
/// nothing of the program (parser, argument texts, answers) works through more than this.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxMessageDepth = 64;

/// The failure texts of a message past the bounds.
std::string message_too_large_text();
std::string message_too_deep_text();

/// Whether arrays and objects in the JSON text `text` nest deeper than `limit` (brackets inside
/// strings do not count). Reads the text once without parsing it. Pure.
bool nests_deeper_than(std::string_view text, std::size_t limit);

/// Parses the posted JSON text. Fails with a text when it is past the bounds above, not JSON,
/// not an object, or has no string "cmd". Pure; any thread (the platform calls it on the main
/// thread).
std::expected<Envelope, std::string> parse_envelope(std::string_view text);

/// Program commands are snake_case names; facility operations carry a prefix ("window:close").
enum class Route { Command, Facility };

/// How a call's name is routed: any ":" makes it a facility operation. Pure.
Route route_of(std::string_view name);

/// The failure text of a facility operation that nothing serves on this system.
std::string unsupported_text(std::string_view key);

}  // namespace twinsift::platform
