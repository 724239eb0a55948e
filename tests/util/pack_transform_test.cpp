// The in-place pack transform: which bytes it touches, with which key, and that it undoes itself.
#include "util/pack_transform.h"

#include <gtest/gtest.h>

#include <random>

namespace skald {
namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

bool IsPowerOfTwo(size_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

TEST(PackTransformTest, ShortArraysAndUntouchedOffsets) {
  for (size_t n : {0, 1}) {
    auto bytes = RandomBytes(n, 1);
    auto before = bytes;
    PackTool::SimpleEncrypt(bytes);
    EXPECT_EQ(bytes, before) << n;
  }
  auto bytes = RandomBytes(3, 2);
  auto before = bytes;
  PackTool::SimpleEncrypt(bytes);
  EXPECT_EQ(bytes[0], before[0]);
  EXPECT_NE(bytes[1], before[1]);
  EXPECT_NE(bytes[2], before[2]);

  // Only offsets 1, 2, 4, ... change; offset 0 never does.
  bytes = RandomBytes(70000, 3);
  before = bytes;
  PackTool::SimpleEncrypt(bytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(bytes[i] != before[i], IsPowerOfTwo(i)) << i;
  }
}

// The key strings are shared with the packing tools: a changed value makes every stored
// bundle unreadable, so they are pinned here.
TEST(PackTransformTest, KeyOrderAndValuesArePinned) {
  const char kOrder[] = "tWQ38p#$kzLN";  // xxxx[0], oooo[0], xxxx[1], oooo[1], ...
  std::vector<uint8_t> zeros((size_t{1} << 20) + 1, 0);
  PackTool::SimpleEncrypt(zeros);
  for (size_t j = 0; j <= 20; ++j) {
    EXPECT_EQ(zeros[size_t{1} << j], static_cast<uint8_t>(kOrder[j % 12])) << "offset 2^" << j;
  }
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Define::oooo[i], kOrder[2 * i + 1]) << i;
  // Offset 4096 = 2^12 starts the key again, like offset 1.
  EXPECT_EQ(zeros[4096], zeros[1]);
  EXPECT_EQ(zeros[8192], zeros[2]);
}

TEST(PackTransformTest, TwiceGivesBackTheOriginal) {
  for (size_t n : {2, 3, 4, 5, 7, 8, 9, 1023, 1024, 1025, 4096, 4097, 65536, 65537}) {
    const auto original = RandomBytes(n, static_cast<uint32_t>(n));
    auto bytes = original;
    PackTool::SimpleEncrypt(bytes);
    EXPECT_NE(bytes, original) << n;
    PackTool::SimpleEncrypt(bytes);
    EXPECT_EQ(bytes, original) << n;
  }
}

TEST(PackTransformTest, EveryFormWorksInPlaceAndReturnsItsArgument) {
  const auto original = RandomBytes(300, 9);
  auto expected = original;
  PackTool::SimpleEncrypt(expected);

  auto vec = original;
  EXPECT_EQ(&PackTool::SimpleEncrypt(vec), &vec);
  EXPECT_EQ(vec, expected);

  uint8_t raw[300];
  std::copy(original.begin(), original.end(), raw);
  EXPECT_EQ(PackTool::SimpleEncrypt(raw, sizeof raw), raw);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), raw));

  auto storage = original;
  std::span<uint8_t> span(storage);
  auto returned = PackTool::SimpleEncrypt(span);
  EXPECT_EQ(returned.data(), storage.data());
  EXPECT_EQ(returned.size(), storage.size());
  EXPECT_EQ(storage, expected);

  EXPECT_EQ(PackTool::SimpleEncrypt(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace skald
