// How many processors this process may run on.
#pragma once

namespace twinsift {

/// The number of CPUs in the calling thread's affinity mask (what a taskset or a container's
/// cpuset leaves us), at least 1. Falls back to the machine's processor count when the mask
/// cannot be read. Any thread.
unsigned usable_cpus();

}  // namespace twinsift
