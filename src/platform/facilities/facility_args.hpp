// Argument taking for facility operations, with the same failure texts as the program's
// commands ("invalid args `{key}` for command `{op}`: ..."). Main thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace twinsift::platform {

class FacilityArgs {
 public:
  FacilityArgs(const nlohmann::json& args, std::string_view op) : args_(args), op_(op) {}

  /// A required text.
  std::expected<std::string, std::string> text(std::string_view key) const;
  /// An optional text: absent or null gives none; another type fails.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  /// A required boolean.
  std::expected<bool, std::string> boolean(std::string_view key) const;
  /// An optional boolean with a default for absent or null.
  std::expected<bool, std::string> boolean_or(std::string_view key, bool fallback) const;
  /// A required number.
  std::expected<double, std::string> number(std::string_view key) const;
  /// The value under `key`, or nullptr when absent.
  const nlohmann::json* find(std::string_view key) const;
  /// The failure text for `key` with `reason`.
  std::string error(std::string_view key, std::string_view reason) const;
  std::string missing(std::string_view key) const;
  std::string mismatch(std::string_view key, const nlohmann::json& found, std::string_view expected) const;

 private:
  const nlohmann::json& args_;
  std::string_view op_;
};

/// JSON text of a string; bytes that are not UTF-8 become U+FFFD instead of failing the dump.
std::string json_text(std::string_view text);

/// JSON text of any value, with the same replacement rule.
std::string json_dump(const nlohmann::json& value);

}  // namespace twinsift::platform
