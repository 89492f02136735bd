// Low-level JSON text writers shared by the record serializers and the command layer.
// All functions append to `out`, never fail and are safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace twinsift::json {

/// Where the first byte at or after `from` lies that a JSON string escapes (a quote, a backslash,
/// a control) or that equals `also`; text.size() when there is none. Reads eight bytes at a time:
/// the texts of a big answer are long runs with nothing to escape.
std::size_t find_escape(std::string_view text, std::size_t from, unsigned char also = 0);

/// A JSON string: quote and backslash escaped, \b \t \n \f \r by name, other controls as \u00xx
/// (lower-case hex); "/" and everything from U+007F up are written as their bytes.
void write_string(std::string& out, std::string_view text);

/// An unsigned integer in full decimal digits.
void write_u64(std::string& out, std::uint64_t value);

/// The shortest decimal that reads back to `value`; plain notation with at least one fraction
/// digit for decimal exponents -5..15, otherwise d[.ddd]e±x; NaN and infinities as null.
void write_f64(std::string& out, double value);

void write_bool(std::string& out, bool value);

/// `"key":` with the key written as a JSON string.
void write_key(std::string& out, std::string_view key);

// The exact number of bytes the writers above append, for a large text sized once.
std::size_t string_size(std::string_view text);
std::size_t u64_size(std::uint64_t value);
/// `"key":` for a key that needs no escapes (every key of the records).
constexpr std::size_t key_size(std::string_view key) { return key.size() + 3; }

}  // namespace twinsift::json
