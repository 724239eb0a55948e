// SHA-1 and MD5 of texts, bytes, streams and files, checked against known vectors and against
// OpenSSL called directly.
#include "util/hash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace skald {
namespace {

using Algorithm = IncrementalHash::Algorithm;

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

std::string Reference(const EVP_MD* md, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr), 1);
  return HashUtil::ToHexString(std::span<const uint8_t>(digest, size));
}

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(HashTest, KnownVectors) {
  struct Case {
    std::string input;
    std::string sha1;
    std::string md5;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HashUtil::Get(c.input), c.sha1) << c.input;
    EXPECT_EQ(HashUtil::Get(Bytes(c.input)), c.sha1) << c.input;
    EXPECT_EQ(HashUtil::GetMd5(c.input), c.md5) << c.input;
    EXPECT_EQ(HashUtil::GetMd5(Bytes(c.input)), c.md5) << c.input;
    std::istringstream in(c.input);
    EXPECT_EQ(HashUtil::Get(in), c.sha1) << c.input;
  }
}

// Every route (bytes, stream, file, pieces) over a buffer several chunks long, against
// OpenSSL's one-shot digest.
TEST(HashTest, EveryRouteAgreesWithOpenSsl) {
  testing::TempDir dir;
  for (size_t n : {size_t{1} << 20, (size_t{3} << 18) + 7}) {
    const std::string data = RandomBytes(n, static_cast<uint32_t>(n));
    const std::string sha1 = Reference(EVP_sha1(), data);
    const std::string md5 = Reference(EVP_md5(), data);
    ASSERT_EQ(sha1.size(), 40u);
    ASSERT_EQ(md5.size(), 32u);

    EXPECT_EQ(HashUtil::Get(Bytes(data)), sha1) << n;
    EXPECT_EQ(HashUtil::GetMd5(Bytes(data)), md5) << n;
    std::istringstream in(data);
    EXPECT_EQ(HashUtil::Get(in), sha1) << n;

    const std::string path = dir / ("data" + std::to_string(n) + ".bin");
    testing::WriteFile(path, data);
    std::string error;
    EXPECT_EQ(HashUtil::GetHashByFilePath(path, &error), sha1) << error;
    EXPECT_EQ(HashUtil::GetMd5ByFilePath(path, &error), md5) << error;

    for (auto [algorithm, want] : {std::pair{Algorithm::kSha1, sha1}, {Algorithm::kMd5, md5}}) {
      IncrementalHash hash(algorithm);
      for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 + 1) {
        hash.Update(std::string_view(data).substr(pos, step));
      }
      EXPECT_EQ(hash.Final(), want) << n;
    }
  }
}

TEST(HashTest, StreamIsReadFromItsPositionToTheEnd) {
  std::istringstream in("xyzabc");
  char skipped[3];
  in.read(skipped, 3);
  EXPECT_EQ(HashUtil::Get(in), HashUtil::Get("abc"));
  EXPECT_TRUE(in.eof());

  std::istringstream failed("abc");
  failed.setstate(std::ios::failbit);
  std::string error;
  EXPECT_EQ(HashUtil::Get(failed, &error), std::nullopt);
  EXPECT_FALSE(error.empty());
}

TEST(HashTest, UnreadableFilesAreErrors) {
  testing::TempDir dir;
  const std::string empty = dir / "empty.bin";
  testing::WriteFile(empty, "");
  EXPECT_EQ(HashUtil::GetHashByFilePath(empty), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

  for (const std::string& path : {dir / "missing.bin", dir.str()}) {
    std::string error;
    EXPECT_EQ(HashUtil::GetHashByFilePath(path, &error), std::nullopt) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(HashUtil::GetMd5ByFilePath(path, &error), std::nullopt) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

TEST(HashTest, HasherStartsOverAfterFinalAndAMovedFromOneFails) {
  IncrementalHash hash(Algorithm::kMd5);
  hash.Update("ab");
  hash.Update("c");
  EXPECT_EQ(hash.Final(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hash.Final(), "d41d8cd98f00b204e9800998ecf8427e");

  hash.Update("abc");
  IncrementalHash moved = std::move(hash);
  EXPECT_EQ(moved.Final(), "900150983cd24fb0d6963f7d28e17f72");
  hash.Update("abc");  // NOLINT(bugprone-use-after-move): the moved-from state is under test
  std::string error;
  EXPECT_EQ(hash.Final(&error), std::nullopt);
  EXPECT_FALSE(error.empty());
}

TEST(HashTest, ToHexString) {
  const uint8_t bytes[] = {0x0A, 0xFF};
  EXPECT_EQ(HashUtil::ToHexString(bytes), "0aff");
  EXPECT_EQ(HashUtil::ToHexString({}), "");
}

}  // namespace
}  // namespace skald
