/*
 * Appends JSON pieces to a caller's string and predicts how many bytes they take. find_escape
 * scans eight bytes per step for the bytes a string must escape. write_string copies the runs
 * between those bytes whole, and string_size counts the same escapes, so both must treat every
 * byte alike. write_f64 reshapes the scientific output of to_chars into its own plain or exponent
 * layout.
 */
#include "ipc/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace twinsift::json {

namespace {

// kOnes * b repeats byte b in all eight lanes of a word, and kHighs keeps only each lane's top
// bit.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Non-zero when a byte of `word` is zero (exact as a yes or no).
constexpr std::uint64_t has_zero(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

}  // namespace

std::size_t find_escape(std::string_view text, std::size_t from, unsigned char also) {
  const std::uint64_t quotes = kOnes * '"';
  const std::uint64_t backslashes = kOnes * '\\';
  const std::uint64_t alsos = kOnes * also;
  std::size_t i = from;
  // The loop only answers yes or no per word: it breaks at the first word with a match without
  // locating it, so byte order does not matter. With also = 0 the fourth test repeats the
  // zero-byte case that the control test already catches.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A byte below 0x20: (word - 0x20 each) borrows into its high bit, which ~word keeps only for
    // bytes below 0x80; exact as a yes or no for the word.
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    if ((control | has_zero(word ^ quotes) | has_zero(word ^ backslashes) | has_zero(word ^ alsos)) != 0) break;
  }
  // Locates the match inside the word that stopped the loop above, and also scans the final
  // fewer-than-eight bytes.
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c == also) return i;
  }
  return text.size();
}

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  // Each escape first flushes the run since run_start. For the text a"b the loop stops at 1,
  // appends a and the escaped quote, and b is appended after the loop.
  for (std::size_t i = find_escape(text, 0); i < text.size(); i = find_escape(text, i + 1)) {
    const auto c = static_cast<unsigned char>(text[i]);
    out.append(text, run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text, run_start, text.size() - run_start);
  out.push_back('"');
}

std::size_t string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (std::size_t i = find_escape(text, 0); i < text.size(); i = find_escape(text, i + 1)) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool named = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    size += named ? 1 : 5;
  }
  return size;
}

std::size_t u64_size(std::uint64_t value) {
  std::size_t digits = 1;
  // Gives the digit count to_chars writes: 0 gives 1 and 12345 gives 5.
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

void write_u64(std::string& out, std::uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void write_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // The scientific form of to_chars gives the shortest round-trip digits; the layout is ours.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  // For example, 1234.5 comes out as 1.2345e+03, giving digits 12345 and exponent 3.
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  if (negative) out.push_back('-');
  // Zero includes -0.0, which keeps the minus sign already pushed above and comes out as -0.0.
  if (digits == "0") {
    out.append("0.0");
    return;
  }
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      // For example, 0.00012 (1.2e-04) becomes "0." followed by three zeros and then 12.
      out.append("0.");
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits);
    } else {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      // For example, 100.0 (1e+02, int_len 3) is padded to 100.0, while 1234.5 is split after 4
      // digits into 1234.5.
      if (digits.size() <= int_len) {
        out.append(digits);
        out.append(int_len - digits.size(), '0');
        out.append(".0");
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len);
      }
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  // For example, 1e16 becomes 1e+16 and 1.5e-7 becomes 1.5e-7, with no padding in the exponent
  // digits.
  out.append(exponent < 0 ? "e-" : "e+");
  out.append(std::to_string(exponent < 0 ? -exponent : exponent));
}

void write_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void write_key(std::string& out, std::string_view key) {
  write_string(out, key);
  out.push_back(':');
}

}  // namespace twinsift::json
