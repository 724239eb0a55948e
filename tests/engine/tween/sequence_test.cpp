// Tween growth: delays, loops (restart and there-and-back), custom easing, pauses, and
// sequences with appended, joined and inserted tweens, intervals and callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/tween/tween.h"

namespace skald::engine {
namespace {

// Advances tweens by hand with exact time steps and compares their values and the order of their
// callbacks with a timeline worked out beforehand. Tweens live in static state shared by the whole
// program, so the fixture clears them after each test. The runtime member exists before SetUp and
// outlives TearDown.
struct SequenceTest : ::testing::Test {
  void SetUp() override { EngineLog::SetTerminal(false); }
  // Callbacks capture locals of the test body by reference, so a tween left running would call
  // into dead variables during a later test and also upset its ActiveCount.
  void TearDown() override { Tweens::KillAll(); }
  Runtime runtime;
};

TEST_F(SequenceTest, DelaysLoopsAndCustomEasing) {
  struct Case {
    int loops;
    LoopType type;
    std::vector<float> expect;  // values after each step of 0.5 s
  } cases[] = {
      {1, LoopType::Restart, {0, 0.5f, 1}},
      {2, LoopType::Restart, {0, 0.5f, 0, 0.5f, 1}},
      {2, LoopType::Yoyo, {0, 0.5f, 1, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    std::vector<float> seen;
    int steps = 0, done = 0;
    Tween t = Tweens::To(0, 1, 1).SetDelay(0.5f).SetLoops(c.loops, c.type);
    t.OnStepComplete([&] { ++steps; }).OnComplete([&] { ++done; });
    for (size_t i = 0; i < c.expect.size(); ++i) {
      Tweens::Step(0.5f);
      // A finished tween is killed and its handle can no longer be read, so the known end value is
      // recorded for the last step: 0 after going there and back, 1 otherwise.
      seen.push_back(t.IsActive() ? t.value() : (c.type == LoopType::Yoyo ? 0.0f : 1.0f));
    }
    EXPECT_EQ(seen, c.expect);
    // The step callback runs between loops and not at the very end, so two loops give one call.
    EXPECT_EQ(steps, c.loops - 1);
    EXPECT_EQ(done, 1);
  }
  // A custom easing gets (elapsed, duration); a NaN answer counts as linear.
  std::vector<double> args;
  Tween squared = Tweens::To(0, 10, 2).SetEase([&](double e, double d) {
    args.push_back(e);
    args.push_back(d);
    return (e / d) * (e / d);
  });
  Tweens::Step(1);
  EXPECT_NEAR(squared.value(), 2.5f, 1e-5);
  // One step asks the easing exactly once, and reading value() does not ask again. Half way, (1 /
  // 2) squared times 10 is 2.5.
  EXPECT_EQ(args, (std::vector<double>{1, 2}));
  Tween bad = Tweens::To(0, 10, 2).SetEase([](double, double) { return std::nan(""); });
  Tweens::Step(1);
  EXPECT_NEAR(bad.value(), 5, 1e-5);
  // Paused tweens keep their place.
  Tween paused = Tweens::To(0, 1, 1).Pause();
  Tweens::Step(0.5f);
  EXPECT_EQ(paused.elapsed(), 0);
  paused.Play();
  Tweens::Step(0.5f);
  EXPECT_NEAR(paused.value(), 0.5f, 1e-6);
}

TEST_F(SequenceTest, SequencesPlayTheirItemsOnOneTimeline) {
  std::vector<std::string> log;
  Sequence s = Tweens::NewSequence();
  Tween a = Tweens::To(0, 1, 1).OnComplete([&] { log.push_back("a done"); });
  Tween b = Tweens::To(0, 2, 2).OnComplete([&] { log.push_back("b done"); });
  Tween c = Tweens::To(5, 6, 1).OnComplete([&] { log.push_back("c done"); });
  ASSERT_TRUE(s.Append(a));  // 0 .. 1
  ASSERT_TRUE(s.AppendInterval(0.5f));
  ASSERT_TRUE(s.AppendCallback([&] { log.push_back("at 1.5"); }));
  ASSERT_TRUE(s.Append(b));  // 1.5 .. 3.5
  ASSERT_TRUE(s.Join(c));    // 1.5 .. 2.5
  ASSERT_TRUE(s.InsertCallback(0.25f, [&] { log.push_back("at 0.25"); }));
  // Refused tweens must leave the timeline as it was: the length stays 1 + 0.5 + 2 = 3.5.
  EXPECT_FALSE(s.Append(a));  // already in it
  EXPECT_FALSE(s.Append(s));
  s.OnComplete([&] { log.push_back("sequence done"); });
  EXPECT_FLOAT_EQ(s.duration(), 3.5f);

  Tweens::Step(0.5f);
  EXPECT_NEAR(a.value(), 0.5f, 1e-6);
  EXPECT_EQ(b.value(), 0);
  Tweens::Step(1.5f);  // t = 2
  // At t = 2 both b and c have run for 0.5 s: a quarter of the way from 0 to 2, and half way from
  // 5 to 6.
  EXPECT_NEAR(b.value(), 0.5f, 1e-6);
  EXPECT_NEAR(c.value(), 5.5f, 1e-6);
  // One large step passes several ends at once. Callbacks still run in timeline order: c ends at
  // 2.5, b at 3.5, and the sequence comes last.
  Tweens::Step(5);
  std::vector<std::string> expected = {"at 0.25", "a done", "at 1.5",
                                       "c done",  "b done", "sequence done"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(Tweens::ActiveCount(), 0);  // the sequence took its tweens with it

  // A tween that already ran cannot join; an empty sequence completes at once.
  Tween ran = Tweens::To(0, 1, 1);
  Tweens::Step(0.1f);
  Sequence late = Tweens::NewSequence();
  EXPECT_FALSE(late.Append(ran));
  int empty_done = 0;
  late.OnComplete([&] { ++empty_done; });
  Tweens::Step(0.1f);
  EXPECT_EQ(empty_done, 1);
}

TEST_F(SequenceTest, LoopingSequencesRewindAndKillingOneMidwayIsSafe) {
  int a_done = 0, calls = 0;
  Sequence s = Tweens::NewSequence();
  s.Append(Tweens::To(0, 1, 1).OnComplete([&] { ++a_done; }));
  // This callback sits at 1 s, exactly on the loop's edge, and must still run once in each round.
  s.AppendCallback([&] { ++calls; });
  s.SetLoops(3);
  Tweens::Step(2.5f);  // two loops done, the third half way
  EXPECT_EQ(a_done, 2);
  EXPECT_EQ(calls, 2);
  Tweens::Step(1);
  EXPECT_EQ(a_done, 3);
  EXPECT_EQ(calls, 3);

  Sequence killer = Tweens::NewSequence();
  Tween after = Tweens::To(0, 1, 1);
  // Kills the sequence from its own callback at time 0, while it is being stepped. The tween
  // appended after it must end too.
  killer.AppendCallback([&] { killer.Kill(); });
  killer.Append(after);
  Tweens::Step(0.5f);
  EXPECT_FALSE(killer.IsActive());
  EXPECT_FALSE(after.IsActive());
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

}  // namespace
}  // namespace skald::engine
