// Timed input scripts for tests and `skald run`: one event a line,
//
//   # seconds  event
//   0.0   axis Horizontal 1     set an axis (-1 .. 1)
//   0.5   press Jump            the button goes down and up at once
//   1.0   down Jump             the button goes down ...
//   1.25  up Jump               ... and up
//
// Times are seconds of game time and never decrease; blank lines and "#" comments are skipped.
// A playing script applies the events that are due at the start of each frame, before the
// frame's physics steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skald::engine {

class Runtime;

class InputScript {
 public:
  struct Event {
    enum class Kind { Axis, Down, Up, Press };
    double time = 0;
    Kind kind = Kind::Press;
    std::string name;
    float value = 0;
  };

  // Nullopt with `error` naming the line for a malformed script.
  static std::optional<InputScript> Parse(std::string_view text, std::string* error);

  const std::vector<Event>& events() const { return events_; }
  // Applies the events due at `time` or before that have not been applied; answers how many
  // it applied.
  size_t ApplyUntil(double time);
  bool finished() const { return next_ >= events_.size(); }

  // Plays the script in `runtime` from now on; answers the frame hook's id.
  static int Play(Runtime& runtime, InputScript script);

 private:
  std::vector<Event> events_;
  size_t next_ = 0;
};

}  // namespace skald::engine
