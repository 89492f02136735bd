#include "util/cpus.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace twinsift {

unsigned usable_cpus() {
  // The processor count of the machine counts CPUs we may never be scheduled on; the mask is
  // what bounds useful parallel work.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int n = CPU_COUNT(&mask);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void lower_thread_priority() {
  // Linux keeps a nice value per thread; PRIO_PROCESS with a thread id sets that thread's alone.
  constexpr int kSteps = 5;
  constexpr int kLowest = 19;
  const pid_t self = ::gettid();
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
  if (now == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(now + kSteps, kLowest));
}

}  // namespace twinsift
