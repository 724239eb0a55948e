// Debug lines: segments that behaviours draw (probes, casts) and tools paint or inspect. A
// line lives for the frame it was drawn in, or for its duration in seconds of game time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/color.h"
#include "engine/math.h"

namespace skald::engine {

struct DebugLine {
  Vec3 start;
  Vec3 end;
  Color color;
  int64_t frame = 0;  // the frame it was drawn in
};

class Debug {
 public:
  static void DrawLine(Vec3 start, Vec3 end, Color color = Color::white(), float duration = 0);
  // Lines of the current frame and those whose duration has not run out, in drawing order.
  static std::vector<DebugLine> Lines();
  static void ClearLines();
};

}  // namespace skald::engine
