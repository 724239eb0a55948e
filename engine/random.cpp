// The shared random generator.
#include "engine/random.h"

#include <chrono>

namespace skald::engine {
namespace {

Random::State Seeded(uint32_t seed) {
  // Each word from the one before, so that nearby seeds give unrelated sequences and no
  // seed yields the all-zero state that xorshift cannot leave.
  Random::State s;
  s.x = seed;
  s.y = s.x * 1812433253u + 1u;
  s.z = s.y * 1812433253u + 1u;
  s.w = s.z * 1812433253u + 1u;
  if ((s.x | s.y | s.z | s.w) == 0) s.w = 1;
  return s;
}

Random::State& current() {
  static Random::State s =
      Seeded(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return s;
}

}  // namespace

void Random::InitState(uint32_t seed) {
  current() = Seeded(seed);
}

Random::State Random::state() {
  return current();
}

void Random::SetState(State s) {
  if ((s.x | s.y | s.z | s.w) == 0) s.w = 1;
  current() = s;
}

uint32_t Random::NextUInt() {
  State& s = current();
  uint32_t t = s.x ^ (s.x << 11);
  s.x = s.y;
  s.y = s.z;
  s.z = s.w;
  s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
  return s.w;
}

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  const uint64_t pick = (static_cast<uint64_t>(NextUInt()) * span) >> 32;
  return static_cast<int>(minInclusive + static_cast<int64_t>(pick));
}

float Random::value() {
  // 23 bits spread over [0, 1], both ends reachable.
  return static_cast<float>(NextUInt() >> 9) / static_cast<float>((1u << 23) - 1);
}

float Random::Range(float minInclusive, float maxInclusive) {
  return minInclusive + (maxInclusive - minInclusive) * value();
}

}  // namespace skald::engine
