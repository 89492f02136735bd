#include "platform/payload_room.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace twinsift::platform {
namespace {

// A payload of `n` bytes (its capacity is what counts).
std::string bytes(std::size_t n) {
  std::string text(n, 'x');
  text.shrink_to_fit();
  return text;
}

TEST(PayloadRoom, ASenderWaitsForRoomUntilAPayloadIsLetGo) {
  auto room = std::make_shared<PayloadRoom>(100);
  auto first = PayloadRoom::hold(room, bytes(60));
  // The room's own thread never waits: it is the one that lets payloads go.
  auto second = PayloadRoom::hold(room, bytes(60));
  second.reset();
  std::promise<void> passed;
  std::jthread sender([&] {
    auto third = PayloadRoom::hold(room, bytes(60));
    passed.set_value();
  });
  auto waited = passed.get_future();
  // Not through while the first is held (a sender that did not wait would be through by now).
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  first.reset();
  waited.wait();
}

TEST(PayloadRoom, OneLargerThanTheRoomPassesAloneAndOpeningEndsEveryWait) {
  auto room = std::make_shared<PayloadRoom>(100);
  std::shared_ptr<const std::string> large;
  // Nothing else held: a payload larger than the whole room passes, even from a sender's thread.
  std::jthread([&] { large = PayloadRoom::hold(room, bytes(500)); }).join();
  // While it is held, only opening the room lets the next one through (the thread is joined).
  std::jthread next([&] { auto more = PayloadRoom::hold(room, bytes(10)); });
  room->open();
}

}  // namespace
}  // namespace twinsift::platform
