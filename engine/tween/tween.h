// Value tweens: a float from one value to another over a duration with easing, with update
// and completion callbacks, advanced once per frame on the game clock before the updates. A
// tween tied to a target object dies silently with it: no callback ever sees a dead target.
// Timers are tweens without a value.
//
// A tween may wait (SetDelay) and repeat (SetLoops: restart, or there and back). Sequences
// play tweens, intervals and callbacks on one timeline: Append puts an item after everything
// so far, Join starts it with the item appended last, Insert at a given time. A tween placed
// in a sequence is driven by it (it never advances on its own), stays alive until the
// sequence ends, and must be fresh: not yet advanced and in no other sequence.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/object.h"

namespace skald::engine {

enum class Ease {
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InSine,
  OutSine,
  InOutSine,
  InExpo,
  OutExpo,
  InOutExpo,
  InBack,
  OutBack,
  InOutBack,
  OutBounce,
};

enum class LoopType { Restart, Yoyo };

float Evaluate(Ease ease, float t);

// A custom easing: the eased fraction (0 at the start, 1 at the end; it may overshoot) for
// `elapsed` seconds of `duration`. A result that is not finite counts as linear.
using EaseFunction = std::function<double(double elapsed, double duration)>;

// A handle; it stays safe to use after its tween has ended (it then does nothing).
class Tween {
 public:
  Tween() = default;
  Tween& SetEase(Ease ease);
  Tween& SetEase(EaseFunction ease);
  Tween& OnUpdate(std::function<void(float value)> fn);
  Tween& OnComplete(std::function<void()> fn);
  // Called at the end of each loop but the last.
  Tween& OnStepComplete(std::function<void()> fn);
  // On by default: the tween is gone once complete. Off: it stays, complete, until killed.
  Tween& SetAutoKill(bool on);
  // Ties the tween to `target`'s lifetime.
  Tween& SetTarget(const Object* target);
  // Seconds before it starts moving (negative counts as 0). Set it before the first step.
  Tween& SetDelay(float seconds);
  // Plays `loops` times (-1: for ever; 0 counts as 1). Yoyo plays every second loop backward;
  // a sequence always restarts.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  Tween& Pause();
  Tween& Play();
  // Ends the tween now; with `complete`, it first jumps to its end and calls its callbacks.
  void Kill(bool complete = false);
  bool IsActive() const;
  bool IsComplete() const;
  bool IsPlaying() const;
  float value() const;
  // Seconds played since the delay ended (0 before).
  float elapsed() const;
  // One loop's length.
  float duration() const;
  int completedLoops() const;
  bool null() const { return generation_ == 0; }

 protected:
  friend class Tweens;
  Tween(uint32_t index, uint32_t generation) : index_(index), generation_(generation) {}
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

class Sequence : public Tween {
 public:
  Sequence() = default;
  // Each returns false (and changes nothing) for an ended tween, a tween that is not fresh or
  // already in a sequence, the sequence itself, or once the sequence has started.
  bool Append(const Tween& t);
  bool Join(const Tween& t);
  bool Insert(float at, const Tween& t);
  bool AppendInterval(float seconds);
  bool AppendCallback(std::function<void()> fn);
  bool InsertCallback(float at, std::function<void()> fn);

 private:
  friend class Tweens;
  using Tween::Tween;
};

class Tweens {
 public:
  static Tween To(float from, float to, float duration);
  // A tween of `seconds` with no value: its completion is the timer's end.
  static Tween Timer(float seconds);
  // An empty sequence; it completes at once unless items are added before the next step.
  static Sequence NewSequence();
  // Kills every tween tied to `target`; answers how many.
  static int Kill(const Object* target, bool complete = false);
  static int KillAll();
  static int ActiveCount();
  // Advances every tween by `dt` seconds (the frame loop does it with the frame time).
  static void Step(float dt);
};

}  // namespace skald::engine
