#include "commands/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>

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

void ThreadPool::start_thread(const std::shared_ptr<Shared>& shared) {
  ++shared->threads;
  std::thread(&ThreadPool::worker_main, shared).detach();
}

void ThreadPool::spawn(std::move_only_function<void()> job) {
  std::lock_guard lock(shared_->mutex);
  shared_->jobs.push_back(std::move(job));
  if (shared_->idle == 0 && shared_->threads < shared_->max_threads) {
    start_thread(shared_);
  } else {
    shared_->wake.notify_one();
  }
}

void ThreadPool::worker_main(std::shared_ptr<Shared> shared) {
  pthread_setname_np(pthread_self(), shared->name.substr(0, 15).c_str());
  std::unique_lock lock(shared->mutex);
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
