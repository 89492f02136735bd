// The icon look-up in a process where GTK was never started: it must answer, not wait.
#include <thread>

#include <gtest/gtest.h>

#include "platform/icons/file_icon.hpp"
#include "support/temp_dir.hpp"

namespace twinsift {
namespace {

TEST(FileIconWithoutGtk, AnswersNoneFromAnyThread) {
  testing::TempDir dir;
  const auto file = dir.write("notes.txt", "x").string();
  std::optional<SystemIcon> from_worker = SystemIcon{};
  std::thread worker([&] { from_worker = platform::lookup_file_icon(file, 64); });
  worker.join();
  EXPECT_FALSE(from_worker);
  EXPECT_FALSE(platform::lookup_file_icon(file, 64));
}

}  // namespace
}  // namespace twinsift
