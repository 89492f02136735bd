/*
 * Tests compose_policy, which adds script and style sources to a content security policy text, and
 * make_nonce. The cases show its rules. Sources are appended to the matching script-src or
 * style-src directive. A missing directive is added at the end. Blanks and empty directives are
 * tidied and a final ';' is added. A directive matches only by its whole name. make_nonce must
 * give distinct base64 texts of 16 bytes.
 */
#include "platform/csp.hpp"

#include <array>

#include <gtest/gtest.h>

#include "app_config.hpp"

namespace twinsift::platform {
namespace {

using Sources = std::vector<std::string_view>;

TEST(ComposePolicy, ExtendsScriptAndStyleSourcesInPlace) {
  struct Case {
    const char* name;
    std::string policy;
    Sources scripts;
    Sources styles;
    std::string expected;
  } cases[] = {
      {"nothing to add leaves the policy as written", "default-src 'self'; script-src 'self';", {}, {},
       "default-src 'self'; script-src 'self';"},
      {"digest and nonce go to their own directives",
       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self';",
       {"'sha256-abc='"}, {"'nonce-xyz'"},
       "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-abc='; style-src 'self' 'unsafe-inline' "
       "'nonce-xyz'; img-src 'self';"},
      {"several digests keep their order", "script-src 'self'", {"'sha256-1'", "'sha256-2'"}, {},
       "script-src 'self' 'sha256-1' 'sha256-2';"},
      {"missing directives are added at the end", "default-src 'self';", {"'sha256-1'"}, {"'nonce-2'"},
       "default-src 'self'; script-src 'sha256-1'; style-src 'nonce-2';"},
      {"blanks and empty directives are tidied", "  default-src 'self' ;; script-src 'self';  ", {"'sha256-1'"}, {},
       "default-src 'self'; script-src 'self' 'sha256-1';"},
      {"a directive named like another is not matched", "script-src-elem 'self'; script-src 'self';", {"'h'"}, {},
       "script-src-elem 'self'; script-src 'self' 'h';"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compose_policy(c.policy, c.scripts, c.styles), c.expected) << c.name;
  }
}

TEST(ComposePolicy, TheConfiguredPolicyWithTheSplashPageSources) {
  // With no sources the configured policy must come back unchanged; with sources, the digest and
  // the nonce land inside its existing directives.
  const auto policy = config::app_config().content_security_policy;
  const Sources scripts{"'sha256-Zm9v'"};
  const Sources styles{"'nonce-YmFy'"};
  EXPECT_EQ(compose_policy(policy, {}, {}), policy);
  EXPECT_EQ(compose_policy(policy, scripts, styles),
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-Zm9v'; style-src 'self' "
            "'unsafe-inline' 'nonce-YmFy'; connect-src 'self' app:; font-src 'self'; img-src 'self' data: "
            "http://localhost:*;");
}

// 16 bytes in base64: 22 digits of the alphabet and "==".
bool is_nonce_text(const std::string& text) {
  // 16 bytes make five full 3-byte groups (20 characters) and one leftover byte, which encodes as
  // 2 characters plus "==", giving 24.
  if (text.size() != 24 || !text.ends_with("==")) return false;
  return text.substr(0, 22).find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") == std::string::npos;
}

TEST(MakeNonce, IsFreshBase64OfSixteenBytes) {
  const std::string first = make_nonce();
  const std::string second = make_nonce();
  EXPECT_TRUE(is_nonce_text(first)) << first;
  EXPECT_TRUE(is_nonce_text(second)) << second;
  // Two calls must differ.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace twinsift::platform
