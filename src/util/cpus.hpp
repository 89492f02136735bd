// How many processors this process may run on, and how its helper threads share them.
#pragma once

namespace twinsift {

/// The number of CPUs in the calling thread's affinity mask (what a taskset or a container's
/// cpuset leaves us), at least 1. Falls back to the machine's processor count when the mask
/// cannot be read. Any thread.
unsigned usable_cpus();

/// Lowers the calling thread's priority a few steps below what it was: a scan's helpers keep
/// every processor busy, and at equal priority the window's own threads (the program's main
/// thread, the web view's page) waited their turn among them, so frames and answers came late.
/// With the helpers lower the window runs when it needs to and the helpers take the rest. Only
/// for threads that end with their task: a thread cannot raise its priority back. Any thread.
void lower_thread_priority();

}  // namespace twinsift
