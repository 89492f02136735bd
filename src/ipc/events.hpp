// The handle through which back-end work sends events to the pages.
#pragma once

#include <string>
#include <string_view>

namespace twinsift {

/// Sends named events with a JSON payload to every listening page. The program's implementation
/// is the platform's emitter; tests use a recorder. emit may be called from any thread, never
/// blocks on the pages and never throws: an event that cannot be delivered is dropped, and the
/// sender goes on (senders ignore the outcome).
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  /// `payload_json` is the complete JSON text of the payload. Returns false when the name is not
  /// a valid event name or the event could not be handed over for delivery.
  virtual bool emit(std::string_view event, std::string payload_json) = 0;
};

/// Event names are letters, digits and "-", "/", ":", "_" only, and not empty.
bool is_valid_event_name(std::string_view name);

}  // namespace twinsift
