#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "sys/sys.hpp"
#include "util/os_error.hpp"

extern char** environ;

namespace twinsift {

std::expected<void, std::string> open_url(const std::string& url) {
  // A text with a NUL cannot travel as one unchanged argument; refusing beats cutting it short.
  if (url.find('\0') != std::string::npos) return std::unexpected(os_error_text(EINVAL));

  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp reports a failed exec (not found, not executable) as its result, so a tool
  // that cannot start fails the call instead of dying silently in the child.
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return std::unexpected(os_error_text(rc));

  // The tool lives on by itself; a detached waiter collects its exit so no zombie is left.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to reap it: the child stays a zombie until the program ends, but it did start.
  }
  return {};
}

}  // namespace twinsift
