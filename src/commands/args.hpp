// Argument taking for every call a page makes: the program's commands and the platform's
// facility operations read their JSON arguments through this one reader, so a wrong argument
// fails with the same text wherever it is sent:
//   invalid args `{key}` for command `{name}`: command {name} missing required key {key}
//   invalid args `{key}` for command `{name}`: invalid type: {found}, expected {expected}
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace twinsift {

/// The longest rendering of a value that a failure text shows.
inline constexpr std::size_t kExcerptLength = 40;

/// A short JSON rendering of `value` for failure texts: its JSON text when that has at most
/// kExcerptLength bytes, else its first bytes (cut at a character boundary) and "...", together
/// at most kExcerptLength bytes. Only as much of the value is written as is shown, so neither
/// its size nor its depth costs more than that. Bytes that are not UTF-8 show as U+FFFD.
std::string json_excerpt(const nlohmann::json& value);

/// What a mismatched value is, for failure texts: its JSON type and its excerpt, "number `5`".
std::string describe_value(const nlohmann::json& value);

/// The arguments of one call named `name`. Keeps references: `args` and `name` must outlive it.
/// Arguments that are not a JSON object count as no arguments at all.
class Args {
 public:
  Args(const nlohmann::json& args, std::string_view name) : args_(args), name_(name) {}

  /// The value under `key`, or nullptr when absent.
  const nlohmann::json* find(std::string_view key) const;

  /// A required text (null is a mismatch, not a missing key).
  std::expected<std::string, std::string> text(std::string_view key) const;
  /// An optional text: absent or null give none.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  /// A required list of texts.
  std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;
  /// A required boolean.
  std::expected<bool, std::string> boolean(std::string_view key) const;
  /// An optional boolean: absent or null give `fallback`.
  std::expected<bool, std::string> boolean_or(std::string_view key, bool fallback) const;
  /// A required number (any JSON number, as a double).
  std::expected<double, std::string> number(std::string_view key) const;
  /// A required whole number from `min` to `max`; a fraction or a number outside fails.
  std::expected<std::int64_t, std::string> integer(std::string_view key, std::int64_t min,
                                                   std::int64_t max) const;
  /// An optional count of bytes or items (a whole number from 0): absent or null give `fallback`.
  std::expected<std::uint64_t, std::string> count_or(std::string_view key, std::uint64_t fallback) const;

  /// The failure text for `key` with `reason`.
  std::string error(std::string_view key, std::string_view reason) const;
  /// The failure text of a missing `key`.
  std::string missing(std::string_view key) const;
  /// The failure text of a `found` value of the wrong type under `key`.
  std::string mismatch(std::string_view key, const nlohmann::json& found, std::string_view expected) const;

  /// A text read from `value` (an element of a list, a field of an object under `key`):
  /// mismatch unless it is a string.
  std::expected<std::string, std::string> text_of(std::string_view key, const nlohmann::json& value) const;
  /// A list of texts read from `value` in the same way.
  std::expected<std::vector<std::string>, std::string> text_list_of(std::string_view key,
                                                                    const nlohmann::json& value) const;

  std::string_view name() const { return name_; }

 private:
  const nlohmann::json& args_;
  std::string_view name_;
};

}  // namespace twinsift
