#include "platform/facilities/facility_args.hpp"

namespace twinsift::platform {

std::string json_text(std::string_view text) { return json_dump(nlohmann::json(std::string(text))); }

std::string json_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace twinsift::platform
