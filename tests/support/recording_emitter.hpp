// An event emitter for tests: keeps every event it is given, in order, for later inspection.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/events.hpp"

namespace twinsift::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class RecordingEmitter : public EventEmitter {
 public:
  bool emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
    return true;
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace twinsift::testing
