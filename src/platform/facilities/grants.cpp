// The access check of every facility call, built from the compiled-in grant set.
#include "platform/grants.hpp"

#include "grant_set.hpp"
#include "platform/facilities/scope.hpp"

namespace twinsift::platform {
namespace {

bool applies(const config::AllowedEntry& entry, const CallOrigin& origin) {
  // Only pages from our own assets are ever granted anything (OriginKind::Local is the only
  // kind); a page that navigated elsewhere keeps its window but loses every grant.
  if (entry.origin == config::OriginKind::Local && !origin.from_app_assets) return false;
  for (const std::string& pattern : entry.window_patterns) {
    if (glob_match(pattern, origin.window_label)) return true;
  }
  return false;
}

}  // namespace

Access check_access(std::string_view key, const CallOrigin& origin) {
  // The grant set holds no list for the program's own commands: they pass whatever their origin.
  if (key.find(':') == std::string_view::npos) return Access::Allowed;
  const config::GrantSet& grants = config::main_window_capability();
  if (const auto denied = grants.denied.find(key);
      denied != grants.denied.end() && applies(denied->second, origin)) {
    return Access::Refused;
  }
  const auto allowed = grants.allowed.find(key);
  if (allowed != grants.allowed.end() && applies(allowed->second, origin)) return Access::Allowed;
  return Access::Refused;
}

std::string refusal_text(std::string_view key) {
  return std::string(key) + " not allowed";
}

}  // namespace twinsift::platform
