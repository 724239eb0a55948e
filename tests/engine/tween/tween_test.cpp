// Tweens: values over time with easing, callbacks, auto-kill, timers and targets.
#include "engine/tween/tween.h"

#include <gtest/gtest.h>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Checks single tweens by stepping them directly or through the runtime's frame loop and counting
// what their callbacks report. The tween list is static and the callbacks refer to locals of the
// test, so TearDown empties it before the next test begins.
struct TweenFixture : ::testing::Test {
  void SetUp() override { EngineLog::SetTerminal(false); }
  void TearDown() override { Tweens::KillAll(); }
  Runtime runtime;
};
using TweenTest = TweenFixture;

TEST_F(TweenTest, ValuesFollowTheEasingAndCompleteOnce) {
  // Values at t = 0.25: InQuad is t squared, 0.0625. OutQuad is 1 - 0.75 squared, 0.4375.
  // InOutQuad is 2 t squared in its first half, 0.125.
  struct Case {
    Ease ease;
    float at_quarter;
  } cases[] = {{Ease::Linear, 0.25f},
               {Ease::InQuad, 0.0625f},
               {Ease::OutQuad, 0.4375f},
               {Ease::InOutQuad, 0.125f}};
  for (const Case& c : cases) {
    std::vector<float> seen;
    int completed = 0;
    Tween t = Tweens::To(0, 1, 1).SetEase(c.ease);
    t.OnUpdate([&](float v) { seen.push_back(v); }).OnComplete([&] { ++completed; });
    Tweens::Step(0.25f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0], c.at_quarter, 1e-6);
    Tweens::Step(1.0f);
    // The step overshoots to 1.25 s, yet the last update reports exactly the end value.
    EXPECT_EQ(seen.back(), 1.0f);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(t.IsActive());  // auto-killed
    Tweens::Step(1.0f);
    EXPECT_EQ(completed, 1);
  }
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, TimersRunOnTheFrameClockAndKeptTweensStay) {
  int fired = 0;
  Tweens::Timer(0.25f).OnComplete([&] { ++fired; });
  // Fourteen frames are about 0.233 s, short of 0.25. The fifteenth lands on the limit, where
  // rounding decides, so the test checks again only after the sixteenth.
  for (int i = 0; i < 14; ++i) runtime.Step(1.0 / 60);
  EXPECT_EQ(fired, 0);
  runtime.Step(1.0 / 60);
  runtime.Step(1.0 / 60);
  EXPECT_EQ(fired, 1);
  Tween kept = Tweens::To(0, 2, 0.1f).SetAutoKill(false);
  Tweens::Step(1);
  EXPECT_TRUE(kept.IsComplete());
  EXPECT_EQ(kept.value(), 2.0f);
  kept.Kill();
  EXPECT_FALSE(kept.IsActive());
  kept.SetEase(Ease::InQuad).Kill(true);  // a handle of an ended tween does nothing
}

TEST_F(TweenTest, TargetsEndTheirTweensSilently) {
  auto* go = GameObject::Create("target");
  int calls = 0;
  Tweens::To(0, 1, 1).SetTarget(go).OnUpdate([&](float) { ++calls; }).OnComplete([&] { ++calls; });
  Tweens::Timer(1).SetTarget(go).OnComplete([&] { ++calls; });
  Tweens::Step(0.5f);
  EXPECT_EQ(calls, 1);
  GameObject::Destroy(go);
  // Both tweens would have completed by now, at 1.5 s, had the target lived.
  Tweens::Step(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Tweens::ActiveCount(), 0);

  auto* other = GameObject::Create("other");
  Tweens::To(0, 1, 1).SetTarget(other).OnComplete([&] { calls += 10; });
  // The second argument completes the tweens before ending them, so the callback adds its 10. The
  // result counts the tweens ended.
  EXPECT_EQ(Tweens::Kill(other, true), 1);
  EXPECT_EQ(calls, 11);
}

TEST_F(TweenTest, CallbacksMayStartAndKillTweens) {
  int chained = 0;
  Tween victim = Tweens::To(0, 1, 10);
  Tweens::Timer(0.1f).OnComplete([&] {
    victim.Kill();
    Tweens::Timer(0.1f).OnComplete([&] { ++chained; });
  });
  Tweens::Step(0.2f);
  EXPECT_FALSE(victim.IsActive());
  // The step went 0.1 s past the first timer. That rest is not handed to the new timer, which it
  // would have been enough to finish.
  EXPECT_EQ(chained, 0);  // the new timer starts with the next step
  Tweens::Step(0.2f);
  EXPECT_EQ(chained, 1);
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

}  // namespace
}  // namespace skald::engine
