#include "platform/payload_room.hpp"

#include <algorithm>

namespace twinsift::platform {

std::shared_ptr<const std::string> PayloadRoom::hold(const std::shared_ptr<PayloadRoom>& room, std::string payload) {
  // What the text occupies, not only its length.
  const std::size_t bytes = payload.capacity();
  room->take(bytes);
  return std::shared_ptr<const std::string>(new std::string(std::move(payload)), [room, bytes](const std::string* text) {
    delete text;
    room->give_back(bytes);
  });
}

void PayloadRoom::open() {
  {
    const std::lock_guard lock(mutex_);
    open_ = true;
  }
  room_.notify_all();
}

void PayloadRoom::take(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  if (std::this_thread::get_id() != owner_) {
    room_.wait(lock, [&] { return open_ || used_ == 0 || used_ + bytes <= limit_; });
  }
  used_ += bytes;
}

void PayloadRoom::give_back(std::size_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    const std::size_t before = used_;
    used_ -= std::min(bytes, used_);
    // Waiters resume once half the room is free, or all of it (for a payload larger than half),
    // not at every payload that leaves.
    const bool half_free = before > limit_ / 2 && used_ <= limit_ / 2;
    if (!half_free && !(before > 0 && used_ == 0)) return;
  }
  room_.notify_all();
}

}  // namespace twinsift::platform
