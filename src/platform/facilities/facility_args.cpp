#include "platform/facilities/facility_args.hpp"

namespace twinsift::platform {

const nlohmann::json* FacilityArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string FacilityArgs::error(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(op_).append("`: ").append(reason);
  return text;
}

std::string FacilityArgs::missing(std::string_view key) const {
  std::string reason = "command ";
  reason.append(op_).append(" missing required key ").append(key);
  return error(key, reason);
}

std::string FacilityArgs::mismatch(std::string_view key, const nlohmann::json& found,
                                   std::string_view expected) const {
  std::string shown = json_dump(found);
  if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
  return error(key, "invalid type: " + std::string(found.type_name()) + " `" + shown +
                        "`, expected " + std::string(expected));
}

std::expected<std::string, std::string> FacilityArgs::text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::unexpected(missing(key));
  if (!value->is_string()) return std::unexpected(mismatch(key, *value, "a string"));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> FacilityArgs::optional_text(
    std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(mismatch(key, *value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<bool, std::string> FacilityArgs::boolean(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(mismatch(key, *value, "a boolean"));
  return value->get<bool>();
}

std::expected<bool, std::string> FacilityArgs::boolean_or(std::string_view key, bool fallback) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return std::unexpected(mismatch(key, *value, "a boolean"));
  return value->get<bool>();
}

std::expected<double, std::string> FacilityArgs::number(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::unexpected(missing(key));
  if (!value->is_number()) return std::unexpected(mismatch(key, *value, "a number"));
  return value->get<double>();
}

std::string json_text(std::string_view text) { return json_dump(nlohmann::json(std::string(text))); }

std::string json_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace twinsift::platform
