// Timed input scripts for tests and `skald run`: one event a line,
//
//   # seconds  event
//   0.0   axis Horizontal 1     set an axis (-1 .. 1)
//   0.5   press Jump            the button goes down and up at once
//   1.0   down Jump             the button goes down ...
//   1.25  up Jump               ... and up
//   2.0   pointer down 0 160 120   touch 0 goes down at (160, 120) ...
//   2.1   pointer move 0 260 120   ... moves ...
//   2.5   pointer up 0 260 120     ... and comes up
//
// Times are seconds of game time and never decrease; blank lines and "#" comments are skipped.
// Pointer ids are those of the UI's events (touches 0 and up, the mouse buttons -1 to -3);
// positions are screen pixels from the bottom-left corner. Pointer events go to the script's
// pointer sink (`skald run` hands them to the UI's event injector); a script without one skips
// them. A playing script applies the events that are due at the start of each frame, before
// the frame's physics steps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skald::engine {

class Runtime;

class InputScript {
 public:
  struct Event {
    enum class Kind { Axis, Down, Up, Press, PointerDown, PointerMove, PointerUp };
    double time = 0;
    Kind kind = Kind::Press;
    std::string name;  // the axis or button; empty for pointer events
    float value = 0;
    int pointerId = 0;
    float x = 0, y = 0;
    bool isPointer() const {
      return kind == Kind::PointerDown || kind == Kind::PointerMove || kind == Kind::PointerUp;
    }
  };
  using PointerSink = std::function<void(const Event&)>;

  // Nullopt with `error` naming the line for a malformed script.
  static std::optional<InputScript> Parse(std::string_view text, std::string* error);

  const std::vector<Event>& events() const { return events_; }
  // Where pointer events go (null: nowhere).
  void SetPointerSink(PointerSink sink) { pointer_sink_ = std::move(sink); }
  // Applies the events due at `time` or before that have not been applied; answers how many
  // it applied.
  size_t ApplyUntil(double time);
  bool finished() const { return next_ >= events_.size(); }

  // Plays the script in `runtime` from now on; answers the frame hook's id.
  static int Play(Runtime& runtime, InputScript script);

 private:
  std::vector<Event> events_;
  size_t next_ = 0;
  PointerSink pointer_sink_;
};

}  // namespace skald::engine
