// The seam between the page channel and the page-side facilities (window, dialog, fs, path...).
// Main thread only: GTK objects are touched here.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "commands/command_call.hpp"

namespace twinsift::platform {

/// Where a call came from, as the platform knows it (never taken from the message itself).
struct CallOrigin {
  std::string window_label;  // "main", "splash"
  bool from_app_assets = false;  // the page was served by our own app: scheme
};

/// The calling window. Valid for the duration of the handler call; keep a GObject ref to use it
/// later.
struct Caller {
  CallOrigin origin;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

/// Carries out one facility operation. Runs on the main thread; answers through `reply`, now or
/// later (a dialog answers when it closes). Errors are answered with `reply.fail(text)`.
using FacilityHandler = std::function<void(const nlohmann::json& args, Caller& caller, Reply reply)>;

/// Facility operations by key ("window:set_size"). Built once at start-up, read-only after.
/// Called once for every window right after its web view is created (to connect signal handlers
/// that an operation needs, such as pointer tracking for dragging). Main thread.
using WindowHook = std::function<void(GtkWindow* window, WebKitWebView* view, const std::string& label)>;

class FacilityRegistry {
 public:
  void add(std::string key, FacilityHandler handler) { handlers_[std::move(key)] = std::move(handler); }
  void add_window_hook(WindowHook hook) { window_hooks_.push_back(std::move(hook)); }
  const std::vector<WindowHook>& window_hooks() const { return window_hooks_; }
  const FacilityHandler* find(std::string_view key) const {
    const auto it = handlers_.find(key);
    return it == handlers_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, FacilityHandler, std::less<>> handlers_;
  std::vector<WindowHook> window_hooks_;
};

}  // namespace twinsift::platform
