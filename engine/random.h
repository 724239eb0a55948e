// The engine's shared random generator (xorshift128). Seed it with InitState to make
// everything that draws from it reproducible; unseeded, it starts from the clock.
#pragma once

#include <cstdint>

namespace skald::engine {

class Random {
 public:
  struct State {
    uint32_t x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(State a, State b) = default;
  };

  static void InitState(uint32_t seed);
  static State state();
  static void SetState(State s);

  // An integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  static int Range(int minInclusive, int maxExclusive);
  // A float in [minInclusive, maxInclusive].
  static float Range(float minInclusive, float maxInclusive);
  // A float in [0, 1].
  static float value();
  // The next raw 32-bit draw.
  static uint32_t NextUInt();
};

}  // namespace skald::engine
