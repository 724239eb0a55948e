// The frame loop's clocks: a stepped clock gives every frame the same game time however long the
// frames take, and never runs ahead of the wall clock.
#include "engine/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/application.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

TEST(SteppedClockTest, FramesGetFixedStepsWhateverTheyCostAndNeverRunAhead) {
  auto owned = std::make_unique<SteppedClock>(1.0 / 60.0);
  SteppedClock* clock = owned.get();
  Runtime rt(std::move(owned));
  std::vector<double> times;
  int frame = 0;
  rt.AddHook(Runtime::Phase::EndOfFrame, [&] {
    times.push_back(Time::time());
    // Every third frame is slow: longer than a step.
    if (++frame % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
  });
  EXPECT_EQ(rt.Run({.frames = 12}), 12);
  ASSERT_EQ(times.size(), 12u);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 60.0, 1e-6) << "frame " << i;
  }
  EXPECT_GE(clock->Wall() + 1e-3, clock->Now()) << "game time ran ahead of the wall clock";
  // Game time over the run is 11 steps (the first frame starts the count), not the wall time.
  EXPECT_NEAR(times.back() - times.front(), 11.0 / 60.0, 1e-6);
  EXPECT_GT(clock->Wall(), times.back() - times.front());
}

}  // namespace
}  // namespace skald::engine
