#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "commands/command_call.hpp"
#include "commands/runtime.hpp"

namespace twinsift {
namespace {

struct Answer {
  bool ok;
  std::string text;
};

// A reply whose answer can be awaited by the test.
std::pair<Reply, std::future<Answer>> awaitable_reply() {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Reply reply([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
  return {std::move(reply), std::move(future)};
}

TEST(BlockingWork, AnswersWithItsJsonOrWithOneFailureTextWhenItThrows) {
  Runtime runtime;
  auto [good, good_answer] = awaitable_reply();
  answer_from_blocking_pool(runtime, std::move(good), [] { return std::string("[1,2]"); });
  auto [bad, bad_answer] = awaitable_reply();
  answer_from_blocking_pool(runtime, std::move(bad), []() -> std::string { throw std::runtime_error("disk on fire"); });
  auto [odd, odd_answer] = awaitable_reply();
  answer_from_blocking_pool(runtime, std::move(odd), []() -> std::string { throw 42; });

  const Answer g = good_answer.get();
  EXPECT_TRUE(g.ok);
  EXPECT_EQ(g.text, "[1,2]");
  const Answer b = bad_answer.get();
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.text, "blocking task failed: disk on fire");
  const Answer o = odd_answer.get();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, "blocking task failed: unknown exception");
}

TEST(Reply, AnswersExactlyOnceAndFailsWhenDroppedUnanswered) {
  int calls = 0;
  std::string last;
  {
    Reply reply([&](bool, std::string text) {
      ++calls;
      last = std::move(text);
    });
    reply.ok("null");
    reply.fail("late");
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last, "null");

  bool ok = true;
  { Reply dropped([&](bool answer_ok, std::string text) { ok = answer_ok; last = std::move(text); }); }
  EXPECT_FALSE(ok);
  EXPECT_EQ(last, kNoAnswerText);
}

TEST(ThreadPool, BlockingPoolGrowsSoThatLongJobsDoNotStarveShortOnes) {
  ThreadPool pool("test-pool", 0, 8, 1);
  std::promise<void> release;
  auto released = release.get_future().share();
  for (int i = 0; i < 4; ++i) pool.spawn([released] { released.wait(); });
  std::promise<void> short_done;
  auto done = short_done.get_future();
  pool.spawn([&] { short_done.set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
}

TEST(ThreadPool, AThrowingJobLeavesThePoolWorking) {
  ThreadPool pool("test-pool", 1, 1, 1);
  pool.spawn([] { throw std::runtime_error("boom"); });
  std::promise<int> after;
  auto value = after.get_future();
  pool.spawn([&] { after.set_value(7); });
  EXPECT_EQ(value.get(), 7);
}

}  // namespace
}  // namespace twinsift
