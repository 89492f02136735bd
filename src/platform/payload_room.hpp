// Room for the payloads of events on their way to the pages.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace twinsift::platform {

/// The bytes of payloads that the back end's threads have sent and that have not yet left for the
/// pages. A sending thread waits while they fill the room, so that a burst of events made faster
/// than a page takes them in waits in the thread that makes them rather than all in memory. The
/// thread that created the room (the main thread, which sends the payloads on) never waits.
/// Any thread.
class PayloadRoom {
 public:
  explicit PayloadRoom(std::size_t bytes) : limit_(bytes), owner_(std::this_thread::get_id()) {}

  /// `payload`, held so that its bytes are given back once the last holder lets it go (a page it
  /// was sent to, or dropped for). Waits first while the room holds other payloads and this one
  /// does not fit, unless called on the owner's thread or the room is open.
  static std::shared_ptr<const std::string> hold(const std::shared_ptr<PayloadRoom>& room, std::string payload);

  /// No one waits any more (the pages are gone: what is still held may never leave).
  void open();

 private:
  void take(std::size_t bytes);
  void give_back(std::size_t bytes);

  const std::size_t limit_;
  const std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t used_ = 0;
  bool open_ = false;
};

}  // namespace twinsift::platform
