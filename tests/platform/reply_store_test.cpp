/*
 * Tests ReplyStore, which keeps answers under 32-character lowercase hex tokens, each tied to an
 * owning page number. put stores either a body or a function that makes it. take hands the answer
 * out once, and only to its owner. drop discards an entry without making it, drop_owner forgets
 * every entry of one page, and size counts what is still held.
 */
#include "platform/reply_store.hpp"

#include <set>

#include <gtest/gtest.h>

namespace twinsift::platform {
namespace {

TEST(ReplyStore, AnswersAreTakenOnceByTheirOwnPage) {
  ReplyStore store;
  // A 3 MiB body (3 << 20 bytes), so a large answer must come back byte for byte.
  const std::string body(3 << 20, 'x');
  const std::string token = store.put(body, 7);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  EXPECT_FALSE(store.take(token, 8).has_value());  // another page cannot take it...
  EXPECT_EQ(store.size(), 1u);                      // ...nor spoil it for the owner
  const auto taken = store.take(token, 7);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, body);
  EXPECT_FALSE(store.take(token, 7).has_value());  // once only
  EXPECT_FALSE(store.take("", 7).has_value());
  // A token with its first character cut off does not match, so a shortened token finds nothing.
  EXPECT_FALSE(store.take(token.substr(1), 7).has_value());
  EXPECT_EQ(store.size(), 0u);
}

TEST(ReplyStore, AMadeAnswerIsMadeOnlyWhenTakenAndDroppedUnmade) {
  ReplyStore store;
  int made = 0;
  // A callable is stored instead of a body; `made` counts how many times either maker ran.
  const std::string kept = store.put([&made] { return std::to_string(++made); }, 3);
  const std::string dropped = store.put([&made] { return std::to_string(++made); }, 3);
  EXPECT_FALSE(store.drop(dropped, 4));  // only by its own page
  EXPECT_TRUE(store.drop(dropped, 3));
  EXPECT_FALSE(store.drop(dropped, 3));
  EXPECT_FALSE(store.take(dropped, 3).has_value());
  // Dropping discarded the second maker unrun, and the first has not run yet either.
  EXPECT_EQ(made, 0);
  EXPECT_EQ(store.take(kept, 3), "1");
  // A taken entry is gone, so dropping it afterwards finds nothing.
  EXPECT_FALSE(store.drop(kept, 3));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(store.size(), 0u);
}

TEST(ReplyStore, ForgetsAPagesAnswersWhenItGoes) {
  ReplyStore store;
  const std::string a = store.put("a", 1);
  const std::string b = store.put("b", 1);
  const std::string c = store.put("c", 2);
  store.drop_owner(1);
  EXPECT_FALSE(store.take(a, 1).has_value());
  EXPECT_FALSE(store.take(b, 1).has_value());
  EXPECT_EQ(store.take(c, 2), "c");
}

TEST(ReplyStore, TokensAreDistinct) {
  ReplyStore store;
  std::set<std::string> tokens;
  // A thousand puts with the same empty body and owner still give a thousand different tokens.
  for (int i = 0; i < 1000; ++i) tokens.insert(store.put("", 1));
  EXPECT_EQ(tokens.size(), 1000u);
}

}  // namespace
}  // namespace twinsift::platform
