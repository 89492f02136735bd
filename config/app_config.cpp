/*
 * Parses the built-in version text as a semantic version and the development server address as a
 * URL, and assembles the program's fixed configuration: identity, a main and a splash window, the
 * content security policy, build settings, bundle icons, package information and the window icon.
 * parse_semver takes off the build part after '+', then the pre-release after '-', and then
 * requires exactly three dot-separated numbers. parse_url splits the text into scheme, authority
 * and path, and fills in a default port for http and https. must stops the process when a built-in
 * constant does not parse, so app_config and package_info never hand out a half-filled value.
 */
#include "app_config.hpp"

#include <charconv>
#include <cstdlib>
#include <cstdio>

#include "window_icon.hpp"

namespace twinsift::config {
namespace {

constexpr std::string_view kVersion = "1.0.0";
constexpr std::string_view kProductName = "Quillmoor Twinsift";
constexpr std::string_view kDevUrl = "http://localhost:1420/";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Rejects empty text and a leading zero on more than one digit ("0" passes, "07" does not).
// from_chars must consume the whole part, so "3a", a sign or a value too large for 64 bits all end
// as "not a number".
std::expected<std::uint64_t, std::string> parse_number(std::string_view part, std::string_view what) {
  if (part.empty()) return std::unexpected(std::string(what) + " is empty");
  if (part.size() > 1 && part.front() == '0') {
    return std::unexpected(std::string(what) + " has a leading zero");
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc{} || end != part.data() + part.size()) {
    return std::unexpected(std::string(what) + " is not a number");
  }
  return value;
}

// Dot-separated identifiers, none empty; numeric ones of a pre-release have no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_zero_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // When no dot is left, dot is npos and substr(start, npos) takes the rest of the text as the
    // last identifier.
    const std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (const char c : id) {
      if (!is_identifier_char(c)) return false;
      numeric = numeric && is_digit(c);
    }
    if (numeric_zero_rule && numeric && id.size() > 1 && id.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Unreachable for the fixed texts above; a changed constant that no longer parses must not
// start a misconfigured program.
template <class T>
T must(std::expected<T, std::string> value, std::string_view what) {
  if (!value) {
    std::fprintf(stderr, "invalid compiled-in %.*s: %s\n", static_cast<int>(what.size()), what.data(),
                 value.error().c_str());
    std::abort();
  }
  // The value is moved out, so the expected passed in is left moved-from.
  return std::move(*value);
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  // '+' is split off before '-', so a hyphen inside build metadata stays there. For
  // "1.2.3-rc.1+b-7", build is "b-7", pre is "rc.1" and core is "1.2.3".
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::unexpected("invalid build part");
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre, true)) return std::unexpected("invalid pre-release part");
    core = core.substr(0, dash);
  }
  const std::size_t first = core.find('.');
  const std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected("expected major.minor.patch");
  }
  auto major = parse_number(core.substr(0, first), "major version");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(core.substr(first + 1, second - first - 1), "minor version");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(core.substr(second + 1), "patch version");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  Url url;
  // colon == 0 means the scheme is empty. The scheme is lowercased as it is checked, so "HTTP"
  // later matches the http default port.
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::unexpected("missing scheme");
  for (const char c : text.substr(0, colon)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return std::unexpected("invalid scheme");
    url.scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::string_view rest = text.substr(colon + 3);
  const std::size_t slash = rest.find('/');
  // The authority runs up to the first '/'. With no slash, the whole rest is the authority and the
  // path becomes "/".
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // The last ':' splits off the port, which must be all decimal digits up to 65535. A trailing ':'
  // with nothing after it fails as an invalid port. Schemes other than http and https get no
  // default port.
  if (const std::size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    const std::string_view port = authority.substr(port_colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value > 65535) {
      return std::unexpected("invalid port");
    }
    url.port = static_cast<std::uint16_t>(value);
    authority = authority.substr(0, port_colon);
  } else if (url.scheme == "http") {
    url.port = 80;
  } else if (url.scheme == "https") {
    url.port = 443;
  }
  if (authority.empty()) return std::unexpected("missing host");
  url.host = std::string(authority);
  return url;
}

AppConfig app_config() {
  AppConfig config;
  config.identity = {.identifier = "com.quillmoor.twinsift",
                     .product_name = std::string(kProductName),
                     .version = std::string(kVersion),
                     .main_binary_name = std::nullopt};
  config.windows = {
      WindowConfig{.label = "main", .url = "index.html", .title = "Quillmoor Twinsift", .width = 800,
                   .height = 600, .center = true, .resizable = true, .decorations = false,
                   .transparent = true, .visible = false, .always_on_top = false},
      WindowConfig{.label = "splash", .url = "/splash.html", .title = "", .width = 400, .height = 225,
                   .center = true, .resizable = false, .decorations = false, .transparent = true,
                   .visible = true, .always_on_top = true},
  };
  // connect-src names the page scheme alone so that every address under it is reachable;
  // img-src admits the loopback development server at any port.
  config.content_security_policy =
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
      "connect-src 'self' app:; font-src 'self'; img-src 'self' data: http://localhost:*;";
  config.security = SecuritySettings{};
  config.flags = AppFlags{};
  // must runs on every call, so a bad development address stops the program the first time
  // app_config is called.
  config.build = BuildSettings{.dist_dir = "../dist",
                               .dev_url = must(parse_url(kDevUrl), "development server address"),
                               .before_dev_command = std::nullopt,
                               .before_build_command = std::nullopt};
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  return config;
}

PackageInfo package_info() {
  // Parses the same version text that identity.version carries as a string, and aborts through
  // must if it is not a valid semantic version.
  return PackageInfo{.name = std::string(kProductName),
                     .version = must(parse_semver(kVersion), "version"),
                     .package_name = "Quillmoor-Twinsift",
                     .authors = "Quillmoor",
                     .description = "Finds duplicate files and removes the copies you mark."};
}

WindowIcon default_window_icon() {
  // The span only views the built-in icon bytes; they are not copied.
  return WindowIcon{.rgba = std::span<const std::uint8_t>(kWindowIconRgba, kWindowIconBytes),
                    .width = kWindowIconWidth,
                    .height = kWindowIconHeight};
}

}  // namespace twinsift::config
