// A scan's answer without the groups its batches already carried to the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/events.hpp"
#include "ipc/records.hpp"

namespace twinsift {

/// The emitter a scan sends through: its "duplicates-batch" events go out as kept events of the
/// calling page, and it remembers where each group's text lies in them. The answer then lists
/// pieces instead of repeating 100 MB of groups the page holds already:
///
///   [PIECE,...]   PIECE = "literal JSON text" | [kept event number, start, length]
///
/// where start and length count UTF-16 code units of the kept payload (the page's string
/// indices). The pieces joined are exactly the answer's JSON text. One thread at a time (a scan
/// sends from its own thread).
class KeptBatches : public EventEmitter {
 public:
  explicit KeptBatches(EventEmitter& window) : window_(window) {}

  bool emit(std::string_view event, std::string payload_json) override;
  std::optional<std::uint64_t> emit_kept(std::string_view event, std::string payload_json) override {
    return window_.emit_kept(event, std::move(payload_json));
  }

  /// The pieces of `result`'s JSON text; a group is referred to only when its text now is the
  /// one it was sent with. None when no group could be referred to (send the text itself).
  std::optional<std::string> pieces(const ScanResult& result) const;

 private:
  struct Span {
    std::uint64_t event = 0;  // 0: no group of this id was kept
    std::size_t start = 0;    // UTF-16 units into the payload
    std::size_t length = 0;   // UTF-16 units
    std::size_t bytes = 0;
    std::size_t hash = 0;  // of the bytes
  };
  // Each group of a batch payload with its id's number and its place, into `spans`; left empty for
  // a payload of another shape. A group whose id is not a plain number is not listed.
  static void read_spans(std::string_view payload, std::vector<std::pair<std::size_t, Span>>& spans);
  // The kept group of `id`, if any.
  const Span* find(std::string_view id) const;

  EventEmitter& window_;
  // By the number of the group id: a scan numbers its groups from 1, so the table is dense.
  std::vector<Span> groups_;
  std::size_t kept_groups_ = 0;
  std::vector<std::pair<std::size_t, Span>> read_;  // one batch's, reused
};

}  // namespace twinsift
