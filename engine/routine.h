// Routines: cooperative tasks stepped once per frame on the main thread, written as C++20
// coroutines returning `Routine`.
//
// Timing rules:
// - A started routine runs at once, up to its first wait.
// - Every wait is tested once per frame at the routine step (after the per-frame updates),
//   never in the frame it began: `WaitFrame` resumes in the next frame; seconds, predicates and
//   operations resume at the first later step where they hold.
// - `co_await OtherRoutine()` runs the nested routine at once; the starter resumes right when
//   the nested one ends, in the same step.
// - Routines stop with their owner (its object destroyed or deactivated) or when stopped by
//   handle; stopping destroys the coroutine frames, running their destructors.
// - An exception escaping a routine is logged as an engine exception and ends that routine.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "engine/async_operation.h"
#include "engine/object.h"

namespace skald::engine {

class Routine;

struct WaitFrame {};
struct WaitSeconds {
  double seconds;  // scaled game time
};
struct WaitRealSeconds {
  double seconds;  // unscaled time
};
struct WaitUntil {
  std::function<bool()> predicate;
};
struct WaitWhile {
  std::function<bool()> predicate;
};

// Identifies a started routine; stays safe to use after the routine ended.
struct RoutineHandle {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool null() const { return generation == 0; }
  friend bool operator==(RoutineHandle a, RoutineHandle b) = default;
};

class Scheduler;

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    std::coroutine_handle<> continuation;  // the routine waiting on this one, if nested
    uint32_t slot = UINT32_MAX;            // scheduler entry of the whole chain

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    struct WaitAwaiter;
    WaitAwaiter await_transform(WaitFrame);
    WaitAwaiter await_transform(WaitSeconds w);
    WaitAwaiter await_transform(WaitRealSeconds w);
    WaitAwaiter await_transform(WaitUntil w);
    WaitAwaiter await_transform(WaitWhile w);
    WaitAwaiter await_transform(const AsyncOperation& op);
    WaitAwaiter await_transform(const AsyncOperation* op);
    struct NestedAwaiter;
    NestedAwaiter await_transform(Routine&& nested);
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() { Reset(); }

  bool valid() const { return bool(h_); }
  bool done() const { return !h_ || h_.done(); }
  Handle handle() const { return h_; }

 private:
  explicit Routine(Handle h) : h_(h) {}
  void Reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

enum class WaitKind : uint8_t {
  None,
  Frame,
  Seconds,
  RealSeconds,
  Until,
  While,
  Operation,
  Nested
};

struct Routine::promise_type::WaitAwaiter {
  WaitKind kind;
  double seconds = 0;
  std::function<bool()> predicate;
  const AsyncOperation* op = nullptr;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Handle h);
  void await_resume() const noexcept {}
};

struct Routine::promise_type::NestedAwaiter {
  Routine nested;
  bool await_ready() const noexcept { return nested.done(); }
  std::coroutine_handle<> await_suspend(Handle parent);
  void await_resume() const noexcept {}
};

// Runs every started routine of one runtime.
class Scheduler {
 public:
  Scheduler();
  ~Scheduler();

  // Starts `routine` owned by `owner` (null: no owner) and runs it to its first wait.
  RoutineHandle Start(Routine routine, ObjectId owner = {});
  void Stop(RoutineHandle handle);
  void StopOwnedBy(ObjectId owner);
  void StopAll();
  // True while the routine has not ended or been stopped.
  bool IsRunning(RoutineHandle handle) const;
  size_t RunningCount() const { return running_; }

  // The per-frame routine step.
  void Step(int64_t frame, double time, double unscaled_time);

  static Scheduler* Current();

 private:
  friend class Routine;
  struct Entry {
    Routine root;
    std::coroutine_handle<> leaf;
    WaitKind kind = WaitKind::None;
    int64_t wait_frame = 0;
    double until = 0;
    std::function<bool()> predicate;
    const AsyncOperation* op = nullptr;
    ObjectId owner;
    uint32_t generation = 1;
    bool active = false;
    bool running = false;
    bool stop_requested = false;
    bool failed = false;
  };

  void Resume(uint32_t index);
  void Release(uint32_t index);
  bool Ready(const Entry& e, int64_t frame, double time, double unscaled_time) const;

  std::vector<Entry> entries_;
  std::vector<uint32_t> free_;
  size_t running_ = 0;
  int64_t frame_ = 0;
  double time_ = 0;
  double unscaled_time_ = 0;
  Scheduler* previous_ = nullptr;
};

}  // namespace skald::engine
