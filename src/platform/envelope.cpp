#include "platform/envelope.hpp"

namespace twinsift::platform {

std::expected<Envelope, std::string> parse_envelope(std::string_view text) {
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
