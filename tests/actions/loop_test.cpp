// The loop that the workers share: events, their order and values, and the stop flag. Run
// against the real delete and move workers on real files; the trash worker, which needs a home
// of its own, runs the same checks in trash_test.cpp.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "actions/actions.hpp"
#include "fixtures.hpp"

namespace twinsift::testing {
namespace {

// Runs the delete and move workers through their shared loop, with each parameterised test run
// once per worker, and checks the event sequence, the computed percentages, the result lists and
// the files on disk. The fixture owns one scratch folder holding a target folder and a
// PartialCopies store, and run() picks the worker from the parameter. Custom emitters hook into
// the loop from inside each emit call. One records whether each announced file still stood, one
// sets the stop flag at a chosen event, and one holds two threads at a barrier so that a single
// stop meets both workers between files.
enum class Worker { PermanentDelete, Move };

class CommonLoop : public ::testing::TestWithParam<Worker> {
 protected:
  // Only the move worker takes the fixture's target folder and copy store; the delete worker is
  // given just the list and the flag.
  ActionResult run(EventEmitter& window, Paths files, CancelFlag flag) {
    if (GetParam() == Worker::PermanentDelete) {
      return permanently_delete_files_blocking(window, std::move(files), std::move(flag));
    }
    return move_files_to_folder_blocking(window, std::move(files), target_, std::move(flag), copies_);
  }
  std::string action() const {
    return GetParam() == Worker::PermanentDelete ? "Permanently Deleting..." : "Moving...";
  }
  // The prefix keeps names distinct when one test calls this several times: prefix "k2_" with n 4
  // gives k2_0.txt to k2_3.txt under src/.
  Paths make_files(std::size_t n, const std::string& prefix = "f") const {
    Paths files;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string name = prefix + std::to_string(i) + ".txt";
      files.push_back(dir_.write("src/" + name, "contents of " + name));
    }
    return files;
  }
  // Handled: gone from its place and, for a move, standing in the target folder.
  bool handled(const std::string& path) const {
    // A move counts as handled only when the source path is gone and an entry with the same file
    // name stands in the target; a delete needs only the first condition.
    if (exists_entry(path)) return false;
    return GetParam() == Worker::PermanentDelete ||
           exists_entry(fs::path(target_) / fs::path(path).filename());
  }

  ScratchDir dir_;
  // Initialised after dir_ because members are built in declaration order; putting target_ first
  // would call mkdir on a ScratchDir not yet built.
  std::string target_ = dir_.mkdir("target");
  actions::PartialCopies copies_;
};

TEST_P(CommonLoop, AnEmptyListSendsOnlyTheFinalEvent) {
  RecordingEmitter window;
  const ActionResult result = run(window, {}, new_flag());
  EXPECT_TRUE(result.successful.empty());
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(progress_events(window.events()), std::vector<Progress>{kFinalEvent});
}

// Sees every event and notes whether the announced file still stood at its path.
class ObservingEmitter : public RecordingEmitter {
 public:
  bool emit(std::string_view event, std::string payload_json) override {
    // Runs before the event is stored and before emit returns, so the check sees the file system
    // at the moment of the announcement, before the worker acts on that file.
    const auto json = nlohmann::json::parse(payload_json);
    if (json.at("action") != "Finished") {
      stood.push_back(exists_entry(json.at("current_file").get<std::string>()));
    }
    return RecordingEmitter::emit(event, std::move(payload_json));
  }
  std::vector<bool> stood;
};

TEST_P(CommonLoop, ThreeFilesAreAnnouncedBeforeEachActWithDivisionFirstProgress) {
  // The check is only worth something while the two orders of operations give different bits.
  ASSERT_NE((1.0 / 3.0) * 100.0, 100.0 / 3.0);
  const Paths files = make_files(3);
  ObservingEmitter window;
  const ActionResult result = run(window, files, new_flag());

  // Expected values divide first and multiply second: for index 1 of 3 that is 0.333... times 100,
  // which differs in its last bit from 100 divided by 3, so exact equality pins down the order.
  const std::vector<Progress> expected = {
      {0.0, files[0], action()},
      {(1.0 / 3.0) * 100.0, files[1], action()},
      {(2.0 / 3.0) * 100.0, files[2], action()},
      {100.0, "Done", "Finished"},
  };
  EXPECT_EQ(progress_events(window.events()), expected);
  EXPECT_EQ(window.stood, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(result.successful, files);
  EXPECT_TRUE(result.failed.empty());
  for (const auto& file : files) EXPECT_TRUE(handled(file)) << file;
}

TEST_P(CommonLoop, AStopAfterKFilesTakesEffectBetweenFiles) {
  constexpr std::size_t kFiles = 4;
  // k runs from 1 to 3 so that each pass stops after a different number of files; a stop at the
  // fourth announcement would leave nothing after it to skip.
  for (std::size_t k = 1; k <= kFiles - 1; ++k) {
    SCOPED_TRACE("stop set while announcing file " + std::to_string(k));
    const Paths files = make_files(kFiles, "k" + std::to_string(k) + "_");
    CancelFlag flag = new_flag();
    // The flag is set inside the k-th announcement, after that file is announced but before the
    // worker acts on it.
    StoppingEmitter window(flag, k);
    const ActionResult result = run(window, files, flag);

    // The file announced when the stop came is still finished; none after it is touched.
    const Paths done(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(k));
    EXPECT_EQ(result.successful, done);
    EXPECT_TRUE(result.failed.empty());
    std::vector<Progress> expected = expected_run(files, action());
    // Keeps the first k per-file events and the final one: with 4 files and k 2, the expected list
    // becomes the events at 0 and 25 percent, then Done.
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(k), expected.end() - 1);
    EXPECT_EQ(progress_events(window.events()), expected);
    for (std::size_t i = 0; i < kFiles; ++i) {
      EXPECT_EQ(handled(files[i]), i < k) << files[i];
      if (i >= k) {
        EXPECT_TRUE(exists_entry(files[i])) << files[i];
      }
    }
    EXPECT_TRUE(flag->load()) << "the worker never clears the flag";
  }
}

TEST_P(CommonLoop, AFlagAlreadySetHandlesNothingButStillSendsTheFinalEvent) {
  const Paths files = make_files(2);
  CancelFlag flag = new_flag(true);
  RecordingEmitter window;
  const ActionResult result = run(window, files, flag);
  EXPECT_TRUE(result.successful.empty());
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(progress_events(window.events()), std::vector<Progress>{kFinalEvent});
  for (const auto& file : files) EXPECT_TRUE(exists_entry(file));
  EXPECT_TRUE(flag->load());
}

TEST_P(CommonLoop, AFailedFileDoesNotEndTheLoop) {
  Paths files = make_files(2);
  const std::string missing = (dir_ / "src/missing.txt").string();
  // The missing path sits between two real files, so the run must continue past its failure. It
  // still counts toward progress, giving 0, 33.3 and 66.7 percent.
  files.insert(files.begin() + 1, missing);
  RecordingEmitter window;
  const ActionResult result = run(window, files, new_flag());
  EXPECT_EQ(result.successful, (Paths{files[0], files[2]}));
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].first, missing);
  EXPECT_EQ(progress_events(window.events()), expected_run(files, action()));
}

INSTANTIATE_TEST_SUITE_P(Workers, CommonLoop,
                         ::testing::Values(Worker::PermanentDelete, Worker::Move),
                         [](const auto& test_info) {
                           return test_info.param == Worker::PermanentDelete ? "PermanentDelete" : "Move";
                         });

// Holds its thread at its first event until the other worker has announced its first file too.
class MeetingEmitter : public RecordingEmitter {
 public:
  explicit MeetingEmitter(std::barrier<std::function<void()>>& meeting) : meeting_(meeting) {}
  bool emit(std::string_view event, std::string payload_json) override {
    RecordingEmitter::emit(event, std::move(payload_json));
    if (!met_) {
      met_ = true;
      // Each worker's first event waits here. The barrier's completion step runs once, after both
      // threads have arrived and before either is released, so the flag is set before either
      // worker acts on its first file.
      meeting_.arrive_and_wait();
    }
    return true;
  }

 private:
  std::barrier<std::function<void()>>& meeting_;
  bool met_ = false;
};

TEST(SharedFlag, OneStopEndsTwoActionsThatShareTheFlagBeforeTheirNextFiles) {
  ScratchDir dir;
  const Paths to_delete = {dir.write("del/a.txt", "a"), dir.write("del/b.txt", "b"),
                           dir.write("del/c.txt", "c")};
  const Paths to_move = {dir.write("mov/a.txt", "a"), dir.write("mov/b.txt", "b"),
                         dir.write("mov/c.txt", "c")};
  const std::string target = dir.mkdir("target");
  CancelFlag flag = new_flag();
  // Both workers have announced their first file when the stop is set.
  std::barrier<std::function<void()>> meeting(2, [&flag]() noexcept { flag->store(true); });
  MeetingEmitter delete_window(meeting);
  MeetingEmitter move_window(meeting);

  ActionResult deleted;
  ActionResult moved;
  // Each thread writes only its own result and emitter; join makes those writes visible to the
  // checks below.
  std::thread deleter([&] { deleted = permanently_delete_files_blocking(delete_window, to_delete, flag); });
  actions::PartialCopies copies;
  std::thread mover([&] { moved = move_files_to_folder_blocking(move_window, to_move, target, flag, copies); });
  deleter.join();
  mover.join();

  EXPECT_EQ(deleted.successful, Paths{to_delete[0]});
  EXPECT_EQ(moved.successful, Paths{to_move[0]});
  EXPECT_TRUE(deleted.failed.empty());
  EXPECT_TRUE(moved.failed.empty());
  EXPECT_EQ(progress_events(delete_window.events()),
            (std::vector<Progress>{{0.0, to_delete[0], "Permanently Deleting..."}, kFinalEvent}));
  EXPECT_EQ(progress_events(move_window.events()),
            (std::vector<Progress>{{0.0, to_move[0], "Moving..."}, kFinalEvent}));
  EXPECT_TRUE(exists_entry(to_delete[1]) && exists_entry(to_delete[2]));
  EXPECT_TRUE(exists_entry(to_move[1]) && exists_entry(to_move[2]));
  // Only the first moved file reached the target, so the mover stopped before b.txt.
  EXPECT_EQ(names_in(target), std::set<std::string>{"a.txt"});
}

}  // namespace
}  // namespace twinsift::testing
