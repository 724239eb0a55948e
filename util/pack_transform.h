// The pack transform: the in-place byte scramble with which bundle files are stored. It is its
// own inverse, so packing and loading run the same operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace skald {

// Build constants shared with every tool that packs bundles.
struct Define {
  // The second key string of the pack transform.
  static const char oooo[6];
};

class PackTool {
 public:
  // XORs the bytes at offsets 1, 2, 4, 8, ... with the key characters taken in the order
  // xxxx[0], oooo[0], xxxx[1], oooo[1], ... and round again; every other byte is kept.
  // Works in place, allocates nothing, and returns what it was given.
  static std::vector<uint8_t>& SimpleEncrypt(std::vector<uint8_t>& bytes);
  static std::span<uint8_t> SimpleEncrypt(std::span<uint8_t> bytes);
  // For a buffer the caller holds some other way.
  static uint8_t* SimpleEncrypt(uint8_t* data, size_t length);

 private:
  // The first key string.
  static const char xxxx[6];
};

}  // namespace skald
