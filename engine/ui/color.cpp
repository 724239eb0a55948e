// Colour conversions and HTML colour texts.
#include "engine/ui/color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace skald::engine {
namespace {

// Converts between float and byte colours and reads HTML colour texts. In TryParseHtmlString both
// the hexadecimal form and the name table go through bytes and ToColor, so parsed channels lie on
// steps of 1/255. ToByte clamps before it scales, which keeps out-of-range values from wrapping in
// the cast.
uint8_t ToByte(float v) {
  // nearbyint rounds half to even in the default rounding mode.
  return static_cast<uint8_t>(std::nearbyint(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Named {
  const char* name;
  uint32_t rgba;
};
constexpr Named kNames[] = {
    {"red", 0xFF0000FF},      {"cyan", 0x00FFFFFF},      {"blue", 0x0000FFFF},
    {"darkblue", 0x0000A0FF}, {"lightblue", 0xADD8E6FF}, {"purple", 0x800080FF},
    {"yellow", 0xFFFF00FF},   {"lime", 0x00FF00FF},      {"fuchsia", 0xFF00FFFF},
    {"white", 0xFFFFFFFF},    {"silver", 0xC0C0C0FF},    {"grey", 0x808080FF},
    {"gray", 0x808080FF},     {"black", 0x000000FF},     {"orange", 0xFFA500FF},
    {"brown", 0xA52A2AFF},    {"maroon", 0x800000FF},    {"green", 0x008000FF},
    {"olive", 0x808000FF},    {"navy", 0x000080FF},      {"teal", 0x008080FF},
    {"aqua", 0x00FFFFFF},     {"magenta", 0xFF00FFFF},
};

// Red sits in the top byte: 0xFFA500FF splits into 255, 165, 0, 255.
Color FromRgba(uint32_t v) {
  return ToColor({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

}  // namespace

Color32 ToColor32(Color c) {
  return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
}

Color ToColor(Color32 c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Color32 Multiply(Color32 a, Color32 b) {
  // Adding 127 rounds to the nearest value, and 255 leaves the other factor unchanged: (255 * 128
  // + 127) / 255 = 128. The product is computed as int, so it does not overflow a byte.
  auto m = [](uint8_t x, uint8_t y) { return uint8_t((x * y + 127) / 255); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

std::optional<Color> TryParseHtmlString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '#') {
    std::string_view hex = text.substr(1);
    int digits[8];
    // This check also keeps the loop below inside the 8 entries of digits.
    if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) {
      return std::nullopt;
    }
    for (size_t i = 0; i < hex.size(); ++i) {
      digits[i] = HexDigit(hex[i]);
      if (digits[i] < 0) return std::nullopt;
    }
    // Alpha stays 255 when the text gives none.
    uint8_t ch[4] = {0, 0, 0, 255};
    if (hex.size() <= 4) {
      // Times 17 doubles the digit: F gives 255, 8 gives 136 (0x88).
      for (size_t i = 0; i < hex.size(); ++i) ch[i] = uint8_t(digits[i] * 17);
    } else {
      for (size_t i = 0; i < hex.size() / 2; ++i) {
        ch[i] = uint8_t(digits[2 * i] * 16 + digits[2 * i + 1]);
      }
    }
    return ToColor({ch[0], ch[1], ch[2], ch[3]});
  }
  std::string lower(text);
  // tolower is undefined for negative values other than EOF, hence the unsigned cast.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const Named& n : kNames) {
    if (lower == n.name) return FromRgba(n.rgba);
  }
  return std::nullopt;
}

}  // namespace skald::engine
