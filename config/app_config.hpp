// The compiled-in application configuration: identity, windows, page security, build and
// packaging settings, package information and the default window icon. Plain data, no GTK; the
// platform layer builds its windows and checks from it. Nothing here is read at run time.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grant_set.hpp"

namespace twinsift::config {

struct WindowConfig {
  std::string label;
  std::string url;  // page path as configured ("index.html", "/splash.html")
  std::string title;  // empty: none of its own
  int width = 0;  // logical pixels
  int height = 0;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool visible = true;
  bool always_on_top = false;
};

struct Identity {
  std::string identifier;  // reverse-DNS; also the bundle identifier
  std::string product_name;
  std::string version;
  std::optional<std::string> main_binary_name;  // none: the platform's default
};

/// A semantic version (major.minor.patch[-pre][+build]).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;  // empty: no pre-release
  std::string build;  // empty: no build part
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

/// Parses a semantic version text strictly (no leading zeros, no "v" prefix, identifiers of
/// [0-9A-Za-z-]). Fails with a text that names the fault. Pure; any thread.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

/// An absolute URL of the form scheme://host[:port]/path, as far as the settings need one.
struct Url {
  std::string scheme;  // lower case
  std::string host;
  std::uint16_t port = 0;  // the scheme's default when absent (80 for http, 443 for https)
  std::string path;  // "/" when absent
  friend bool operator==(const Url&, const Url&) = default;
};

/// Parses `text` as a URL of the form above. Fails with a text that names the fault. Pure; any
/// thread.
std::expected<Url, std::string> parse_url(std::string_view text);

/// The platform's record of the program's own package.
struct PackageInfo {
  std::string name;
  SemVer version;
  std::string package_name;
  std::string authors;
  std::string description;
};

/// Security settings of the pages besides the policy text itself.
struct SecuritySettings {
  std::optional<std::string> development_policy;  // none: development runs use the same policy
  bool add_script_digests = true;  // the platform extends script-src with each page's digests
  bool freeze_prototype = false;
  bool asset_protocol = false;  // serving arbitrary local files by URL
  std::vector<std::string> asset_protocol_scope;  // empty
  bool isolation_layer = false;  // the pages call the platform directly
  std::vector<std::pair<std::string, std::string>> extra_headers;  // none
  std::vector<std::string> grant_sets_in_force;  // empty: every grant set defined is in force
};

/// The three application flags, in their configured order.
struct AppFlags {
  bool macos_private_api = true;  // the platform may use non-public window and view settings
  bool global_page_api = false;  // the page API is no global object; pages carry their module
  bool gtk_application_id = false;
};

struct BuildSettings {
  std::string dist_dir;  // the built pages, relative to the configuration's folder
  Url dev_url;  // development runs load the pages from here
  std::optional<std::string> before_dev_command;  // none
  std::optional<std::string> before_build_command;  // none
};

struct BundleSettings {
  std::vector<std::string> icons;  // packaging icons, in order; not used at run time
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;  // in creation order
  /// The content security policy shared by every page, before the per-page script digests are
  /// added to its script-src directive.
  std::string content_security_policy;
  SecuritySettings security;
  AppFlags flags;
  std::optional<std::string> tray_icon;  // none
  std::optional<std::string> app_icon;  // none at run time; the default window icon stands in
  std::map<std::string, std::string> plugin_settings;  // none: dialogs and file system as default
  BuildSettings build;
  BundleSettings bundle;
};

/// The configuration as compiled in. Pure: reads nothing at run time. Any thread.
AppConfig app_config();

/// The package information built beside the configuration. Pure; any thread.
PackageInfo package_info();

/// The default window icon: constant pixels referenced in place, never copied.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, row by row from the top
  int width = 0;
  int height = 0;
};

/// The compiled-in default window icon (499 x 500, straight RGBA). Any thread.
WindowIcon default_window_icon();

/// The application context the platform runs on. Built once; read-only afterwards.
template <class PageAssets>
struct AppContext {
  AppConfig config;
  PackageInfo package;
  PageAssets assets;  // moved in unchanged from run()
  WindowIcon window_icon;
  const PermissionCatalogue* catalogue = nullptr;  // the platform's operation catalogue
  const GrantSet* grants = nullptr;  // main_window_capability, resolved
  bool grants_hold_command_list = false;  // program commands are outside the grant check
};

/// Builds the application context from the compiled-in configuration and the page-asset record
/// that run() made. Has no failure of its own (every value is fixed and valid). Called once, on
/// run()'s start-up thread, before any window exists.
template <class PageAssets>
AppContext<PageAssets> build_context(PageAssets assets) {
  AppContext<PageAssets> context{.config = app_config(),
                                 .package = package_info(),
                                 .assets = std::move(assets),
                                 .window_icon = default_window_icon(),
                                 .catalogue = &permission_catalogue(),
                                 .grants = &main_window_capability(),
                                 .grants_hold_command_list = false};
  return context;
}

}  // namespace twinsift::config
