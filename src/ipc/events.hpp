// The handle through which back-end work sends events to the pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace twinsift {

/// Sends named events with a JSON payload to every listening page. The program's implementation
/// is the platform's emitter; tests use a recorder. emit may be called from any thread and never
/// throws: an event that cannot be delivered is dropped, and the sender goes on (senders ignore
/// the outcome). It may wait while the pages are far behind with what was sent before (the
/// platform bounds the payloads on their way), never for the page to handle this one.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  /// `payload_json` is the complete JSON text of the payload. Returns false when the name is not
  /// a valid event name or the event could not be handed over for delivery.
  virtual bool emit(std::string_view event, std::string payload_json) = 0;
  /// Like emit, but the page of the calling window also keeps the payload, under the returned
  /// number, until an answer of that window refers to it, so that the answer need not carry the
  /// same text again (commands/scan_answer.hpp). None when nothing is kept (the event may still
  /// be sent): the default, for emitters that have no page.
  virtual std::optional<std::uint64_t> emit_kept(std::string_view event, std::string payload_json) {
    emit(event, std::move(payload_json));
    return std::nullopt;
  }
};

/// Event names are letters, digits and "-", "/", ":", "_" only, and not empty.
bool is_valid_event_name(std::string_view name);

}  // namespace twinsift
