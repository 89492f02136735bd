#include "util/cpus.hpp"

#include <sched.h>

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

}  // namespace twinsift
