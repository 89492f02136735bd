#include "util/path_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace twinsift {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Length of the well-formed sequence that starts at `s[i]`, or the length of the maximal
// ill-formed prefix (at least 1) negated. The second-byte ranges follow the Unicode Standard's
// table of well-formed UTF-8 byte sequences, so surrogates, overlongs and values past U+10FFFF
// are refused at the earliest byte that rules them out.
int sequence_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return -k;
  }
  return need + 1;
}


// The length of the ASCII run at the start of `s`, eight bytes at a time: paths are nearly always
// ASCII, and this is the whole cost of checking them.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Drops trailing separators and trailing "." components; keeps a leading root.
std::string_view trim_tail(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/" || path.empty()) return path;
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last != ".") return path;
    path.remove_suffix(1);
    if (path.empty()) return path;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = ascii_prefix(bytes);
  while (i < bytes.size()) {
    const int n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

// One unit per sequence (a byte that is not 10xxxxxx), two for the four-byte ones (a lead
// 11110xxx), counted eight bytes at a time.
std::size_t utf16_units(std::string_view text) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::size_t units = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighs) == 0) {
      units += 8;
      continue;
    }
    // Shifting a word left moves each byte's bit 6 (5, 4) to its bit 7 (6, 5) within that byte.
    const std::uint64_t continuations = word & ~(word << 1) & kHighs;
    const std::uint64_t four_byte_leads = word & (word << 1) & (word << 2) & (word << 3) & kHighs;
    units += 8 - static_cast<std::size_t>(std::popcount(continuations)) +
             static_cast<std::size_t>(std::popcount(four_byte_leads));
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    units += static_cast<std::size_t>((byte & 0xC0) != 0x80) + static_cast<std::size_t>(byte >= 0xF0);
  }
  return units;
}

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string path_to_text(std::string_view bytes) {
  std::size_t i = ascii_prefix(bytes);
  if (i == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    const int n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::optional<std::string_view> last_component(std::string_view path) {
  path = trim_tail(path);
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> parent_path(std::string_view path) {
  path = trim_tail(path);
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return path.substr(0, 0);
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return path.substr(0, 1);  // the root itself
  return parent;
}

std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string to_upper_text(std::string_view text) {
  // ASCII upper-cases to ASCII under the Unicode default mapping, and nearly every extension is
  // ASCII; ICU handles everything else.
  if (ascii_prefix(text) == text.size()) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return to_upper_text_icu(text);
}

std::string to_upper_text_icu(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  const auto in_len = static_cast<int32_t>(text.size());
  std::vector<UChar> wide(text.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, text.data(),
                       in_len, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);
  // Full mappings can grow a string (ß -> SS, ΐ -> three characters); ask ICU for the size.
  std::vector<UChar> upper(static_cast<std::size_t>(wide_len) * 3 + 4);
  status = U_ZERO_ERROR;
  int32_t upper_len = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), wide.data(),
                                   wide_len, "" /* the root locale: no language rules */, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    upper.resize(static_cast<std::size_t>(upper_len) + 1);
    status = U_ZERO_ERROR;
    upper_len = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), wide.data(),
                             wide_len, "", &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  std::string out(static_cast<std::size_t>(upper_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, upper.data(), upper_len,
              &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

std::string format_bytes(std::uint64_t bytes) {
  static constexpr std::array<std::string_view, 9> kUnits = {"Bytes", "KB", "MB", "GB", "TB",
                                                             "PB",    "EB", "ZB", "YB"};
  if (bytes == 0) return "0 Bytes";
  const auto x = static_cast<double>(bytes);
  // The nearest double to ln 1024; with the C library's log this picks the unit for every count.
  constexpr double kLn1024 = 6.931471805599453;
  const auto index = static_cast<std::size_t>(std::floor(std::log(x) / kLn1024));
  double power = 1.0;
  for (std::size_t k = 0; k < index; ++k) power *= 1024.0;
  const double value = x / power;
  // to_chars with a fixed precision rounds the exact binary value correctly, halfway cases to
  // even, as the display texts require (1.125 KB shows 1.12, 1.375 KB shows 1.38).
  std::array<char, 64> digits{};
  const auto done = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                  std::chars_format::fixed, 2);
  std::string out(digits.data(), done.ptr);
  out.push_back(' ');
  out.append(kUnits[std::min<std::size_t>(index, kUnits.size() - 1)]);
  return out;
}

}  // namespace twinsift
