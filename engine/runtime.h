// The frame loop and the owner of every scene object of the process.
//
// One frame: clocks advance; "before update" hooks (web polling, scene loads); zero or more
// physics steps (FixedUpdate, then "after fixed step" hooks); Start and Update; the routine
// step; LateUpdate; "end of frame" hooks; then destroyed objects are released.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/game_object.h"
#include "engine/routine.h"

namespace skald::engine {

class Runtime {
 public:
  // Without a clock, a manual clock that tests advance with Step().
  explicit Runtime(std::unique_ptr<Clock> clock = nullptr);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime* Current();

  Clock& clock() { return *clock_; }
  ManualClock* manualClock() { return manual_; }
  Scheduler& scheduler() { return scheduler_; }

  // Runs one frame at the clock's current time.
  void Frame();
  // Manual clock: advances by `dt` seconds, then runs a frame.
  void Step(double dt = 1.0 / 60.0);
  // Manual clock: steps frames of `dt` until `done()` holds or `max_frames` ran; true if it held.
  bool StepUntil(const std::function<bool()>& done, int max_frames = 100000,
                 double dt = 1.0 / 60.0);

  struct Limits {
    int64_t frames = -1;  // stop after this many frames (-1: no limit)
    double seconds = -1;  // stop after this much clock time (-1: no limit)
  };
  // Runs frames, paced by Application::targetFrameRate, until Application::Quit() or a limit.
  // Returns the number of frames run; ends with OnApplicationQuit.
  int64_t Run(const Limits& limits);

  void SetPaused(bool paused);
  void SetFocus(bool focused);
  void NotifyQuit();

  enum class Phase { BeforeUpdate, AfterFixedStep, EndOfFrame };
  int AddHook(Phase phase, std::function<void()> hook);
  void RemoveHook(int id);
  // What the loop does while waiting for the next frame; the default waits on the clock.
  void SetIdleWait(std::function<void(double until)> wait) { idle_wait_ = std::move(wait); }

  // Used by GameObject.
  GameObject* CreateObject(std::string name);
  void RegisterBehaviour(Behaviour* behaviour);
  void QueueDestroy(Object* object);
  void DestroyNow(Object* object);
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }

 private:
  template <class F>
  void ForEachBehaviour(F&& call);
  static bool StartIfNeeded(Behaviour* b);
  void ReleaseDestroyed();
  void RunHooks(Phase phase);
  void TearDownObject(GameObject* go);
  static void CollectTree(GameObject* go, std::vector<Object*>& out);

  std::unique_ptr<Clock> clock_;
  ManualClock* manual_ = nullptr;
  SteppedClock* stepped_ = nullptr;
  Scheduler scheduler_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<Behaviour*> behaviours_;  // null where released mid-frame
  std::vector<Object*> destroy_queue_;
  struct Hook {
    int id;
    Phase phase;
    std::function<void()> fn;
  };
  std::vector<Hook> hooks_;
  int next_hook_ = 1;
  double last_now_ = 0;
  std::function<void(double)> idle_wait_;
  Runtime* previous_ = nullptr;
};

void LogEscapedException(const char* what, const char* message);

// Runs `call` and logs an exception that escapes it, naming `what`.
template <class F>
void GuardedCall(const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    LogEscapedException(what, e.what());
  } catch (...) {
    LogEscapedException(what, "unknown exception");
  }
}

}  // namespace skald::engine
