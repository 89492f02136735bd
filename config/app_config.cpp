#include "app_config.hpp"

namespace twinsift::config {

AppConfig app_config() {
  AppConfig config;
  config.identity = {"com.quillmoor.twinsift", "Quillmoor Twinsift", "1.0.0"};
  config.windows = {
      WindowConfig{.label = "main", .url = "index.html", .title = "Quillmoor Twinsift", .width = 800,
                   .height = 600, .center = true, .resizable = true, .decorations = false,
                   .transparent = true, .visible = false, .always_on_top = false},
      WindowConfig{.label = "splash", .url = "/splash.html", .title = "", .width = 400, .height = 225,
                   .center = true, .resizable = false, .decorations = false, .transparent = true,
                   .visible = true, .always_on_top = true},
  };
  config.content_security_policy =
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
      "connect-src 'self' app:; font-src 'self'; img-src 'self' data: http://localhost:*;";
  return config;
}

}  // namespace twinsift::config
