// Tests of the engine's shared random generator: seeding reproduces sequences, ranges hold.
#include "engine/random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace skald::engine {
namespace {

std::vector<int> Draws(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(Random::Range(0, 100));
  return out;
}

TEST(RandomTest, TheSameSeedGivesTheSameSequence) {
  Random::InitState(42);
  auto a = Draws(50);
  Random::InitState(42);
  EXPECT_EQ(Draws(50), a);
  Random::InitState(43);
  EXPECT_NE(Draws(50), a);
  // A saved state resumes the sequence where it was.
  Random::InitState(7);
  Draws(10);
  Random::State saved = Random::state();
  auto rest = Draws(10);
  Random::SetState(saved);
  EXPECT_EQ(Draws(10), rest);
  // Seed 0 is as good as any other.
  Random::InitState(0);
  auto zero = Draws(200);
  EXPECT_GT(std::set<int>(zero.begin(), zero.end()).size(), 50u);
}

TEST(RandomTest, RangesStayInsideAndReachTheirEnds) {
  Random::InitState(1);
  std::set<int> seen;
  for (int i = 0; i < 10000; ++i) {
    int v = Random::Range(20, 80);
    ASSERT_GE(v, 20);
    ASSERT_LT(v, 80);
    seen.insert(v);
    float f = Random::Range(-1.0f, 1.0f);
    ASSERT_GE(f, -1.0f);
    ASSERT_LE(f, 1.0f);
  }
  EXPECT_EQ(seen.size(), 60u);
  EXPECT_EQ(Random::Range(5, 5), 5);
  EXPECT_EQ(Random::Range(5, 2), 5);
  int lo = Random::Range(INT32_MIN, INT32_MAX);
  EXPECT_LT(lo, INT32_MAX);
}

}  // namespace
}  // namespace skald::engine
