#include "sys/sys.hpp"

#include "util/path_text.hpp"

namespace twinsift {

std::optional<SystemIcon> get_system_icon_blocking(const std::string& path, const IconLookup& lookup) {
  // A path with a NUL names no file the system could look at (it would see only its start).
  if (!lookup || has_nul(path)) return std::nullopt;
  return lookup(path, ICON_EDGE);
}

}  // namespace twinsift
