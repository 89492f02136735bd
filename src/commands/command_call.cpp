/*
 * Implements the once-only answer channel and the helpers that run command work on the blocking
 * pool. Each answering method clears both delivery functions before calling one, so whichever of
 * ok, fail, ok_pieces or the destructor comes first wins, and later ones do nothing. The pool
 * helpers catch any throw and turn it into a failure text.
 */
#include "commands/command_call.hpp"

#include <exception>
#include <string>

#include "commands/args.hpp"

namespace twinsift {

Reply::~Reply() {
  if (deliver_) fail(std::string(kNoAnswerText));
}

void Reply::ok(std::string json) {
  if (!deliver_) return;
  auto deliver = std::move(deliver_);
  // A moved-from function is only valid but unspecified, so both members are set to null
  // explicitly; the checks at the top of each method and in the destructor rely on that.
  deliver_ = nullptr;
  pieces_ = nullptr;
  deliver(true, std::move(json));
}

void Reply::fail(std::string message) {
  if (!deliver_) return;
  auto deliver = std::move(deliver_);
  deliver_ = nullptr;
  pieces_ = nullptr;
  deliver(false, std::move(message));
}

void Reply::ok_pieces(std::string pieces, FullText full) {
  if (!deliver_) return;
  if (!pieces_) {
    // Without a pieces channel, the full text is built only now, from the supplied callback.
    ok(full());
    return;
  }
  auto deliver = std::move(pieces_);
  pieces_ = nullptr;
  deliver_ = nullptr;
  deliver(std::move(pieces), std::move(full));
}

std::expected<std::string, std::string> take_string(const CommandCall& call, std::string_view key) {
  return Args(call.args, call.name).text(key);
}

std::expected<std::vector<std::string>, std::string> take_string_list(const CommandCall& call,
                                                                      std::string_view key) {
  return Args(call.args, call.name).text_list(key);
}

namespace {

// The text of blocking work that ended without a result, passed to the page as the failure.
std::string join_failure_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return std::string("blocking task failed: ") + e.what();
  } catch (...) {
    return "blocking task failed: unknown exception";
  }
}

}  // namespace

void answer_from_blocking_pool(Runtime& runtime, Reply reply, std::move_only_function<std::string()> work) {
  reply_from_blocking_pool(runtime, std::move(reply),
                           [work = std::move(work)](Reply& answer) mutable { answer.ok(work()); });
}

void reply_from_blocking_pool(Runtime& runtime, Reply reply, std::move_only_function<void(Reply&)> work) {
  runtime.blocking().spawn([reply = std::move(reply), work = std::move(work)]() mutable {
    try {
      work(reply);
    } catch (...) {
      // If work answered before it threw, this fail does nothing. If the pool never runs the job,
      // the Reply's destructor answers instead.
      reply.fail(join_failure_text(std::current_exception()));
    }
  });
}

}  // namespace twinsift
