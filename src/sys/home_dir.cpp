#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "sys/sys.hpp"
#include "util/path_text.hpp"

namespace twinsift {
namespace {

// The home folder recorded for the current user in the system's user database, as bytes.
std::optional<std::string> user_database_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    return std::string(found->pw_dir);
  }
}

}  // namespace

std::optional<std::string> home_dir() {
  // The home-folder look-up is defined by the process environment first, as every desktop
  // program finds it; this is the one place the back end consults the environment.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return path_to_text(home);
  }
  if (auto home = user_database_home()) return path_to_text(*home);
  return std::nullopt;
}

}  // namespace twinsift
