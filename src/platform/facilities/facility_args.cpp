#include "platform/facilities/facility_args.hpp"

namespace twinsift::platform {

std::string nul_path_text(const FacilityArgs& args, std::string_view key) {
  return args.error(key, "a path cannot hold a NUL byte");
}

std::string json_text(std::string_view text) { return json_dump(nlohmann::json(std::string(text))); }

std::string json_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace twinsift::platform
