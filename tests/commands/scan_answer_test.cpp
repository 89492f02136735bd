#include "commands/scan_answer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "scan/scan.hpp"
#include "support/temp_dir.hpp"

namespace twinsift {
namespace {

using testing::TempDir;

// A page's side of kept events: every kept payload under its number, plain events dropped.
class KeepingPage : public EventEmitter {
 public:
  explicit KeepingPage(bool keeps) : keeps_(keeps) {}
  bool emit(std::string_view, std::string) override { return true; }
  std::optional<std::uint64_t> emit_kept(std::string_view event, std::string payload_json) override {
    if (!keeps_) return EventEmitter::emit_kept(event, std::move(payload_json));
    kept_[next_] = std::move(payload_json);
    return next_++;
  }
  std::map<std::uint64_t, std::string>& kept() { return kept_; }

 private:
  bool keeps_;
  std::uint64_t next_ = 41;
  std::map<std::uint64_t, std::string> kept_;
};

std::u16string utf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// What the page does with the pieces: literal texts as they are, references cut out of the kept
// payloads by UTF-16 index. Returns the joined text (as UTF-16) and how many bytes were literal.
std::pair<std::u16string, std::size_t> join(const std::string& pieces, const std::map<std::uint64_t, std::string>& kept) {
  std::u16string text;
  std::size_t literal = 0;
  for (const auto& piece : nlohmann::json::parse(pieces)) {
    if (piece.is_string()) {
      text += utf16(piece.get<std::string>());
      literal += piece.get<std::string>().size();
      continue;
    }
    const std::u16string payload = utf16(kept.at(piece[0].get<std::uint64_t>()));
    const auto start = piece[1].get<std::size_t>();
    const auto length = piece[2].get<std::size_t>();
    EXPECT_LE(start + length, payload.size());
    text += payload.substr(start, length);
  }
  return {text, literal};
}

// 30 pairs (three batches) of rising sizes, so that the answer's order (largest first) is not the
// batches', under names that take one to four bytes a character and need escapes.
void write_pairs(const TempDir& dir) {
  const char* names[] = {"plain", "café", "日本", "🦊 fox", "quote\"back\\slash", "tab\tname"};
  for (int i = 0; i < 30; ++i) {
    const std::string name = std::string(names[i % 6]) + "-" + std::to_string(i);
    const std::string content(static_cast<std::size_t>(10 + i), static_cast<char>('a' + i % 26));
    dir.write("a/" + name, content);
    dir.write("b/" + name, content);
  }
}

TEST(KeptBatches, PiecesJoinToTheAnswerItselfAndReferToEveryUnchangedGroup) {
  for (const bool changed : {false, true}) {
    TempDir dir;
    write_pairs(dir);
    KeepingPage page(true);
    KeptBatches batches(page);
    ScanResult result = scan_duplicates_blocking(batches, {dir.str()}, "deep", "all", {});
    ASSERT_EQ(result.groups.size(), 30u);
    // At most ten groups a batch; a progress report that falls due between two groups sends the
    // waiting ones early (a slow build sees one), so three batches or more.
    ASSERT_GE(page.kept().size(), 3u);
    // A group whose text is no longer the one it was sent with travels as text, even at the same
    // length (32 bytes become 33): the answer wins.
    if (changed) result.groups[7].total_size += 1;
    const auto pieces = batches.pieces(result);
    ASSERT_TRUE(pieces.has_value());
    const auto [text, literal] = join(*pieces, page.kept());
    EXPECT_EQ(text, utf16(to_json(result))) << "changed " << changed;
    std::string seventh;
    result.groups[7].serialize(seventh);
    // Only the frame and the commas are literal, and the changed group.
    EXPECT_LT(literal, 100 + (changed ? seventh.size() : 0)) << *pieces;
    EXPECT_GT(literal, changed ? seventh.size() : 0) << *pieces;
  }
}

TEST(KeptBatches, NothingKeptMeansNoPieces) {
  TempDir dir;
  write_pairs(dir);
  KeepingPage page(false);
  KeptBatches batches(page);
  const ScanResult result = scan_duplicates_blocking(batches, {dir.str()}, "quick", "all", {});
  EXPECT_EQ(result.groups.size(), 30u);
  EXPECT_FALSE(batches.pieces(result).has_value());
}

}  // namespace
}  // namespace twinsift
