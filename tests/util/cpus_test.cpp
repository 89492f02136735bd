// Lowering a thread's priority, on real threads of this process.
#include "util/cpus.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace twinsift {
namespace {

int nice_of(pid_t tid) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

// Only the calling thread gives way, by five steps each time and never past the lowest priority;
// the process's other threads keep theirs.
TEST(Cpus, LoweringAThreadLeavesTheOthersAsTheyWere) {
  const pid_t main_thread = ::gettid();
  const int own = nice_of(main_thread);
  int once = 0, twice = 0, after_many = 0;
  std::thread([&] {
    lower_thread_priority();
    once = nice_of(::gettid());
    lower_thread_priority();
    twice = nice_of(::gettid());
    for (int i = 0; i < 10; ++i) lower_thread_priority();
    after_many = nice_of(::gettid());
  }).join();
  EXPECT_EQ(once, std::min(own + 5, 19));
  EXPECT_EQ(twice, std::min(own + 10, 19));
  EXPECT_EQ(after_many, 19);
  EXPECT_EQ(nice_of(main_thread), own);
}

}  // namespace
}  // namespace twinsift
