// Colours of the UI: floating-point RGBA and its 8-bit form, and the HTML colour texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace skald::engine {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  friend bool operator==(Color x, Color y) = default;
};

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(Color32 x, Color32 y) = default;
};

// Each channel clamped to 0..1, times 255, rounded half to even.
Color32 ToColor32(Color c);
Color ToColor(Color32 c);
Color32 Multiply(Color32 a, Color32 b);

// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" (hexadecimal, either case) or a colour name
// ("red", "cyan", "blue", "darkblue", "lightblue", "purple", "yellow", "lime", "fuchsia",
// "white", "silver", "grey", "gray", "black", "orange", "brown", "maroon", "green", "olive",
// "navy", "teal", "aqua", "magenta"; any case). Nullopt for anything else.
std::optional<Color> TryParseHtmlString(std::string_view text);

}  // namespace skald::engine
