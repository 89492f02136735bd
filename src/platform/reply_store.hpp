// Large answers waiting to be fetched by the page that asked for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace twinsift::platform {

/// Answers above this size go to the page as a one-time token instead of an inline string:
/// WebKit copies an inline reply on the main thread (about 300 ms for 20 MB), a fetched body it
/// streams (about 10 ms of main-thread time).
inline constexpr std::size_t kInlineReplyLimit = std::size_t{1} << 20;

/// The URL path prefix under which stored answers are served once ("/__reply/<token>").
inline constexpr std::string_view kReplyPathPrefix = "/__reply/";

/// One-time tokens for stored answers, each bound to the page (owner) that may fetch it.
/// Main thread only (it is not synchronised).
class ReplyStore {
 public:
  /// Makes a body when it is taken.
  using Maker = std::move_only_function<std::string()>;
  /// Stores `body` and returns its token: 128 random bits as 32 lower-case hex digits.
  std::string put(std::string body, std::uint64_t owner);
  /// Stores a body made only if it is taken; the same tokens.
  std::string put(Maker make, std::uint64_t owner);
  /// The body stored under `token` for `owner`, removed from the store; none when the token is
  /// unknown, was already taken, or belongs to another owner (which keeps it).
  std::optional<std::string> take(std::string_view token, std::uint64_t owner);
  /// Forgets the body under `token` unmade, on the same terms as take; whether there was one.
  bool drop(std::string_view token, std::uint64_t owner);
  /// Forgets every answer of `owner` (its page went away).
  void drop_owner(std::uint64_t owner);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Maker make;
    std::uint64_t owner = 0;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace twinsift::platform
