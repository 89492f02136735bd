// The stop request that the file actions read before every file.
#pragma once

#include <atomic>
#include <memory>

namespace twinsift {

/// A stop request for running file actions, read before every file. Shared by reference count:
/// AppState holds one reference and every running file worker one more.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace twinsift
