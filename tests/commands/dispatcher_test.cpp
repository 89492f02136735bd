/*
 * Tests that dispatch_command routes each command name to its handler and answers through the
 * call's Reply. The fixture's call() builds a CommandCall around a promise-backed Reply, answers
 * unknown names itself as the platform would, and waits for the one answer. Each test then checks
 * the answer's success flag and JSON text, and the events the RecordingEmitter caught. The
 * fixture's AppState, PartialCopies and Runtime live for the whole test, and CommandContext refers
 * to all three.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "actions/partial_copies.hpp"
#include "support/recording_emitter.hpp"
#include "support/temp_dir.hpp"

namespace twinsift {
namespace {

using testing::RecordingEmitter;
using testing::TempDir;

// What call() found: whether a handler took the name, and the Reply's success flag and text. The
// last two stay false and empty when no answer came in time.
struct Answer {
  bool handled = false;
  bool ok = false;
  std::string text;
};

class Dispatcher : public ::testing::Test {
 protected:
  // Dispatches one call as the platform does: an unknown name is answered by the caller.
  Answer call(const std::string& name, nlohmann::json args) {
    // The promise is held by a shared_ptr so that the Reply's callback keeps it alive. An answer
    // set from a pool thread after call() has given up waiting still has a promise to land in.
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = promise->get_future();
    CommandCall c{name, std::move(args), emitter_,
                  Reply([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); })};
    Answer answer;
    answer.handled = dispatch_command(c, context_);
    // dispatch_command returns false for a name it has no handler for. The test then fails the
    // reply with command_not_found_text, so every call gets exactly one answer either way.
    if (!answer.handled) c.reply.fail(command_not_found_text(c.name));
    // A 30-second limit turns a handler that never replies into a test failure instead of a hung
    // run.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << name << " never answered";
      return answer;
    }
    auto [ok, text] = future.get();
    answer.ok = ok;
    answer.text = std::move(text);
    return answer;
  }

  AppState state_;
  actions::PartialCopies copies_;  // before the pools, which end first
  Runtime runtime_;
  // Declared after state_, runtime_ and copies_, so all three are built before the context refers
  // to them.
  CommandContext context_{state_, runtime_, {}, copies_};
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
};

// Only the exact name matches. A changed case, a leading or trailing space, a trailing newline, a
// missing or extra letter, a plural, or the empty name is each unhandled. The answer text is
// "Command <name> not found" with the name as given.
TEST_F(Dispatcher, NamesMatchExactlyByteForByte) {
  for (const char* name : {"Scan_duplicates", "scan_duplicates ", " open_url", "open_ur", "open_urll", "",
                           "get_home_dirs", "GET_HOME_DIR", "cancel_action\n"}) {
    const Answer a = call(name, nlohmann::json::object());
    EXPECT_FALSE(a.handled) << name;
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Command " + std::string(name) + " not found");
  }
}

// A known command whose arguments cannot be read is handled but fails, with the text "invalid args
// `key` for command `name`: reason". Null arguments count as an object with no keys. A key that is
// present but null, such as scanDepth, is a type error rather than a missing key. In a list, the
// element of the wrong type is named, not the list.
TEST_F(Dispatcher, ArgumentFailuresNameTheFirstArgumentThatCannotBeTaken) {
  struct Case {
    const char* name;
    nlohmann::json args;
    const char* text;
  };
  const Case cases[] = {
      {"get_path_info", nlohmann::json::object(),
       "invalid args `path` for command `get_path_info`: command get_path_info missing required key path"},
      {"get_path_info", nullptr,
       "invalid args `path` for command `get_path_info`: command get_path_info missing required key path"},
      {"open_url", {{"url", 5}}, "invalid args `url` for command `open_url`: invalid type: number `5`, expected a string"},
      {"delete_files", {{"files", "a"}},
       "invalid args `files` for command `delete_files`: invalid type: string `\"a\"`, expected a sequence of strings"},
      {"permanently_delete_files", {{"files", {"a", 1}}},
       "invalid args `files` for command `permanently_delete_files`: invalid type: number `1`, expected a string"},
      {"move_files_to_folder", {{"files", nlohmann::json::array()}},
       "invalid args `targetDir` for command `move_files_to_folder`: command move_files_to_folder missing required "
       "key targetDir"},
      {"scan_duplicates", {{"scanType", "deep"}},
       "invalid args `paths` for command `scan_duplicates`: command scan_duplicates missing required key paths"},
      {"scan_duplicates", {{"paths", nlohmann::json::array()}, {"scanType", "deep"}, {"scanDepth", nullptr}},
       "invalid args `scanDepth` for command `scan_duplicates`: invalid type: null `null`, expected a string"},
      {"get_system_icon", {{"path", {{"a", 1}}}},
       "invalid args `path` for command `get_system_icon`: invalid type: object `{\"a\":1}`, expected a string"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.name, c.args);
    EXPECT_TRUE(a.handled) << c.name;
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.text, c.text);
  }
  // A handler stops at its arguments before it does any work, so no progress event is ever sent.
  EXPECT_TRUE(emitter_->events().empty()) << "a call whose arguments fail sends no event";
}

// cancel_action answers the JSON text null and sets the shared cancel flag. A file action that
// fails on its arguments leaves the flag set. One that runs clears it, even with an empty list,
// and reports one final action-progress event at 100.
TEST_F(Dispatcher, CancelSetsTheFlagAndTheNextFileActionClearsIt) {
  const Answer cancel = call("cancel_action", nlohmann::json::object());
  EXPECT_TRUE(cancel.ok);
  EXPECT_EQ(cancel.text, "null");
  EXPECT_TRUE(state_.cancel_flag->load());

  // An argument failure leaves a pending cancel pending.
  EXPECT_FALSE(call("delete_files", nlohmann::json::object()).ok);
  EXPECT_TRUE(state_.cancel_flag->load());

  // The page's extra `window` key is ignored.
  const Answer deleted = call("delete_files", {{"files", nlohmann::json::array()}, {"window", "main"}});
  EXPECT_TRUE(deleted.ok) << deleted.text;
  EXPECT_EQ(deleted.text, R"j({"successful":[],"failed":[]})j");
  EXPECT_FALSE(state_.cancel_flag->load());
  const auto events = emitter_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "action-progress");
  EXPECT_EQ(events[0].payload, R"j({"progress":100.0,"current_file":"Done","action":"Finished"})j");
}

// A target folder that does not exist is not an error of the call. The call succeeds with a single
// failed entry, whose path is empty and whose text gives the reason, and it sends no progress
// event.
TEST_F(Dispatcher, MoveToAMissingFolderAnswersWithOneFailureAndNoEvent) {
  TempDir dir;
  const Answer a = call("move_files_to_folder",
                        {{"files", {(dir.path() / "a").string()}}, {"targetDir", (dir.path() / "nope").string()}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, R"j({"successful":[],"failed":[["","Target directory does not exist"]]})j");
  EXPECT_TRUE(emitter_->events().empty());
}

// These handlers answer from the calling thread. get_path_info gives is_dir and the byte size,
// 1536 here, and answers null for an empty path or a path that does not exist. Drives come back as
// a JSON array and the home folder as a JSON string.
TEST_F(Dispatcher, SynchronousQueriesAnswerBeforeDispatchReturns) {
  TempDir dir;
  const auto file = dir.write("f.bin", std::string(1536, 'x'));
  const Answer info = call("get_path_info", {{"path", file.string()}});
  EXPECT_EQ(info.text, R"j({"is_dir":false,"size":1536})j");
  EXPECT_EQ(call("get_path_info", {{"path", ""}}).text, "null");
  EXPECT_EQ(call("get_path_info", {{"path", (dir.path() / "missing").string()}}).text, "null");

  const Answer drives = call("get_system_drives", nlohmann::json::object());
  EXPECT_TRUE(drives.ok);
  EXPECT_EQ(drives.text.front(), '[');

  const Answer home = call("get_home_dir", nlohmann::json::object());
  EXPECT_TRUE(home.ok);
  EXPECT_EQ(home.text.front(), '"');
}

// Even with no paths to scan, the scan reports its first progress step at 1.0 with "Collecting
// files...". It then answers with no groups and no skipped files.
TEST_F(Dispatcher, ScanOfNothingAnswersAnEmptyResultAfterItsFirstEvent) {
  const Answer a = call("scan_duplicates", {{"paths", nlohmann::json::array()},
                                            {"scanType", "deep"},
                                            {"scanDepth", "all"},
                                            {"allowedExtensions", nlohmann::json::array()}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, R"j({"groups":[],"skipped_files":[]})j");
  const auto events = emitter_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, R"j({"progress":1.0,"current_file":"Collecting files..."})j");
}

// A fake xdg-open, alone on PATH, leaves a marker file when it runs. A mistyped url must fail
// without starting it, and a well-formed one, even with a space in it, must start it.
TEST_F(Dispatcher, OpenUrlWithAMistypedUrlStartsNoTool) {
  TempDir dir;
  const auto marker = dir.path() / "started";
  const auto tool = dir.write("bin/xdg-open", "#!/bin/sh\n/usr/bin/touch '" + marker.string() + "'\n");
  // owner_all makes the script executable, so a lookup through PATH can run it.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (dir.path() / "bin").c_str(), 1);
  const Answer bad = call("open_url", {{"url", 7}});
  ::usleep(300000);
  const bool started_by_bad_call = std::filesystem::exists(marker);
  const Answer good = call("open_url", {{"url", "https://example.invalid/a b"}});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(started_by_bad_call);
  EXPECT_TRUE(good.ok) << good.text;
  EXPECT_EQ(good.text, "null");
  // The tool may start after the answer arrives, so the test polls for up to 2 seconds (100 tries
  // of 20 ms).
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) ::usleep(20000);
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the well-formed call starts the tool";
}

}  // namespace
}  // namespace twinsift
