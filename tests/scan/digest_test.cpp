/*
 * Checks compute_partial_hash, compute_full_hash and Digester::digest against a one-shot OpenSSL
 * SHA-256 of the same bytes held in memory. The files are written into a TempDir, filled with a
 * reproducible byte pattern, with sizes one on either side of 4096 and 65536. The two hash
 * functions return lowercase hex or nullopt. Digester::digest returns raw bytes, or a DigestError
 * when fewer bytes could be read than its DigestSpan asks for.
 */
#include "scan/digest.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace twinsift::scan {
namespace {

using twinsift::testing::TempDir;

// The digest of zero bytes: an empty file gives it under either function, and so does a limit of
// 0.
constexpr const char* kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The reference: a one-shot digest of bytes held in memory.
std::string reference_hex(const std::string& data) {
  // EVP_Digest fills the array directly; the byte count written to `length` is not checked.
  Sha256 digest{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return to_hex(digest);
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  // A multiply-and-add state advanced once per byte, keeping bits 24 to 31, so each seed gives its
  // own reproducible contents.
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

TEST(Digest, KnownVectors) {
  TempDir dir;
  EXPECT_EQ(compute_full_hash(dir.write("empty", "").string()), kEmptyDigest);
  EXPECT_EQ(compute_partial_hash(dir.write("empty2", "").string(), 4096), kEmptyDigest);
  EXPECT_EQ(compute_full_hash(dir.write("abc", "abc").string()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A limit of 0 digests nothing even though the file holds three bytes.
  EXPECT_EQ(compute_partial_hash(dir.write("limit0", "abc").string(), 0), kEmptyDigest);
}

TEST(Digest, PartialCoversThePrefixAndFullTheWholeFile) {
  TempDir dir;
  const std::size_t sizes[] = {1, 4095, 4096, 4097, 65535, 65536, 65537, 300001};
  for (const std::size_t size : sizes) {
    const std::string data = pattern(size, static_cast<unsigned>(size));
    const std::string path = dir.write("f" + std::to_string(size), data).string();
    const auto partial = compute_partial_hash(path, PARTIAL_HASH_SIZE);
    const auto full = compute_full_hash(path);
    ASSERT_TRUE(partial && full) << size;
    // substr stops at the end of the data, so for a file shorter than the prefix the reference
    // covers the whole file.
    EXPECT_EQ(*partial, reference_hex(data.substr(0, PARTIAL_HASH_SIZE))) << size;
    EXPECT_EQ(*full, reference_hex(data)) << size;
    EXPECT_EQ(full->size(), 64u);
    EXPECT_EQ(full->find_first_not_of("0123456789abcdef"), std::string::npos);
    if (size <= PARTIAL_HASH_SIZE) {
      EXPECT_EQ(*partial, *full) << size;
    }
  }
}

TEST(Digest, FilesEqualInTheirFirstBlockDifferInFull) {
  TempDir dir;
  std::string a = pattern(10000, 7);
  std::string b = a;
  // Flips the first byte past the prefix, so only the full digest can tell the two files apart.
  b[PARTIAL_HASH_SIZE] ^= 1;
  const auto pa = dir.write("a", a).string();
  const auto pb = dir.write("b", b).string();
  EXPECT_EQ(compute_partial_hash(pa, PARTIAL_HASH_SIZE), compute_partial_hash(pb, PARTIAL_HASH_SIZE));
  EXPECT_NE(compute_full_hash(pa), compute_full_hash(pb));
}

// Things that are not a readable regular file give no digest, and none of them blocks (a FIFO
// would block a plain open until a writer came).
TEST(Digest, NoDigestForWhatCannotBeRead) {
  TempDir dir;
  const auto fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  // A missing path, a FIFO and a directory; the FIFO would hang this test if the digest opened it
  // with a blocking open.
  const std::string paths[] = {(dir.path() / "missing").string(), fifo,
                               (dir.path() / "folder").string()};
  for (const auto& path : paths) {
    EXPECT_EQ(compute_partial_hash(path, PARTIAL_HASH_SIZE), std::nullopt) << path;
    EXPECT_EQ(compute_full_hash(path), std::nullopt) << path;
  }
}

// A file that ends before the size its metadata gave (it was truncated under the scan) yields an
// error, not the digest of the bytes that were left.
TEST(Digest, AShortFileIsAnError) {
  TempDir dir;
  const auto path = dir.write("f", pattern(5000, 1)).string();
  Digester digester;
  // `limit` caps how much is read (nullopt means to the end), and `expected` is the size the
  // metadata gave. A case fails as Short when fewer than min(limit, expected) bytes are read. For
  // example, limit 8192 with expected 9000 needs 8192 bytes but finds only 5000.
  const struct {
    std::optional<std::uint64_t> limit;
    std::uint64_t expected;
    bool ok;
  } cases[] = {
      {std::nullopt, 5000, true},   {std::nullopt, 5001, false}, {4096, 5000, true},
      {4096, 9000, true},           // the prefix is all there
      {8192, 9000, false},          // only 5000 of min(8192, 9000)
      {std::nullopt, 4000, true},   // grown since: digested to its end
  };
  for (const auto& c : cases) {
    // AT_FDCWD makes the path resolve against the working directory, as openat does; the third
    // span field is left empty.
    const auto digest = digester.digest(AT_FDCWD, path.c_str(), DigestSpan{c.limit, c.expected, std::nullopt});
    EXPECT_EQ(digest.has_value(), c.ok) << c.expected;
    // The error kind is checked only where a failure was expected and actually happened.
    if (!c.ok && !digest) {
      EXPECT_EQ(digest.error(), DigestError::Short);
    }
  }
}

TEST(Digest, SmallBufferGivesTheSameDigest) {
  TempDir dir;
  const std::string data = pattern(70000, 3);
  const auto path = dir.write("f", data).string();
  // The digester is built with 1000, far below the 70000-byte file, and must still match the
  // one-shot reference.
  Digester tiny(1000);
  const auto digest = tiny.digest(AT_FDCWD, path.c_str(), DigestSpan{std::nullopt, data.size(), std::nullopt});
  ASSERT_TRUE(digest);
  EXPECT_EQ(to_hex(*digest), reference_hex(data));
}

}  // namespace
}  // namespace twinsift::scan
