/*
 * Reads typed values out of a call's JSON arguments and builds the failure texts for wrong ones.
 * Each getter goes through find, which treats arguments that are not an object as empty. It then
 * either returns the value or one of two texts: missing for an absent key, or mismatch for a wrong
 * type, both wrapped by error in one shared prefix. Mismatch texts show the found value by its
 * type name and a bounded excerpt written by ExcerptWriter, so reporting a huge or deeply nested
 * argument costs only a few dozen bytes.
 */
#include "commands/args.hpp"

namespace twinsift {
namespace {

using nlohmann::json;

// Writes a JSON rendering of a value until it is known to be longer than the excerpt. Nesting
// costs at least one byte per level, so the recursion ends within kExcerptLength levels.
class ExcerptWriter {
 public:
  // Writes nothing once full. An array or object left half-written stays unclosed, which does no
  // harm because finish then cuts the text and appends "...".
  void value(const json& v) {
    if (full()) return;
    switch (v.type()) {
      case json::value_t::object: {
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, item] : v.items()) {
          if (full()) return;
          if (!first) out_.push_back(',');
          first = false;
          text(key);
          out_.push_back(':');
          value(item);
        }
        out_.push_back('}');
        break;
      }
      case json::value_t::array: {
        out_.push_back('[');
        bool first = true;
        for (const json& item : v) {
          if (full()) return;
          if (!first) out_.push_back(',');
          first = false;
          value(item);
        }
        out_.push_back(']');
        break;
      }
      case json::value_t::string:
        text(v.get_ref<const std::string&>());
        break;
      default:
        out_.append(v.dump());  // a scalar: a few bytes
        break;
    }
  }

  std::string finish() && {
    if (out_.size() <= kExcerptLength) return std::move(out_);
    // Keeps 37 bytes plus "..." to make 40, stepping back over UTF-8 continuation bytes (10xxxxxx)
    // so no character is split. Example: a 100-character string renders as a quote, 41 characters
    // and a quote (43 bytes), which becomes the opening quote, 36 characters and "...".
    std::size_t cut = kExcerptLength - 3;
    while (cut > 0 && (static_cast<unsigned char>(out_[cut]) & 0xC0) == 0x80) --cut;
    out_.resize(cut);
    out_.append("...");
    return std::move(out_);
  }

 private:
  // Strictly greater: output of exactly 40 bytes is still complete, and finish returns it
  // unchanged.
  bool full() const { return out_.size() > kExcerptLength; }

  // Escaping only lengthens a text, so its first kExcerptLength + 1 bytes decide the excerpt; a
  // character cut at that end shows as U+FFFD beyond the part that is kept.
  void text(std::string_view s) {
    const std::string head(s.substr(0, kExcerptLength + 1));
    // Dumps without indentation and without ASCII escaping, so non-ASCII characters keep their
    // bytes and invalid UTF-8 becomes U+FFFD.
    out_.append(json(head).dump(-1, ' ', false, json::error_handler_t::replace));
  }

  std::string out_;
};

std::string mismatch_reason(const json& found, std::string_view expected) {
  std::string reason = "invalid type: ";
  // Example: a found 5 with expected "a string" gives "invalid type: number `5`, expected a
  // string".
  reason.append(describe_value(found)).append(", expected ").append(expected);
  return reason;
}

}  // namespace

std::string json_excerpt(const json& value) {
  ExcerptWriter writer;
  writer.value(value);
  return std::move(writer).finish();
}

std::string describe_value(const json& value) {
  std::string text(value.type_name());
  text.append(" `").append(json_excerpt(value)).append("`");
  return text;
}

const json* Args::find(std::string_view key) const {
  // Arguments that are an array, a string or null reach every getter as no arguments, so a
  // required key reports missing rather than a type mismatch.
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string Args::error(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(name_).append("`: ").append(reason);
  return text;
}

// Example for key "url" of "open_url": "invalid args `url` for command `open_url`: command
// open_url missing required key url".
std::string Args::missing(std::string_view key) const {
  std::string reason = "command ";
  reason.append(name_).append(" missing required key ").append(key);
  return error(key, reason);
}

std::string Args::mismatch(std::string_view key, const json& found, std::string_view expected) const {
  return error(key, mismatch_reason(found, expected));
}

std::expected<std::string, std::string> Args::text_of(std::string_view key, const json& value) const {
  if (!value.is_string()) return std::unexpected(mismatch(key, value, "a string"));
  return value.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> Args::text_list_of(std::string_view key,
                                                                        const json& value) const {
  if (!value.is_array()) return std::unexpected(mismatch(key, value, "a sequence of strings"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  // The first non-string element fails the whole list, and the text names the list's key, not the
  // element's position. An empty array gives an empty list.
  for (const json& element : value) {
    auto text = text_of(key, element);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return texts;
}

std::expected<std::string, std::string> Args::text(std::string_view key) const {
  const json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  return text_of(key, *value);
}

std::expected<std::optional<std::string>, std::string> Args::optional_text(std::string_view key) const {
  const json* value = find(key);
  // Unlike text, null counts as absent here; any other non-string value still fails as a mismatch.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  auto text = text_of(key, *value);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::vector<std::string>, std::string> Args::text_list(std::string_view key) const {
  const json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  return text_list_of(key, *value);
}

std::expected<bool, std::string> Args::boolean(std::string_view key) const {
  const json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(mismatch(key, *value, "a boolean"));
  return value->get<bool>();
}

std::expected<bool, std::string> Args::boolean_or(std::string_view key, bool fallback) const {
  const json* value = find(key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return std::unexpected(mismatch(key, *value, "a boolean"));
  return value->get<bool>();
}

std::expected<double, std::string> Args::number(std::string_view key) const {
  const json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_number()) return std::unexpected(mismatch(key, *value, "a number"));
  return value->get<double>();
}

std::expected<std::int64_t, std::string> Args::integer(std::string_view key, std::int64_t min,
                                                       std::int64_t max) const {
  const json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  const std::string expected = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  // A fraction such as 1.5 fails here as a type mismatch, while a whole number outside the range
  // fails below with the "invalid value" reason instead.
  if (!value->is_number_integer()) return std::unexpected(mismatch(key, *value, expected));
  // Read by its own kind: a value above the signed range is unsigned and never fits.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    // With a negative max no unsigned value fits: for min -10 and max -1, an unsigned 5 falls
    // through to the invalid-value text.
    if (max >= 0 && n <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(n);
  } else {
    const auto n = value->get<std::int64_t>();
    if (n >= min && n <= max) return n;
  }
  return std::unexpected(error(key, "invalid value: " + describe_value(*value) + ", expected " + expected));
}

std::expected<std::uint64_t, std::string> Args::count_or(std::string_view key, std::uint64_t fallback) const {
  const json* value = find(key);
  if (value == nullptr || value->is_null()) return fallback;
  // Only an unsigned JSON integer passes; a negative number or a fraction fails as a type
  // mismatch.
  if (!value->is_number_unsigned()) return std::unexpected(mismatch(key, *value, "a count from 0"));
  return value->get<std::uint64_t>();
}

}  // namespace twinsift
