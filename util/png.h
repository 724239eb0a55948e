// PNG encoding and decoding of 8-bit RGBA images (zlib only), for tools and screenshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skald::png {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

std::vector<uint8_t> Encode(const Image& image);
// Writes the image to `path` crash-safely; false with `error` set on failure.
bool Write(const std::string& path, const Image& image, std::string* error);
// Decodes 8-bit grey, grey+alpha, RGB, RGBA and palette images without interlacing; nullopt
// with `error` set otherwise.
std::optional<Image> Decode(const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace skald::png
