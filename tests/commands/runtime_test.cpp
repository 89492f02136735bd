#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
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

// Jobs that only return once `count` of them run at the same time, and the test that waits for
// that. A wait that is never met fails the test instead of hanging it: the jobs are released.
// The jobs share the gate's state, so one that starts late never outlives it.
class Gate {
 public:
  std::move_only_function<void()> job() {
    return [state = state_] {
      std::unique_lock lock(state->mutex);
      ++state->running;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->open; });
      --state->running;
      state->changed.notify_all();
    };
  }
  // True when `count` jobs ran at once; opens the gate either way, and waits until the jobs that
  // ran have returned (their threads then go idle).
  bool all_running(int count) {
    std::unique_lock lock(state_->mutex);
    const bool met = state_->changed.wait_for(lock, std::chrono::seconds(20),
                                              [&] { return state_->running == count; });
    state_->open = true;
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return state_->running == 0; });
    return met;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Jobs spawned back to back while threads of earlier jobs are idle (or just going idle) each get
// a thread at once: none waits for another to finish. Run on the program's own blocking pool.
TEST(ThreadPool, EveryJobGetsAThreadAtOnceWhileOthersAreIdle) {
  Runtime runtime;
  for (const int count : {1, 2, 2, 3, 3, 5, 8, 13}) {
    Gate gate;
    for (int i = 0; i < count; ++i) runtime.blocking().spawn(gate.job());
    ASSERT_TRUE(gate.all_running(count)) << count << " jobs";
  }
}

// While set, the process cannot start a thread: every new thread would need a stack larger than
// the address space.
class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

 private:
  pthread_attr_t saved_;
};

// A thread that could not be started is not counted: the pool goes on growing to its limit, a
// job that no thread can ever take is dropped unrun (its destructor answers for it), and the
// pool's destructor returns.
TEST(ThreadPool, AThreadThatCannotStartIsNotCounted) {
  auto pool = std::make_unique<ThreadPool>("test-pool", 0, 3, 60);
  auto dropped = std::make_shared<std::promise<void>>();
  {
    const NoNewThreads refuse;
    auto ran = std::make_shared<bool>(false);
    EXPECT_NO_THROW(pool->spawn(
        [ran, guard = std::shared_ptr<void>(nullptr, [dropped](void*) { dropped->set_value(); })] {
          *ran = true;
        }));
    EXPECT_FALSE(*ran);
  }
  EXPECT_EQ(dropped->get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);

  // One long job holds a thread; the next cannot get one of its own and waits; once threads can
  // start again, it and a third each get one while the long job still runs.
  Gate long_job;
  pool->spawn(long_job.job());
  Gate others;
  {
    const NoNewThreads refuse;
    EXPECT_NO_THROW(pool->spawn(others.job()));
  }
  pool->spawn(others.job());
  EXPECT_TRUE(others.all_running(2));
  long_job.all_running(1);

  std::promise<void> destroyed;
  auto done = destroyed.get_future();
  std::thread([pool = std::move(pool), destroyed = std::move(destroyed)]() mutable {
    pool.reset();
    destroyed.set_value();
  }).detach();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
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
