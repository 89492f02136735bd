// The application's one piece of shared state.
#pragma once

#include <atomic>
#include <memory>

namespace twinsift {

/// A stop request for running file actions, read before every file. Shared by reference count:
/// AppState holds one reference and every running file worker one more.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

/// Created by run() before any command can arrive and kept for the whole run.
struct AppState {
  CancelFlag cancel_flag = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace twinsift
