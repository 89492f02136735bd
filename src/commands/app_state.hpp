// The application's one piece of shared state.
#pragma once

#include <atomic>
#include <memory>

#include "actions/cancel_flag.hpp"

namespace twinsift {

/// Created by run() before any command can arrive and kept for the whole run.
struct AppState {
  CancelFlag cancel_flag = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace twinsift
