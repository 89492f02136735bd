// Runs a piece of a test in a forked child (to change its user or mount namespace without
// touching the test process) and hands back what it wrote.
#pragma once

#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace twinsift::testing {

struct ChildResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;
};

/// Forks; the child, holding descriptors 0 to 3 only (3 is its output), runs `body` with a
/// function that appends to its output and exits with the code `body` returns. Call only while the test process has a single thread.
inline ChildResult run_in_child(const std::function<int(const std::function<void(const std::string&)>&)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (pid == 0) {
    // The child keeps only the standard streams and its output (descriptor 3), so a test can
    // bound its descriptors exactly.
    if (fds[1] != 3) {
      ::dup2(fds[1], 3);
    }
    ::close_range(4, ~0U, 0);
    const int code = body([&](const std::string& text) {
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = ::write(3, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    });
    ::_exit(code);
  }
  ::close(fds[1]);
  ChildResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

/// Runs a program found on the search path with its arguments, its output discarded, and
/// waits for it; its exit code, or -1.
inline int run_program(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace twinsift::testing
