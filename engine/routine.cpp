// The routine scheduler.
#include "engine/routine.h"

#include <string>

#include "engine/application.h"
#include "engine/log.h"

namespace skald::engine {
namespace {
// Keeps each started routine in a reusable slot and resumes the innermost suspended frame of its
// chain once its wait is over. Start fills a slot and resumes it at once; a co_await then records
// in the slot what the chain waits for; Step tests that once per frame and calls Resume, which
// passes ended, failed or stopped chains to Release. Awaiters reach their slot through this
// pointer and the slot number in the promise, so a scheduler must be current whenever a routine
// runs.
Scheduler* g_current = nullptr;
}

// Schedulers nest: the earlier one is remembered here and becomes current again in the destructor,
// so they must be destroyed in reverse order of creation.
Scheduler::Scheduler() : previous_(g_current) {
  g_current = this;
}

Scheduler::~Scheduler() {
  // Comes before the pointer is restored, so destructors in the routine frames still see this
  // scheduler as current.
  StopAll();
  g_current = previous_;
}

Scheduler* Scheduler::Current() {
  return g_current;
}

void Routine::promise_type::unhandled_exception() {
  std::string what = "unknown exception";
  try {
    // Rethrows the exception in flight to learn its type; one not derived from std::exception
    // keeps the default text.
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  EngineLog::Exception("Routine stopped by an exception: " + what);
  // Only marks the slot, because this frame is still executing; Resume releases it afterwards. A
  // nested routine shares its starter's slot, so its failure ends the whole chain.
  if (auto* s = Scheduler::Current(); s && slot < s->entries_.size())
    s->entries_[slot].failed = true;
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  auto& p = h.promise();
  Scheduler* s = Scheduler::Current();
  // A nested routine that ended normally transfers straight to its starter, which becomes the leaf
  // again. After a failure the starter is not resumed.
  if (p.continuation && s && p.slot < s->entries_.size() && !s->entries_[p.slot].failed) {
    s->entries_[p.slot].leaf = p.continuation;
    return p.continuation;
  }
  return std::noop_coroutine();
}

using WaitAwaiter = Routine::promise_type::WaitAwaiter;

WaitAwaiter Routine::promise_type::await_transform(WaitFrame) {
  return {WaitKind::Frame, 0, {}, nullptr};
}
WaitAwaiter Routine::promise_type::await_transform(WaitSeconds w) {
  return {WaitKind::Seconds, w.seconds, {}, nullptr};
}
WaitAwaiter Routine::promise_type::await_transform(WaitRealSeconds w) {
  return {WaitKind::RealSeconds, w.seconds, {}, nullptr};
}
WaitAwaiter Routine::promise_type::await_transform(WaitUntil w) {
  return {WaitKind::Until, 0, std::move(w.predicate), nullptr};
}
WaitAwaiter Routine::promise_type::await_transform(WaitWhile w) {
  return {WaitKind::While, 0, std::move(w.predicate), nullptr};
}
WaitAwaiter Routine::promise_type::await_transform(const AsyncOperation& op) {
  return {WaitKind::Operation, 0, {}, &op};
}
WaitAwaiter Routine::promise_type::await_transform(const AsyncOperation* op) {
  // The slot stores just the address, so the operation must outlive the wait. A null pointer
  // counts as finished and resumes in the next frame.
  return {WaitKind::Operation, 0, {}, op};
}
Routine::promise_type::NestedAwaiter Routine::promise_type::await_transform(Routine&& nested) {
  return {std::move(nested)};
}

void WaitAwaiter::await_suspend(Handle h) {
  Scheduler* s = Scheduler::Current();
  auto& e = s->entries_[h.promise().slot];
  e.leaf = h;
  e.kind = kind;
  // Ready compares this with the step's frame: a wait begun in frame 10 fails the step of frame 10
  // and is first tested in frame 11.
  e.wait_frame = Time::frameCount();
  e.predicate = std::move(predicate);
  e.op = op;
  // The deadline is absolute: 0.5 seconds awaited at time 2.0 gives 2.5, and the first later step
  // at or past 2.5 resumes.
  if (kind == WaitKind::Seconds) e.until = Time::time() + seconds;
  if (kind == WaitKind::RealSeconds) e.until = Time::unscaledTime() + seconds;
}

std::coroutine_handle<> Routine::promise_type::NestedAwaiter::await_suspend(Handle parent) {
  Handle child = nested.handle();
  child.promise().continuation = parent;
  // The whole chain shares one slot, so waits inside the child are recorded where Step looks for
  // them.
  child.promise().slot = parent.promise().slot;
  Scheduler::Current()->entries_[child.promise().slot].leaf = child;
  return child;
}

RoutineHandle Scheduler::Start(Routine routine, ObjectId owner) {
  if (routine.done()) return {};
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  Entry& e = entries_[index];
  routine.handle().promise().slot = index;
  e.leaf = routine.handle();
  e.root = std::move(routine);
  e.owner = owner;
  e.active = true;
  e.kind = WaitKind::None;
  ++running_;
  // Taken before Resume, which may already release the slot and raise its generation. The handle
  // of a routine that ends in its first run is therefore not null, but IsRunning is false for it.
  RoutineHandle handle{index, e.generation};
  Resume(index);
  return handle;
}

void Scheduler::Resume(uint32_t index) {
  entries_[index].running = true;
  entries_[index].leaf.resume();
  Entry& e = entries_[index];  // the vector may have grown meanwhile
  e.running = false;
  if (e.failed || e.stop_requested || e.root.done()) Release(index);
}

void Scheduler::Release(uint32_t index) {
  Entry& e = entries_[index];
  if (!e.active) return;
  e.active = false;
  // Destroying the root frame destroys the nested frames it owns.
  Routine root = std::move(e.root);
  Entry& again = entries_[index];
  again.leaf = {};
  again.predicate = nullptr;
  again.op = nullptr;
  again.owner = {};
  again.stop_requested = false;
  again.failed = false;
  again.kind = WaitKind::None;
  // Outdates old handles: after {3, 1} is released, slot 3 has generation 2 and {3, 1} no longer
  // matches. Zero is skipped on wraparound because it marks a null handle.
  if (++again.generation == 0) again.generation = 1;
  free_.push_back(index);
  --running_;
  // Frame destructors may stop or start routines: run them after the slot is consistent.
  root = Routine();
}

void Scheduler::Stop(RoutineHandle handle) {
  if (handle.null() || handle.index >= entries_.size()) return;
  Entry& e = entries_[handle.index];
  if (!e.active || e.generation != handle.generation) return;
  if (e.running) {
    // A frame cannot be destroyed while it executes, as when a routine stops itself; Resume
    // releases it at its next suspension.
    e.stop_requested = true;
  } else {
    Release(handle.index);
  }
}

void Scheduler::StopOwnedBy(ObjectId owner) {
  // Routines without an owner hold a null id, so a null argument must not reach the comparison
  // below.
  if (owner.null()) return;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.active || !(e.owner == owner)) continue;
    if (e.running) {
      e.stop_requested = true;
    } else {
      Release(i);
    }
  }
}

void Scheduler::StopAll() {
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].active) continue;
    if (entries_[i].running) {
      entries_[i].stop_requested = true;
    } else {
      Release(i);
    }
  }
}

bool Scheduler::IsRunning(RoutineHandle handle) const {
  if (handle.null() || handle.index >= entries_.size()) return false;
  const Entry& e = entries_[handle.index];
  return e.active && e.generation == handle.generation && !e.stop_requested;
}

bool Scheduler::Ready(const Entry& e, int64_t frame, double time, double unscaled_time) const {
  if (e.wait_frame >= frame) return false;
  switch (e.kind) {
    case WaitKind::None:
    case WaitKind::Frame:
      return true;
    case WaitKind::Seconds:
      return time >= e.until;
    case WaitKind::RealSeconds:
      return unscaled_time >= e.until;
    case WaitKind::Until:
      return !e.predicate || e.predicate();
    case WaitKind::While:
      return !e.predicate || !e.predicate();
    case WaitKind::Operation:
      return !e.op || e.op->IsDone();
    case WaitKind::Nested:
      return false;
  }
  return false;
}

void Scheduler::Step(int64_t frame, double time, double unscaled_time) {
  frame_ = frame;
  time_ = time;
  unscaled_time_ = unscaled_time;
  const size_t n = entries_.size();  // routines started during this step wait for the next
  for (uint32_t i = 0; i < n; ++i) {
    Entry& e = entries_[i];
    // A routine started during this step may reuse a slot below n; its wait_frame then holds it
    // back until the next frame.
    if (!e.active || e.running) continue;
    bool ready = false;
    try {
      ready = Ready(e, frame, time, unscaled_time);
    } catch (const std::exception& ex) {
      EngineLog::Exception(std::string("Routine wait condition threw: ") + ex.what());
      // The routine is not resumed to see the exception; its frames are destroyed at the wait.
      Release(i);
      continue;
    }
    if (ready) Resume(i);
  }
}

}  // namespace skald::engine
