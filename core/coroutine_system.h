// Runs routines for code that has no component of its own (the script helper API, scripts).
#pragma once

#include <vector>

#include "core/singleton.h"

namespace skald {

class CoroutineSystem : public MonoSingleton<CoroutineSystem> {
 public:
  // Starts a routine that is not tracked.
  engine::RoutineHandle CreatCoroutine(engine::Routine routine);
  // Starts a routine and tracks its handle.
  engine::RoutineHandle Creat(engine::Routine routine);
  // Kills `coroutine`, then starts and tracks `routine`.
  engine::RoutineHandle Creat(engine::Routine routine, engine::RoutineHandle coroutine);
  // Stops a tracked routine; untracked or null handles are ignored.
  void Kill(engine::RoutineHandle coroutine);
  // Stops every tracked routine in order; untracked ones go on.
  void KillAll();

  const std::vector<engine::RoutineHandle>& coroutines() const { return coroutines_; }

 private:
  std::vector<engine::RoutineHandle> coroutines_;
};

}  // namespace skald
