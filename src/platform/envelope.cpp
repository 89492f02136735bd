/*
 * Bounds-checks a page's posted message, then parses it as JSON and takes out its command name and
 * arguments. It also routes call names and builds failure texts. The size check and the bracket
 * scan both run before the parser, so text past kMaxMessageBytes or nested past kMaxMessageDepth
 * is refused without being parsed.
 */
#include "platform/envelope.hpp"

namespace twinsift::platform {

std::string message_too_large_text() {
  // The shift by 20 turns bytes into whole MiB: 256 << 20 bytes reads as 256.
  return "invalid message: larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB";
}

std::string message_too_deep_text() {
  return "invalid message: nested deeper than " + std::to_string(kMaxMessageDepth) + " levels";
}

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote inside a string does not end it.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::expected<Envelope, std::string> parse_envelope(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return std::unexpected(message_too_large_text());
  if (nests_deeper_than(text, kMaxMessageDepth)) return std::unexpected(message_too_deep_text());
  // With allow_exceptions false, a parse failure returns a discarded value instead of throwing,
  // and the next line checks for it.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return std::unexpected("invalid message: not JSON");
  if (!message.is_object()) return std::unexpected("invalid message: not an object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return std::unexpected("invalid message: missing command name");
  }
  Envelope envelope;
  envelope.cmd = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) envelope.args = std::move(*args);
  return envelope;
}

Route route_of(std::string_view name) {
  return name.find(':') == std::string_view::npos ? Route::Command : Route::Facility;
}

std::string unsupported_text(std::string_view key) {
  return std::string(key) + " is not supported on this platform";
}

}  // namespace twinsift::platform
