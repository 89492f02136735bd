#include "commands/scan_answer.hpp"

#include <functional>
#include <utility>
#include <vector>

#include "ipc/json_writer.hpp"
#include "util/path_text.hpp"

namespace twinsift {
namespace {

// In a batch as the writers make it, "[g,g,...]" with each group an object whose first key is
// "id" and whose last field is its list of files, this text occurs only where one group ends and
// the next begins: a raw quote after "{" cannot lie inside a string, so the "{" opens an object
// keyed "id", and only a group, not a file, ends in "]}".
constexpr std::string_view kBoundary = R"(]},{"id":")";
constexpr std::string_view kGroupStart = R"({"id":")";

// UTF-16 code units of valid UTF-8: one per sequence, two for the four-byte ones.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    units += static_cast<std::size_t>((byte & 0xC0) != 0x80) + static_cast<std::size_t>(byte >= 0xF0);
  }
  return units;
}

// Writes the piece list, joining a reference to the one before it when the two are neighbours in
// the same payload with the same comma between them.
class PieceWriter {
 public:
  void text(std::string_view text) { literal_.append(text); }
  void refer(std::uint64_t event, std::size_t start, std::size_t length) {
    if (open_ && literal_ == "," && event_ == event && start_ + length_ + 1 == start) {
      length_ += 1 + length;
      literal_.clear();
      return;
    }
    flush();
    open_ = true;
    event_ = event;
    start_ = start;
    length_ = length;
  }
  std::string finish() {
    flush();
    out_.push_back(']');
    return std::move(out_);
  }

 private:
  void flush() {
    if (open_) {
      comma();
      out_.push_back('[');
      json::write_u64(out_, event_);
      out_.push_back(',');
      json::write_u64(out_, start_);
      out_.push_back(',');
      json::write_u64(out_, length_);
      out_.push_back(']');
      open_ = false;
    }
    if (!literal_.empty()) {
      comma();
      json::write_string(out_, literal_);
      literal_.clear();
    }
  }
  void comma() {
    if (out_.size() > 1) out_.push_back(',');
  }

  std::string out_ = "[";
  std::string literal_;
  bool open_ = false;
  std::uint64_t event_ = 0;
  std::size_t start_ = 0;
  std::size_t length_ = 0;
};

}  // namespace

bool KeptBatches::emit(std::string_view event, std::string payload_json) {
  if (event != kDuplicatesBatchEvent || !is_valid_utf8(payload_json)) {
    return window_.emit(event, std::move(payload_json));
  }
  // The spans are read before the payload leaves; a payload of another shape is only sent.
  std::vector<std::pair<std::string, Span>> spans = read_spans(payload_json);
  const std::optional<std::uint64_t> kept = window_.emit_kept(event, std::move(payload_json));
  if (!kept) return true;
  for (auto& [id, span] : spans) {
    span.event = *kept;
    groups_.insert_or_assign(std::move(id), span);
  }
  return true;
}

std::vector<std::pair<std::string, KeptBatches::Span>> KeptBatches::read_spans(std::string_view payload) {
  std::vector<std::pair<std::string, Span>> spans;
  if (payload.size() < 2 || payload.front() != '[' || payload.back() != ']') return spans;
  const std::hash<std::string_view> hash;
  std::size_t at = 1;
  std::size_t units = 1;
  while (at < payload.size() - 1) {
    const std::size_t cut = payload.find(kBoundary, at);
    const std::size_t end = cut == std::string_view::npos ? payload.size() - 1 : cut + 2;
    const std::string_view group = payload.substr(at, end - at);
    const std::size_t id_end = group.find('"', kGroupStart.size());
    if (!group.starts_with(kGroupStart) || id_end == std::string_view::npos) return {};
    const std::size_t length = utf16_units(group);
    spans.emplace_back(std::string(group.substr(kGroupStart.size(), id_end - kGroupStart.size())),
                       Span{0, units, length, group.size(), hash(group)});
    units += length + 1;
    at = end + 1;
  }
  return spans;
}

std::optional<std::string> KeptBatches::pieces(const ScanResult& result) const {
  if (groups_.empty()) return std::nullopt;
  // The frame around the groups, as the answer's writer makes it.
  ScanResult frame_only;
  frame_only.skipped_files = result.skipped_files;
  const std::string frame = to_json(frame_only);
  constexpr std::string_view kHead = R"({"groups":[)";
  if (!frame.starts_with(kHead) || frame.size() <= kHead.size() || frame[kHead.size()] != ']') return std::nullopt;

  const std::hash<std::string_view> hash;
  PieceWriter writer;
  writer.text(kHead);
  std::string text;
  std::size_t referred = 0;
  for (std::size_t i = 0; i < result.groups.size(); ++i) {
    if (i != 0) writer.text(",");
    const DuplicateGroup& group = result.groups[i];
    text.clear();
    group.serialize(text);
    const auto known = groups_.find(std::string(group.id()));
    if (known != groups_.end() && known->second.bytes == text.size() && known->second.hash == hash(text)) {
      writer.refer(known->second.event, known->second.start, known->second.length);
      ++referred;
    } else {
      writer.text(text);
    }
  }
  writer.text(std::string_view(frame).substr(kHead.size()));
  if (referred == 0) return std::nullopt;
  return writer.finish();
}

}  // namespace twinsift
