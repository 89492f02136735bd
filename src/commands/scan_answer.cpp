#include "commands/scan_answer.hpp"

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/json_writer.hpp"
#include "util/cpus.hpp"
#include "util/path_text.hpp"

namespace twinsift {
namespace {

// In a batch as the writers make it, "[g,g,...]" with each group an object whose first key is
// "id" and whose last field is its list of files, this text occurs only where one group ends and
// the next begins: a raw quote after "{" cannot lie inside a string, so the "{" opens an object
// keyed "id", and only a group, not a file, ends in "]}".
constexpr std::string_view kBoundary = R"(]},{"id":")";
constexpr std::string_view kGroupStart = R"({"id":")";

// The number a group id stands for when it is a plain decimal number ("1", "42"; not "01", "",
// "x"), small enough to index a table.
std::optional<std::size_t> id_number(std::string_view id) {
  if (id.empty() || id.size() > 9 || (id[0] == '0' && id.size() > 1)) return std::nullopt;
  std::size_t number = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  return number;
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
  read_spans(payload_json, read_);
  const std::optional<std::uint64_t> kept = window_.emit_kept(event, std::move(payload_json));
  if (!kept || *kept == 0) return true;
  for (auto& [number, span] : read_) {
    // Ids run from 1 without gaps in a scan; one far beyond the groups kept so far is not kept,
    // so that the table stays the size of the scan's groups.
    if (number > 4 * kept_groups_ + 1024) continue;
    if (number >= groups_.size()) groups_.resize(number + 1);  // the room grows geometrically
    span.event = *kept;
    groups_[number] = span;
    ++kept_groups_;
  }
  return true;
}

void KeptBatches::read_spans(std::string_view payload, std::vector<std::pair<std::size_t, Span>>& spans) {
  spans.clear();
  if (payload.size() < 2 || payload.front() != '[' || payload.back() != ']') return;
  const std::hash<std::string_view> hash;
  std::size_t at = 1;
  std::size_t units = 1;
  while (at < payload.size() - 1) {
    const std::size_t cut = payload.find(kBoundary, at);
    const std::size_t end = cut == std::string_view::npos ? payload.size() - 1 : cut + 2;
    const std::string_view group = payload.substr(at, end - at);
    const std::size_t id_end = group.find('"', kGroupStart.size());
    if (!group.starts_with(kGroupStart) || id_end == std::string_view::npos) {
      spans.clear();
      return;
    }
    const std::size_t length = utf16_units(group);
    if (const auto number = id_number(group.substr(kGroupStart.size(), id_end - kGroupStart.size()))) {
      spans.emplace_back(*number, Span{0, units, length, group.size(), hash(group)});
    }
    units += length + 1;
    at = end + 1;
  }
}

const KeptBatches::Span* KeptBatches::find(std::string_view id) const {
  const auto number = id_number(id);
  if (!number || *number >= groups_.size() || groups_[*number].event == 0) return nullptr;
  return &groups_[*number];
}

std::optional<std::string> KeptBatches::pieces(const ScanResult& result) const {
  if (kept_groups_ == 0) return std::nullopt;
  // The frame around the groups, as the answer's writer makes it.
  ScanResult frame_only;
  frame_only.skipped_files = result.skipped_files;
  const std::string frame = to_json(frame_only);
  constexpr std::string_view kHead = R"({"groups":[)";
  if (!frame.starts_with(kHead) || frame.size() <= kHead.size() || frame[kHead.size()] != ']') return std::nullopt;

  // Which groups are unchanged since their batch: each group written again and compared with
  // what was read from its batch, a share of the groups on each of several threads (100,000
  // groups make about 100 MB of text). The groups that changed are kept as text, in order.
  struct Share {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<const Span*> known;   // per group of the share; null: send its text
    std::string texts;                // the texts of the groups sent as text, one after another
    std::vector<std::size_t> text_ends;
  };
  const std::vector<DuplicateGroup>& groups = result.groups;
  constexpr std::size_t kGroupsPerThread = 4096;
  const std::size_t threads =
      std::clamp<std::size_t>(groups.size() / kGroupsPerThread, 1, std::max(1u, usable_cpus()));
  std::vector<Share> shares(threads);
  const auto check = [&](Share& share) {
    const std::hash<std::string_view> hash;
    std::string text;
    share.known.reserve(share.end - share.begin);
    for (std::size_t i = share.begin; i < share.end; ++i) {
      const DuplicateGroup& group = groups[i];
      text.clear();
      group.serialize(text);
      const Span* known = find(group.id());
      if (known != nullptr && (known->bytes != text.size() || known->hash != hash(text))) known = nullptr;
      share.known.push_back(known);
      if (known == nullptr) {
        share.texts.append(text);
        share.text_ends.push_back(share.texts.size());
      }
    }
  };
  for (std::size_t t = 0; t < threads; ++t) {
    shares[t].begin = groups.size() * t / threads;
    shares[t].end = groups.size() * (t + 1) / threads;
  }
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back([&check, &share = shares[t]] { check(share); });
      } catch (const std::system_error&) {
        check(shares[t]);  // no thread to be had: this one does that share too
      }
    }
    check(shares[0]);
  }

  PieceWriter writer;
  writer.text(kHead);
  std::size_t referred = 0;
  for (const Share& share : shares) {
    std::size_t next_text = 0;
    for (std::size_t i = share.begin; i < share.end; ++i) {
      if (i != 0) writer.text(",");
      if (const Span* known = share.known[i - share.begin]) {
        writer.refer(known->event, known->start, known->length);
        ++referred;
      } else {
        const std::size_t begin = next_text == 0 ? 0 : share.text_ends[next_text - 1];
        writer.text(std::string_view(share.texts).substr(begin, share.text_ends[next_text] - begin));
        ++next_text;
      }
    }
  }
  writer.text(std::string_view(frame).substr(kHead.size()));
  if (referred == 0) return std::nullopt;
  return writer.finish();
}

}  // namespace twinsift
