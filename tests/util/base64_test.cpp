// Base64 encoding and strict decoding.
#include "util/base64.h"

#include <gtest/gtest.h>

namespace skald::base64 {
namespace {

TEST(Base64Test, KnownVectorsRoundTrip) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},  // NUL and the '+' '/' digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.plain), c.encoded) << c.encoded;
    auto decoded = Decode(c.encoded);
    ASSERT_TRUE(decoded) << c.encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain) << c.encoded;
  }
}

// Unused low bits of the last group are ignored, not refused: the configured AES salt has them.
TEST(Base64Test, UnusedBitsOfThePaddedGroupAreIgnored) {
  EXPECT_EQ(Decode("Zh=="), (std::vector<uint8_t>{'f'}));
  EXPECT_EQ(Decode("Zm9="), (std::vector<uint8_t>{'f', 'o'}));
  EXPECT_EQ(Decode("Tn8vYb1qKr6WfJ4xUo0sMa==").value().size(), 16u);
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  for (size_t len : {1, 2, 3, 255, 256, 257}) {
    std::vector<uint8_t> bytes(len);
    for (size_t i = 0; i < len; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    auto decoded = Decode(Encode(bytes));
    ASSERT_TRUE(decoded) << len;
    EXPECT_EQ(*decoded, bytes) << len;
  }
}

TEST(Base64Test, MalformedInputIsRefused) {
  const char* bad[] = {
      "Zg",        // missing padding
      "Zg=",       // length not a multiple of 4
      "Zm9\n",     // line break
      " Zm9",      // blank
      "Zm9v Yg=",  // blank inside
      "Zg==Zm9v",  // padding before the end
      "Z===",      // too much padding
      "====",
      "Z=g=",  // padding in the middle of a group
      "Zm-v",  // URL-safe alphabet is not this one
      "Zm_v",
      "Zm9v\xc3\xa9Zg",  // a character outside the alphabet
  };
  for (const char* b : bad) EXPECT_FALSE(Decode(b)) << b;
}

}  // namespace
}  // namespace skald::base64
