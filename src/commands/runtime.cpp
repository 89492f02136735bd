#include "commands/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "util/cpus.hpp"

namespace twinsift {

ThreadPool::ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads,
                       int idle_seconds)
    : shared_(std::make_shared<Shared>()) {
  shared_->name = std::move(name);
  shared_->min_threads = min_threads;
  shared_->max_threads = std::max<std::size_t>({min_threads, max_threads, 1});
  shared_->idle_seconds = idle_seconds;
  std::lock_guard lock(shared_->mutex);
  for (std::size_t i = 0; i < min_threads; ++i) start_thread(shared_);
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
  shared_->all_done.wait(lock, [this] { return shared_->threads == 0; });
}

bool ThreadPool::start_thread(const std::shared_ptr<Shared>& shared) {
  try {
    std::thread(&ThreadPool::worker_main, shared).detach();
  } catch (const std::system_error&) {
    // Out of threads or memory for a stack. Nothing was counted, so the pool still grows
    // later and its destructor does not wait for a thread that never ran.
    return false;
  }
  // The new thread needs the mutex, which the caller holds, before it can end and uncount.
  ++shared->threads;
  ++shared->starting;
  return true;
}

void ThreadPool::spawn(std::move_only_function<void()> job) {
  std::unique_lock lock(shared_->mutex);
  shared_->jobs.push_back(std::move(job));
  // Threads that are idle or still starting each take one queued job; every job beyond them gets
  // a thread of its own. Counting the idle threads alone would let two jobs spawned back to back
  // both count on the same idle thread, and the second would wait for the first to finish. The
  // loop also makes up for threads that could not be started for earlier jobs.
  while (shared_->jobs.size() > shared_->idle + shared_->starting &&
         shared_->threads < shared_->max_threads && start_thread(shared_)) {
  }
  shared_->wake.notify_one();
  if (shared_->threads > 0) return;
  // No thread exists and none could be started: nothing would ever run these jobs. They are
  // destroyed outside the lock, where a job that owns a call's reply answers it.
  auto orphans = std::move(shared_->jobs);
  shared_->jobs.clear();
  lock.unlock();
}

void ThreadPool::worker_main(std::shared_ptr<Shared> shared) {
  pthread_setname_np(pthread_self(), shared->name.substr(0, 15).c_str());
  std::unique_lock lock(shared->mutex);
  --shared->starting;
  for (;;) {
    if (!shared->jobs.empty()) {
      auto job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Jobs report their own failures; nothing escapes a pool thread.
      }
      job = nullptr;
      lock.lock();
      continue;
    }
    if (shared->stopping) break;
    ++shared->idle;
    const bool woke = shared->wake.wait_for(lock, std::chrono::seconds(shared->idle_seconds),
                                            [&] { return !shared->jobs.empty() || shared->stopping; });
    --shared->idle;
    if (!woke && shared->threads > shared->min_threads) break;
  }
  --shared->threads;
  if (shared->threads == 0) shared->all_done.notify_all();
}

Runtime::Runtime()
    : blocking_("twinsift-block", 0, 512, 10),
      tasks_("twinsift-task", usable_cpus(), usable_cpus(), 10) {}

}  // namespace twinsift
