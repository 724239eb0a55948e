// Routine host for code without a component.
#include "core/coroutine_system.h"

#include <algorithm>

#include "engine/runtime.h"

namespace skald {

// Starts routines on behalf of callers without a component and keeps the handles of those begun
// through Creat, so Kill and KillAll can stop them while CreatCoroutine's stay outside their
// reach.
engine::RoutineHandle CoroutineSystem::CreatCoroutine(engine::Routine routine) {
  return StartCoroutine(std::move(routine));
}

engine::RoutineHandle CoroutineSystem::Creat(engine::Routine routine) {
  // Ended routines leave the list so it cannot grow without bound.
  auto& scheduler = engine::Runtime::Current()->scheduler();
  std::erase_if(coroutines_, [&](engine::RoutineHandle h) { return !scheduler.IsRunning(h); });
  engine::RoutineHandle handle = StartCoroutine(std::move(routine));
  // A routine that already ended inside StartCoroutine has nothing left to stop, so it is not
  // tracked.
  if (!handle.null() && scheduler.IsRunning(handle)) coroutines_.push_back(handle);
  return handle;
}

engine::RoutineHandle CoroutineSystem::Creat(engine::Routine routine,
                                             engine::RoutineHandle coroutine) {
  Kill(coroutine);
  return Creat(std::move(routine));
}

void CoroutineSystem::Kill(engine::RoutineHandle coroutine) {
  if (coroutine.null()) return;
  auto it = std::find(coroutines_.begin(), coroutines_.end(), coroutine);
  if (it == coroutines_.end()) return;
  coroutines_.erase(it);
  StopCoroutine(coroutine);
}

void CoroutineSystem::KillAll() {
  // Emptied before the stops, so a Creat or Kill reached from StopCoroutine cannot change the
  // vector being walked.
  auto tracked = std::move(coroutines_);
  coroutines_.clear();
  for (auto h : tracked) StopCoroutine(h);
}

}  // namespace skald
