// The task run time of the command layer: a fixed pool of worker threads for command tasks and
// a growing pool of threads for blocking work (scans, file actions, icon look-ups).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twinsift {

/// A pool of threads that run queued jobs. Jobs must not throw: an escaping exception is caught
/// and dropped so that a faulty job never takes the process down (callers that need to know
/// about failures catch inside their job). Thread-safe; spawn may be called from any thread.
class ThreadPool {
 public:
  /// `min_threads` start at once and stay; up to `max_threads` are started while jobs wait, and
  /// those above the minimum end after `idle_seconds` without work.
  ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads, int idle_seconds);
  ~ThreadPool();  // runs what is queued, then waits for every thread to end
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  /// Queues `job`. Below `max_threads`, every job has a thread of its own at once: an idle one
  /// or a new one; at the limit it waits for the next free thread. Never throws: when no thread
  /// can be started and none exists to take the job later, the job is destroyed unrun (a job
  /// that answers a call answers it from its destructor).
  void spawn(std::move_only_function<void()> job);

 private:
  // Held by the pool and by every thread, so a thread that has just signalled the last exit
  // never touches freed memory.
  struct Shared {
    std::string name;
    std::size_t min_threads = 0;
    std::size_t max_threads = 0;
    int idle_seconds = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable all_done;
    std::deque<std::move_only_function<void()>> jobs;
    std::size_t threads = 0;   // started and not yet ended
    std::size_t starting = 0;  // of those, the ones that have not yet looked at the queue
    std::size_t idle = 0;      // waiting for a job
    bool stopping = false;
  };
  static void worker_main(std::shared_ptr<Shared> shared);
  // Starts one thread; false when the system refuses. Called with the mutex held.
  static bool start_thread(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

/// The two pools. Created once by run(); tests create their own.
class Runtime {
 public:
  Runtime();
  /// Command tasks: short work that takes arguments and hands long work to the blocking pool.
  ThreadPool& tasks() { return tasks_; }
  /// Blocking work. Grows on demand so that a long scan never starves icon look-ups.
  ThreadPool& blocking() { return blocking_; }

 private:
  ThreadPool blocking_;
  ThreadPool tasks_;  // declared last: destroyed first, its jobs may still spawn blocking work
};

}  // namespace twinsift
