// The page channel: calls posted by the pages, routed to the program's commands or to the
// facility operations, and their answers.
#include <exception>
#include <memory>
#include <optional>

#include "commands/dispatcher.hpp"
#include "platform/envelope.hpp"
#include "platform/grants.hpp"
#include "platform/main_loop.hpp"
#include "platform/platform.hpp"

namespace twinsift::platform {
namespace {

// The channel's message handler lives in a script world of its own, apart from the pages'
// scripts, so that the only script that can post to it is the bridge below. WebKit tells the
// program nothing about the frame a message came from; the bridge runs in every frame, reads its
// own document's origin (window.origin, which no page script can change in this world, and which
// is opaque, "null", for a sandboxed frame even where location.origin names our scheme) and posts
// it with the call, so the grant check follows the document that sent the call, not whatever address the
// view has reached by the time the message is handled. The pages talk to the bridge through two
// DOM events of their document, as texts:
//   "twinsift:call"  detail "<id>\n<call JSON>", cancelable; the bridge cancels the events it takes
//   "twinsift:reply" detail "<id>\n+<answer>" or "<id>\n-<failure text>"
constexpr const char* kChannelWorld = "twinsift";
constexpr const char* kChannelBridge = R"JS((() => {
  const handler = window.webkit.messageHandlers.twinsift;
  document.addEventListener('twinsift:call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    if (cut < 0) return;
    event.preventDefault();
    const id = detail.slice(0, cut);
    const reply = (kind, body) =>
      document.dispatchEvent(new CustomEvent('twinsift:reply', {detail: id + '\n' + kind + body}));
    handler.postMessage({origin: window.origin, text: detail.slice(cut + 1)}).then(
      (answer) => reply('+', String(answer)),
      (error) => reply('-', error instanceof Error ? error.message : String(error)));
  });
})();)JS";

// A text property of the bridge's message, or none.
std::optional<std::string> text_property(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_string(value.get()));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

}  // namespace

void Platform::connect_channel(Window& window) {
  WebKitUserContentManager* content = window.content.get();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "twinsift", kChannelWorld);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      kChannelBridge, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kChannelWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(content, "script-message-with-reply-received::twinsift", G_CALLBACK(&Platform::on_script_message),
                   &window);
}

gboolean Platform::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
  auto* window = static_cast<Window*>(data);
  // The answer is made in the context the message arrived in, WebKit's own. A context of ours
  // would be a second JavaScript machine in this process, and answering from it while the pages
  // called often (one icon per list row) corrupted WebKit's heap: a double free inside the reply.
  PendingReply held{ScriptReplyPtr(webkit_script_message_reply_ref(reply)),
                    GObjectPtr<JSCContext>::ref(jsc_value_get_context(value))};
  std::optional<std::string> origin;
  std::optional<std::string> text;
  if (jsc_value_is_object(value)) {
    origin = text_property(value, "origin");
    text = text_property(value, "text");
  }
  std::expected<std::string, std::string> call = std::unexpected(std::string("invalid message: not a call"));
  if (origin && text) call = std::move(*text);
  window->platform->handle_message(*window, origin.value_or(""), std::move(call), std::move(held));
  return TRUE;
}

void Platform::handle_message(Window& window, std::string origin, std::expected<std::string, std::string> text,
                              PendingReply script_reply) {
  Reply reply = make_reply(window, std::move(script_reply));
  if (!text) {
    reply.fail(std::move(text.error()));
    return;
  }
  auto envelope = parse_envelope(*text);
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
    Caller caller{CallOrigin{window.label, origin == kPageOrigin}, window.window, window.view};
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
  // The two ways of answering share the slot; whichever is called takes it.
  auto held = std::make_shared<std::optional<PendingReply>>(std::move(script_reply));
  return Reply(
      [platform = weak_from_this(), id = window.id, held](bool ok, std::string text) mutable {
        post([platform, id, held = std::move(held), ok, text = std::move(text)]() mutable {
          // Dropped unanswered, the slot is released here, on the main thread, as WebKit requires.
          if (auto p = platform.lock(); p && *held) p->answer(id, std::move(**held), ok, std::move(text));
          held->reset();
        });
      },
      [platform = weak_from_this(), id = window.id, held](std::string pieces, Reply::FullText full) mutable {
        post([platform, id, held = std::move(held), pieces = std::move(pieces), full = std::move(full)]() mutable {
          if (auto p = platform.lock(); p && *held) p->answer_pieces(id, std::move(**held), std::move(pieces), std::move(full));
          held->reset();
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

void Platform::answer_pieces(std::uint64_t window_id, PendingReply reply, std::string pieces, Reply::FullText full) {
  // The kept events the pieces refer to reach the page, and are dispatched, before the answer.
  flush_events();
  after_events(window_id, [this, window_id, reply = std::move(reply), pieces = std::move(pieces),
                           full = std::move(full)]() mutable {
    // "c", the token of the whole text (fetched only by a page that lacks a piece, else dropped
    // by it), then the pieces.
    std::string value = "c" + replies_.put(std::move(full), window_id);
    value.append(pieces);
    GObjectPtr<JSCValue> result = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(reply.context.get(), value.c_str()));
    webkit_script_message_reply_return_value(reply.slot.get(), result.get());
  });
}

}  // namespace twinsift::platform
