// A command call as the platform hands it to the dispatcher, and its answer channel.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/runtime.hpp"
#include "ipc/events.hpp"
#include "ipc/records.hpp"
#include "sys/icon_lookup.hpp"

namespace twinsift {

namespace actions {
class PartialCopies;
}

/// The answer channel of one call: answered exactly once, from any thread. A Reply that is
/// destroyed unanswered (a job dropped by its pool, a path that forgot to answer) fails the call
/// with kNoAnswerText, so a page's promise never hangs.
class Reply {
 public:
  /// `deliver(true, json)` answers with a JSON value; `deliver(false, text)` fails with a text.
  using Deliver = std::move_only_function<void(bool ok, std::string text)>;
  /// Makes the whole JSON text of an answer sent as pieces, for a page that lacks a piece.
  using FullText = std::move_only_function<std::string()>;
  /// `pieces(list, full)` answers with the pieces of a JSON text (commands/scan_answer.hpp).
  using DeliverPieces = std::move_only_function<void(std::string pieces, FullText full)>;

  explicit Reply(Deliver deliver, DeliverPieces pieces = nullptr)
      : deliver_(std::move(deliver)), pieces_(std::move(pieces)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(std::string json);
  void fail(std::string message);
  /// Answers with pieces where the channel takes them, otherwise with `full()`.
  void ok_pieces(std::string pieces, FullText full);

 private:
  Deliver deliver_;
  DeliverPieces pieces_;
};

inline constexpr std::string_view kNoAnswerText = "the command's task ended without an answer";

/// One call of a program command.
struct CommandCall {
  std::string name;
  nlohmann::json args;  // the page's argument object; anything else counts as no arguments
  std::shared_ptr<EventEmitter> window;  // the calling window: events go out through it
  Reply reply;
};

/// What the commands need from the program around them.
struct CommandContext {
  AppState& state;
  Runtime& runtime;
  IconLookup icon_lookup;
  /// The moves' copies under way; run() removes them before the process ends.
  actions::PartialCopies& partial_copies;
};

/// Argument taking, with the texts the pages receive on failure:
///   invalid args `{key}` for command `{name}`: command {name} missing required key {key}
///   invalid args `{key}` for command `{name}`: invalid type: {found}, expected {expected}
std::expected<std::string, std::string> take_string(const CommandCall& call, std::string_view key);
std::expected<std::vector<std::string>, std::string> take_string_list(const CommandCall& call,
                                                                      std::string_view key);

/// Runs `work` on the blocking pool and answers `reply` with the JSON text it returns. Work that
/// throws answers with one failure text ("blocking task failed: ..."), the way a failed join
/// does; it never takes the process down. Any thread.
void answer_from_blocking_pool(Runtime& runtime, Reply reply, std::move_only_function<std::string()> work);
/// Runs `work` on the blocking pool, which answers `reply` itself; a throw answers as above.
void reply_from_blocking_pool(Runtime& runtime, Reply reply, std::move_only_function<void(Reply&)> work);

}  // namespace twinsift
