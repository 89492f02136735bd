/*
 * Checks the application's fixed settings from app_config and package_info: the content security
 * policy, identity, windows, security flags, build and bundle entries. It also checks
 * build_context, the default window icon's pixel data, and the strict parsers parse_semver and
 * parse_url.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_config.hpp"

namespace twinsift::config {
namespace {

// The policy must match this text exactly, directive for directive and in this order, including
// the trailing semicolon.
TEST(AppConfig, ContentSecurityPolicyIsTheSixDirectivesInOrder) {
  EXPECT_EQ(app_config().content_security_policy,
            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
            "connect-src 'self' app:; font-src 'self'; img-src 'self' data: http://localhost:*;");
}

// The version in the identity string must equal the one parsed into package_info. The main binary
// name is left unset.
TEST(AppConfig, IdentityAndPackageAgreeOnVersionOneZeroZero) {
  const AppConfig config = app_config();
  EXPECT_EQ(config.identity.identifier, "com.quillmoor.twinsift");
  EXPECT_EQ(config.identity.product_name, "Quillmoor Twinsift");
  EXPECT_EQ(config.identity.version, "1.0.0");
  EXPECT_FALSE(config.identity.main_binary_name.has_value());

  const PackageInfo package = package_info();
  EXPECT_EQ(package.name, "Quillmoor Twinsift");
  EXPECT_EQ(package.package_name, "Quillmoor-Twinsift");
  // The version is compared as a parsed SemVer with empty pre-release and build parts, not as
  // text.
  EXPECT_EQ(package.version, (SemVer{.major = 1, .minor = 0, .patch = 0, .pre = "", .build = ""}));
  EXPECT_FALSE(package.authors.empty());
  EXPECT_FALSE(package.description.empty());
}

// The first window is the main one, 800 x 600, resizable and hidden at start. The second is the
// splash, 400 x 225, fixed in size, visible and kept on top. Both are centred, have no decorations
// and are transparent.
TEST(AppConfig, WindowsAreMainThenSplash) {
  const AppConfig config = app_config();
  ASSERT_EQ(config.windows.size(), 2u);
  const WindowConfig& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Quillmoor Twinsift");
  EXPECT_EQ(main.width, 800);
  EXPECT_EQ(main.height, 600);
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.always_on_top);
  const WindowConfig& splash = config.windows[1];
  EXPECT_EQ(splash.label, "splash");
  EXPECT_EQ(splash.url, "/splash.html");
  EXPECT_EQ(splash.width, 400);
  EXPECT_EQ(splash.height, 225);
  EXPECT_FALSE(splash.resizable);
  EXPECT_TRUE(splash.visible);
  EXPECT_TRUE(splash.always_on_top);
  for (const WindowConfig& window : config.windows) {
    EXPECT_TRUE(window.center) << window.label;
    EXPECT_FALSE(window.decorations) << window.label;
    EXPECT_TRUE(window.transparent) << window.label;
  }
}

// Every optional security feature is off or empty, apart from the script digests. The development
// URL is held already parsed: http on localhost, port 1420, path "/".
TEST(AppConfig, SecurityFlagsBuildAndPackaging) {
  const AppConfig config = app_config();
  EXPECT_FALSE(config.security.development_policy.has_value());
  EXPECT_TRUE(config.security.add_script_digests);
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_FALSE(config.security.asset_protocol);
  EXPECT_TRUE(config.security.asset_protocol_scope.empty());
  EXPECT_FALSE(config.security.isolation_layer);
  EXPECT_TRUE(config.security.extra_headers.empty());
  EXPECT_TRUE(config.security.grant_sets_in_force.empty());

  EXPECT_TRUE(config.flags.macos_private_api);
  EXPECT_FALSE(config.flags.global_page_api);
  EXPECT_FALSE(config.flags.gtk_application_id);
  EXPECT_FALSE(config.tray_icon.has_value());
  EXPECT_FALSE(config.app_icon.has_value());
  EXPECT_TRUE(config.plugin_settings.empty());

  EXPECT_EQ(config.build.dist_dir, "../dist");
  EXPECT_EQ(config.build.dev_url,
            (Url{.scheme = "http", .host = "localhost", .port = 1420, .path = "/"}));
  EXPECT_FALSE(config.build.before_dev_command.has_value());
  EXPECT_FALSE(config.build.before_build_command.has_value());
  EXPECT_EQ(config.bundle.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
}

// build_context accepts any assets type and keeps the value it is given. The grants and the
// catalogue are pointers to the objects returned by main_window_capability and
// permission_catalogue.
TEST(AppConfig, ContextTakesTheAssetsUnchangedAndRefersToTheConstantIcon) {
  struct Assets {
    std::string marker;
  };
  const auto context = build_context(Assets{"pages"});
  EXPECT_EQ(context.assets.marker, "pages");
  EXPECT_EQ(context.package.version.major, 1u);
  EXPECT_EQ(context.grants, &main_window_capability());
  EXPECT_EQ(context.catalogue, &permission_catalogue());
  EXPECT_FALSE(context.grants_hold_command_list);
  // Referenced in place: two look-ups see the same bytes, not copies.
  EXPECT_EQ(context.window_icon.rgba.data(), default_window_icon().rgba.data());
}

// The icon is 499 x 500 pixels of 4 bytes each, so 499 * 500 * 4 = 998000 bytes. Pixel (x, y) has
// its alpha at byte (y * 499 + x) * 4 + 3. The two opposite corners, (0, 0) and (498, 499), are
// fully transparent, and the centre is opaque.
TEST(WindowIcon, Is499By500StraightRgbaWithTransparentCorners) {
  const WindowIcon icon = default_window_icon();
  EXPECT_EQ(icon.width, 499);
  EXPECT_EQ(icon.height, 500);
  ASSERT_EQ(icon.rgba.size(), 998000u);
  const auto alpha = [&](int x, int y) { return icon.rgba[(static_cast<std::size_t>(y) * 499 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(498, 499), 0);
  EXPECT_EQ(alpha(249, 250), 255);
  // A drawing, not a flat fill: many distinct colours.
  std::vector<std::uint32_t> colours;
  // Samples every 97th pixel (a step of 388 bytes), about 2573 samples, and packs each one's red,
  // green and blue into one 24-bit value.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4 * 97) {
    colours.push_back(static_cast<std::uint32_t>(icon.rgba[i]) << 16 | icon.rgba[i + 1] << 8 | icon.rgba[i + 2]);
  }
  // Sorting first lets std::unique count the distinct colours; more than 20 are required.
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20);
}

struct SemVerCase {
  std::string_view text;
  bool valid;
  SemVer expected;
};

// Rejected forms: only two or as many as four parts, a leading zero in a number, a "v" prefix, an
// empty pre-release after "-", a numeric pre-release with a leading zero, an empty part, and the
// empty string.
TEST(SemVer, ParsesStrictly) {
  const SemVerCase cases[] = {
      {"1.0.0", true, {1, 0, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
      {"1.0.0+build.5", true, {1, 0, 0, "", "build.5"}},
      {"1.0.0-rc.1+001", true, {1, 0, 0, "rc.1", "001"}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"v1.0.0", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0-01", false, {}},
      {"1..0", false, {}},
      {"", false, {}},
  };
  for (const SemVerCase& c : cases) {
    const auto parsed = parse_semver(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    // Fields are compared only when both the case and the parser say the text is valid; the fields
    // are major, minor, patch, pre and build.
    if (parsed && c.valid) {
      EXPECT_EQ(*parsed, c.expected) << c.text;
    }
  }
}

// The scheme is lowered, so "HTTP" becomes "http". A missing port becomes 80 for http and 443 for
// https, and a missing path becomes "/".
TEST(Url, ParsesTheFormsTheSettingsUse) {
  EXPECT_EQ(parse_url("HTTP://localhost:1420/"),
            (Url{.scheme = "http", .host = "localhost", .port = 1420, .path = "/"}));
  EXPECT_EQ(parse_url("https://example.org"),
            (Url{.scheme = "https", .host = "example.org", .port = 443, .path = "/"}));
  EXPECT_EQ(parse_url("http://127.0.0.1/a/b"),
            (Url{.scheme = "http", .host = "127.0.0.1", .port = 80, .path = "/a/b"}));
  // Rejected forms: no scheme, an empty host with or without a port, a port too large to be one
  // (99999), a port that is not a number, and an empty scheme.
  for (const std::string_view bad : {"localhost:1420", "http://", "http://:80/", "http://h:99999/",
                                     "http://h:x/", "://h/"}) {
    EXPECT_FALSE(parse_url(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace twinsift::config
