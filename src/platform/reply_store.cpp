/*
 * Keeps answers in a map from random tokens to makers, each tied to an owner id. put draws an
 * unused token, take and drop remove an entry only for its own owner, and drop_owner clears every
 * entry of one owner.
 */
#include "platform/reply_store.hpp"

#include <random>

namespace twinsift::platform {

std::string ReplyStore::put(std::string body, std::uint64_t owner) {
  // The body is moved into a maker, so both overloads share one entry type.
  return put([body = std::move(body)]() mutable { return std::move(body); }, owner);
}

std::string ReplyStore::put(Maker make, std::uint64_t owner) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string token;
  // Draws again while the token is already in use.
  do {
    token.clear();
    for (int word = 0; word < 4; ++word) {
      const std::uint32_t bits = device();
      // Each 32-bit word gives eight hex digits, low nibble first. Four words make 32 digits.
      for (int k = 0; k < 8; ++k) token.push_back(kHex[(bits >> (4 * k)) & 15]);
    }
  } while (entries_.contains(token));
  entries_.emplace(token, Entry{std::move(make), owner});
  return token;
}

std::optional<std::string> ReplyStore::take(std::string_view token, std::uint64_t owner) {
  const auto it = entries_.find(token);
  // A wrong owner leaves the entry in place.
  if (it == entries_.end() || it->second.owner != owner) return std::nullopt;
  // The entry is erased before its maker runs.
  Maker make = std::move(it->second.make);
  entries_.erase(it);
  return make();
}

bool ReplyStore::drop(std::string_view token, std::uint64_t owner) {
  const auto it = entries_.find(token);
  if (it == entries_.end() || it->second.owner != owner) return false;
  entries_.erase(it);
  return true;
}

void ReplyStore::drop_owner(std::uint64_t owner) {
  std::erase_if(entries_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

}  // namespace twinsift::platform
