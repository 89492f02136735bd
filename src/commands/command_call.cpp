#include "commands/command_call.hpp"

#include <exception>
#include <string>

namespace twinsift {

Reply::~Reply() {
  if (deliver_) fail(std::string(kNoAnswerText));
}

void Reply::ok(std::string json) {
  if (!deliver_) return;
  auto deliver = std::move(deliver_);
  deliver_ = nullptr;
  deliver(true, std::move(json));
}

void Reply::fail(std::string message) {
  if (!deliver_) return;
  auto deliver = std::move(deliver_);
  deliver_ = nullptr;
  deliver(false, std::move(message));
}

namespace {

std::string arg_error(const CommandCall& call, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(call.name).append("`: ").append(reason);
  return text;
}

// What the JSON reader found, for a type-mismatch text: its type and a short rendering.
std::string describe(const nlohmann::json& value) {
  std::string shown = value.dump();
  if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
  return std::string(value.type_name()) + " `" + shown + "`";
}

std::string mismatch(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

const nlohmann::json* find_arg(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  const auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

std::string missing(const CommandCall& call, std::string_view key) {
  std::string reason = "command ";
  reason.append(call.name).append(" missing required key ").append(key);
  return arg_error(call, key, reason);
}

}  // namespace

std::expected<std::string, std::string> take_string(const CommandCall& call, std::string_view key) {
  const nlohmann::json* value = find_arg(call, key);
  if (value == nullptr) return std::unexpected(missing(call, key));
  if (!value->is_string()) return std::unexpected(arg_error(call, key, mismatch(*value, "a string")));
  return value->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> take_string_list(const CommandCall& call,
                                                                      std::string_view key) {
  const nlohmann::json* value = find_arg(call, key);
  if (value == nullptr) return std::unexpected(missing(call, key));
  if (!value->is_array()) {
    return std::unexpected(arg_error(call, key, mismatch(*value, "a sequence of strings")));
  }
  std::vector<std::string> texts;
  texts.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) return std::unexpected(arg_error(call, key, mismatch(element, "a string")));
    texts.push_back(element.get<std::string>());
  }
  return texts;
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
  runtime.blocking().spawn([reply = std::move(reply), work = std::move(work)]() mutable {
    std::string json;
    try {
      json = work();
    } catch (...) {
      reply.fail(join_failure_text(std::current_exception()));
      return;
    }
    reply.ok(std::move(json));
  });
}

}  // namespace twinsift
