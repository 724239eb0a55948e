// Debug lines recorded per frame.
#include "engine/debug_lines.h"

#include <algorithm>

#include "engine/application.h"

namespace skald::engine {
namespace {

struct Stored {
  DebugLine line;
  double until;  // game time after which a line with a duration is gone
};

struct Store {
  std::vector<Stored> lines;
  int64_t pruned_frame = -1;
};

Store& store() {
  static Store s;
  return s;
}

bool Alive(const Stored& s, int64_t frame, double now) {
  return s.line.frame == frame || now <= s.until;
}

}  // namespace

void Debug::DrawLine(Vec3 start, Vec3 end, Color color, float duration) {
  Store& s = store();
  const int64_t frame = Time::frameCount();
  const double now = Time::time();
  // Drop what has expired once per frame, so the list stays as long as one frame's lines.
  if (s.pruned_frame != frame) {
    std::erase_if(s.lines, [&](const Stored& l) { return !Alive(l, frame, now); });
    s.pruned_frame = frame;
  }
  s.lines.push_back({{start, end, color, frame}, duration > 0 ? now + duration : -1.0});
}

std::vector<DebugLine> Debug::Lines() {
  const int64_t frame = Time::frameCount();
  const double now = Time::time();
  std::vector<DebugLine> out;
  for (const Stored& l : store().lines) {
    if (Alive(l, frame, now)) out.push_back(l.line);
  }
  return out;
}

void Debug::ClearLines() {
  store().lines.clear();
}

}  // namespace skald::engine
