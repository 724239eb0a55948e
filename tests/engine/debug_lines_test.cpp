// Tests of the per-frame debug lines.
#include "engine/debug_lines.h"

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Draws lines into chosen frames of a stepped runtime and reads the list back, so expiry shows as
// a change in its size. The red line has no duration and is gone after one step, while the blue
// one has 0.25 s and is still there.
TEST(DebugLinesTest, LinesLastTheirFrameOrTheirDuration) {
  Runtime rt;
  Debug::ClearLines();
  rt.Step(0.1);
  Debug::DrawLine({0, 0, 0}, {1, 0, 0}, Color::red());
  Debug::DrawLine({0, 0, 0}, {0, 1, 0}, Color::blue(), 0.25f);
  auto lines = Debug::Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].color, Color::red());
  EXPECT_EQ(lines[1].end, (Vec3{0, 1, 0}));
  EXPECT_EQ(lines[0].frame, Time::frameCount());
  rt.Step(0.1);
  lines = Debug::Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].color, Color::blue());
  // These two steps bring the blue line's age to 0.3 s, past its 0.25 s, so only the yellow line
  // drawn next remains.
  rt.Step(0.1);
  rt.Step(0.1);
  Debug::DrawLine({0, 0, 0}, {2, 0, 0}, Color::yellow());
  lines = Debug::Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].color, Color::yellow());
}

}  // namespace
}  // namespace skald::engine
