// The page channel's message: what a page posts, and how a name is routed.
#pragma once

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

/// Parses the posted JSON text. Fails with a text when it is not JSON, not an object, or has no
/// string "cmd". Pure; any thread (the platform calls it on the main thread).
std::expected<Envelope, std::string> parse_envelope(std::string_view text);

/// Program commands are snake_case names; facility operations carry a prefix ("window:close").
enum class Route { Command, Facility };

/// How a call's name is routed: any ":" makes it a facility operation. Pure.
Route route_of(std::string_view name);

/// The failure text of a facility operation that nothing serves on this system.
std::string unsupported_text(std::string_view key);

}  // namespace twinsift::platform
