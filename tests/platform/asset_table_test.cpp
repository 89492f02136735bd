/*
 * Tests the compiled-in asset table against the fixture directory named by TWINSIFT_FIXTURE_DIST.
 * Every regular file there must be in the table under its "/"-rooted path, with its exact size,
 * and must decompress to its exact bytes; the table must hold nothing more and must be sorted by
 * path. Further tests check exact-path lookup and MIME types, the inline-script digests and style
 * nonce marks of the two pages, refusal of damaged compressed data, and page_path.
 */
#include "platform/asset_table.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace twinsift::platform {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The source form of a script digest, computed here independently of the generator.
std::string sha256_source(const std::string& text) {
  // The 32-byte SHA-256 digest encodes to 44 base64 characters plus the NUL that EVP_EncodeBlock
  // writes, which fits the 64-byte buffer. The result is wrapped as 'sha256-…', the form of a
  // policy source.
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[64];
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

TEST(AssetTable, HoldsEveryFixtureFileSortedWithItsExactBytes) {
  const fs::path dist = TWINSIFT_FIXTURE_DIST;
  const auto table = compiled_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // For example, dist/assets/app.js becomes "/assets/app.js", with forward slashes on every
    // system.
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    const Asset* asset = find_asset(table, path);
    ASSERT_NE(asset, nullptr) << path;
    const std::string raw = read_file(entry.path());
    EXPECT_EQ(asset->raw_size, raw.size()) << path;
    auto bytes = decompress(*asset);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, raw) << path;
  }
  // Equal counts, together with every file being found, mean that the table has no entries beyond
  // the fixture files.
  EXPECT_EQ(table.size(), files);
  EXPECT_TRUE(std::ranges::is_sorted(table, {}, &Asset::path));
}

TEST(AssetTable, LooksUpExactPathsOnly) {
  const auto table = compiled_assets();
  struct Case {
    const char* path;
    const char* mime_type;  // nullptr: not found
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/splash.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/app.css", "text/css; charset=utf-8"},
      {"/splash.svg", "image/svg+xml"},
      {"index.html", nullptr},
      {"/INDEX.HTML", nullptr},
      {"/index.html/", nullptr},
      {"/assets", nullptr},
      {"/", nullptr},
      {"", nullptr},
      {"/zzz", nullptr},
  };
  for (const auto& c : cases) {
    const Asset* asset = find_asset(table, c.path);
    if (c.mime_type == nullptr) {
      EXPECT_EQ(asset, nullptr) << c.path;
    } else {
      ASSERT_NE(asset, nullptr) << c.path;
      EXPECT_EQ(asset->mime_type, c.mime_type) << c.path;
    }
  }
}

TEST(AssetTable, PagesCarryTheDigestsOfTheirInlineScriptsAndTheirNonceMark) {
  const auto table = compiled_assets();
  const Asset* splash = find_asset(table, "/splash.html");
  const Asset* index = find_asset(table, "/index.html");
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(index, nullptr);

  const std::string html = read_file(fs::path(TWINSIFT_FIXTURE_DIST) / "splash.html");
  const auto open = html.find("<script>");
  const auto close = html.find("</script>");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  // Adding 8 skips the characters of "<script>", so only the text between the tags is hashed.
  const std::string script = html.substr(open + 8, close - open - 8);
  ASSERT_EQ(splash->script_digests.size(), 1u);
  EXPECT_EQ(splash->script_digests[0], sha256_source(script));
  EXPECT_EQ(splash->style_nonce, StyleNonce::Placeholder);

  // index.html loads its module by src: no inline script, nothing to admit by digest.
  EXPECT_TRUE(index->script_digests.empty());
  EXPECT_EQ(index->style_nonce, StyleNonce::None);
}

TEST(AssetTable, RefusesDamagedStreams) {
  const Asset* original = find_asset(compiled_assets(), "/assets/app.css");
  ASSERT_NE(original, nullptr);
  Asset truncated = *original;
  // Four kinds of damage are tried: half the stream, a size one too large, one too small, and data
  // that is not brotli at all. Each gets the same error naming the asset's path.
  truncated.compressed = truncated.compressed.substr(0, truncated.compressed.size() / 2);
  Asset wrong_size = *original;
  wrong_size.raw_size += 1;
  Asset shorter = *original;
  shorter.raw_size -= 1;
  Asset garbage = *original;
  garbage.compressed = "not a brotli stream at all";
  for (const Asset& asset : {truncated, wrong_size, shorter, garbage}) {
    auto bytes = decompress(asset);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), "the compiled-in asset /assets/app.css is damaged");
  }
}

TEST(AssetTable, ConfiguredPageNamesResolveAgainstTheRoot) {
  struct Case {
    const char* configured;
    const char* path;
  } cases[] = {{"index.html", "/index.html"}, {"/splash.html", "/splash.html"}, {"assets/a.js", "/assets/a.js"}};
  // A name without a leading slash gets one, and a name that already has one is kept as it is.
  for (const auto& c : cases) EXPECT_EQ(page_path(c.configured), c.path);
}

}  // namespace
}  // namespace twinsift::platform
