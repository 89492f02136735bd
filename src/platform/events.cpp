// Events from the back end to the pages, and the pages' listener registrations.
#include "ipc/events.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "commands/args.hpp"
#include "platform/js_text.hpp"
#include "platform/main_loop.hpp"
#include "platform/payload_room.hpp"
#include "platform/platform.hpp"

namespace twinsift::platform {
namespace {

// A burst of events (a fast scan, a long file action) reaches each page in few deliveries instead
// of one evaluation per event; past this many the pending events are handed on at once, and no
// delivery carries more.
constexpr std::size_t kMaxBatch = 256;

// A scan that forms 100,000 groups at once sends 10,000 batches, about 100 MB, in one burst.
// Sent as fast as they are made, the deliveries queue up in front of the page, and every message
// behind them waits: the frames and the answers to small calls, for seconds. So a delivery
// carries at most about a megabyte of payloads, and only a few are on their way at a time (sent
// and not yet reported evaluated by the web view); the next leaves when one is done. The web view
// draws a frame only once the deliveries queued in front of it are evaluated, so the deliveries
// ahead are the page's longest frame gap: twelve scripts gave gaps of 250-600 ms, three give
// 80-170 ms with the same throughput (a megabyte's evaluation still overlaps the next one's
// journey); three calls, 30-60 ms.
constexpr std::size_t kDeliveryBytes = std::size_t{1} << 20;
constexpr unsigned kDeliveriesAhead = 3;

// Made faster than a page takes them in, the payloads of such a burst would also wait in the
// program, all 100 MB of them. So the threads that send events wait while this much of what they
// sent has not yet left for the pages; what is sent to no page, or to a page that goes away,
// makes room as well.
constexpr std::size_t kPayloadsAhead = std::size_t{8} << 20;

// What the report of one delivery's evaluation needs to find its downlink again.
struct Evaluation {
  std::weak_ptr<Platform> platform;
  std::uint64_t window_id = 0;
  std::uint64_t generation = 0;
};

// The name and payload (its JSON text; null when absent) of an event a page sends.
std::expected<std::pair<std::string, std::string>, std::string> emitted(const Args& args) {
  auto event = args.text("event");
  if (!event) return std::unexpected(std::move(event.error()));
  if (!is_valid_event_name(*event)) return std::unexpected("invalid event name: " + *event);
  const nlohmann::json* payload = args.find("payload");
  std::string text = payload == nullptr ? "null" : payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return std::pair{std::move(*event), std::move(text)};
}

// Where event:emit_to sends: a window label, or an object {kind, label} in which the kind "Any"
// means every page and any other kind the page of the window `label`. None: every page.
std::expected<std::optional<std::string>, std::string> emit_target(const Args& args) {
  const nlohmann::json* target = args.find("target");
  if (target == nullptr) return std::unexpected(args.missing("target"));
  if (target->is_string()) return std::optional<std::string>(target->get<std::string>());
  if (!target->is_object()) return std::unexpected(args.mismatch("target", *target, "a window label"));
  const Args fields(*target, args.name());
  if (const nlohmann::json* kind = fields.find("kind"); kind != nullptr && *kind == "Any") {
    return std::optional<std::string>();
  }
  const nlohmann::json* label = fields.find("label");
  if (label == nullptr) return std::unexpected(args.error("target", "a target is missing required key label"));
  auto text = args.text_of("target", *label);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

/// The handle through which a window's commands send events. Any thread: it posts, and waits
/// while the payloads it sent before have not left for the pages (PayloadRoom).
class Platform::WindowEmitter : public EventEmitter {
 public:
  WindowEmitter(std::weak_ptr<Platform> platform, std::shared_ptr<PayloadRoom> room, std::string label)
      : platform_(std::move(platform)), room_(std::move(room)), label_(std::move(label)) {}

  bool emit(std::string_view event, std::string payload_json) override {
    if (!is_valid_event_name(event)) return false;
    // Events go to every listening page, not only to this window's (the pages listen globally).
    // The payload is checked and measured here, once, rather than on the main thread per page.
    const std::optional<std::size_t> length = event_call_length(payload_json);
    post([platform = platform_, name = std::string(event), payload = PayloadRoom::hold(room_, std::move(payload_json)),
          length]() mutable {
      if (auto p = platform.lock()) p->queue_event(PendingEvent{std::move(name), std::move(payload), length, std::nullopt, 0, {}});
    });
    return true;
  }

  std::optional<std::uint64_t> emit_kept(std::string_view event, std::string payload_json) override {
    if (!is_valid_event_name(event)) return std::nullopt;
    auto platform = platform_.lock();
    if (!platform) return std::nullopt;
    const std::uint64_t kept = platform->next_kept_.fetch_add(1, std::memory_order_relaxed);
    platform.reset();  // not held while this thread waits for room
    const std::optional<std::size_t> length = event_call_length(payload_json);
    post([platform = platform_, name = std::string(event), payload = PayloadRoom::hold(room_, std::move(payload_json)),
          length, kept, keeper = label_]() mutable {
      if (auto p = platform.lock()) {
        p->queue_event(PendingEvent{std::move(name), std::move(payload), length, std::nullopt, kept, std::move(keeper)});
      }
    });
    return kept;
  }

 private:
  std::weak_ptr<Platform> platform_;
  std::shared_ptr<PayloadRoom> room_;
  std::string label_;
};

std::shared_ptr<PayloadRoom> Platform::make_payload_room() { return std::make_shared<PayloadRoom>(kPayloadsAhead); }

std::shared_ptr<EventEmitter> Platform::make_emitter(std::string label) {
  return std::make_shared<WindowEmitter>(weak_from_this(), payload_room_, std::move(label));
}

void Platform::deliver_event(std::string event, std::string payload_json, std::optional<std::string> target) {
  const std::optional<std::size_t> length = event_call_length(payload_json);
  queue_event(PendingEvent{std::move(event), std::make_shared<const std::string>(std::move(payload_json)), length,
                           std::move(target), 0, {}});
}

void Platform::queue_event(PendingEvent event) {
  pending_events_.push_back(std::move(event));
  if (pending_events_.size() >= kMaxBatch) {
    flush_events();
    return;
  }
  if (flush_source_ != 0) return;
  flush_source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Platform*>(data);
        self->flush_source_ = 0;
        self->flush_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Platform::flush_events() {
  if (flush_source_ != 0) {
    g_source_remove(flush_source_);
    flush_source_ = 0;
  }
  std::vector<PendingEvent> events = std::move(pending_events_);
  pending_events_.clear();
  // Each payload is held once, however many pages hear it.
  for (auto& [label, window] : windows_) {
    bool heard = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const PendingEvent& event = events[i];
      if (event.target && *event.target != window->label) continue;
      const bool listens = std::ranges::any_of(window->listeners, [&](const Listener& listener) {
        if (listener.event != event.event) return false;
        // A listener bound to one window hears events sent to that window, and every broadcast.
        return !event.target || !listener.target || *listener.target == *event.target;
      });
      if (!listens) continue;
      // Only the page of the calling window keeps a kept event.
      const std::uint64_t kept = event.kept != 0 && event.keeper == window->label ? event.kept : 0;
      window->downlink.queue.push_back(Downlink::Outgoing{event.event, event.payload, event.call_length, kept});
      heard = true;
    }
    if (heard) pump_downlink(*window);
  }
}

// A delivery's evaluation has been reported: evaluated or failed (a page that went away, a
// listener that threw), either way done, and the next one may leave.
template <auto Finish>
void Platform::delivered(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  if (JSCValue* value = Finish(WEBKIT_WEB_VIEW(view), result, &error)) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  auto platform = evaluation->platform.lock();
  if (!platform) return;
  Window* w = platform->window_by_id(evaluation->window_id);
  if (w == nullptr || w->downlink.generation != evaluation->generation) return;
  if (w->downlink.in_flight > 0) --w->downlink.in_flight;
  platform->pump_downlink(*w);
}

void Platform::pump_downlink(Window& window) {
  Downlink& link = window.downlink;
  while (link.in_flight < kDeliveriesAhead && !link.queue.empty()) {
    // The events of this delivery: up to kMaxBatch, and past the first only while the payloads
    // fit; a payload that cannot be an argument goes alone, in a script.
    std::size_t count = 0;
    std::size_t bytes = 0;
    bool in_script = false;
    for (const auto& event : link.queue) {
      if (count == kMaxBatch || (count > 0 && bytes + event.payload->size() > kDeliveryBytes)) break;
      if (!event.call_length) {
        in_script = count == 0;
        break;
      }
      bytes += event.payload->size();
      ++count;
    }
    ++link.in_flight;
    auto* evaluation = new Evaluation{weak_from_this(), window.id, link.generation};
    if (!in_script) {
      std::string meta = "[";
      // The payloads joined in one buffer that becomes the string argument without a copy.
      auto* joined = static_cast<char*>(g_malloc(bytes + 1));
      std::size_t at = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const Downlink::Outgoing& event = link.queue.front();
        if (i != 0) meta.push_back(',');
        append_event_call_entry(meta, event.event, *event.call_length, event.kept);
        std::memcpy(joined + at, event.payload->data(), event.payload->size());
        at += event.payload->size();
        link.queue.pop_front();
      }
      meta.push_back(']');
      joined[at] = '\0';
      // Checked well-formed above, so the string's bytes are taken as they are.
      GBytes* text = g_bytes_new_take(joined, bytes + 1);
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(meta.c_str()));
      g_variant_builder_add(&builder, "{sv}", "p", g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, text, TRUE));
      g_bytes_unref(text);
      GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
      webkit_web_view_call_async_javascript_function(
          window.view, kEventCallBody.data(), static_cast<gssize>(kEventCallBody.size()), arguments, nullptr, nullptr,
          nullptr,
          delivered<webkit_web_view_call_async_javascript_function_finish>, evaluation);
      g_variant_unref(arguments);
      continue;
    }
    // The one event whose payload a call cannot carry. The script's value crosses back with the
    // report: none.
    const Downlink::Outgoing& event = link.queue.front();
    std::string script;
    append_event_script(script, event.event, *event.payload, event.kept);
    script.append("\nvoid 0;");
    link.queue.pop_front();
    webkit_web_view_evaluate_javascript(
        window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        delivered<webkit_web_view_evaluate_javascript_finish>, evaluation);
  }
  if (link.idle() && !link.when_idle.empty()) {
    auto answers = std::move(link.when_idle);
    link.when_idle.clear();
    for (auto& answer : answers) answer();
  }
}

void Platform::after_events(std::uint64_t window_id, std::move_only_function<void()> answer) {
  Window* window = window_by_id(window_id);
  if (window == nullptr || window->downlink.idle()) {
    answer();
    return;
  }
  window->downlink.when_idle.push_back(std::move(answer));
}

void Platform::reset_downlink(Window& window) {
  const std::uint64_t generation = window.downlink.generation + 1;
  window.downlink = Downlink{};
  window.downlink.generation = generation;
}

std::expected<std::uint64_t, std::string> Platform::listen(Window& window, const nlohmann::json& json) {
  const Args args(json, "event:listen");
  auto event = args.text("event");
  if (!event) return std::unexpected(std::move(event.error()));
  if (!is_valid_event_name(*event)) return std::unexpected("invalid event name: " + *event);
  auto target = args.optional_text("target");
  if (!target) return std::unexpected(std::move(target.error()));
  const std::uint64_t id = next_listener_id_++;
  window.listeners.push_back(Listener{id, std::move(*event), std::move(*target)});
  return id;
}

std::expected<void, std::string> Platform::unlisten(Window& window, const nlohmann::json& json) {
  const Args args(json, "event:unlisten");
  auto event = args.text("event");
  if (!event) return std::unexpected(std::move(event.error()));
  auto id = args.integer("id", 0, std::numeric_limits<std::int64_t>::max());
  if (!id) return std::unexpected(std::move(id.error()));
  std::erase_if(window.listeners, [&](const Listener& listener) {
    return listener.id == static_cast<std::uint64_t>(*id) && listener.event == *event;
  });
  return {};
}

void Platform::register_event_facilities() {
  // Events a page sends reach the pages that listen for them, as the back end's events do: every
  // listening page, or (emit_to) only the page of one window.
  facilities_.add("event:emit", [this](const nlohmann::json& json, Caller&, Reply reply) {
    auto event = emitted(Args(json, "event:emit"));
    if (!event) return reply.fail(std::move(event.error()));
    deliver_event(std::move(event->first), std::move(event->second));
    reply.ok("null");
  });
  facilities_.add("event:emit_to", [this](const nlohmann::json& json, Caller&, Reply reply) {
    const Args args(json, "event:emit_to");
    auto target = emit_target(args);
    if (!target) return reply.fail(std::move(target.error()));
    auto event = emitted(args);
    if (!event) return reply.fail(std::move(event.error()));
    deliver_event(std::move(event->first), std::move(event->second), std::move(*target));
    reply.ok("null");
  });
  facilities_.add("event:listen", [this](const nlohmann::json& args, Caller& caller, Reply reply) {
    Window* window = window_by_view(caller.view);
    if (window == nullptr) return reply.fail("event:listen: the calling window is gone");
    auto id = listen(*window, args);
    if (!id) return reply.fail(std::move(id.error()));
    reply.ok(std::to_string(*id));
  });
  facilities_.add("event:unlisten", [this](const nlohmann::json& args, Caller& caller, Reply reply) {
    Window* window = window_by_view(caller.view);
    if (window == nullptr) return reply.fail("event:unlisten: the calling window is gone");
    auto done = unlisten(*window, args);
    if (!done) return reply.fail(std::move(done.error()));
    reply.ok("null");
  });
}

}  // namespace twinsift::platform
