// Value tweens: a float from one value to another over a duration with easing, with update
// and completion callbacks, advanced once per frame on the game clock before the updates. A
// tween tied to a target object dies silently with it: no callback ever sees a dead target.
// Timers are tweens without a value.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/object.h"

namespace skald::engine {

enum class Ease { Linear, InQuad, OutQuad, InOutQuad };

float Evaluate(Ease ease, float t);

// A handle; it stays safe to use after its tween has ended (it then does nothing).
class Tween {
 public:
  Tween() = default;
  Tween& SetEase(Ease ease);
  Tween& OnUpdate(std::function<void(float value)> fn);
  Tween& OnComplete(std::function<void()> fn);
  // On by default: the tween is gone once complete. Off: it stays, complete, until killed.
  Tween& SetAutoKill(bool on);
  // Ties the tween to `target`'s lifetime.
  Tween& SetTarget(const Object* target);
  // Ends the tween now; with `complete`, it first jumps to its end and calls its callbacks.
  void Kill(bool complete = false);
  bool IsActive() const;
  bool IsComplete() const;
  float value() const;
  float elapsed() const;
  bool null() const { return generation_ == 0; }

 private:
  friend class Tweens;
  Tween(uint32_t index, uint32_t generation) : index_(index), generation_(generation) {}
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

class Tweens {
 public:
  static Tween To(float from, float to, float duration);
  // A tween of `seconds` with no value: its completion is the timer's end.
  static Tween Timer(float seconds);
  // Kills every tween tied to `target`; answers how many.
  static int Kill(const Object* target, bool complete = false);
  static int KillAll();
  static int ActiveCount();
  // Advances every tween by `dt` seconds (the frame loop does it with the frame time).
  static void Step(float dt);
};

}  // namespace skald::engine
