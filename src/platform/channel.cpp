// The page channel: calls posted by the pages, routed to the program's commands or to the
// facility operations, and their answers.
#include <exception>

#include "commands/dispatcher.hpp"
#include "platform/envelope.hpp"
#include "platform/grants.hpp"
#include "platform/main_loop.hpp"
#include "platform/platform.hpp"

namespace twinsift::platform {
namespace {

constexpr std::string_view kAssetsPrefix = "app://localhost/";

CallOrigin origin_of(const std::string& label, WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return CallOrigin{label, uri != nullptr && std::string_view(uri).starts_with(kAssetsPrefix)};
}

}  // namespace

gboolean Platform::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
  auto* window = static_cast<Window*>(data);
  // The pages post the envelope as a JSON string; anything else is read as JSON all the same.
  GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
  // The answer is made in the context the message arrived in, WebKit's own. A context of ours
  // would be a second JavaScript machine in this process, and answering from it while the pages
  // called often (one icon per list row) corrupted WebKit's heap: a double free inside the reply.
  PendingReply held{ScriptReplyPtr(webkit_script_message_reply_ref(reply)),
                    GObjectPtr<JSCContext>::ref(jsc_value_get_context(value))};
  window->platform->handle_message(*window, text ? std::string(text.get()) : std::string(), std::move(held));
  return TRUE;
}

void Platform::handle_message(Window& window, std::string text, PendingReply script_reply) {
  Reply reply = make_reply(window, std::move(script_reply));
  auto envelope = parse_envelope(text);
  if (!envelope) {
    reply.fail(std::move(envelope.error()));
    return;
  }
  try {
    if (route_of(envelope->cmd) == Route::Command) {
      CommandCall call{std::move(envelope->cmd), std::move(envelope->args), window.emitter, std::move(reply)};
      if (!dispatch_command(call, commands_)) call.reply.fail(command_not_found_text(call.name));
      return;
    }
    const std::string& key = envelope->cmd;
    Caller caller{origin_of(window.label, window.view), window.window, window.view};
    if (check_access(key, caller.origin) == Access::Refused) {
      reply.fail(refusal_text(key));
      return;
    }
    const FacilityHandler* handler = facilities_.find(key);
    if (handler == nullptr) {
      reply.fail(unsupported_text(key));
      return;
    }
    (*handler)(envelope->args, caller, std::move(reply));
  } catch (const std::exception& e) {
    // The boundary of a call: whatever a handler throws becomes the call's failure (a Reply
    // already answered ignores this).
    reply.fail(std::string("internal error: ") + e.what());
  }
}

Reply Platform::make_reply(const Window& window, PendingReply script_reply) {
  // Replies may come from any thread; the answer is made on the main thread, where WebKit and
  // JavaScriptCore values live.
  return Reply([platform = weak_from_this(), id = window.id,
                held = std::move(script_reply)](bool ok, std::string text) mutable {
    post([platform, id, held = std::move(held), ok, text = std::move(text)]() mutable {
      // Dropped unanswered, `held` is released here, on the main thread, as WebKit requires.
      if (auto p = platform.lock()) p->answer(id, std::move(held), ok, std::move(text));
    });
  });
}

void Platform::answer(std::uint64_t window_id, PendingReply reply, bool ok, std::string text) {
  if (!ok) {
    // WebKit takes a C string, which would end at the first NUL of a text that shows what a page
    // sent ("Command a\0b not found"); the NUL is shown escaped instead.
    for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) text.replace(at, 1, "\\u0000");
    webkit_script_message_reply_return_error_message(reply.slot.get(), text.c_str());
    return;
  }
  std::string value;
  if (text.size() > kInlineReplyLimit) {
    value = "b" + replies_.put(std::move(text), window_id);
  } else {
    value.reserve(text.size() + 1);
    value.push_back('v');
    value.append(text);
  }
  // A plain string: JSON texts never hold a NUL (the writers escape control characters), and
  // building a JavaScript object from big JSON here would hold the main thread for seconds.
  GObjectPtr<JSCValue> result = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(reply.context.get(), value.c_str()));
  webkit_script_message_reply_return_value(reply.slot.get(), result.get());
}

}  // namespace twinsift::platform
