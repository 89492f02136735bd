/*
 * Builds the content security policy text for a page and the random nonces put into it.
 * compose_policy splits the policy at semicolons and trims each directive. It appends the given
 * sources to script-src and style-src, or adds those directives, then joins them back. make_nonce
 * fills 16 bytes from the system random device and encodes them with the local base64 writer.
 */
#include "platform/csp.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace twinsift::platform {
namespace {

// An all-blank part yields an empty view, so compose_policy drops empty directives, such as the
// one after a trailing semicolon.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string_view directive_name(std::string_view directive) {
  // With no blank in the text, npos keeps the whole text, so a bare "script-src" is still
  // recognised.
  return directive.substr(0, directive.find_first_of(" \t"));
}

void append_sources(std::string& directive, std::span<const std::string_view> sources) {
  for (const auto source : sources) directive.append(" ").append(source);
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each three bytes make four characters, and a short last group is padded with '=', so 16 bytes
  // give 22 characters plus "==", 24 in all.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0u) |
                            (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0u);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

}  // namespace

std::string compose_policy(std::string_view policy, std::span<const std::string_view> script_sources,
                           std::span<const std::string_view> style_sources) {
  std::vector<std::string> directives;
  // Example: "default-src 'self';" with script source 'x' gives "default-src 'self'; script-src
  // 'x';".
  while (!policy.empty()) {
    const auto end = policy.find(';');
    const auto part = trim(policy.substr(0, end));
    if (!part.empty()) directives.emplace_back(part);
    if (end == std::string_view::npos) break;
    policy.remove_prefix(end + 1);
  }
  bool has_script = false;
  bool has_style = false;
  for (auto& directive : directives) {
    const auto name = directive_name(directive);
    if (name == "script-src") {
      has_script = true;
      append_sources(directive, script_sources);
    } else if (name == "style-src") {
      has_style = true;
      append_sources(directive, style_sources);
    }
  }
  if (!has_script && !script_sources.empty()) {
    directives.emplace_back("script-src");
    append_sources(directives.back(), script_sources);
  }
  if (!has_style && !style_sources.empty()) {
    directives.emplace_back("style-src");
    append_sources(directives.back(), style_sources);
  }
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out.push_back(' ');
    out.append(directive).push_back(';');
  }
  return out;
}

std::string make_nonce() {
  std::random_device device;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = device();
    // Each 32-bit word fills four bytes, lowest byte first.
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return base64(bytes);
}

}  // namespace twinsift::platform
