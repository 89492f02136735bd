// The one way into the GTK main thread.
#pragma once

#include <functional>

namespace twinsift::platform {

/// Runs `job` on the main thread, from its loop: always queued (also when called on the main
/// thread, so a job never runs inside the caller's own stack) and the loop woken. Jobs run in
/// the order they were posted. Thread-safe; never blocks. A job posted after the loop has ended
/// never runs (the process is ending then).
void post(std::move_only_function<void()> job);

}  // namespace twinsift::platform
