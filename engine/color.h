// RGBA colour with float channels in 0 .. 1, as drawing and tinting calls take it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace skald::engine {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(Color x, Color y) = default;

  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  // The engine's yellow is not pure: (1, 0.92, 0.016).
  static constexpr Color yellow() { return {1, 0.92f, 0.016f, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }

  // Channel as a byte, clamped and rounded.
  static uint8_t ToByte(float c) {
    return static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
};

}  // namespace skald::engine
