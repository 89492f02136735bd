#include "sys/sys.hpp"

namespace twinsift {

std::optional<SystemIcon> get_system_icon_blocking(const std::string& path, const IconLookup& lookup) {
  if (!lookup) return std::nullopt;
  return lookup(path, ICON_EDGE);
}

}  // namespace twinsift
