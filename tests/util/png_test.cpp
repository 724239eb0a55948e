// PNG round trips and refusal of damaged files.
#include "util/png.h"

#include <gtest/gtest.h>

namespace skald::png {
namespace {

Image Checker(int w, int h) {
  Image img{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &img.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = uint8_t(x * 17);
      p[1] = uint8_t(y * 31);
      p[2] = (x + y) % 2 ? 255 : 0;
      p[3] = uint8_t(200 + x % 50);
    }
  }
  return img;
}

TEST(PngTest, RoundTripsAndRefusesDamage) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{64, 65}}) {
    Image img = Checker(w, h);
    std::string error;
    auto back = Decode(Encode(img), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, w);
    EXPECT_EQ(back->height, h);
    EXPECT_EQ(back->rgba, img.rgba);
  }
  auto bytes = Encode(Checker(8, 8));
  std::string error;
  auto flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x40;
  EXPECT_FALSE(Decode(flipped, &error));
  EXPECT_FALSE(Decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), &error));
  EXPECT_FALSE(Decode({1, 2, 3}, &error));
}

}  // namespace
}  // namespace skald::png
