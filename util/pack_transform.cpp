// The pack transform and its two key strings.
#include "util/pack_transform.h"

namespace skald {

// Changing either string makes every bundle packed before unreadable: the packing tools and
// the client must be built with the same values.
const char PackTool::xxxx[6] = {'t', 'Q', '8', '#', 'k', 'L'};
const char Define::oooo[6] = {'W', '3', 'p', '$', 'z', 'N'};

uint8_t* PackTool::SimpleEncrypt(uint8_t* data, size_t length) {
  constexpr size_t kKeyLength =
      sizeof xxxx < sizeof Define::oooo ? sizeof xxxx : sizeof Define::oooo;
  size_t i = 0;
  for (size_t pos = 1; pos < length; pos *= 2) {
    const char c = (i % 2 == 0) ? xxxx[i / 2] : Define::oooo[i / 2];
    data[pos] ^= static_cast<uint8_t>(c);
    if (++i == 2 * kKeyLength) i = 0;
    // Doubling past half the range would wrap around to 0.
    if (pos > SIZE_MAX / 2) break;
  }
  return data;
}

std::span<uint8_t> PackTool::SimpleEncrypt(std::span<uint8_t> bytes) {
  SimpleEncrypt(bytes.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t>& PackTool::SimpleEncrypt(std::vector<uint8_t>& bytes) {
  SimpleEncrypt(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace skald
