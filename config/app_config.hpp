// The compiled-in application configuration: identity, windows, page security and grants.
// Plain data, no GTK; the platform layer builds its windows and checks from it.
#pragma once

#include <string>
#include <vector>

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
  std::string identifier;
  std::string product_name;
  std::string version;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;  // in creation order
  /// The content security policy shared by every page, before the per-page script digests are
  /// added to its script-src directive.
  std::string content_security_policy;
};

/// The configuration as compiled in. Pure: reads nothing at run time. Any thread.
AppConfig app_config();

}  // namespace twinsift::config
