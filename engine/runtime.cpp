// The frame loop and object ownership.
#include "engine/runtime.h"

#include <algorithm>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/scene_manager.h"
#include "engine/time_state.h"
#include "engine/web_request.h"

namespace skald::engine {
namespace {
// Drives the game one frame at a time and owns the scene objects, calling their behaviours in
// registration order. Frame updates the shared Time state first, then runs loads, hooks, fixed
// steps, updates and routines against it. Destruction is split in two: QueueDestroy marks objects
// during the frame, and ReleaseDestroyed frees them at its end through DestroyNow, which can also
// be called directly. User callbacks go through GuardedCall, so an exception in one is logged and
// the loop carries on.
Runtime* g_runtime = nullptr;
}

void LogEscapedException(const char* what, const char* message) {
  EngineLog::Exception(std::string(what) + ": " + message);
}

Runtime::Runtime(std::unique_ptr<Clock> clock) : previous_(g_runtime) {
  if (!clock) {
    auto manual = std::make_unique<ManualClock>();
    manual_ = manual.get();
    clock_ = std::move(manual);
  } else {
    clock_ = std::move(clock);
    // Plain views of the clock that clock_ owns; whichever is set selects the waiting and stepping
    // behaviour below.
    manual_ = dynamic_cast<ManualClock*>(clock_.get());
    stepped_ = dynamic_cast<SteppedClock*>(clock_.get());
  }
  g_runtime = this;
  EngineLog::SetMainThread();
  Application::ResetQuit();
  auto& ts = Time::state();
  // The fixed step length is the one setting carried over when the time state is reset for a new
  // runtime.
  float fixed = ts.fixed_delta;
  ts = Time::State{};
  ts.fixed_delta = fixed;
  ts.clock = clock_.get();
  // Makes the first frame's delta count from here, not from the clock's zero.
  last_now_ = clock_->Now();
  // Between frames the loop waits on network activity, so transfers move while it idles.
  idle_wait_ = [this](double until) {
    if (manual_) {
      manual_->WaitUntil(until);
      return;
    }
    if (stepped_) {
      for (double left = until - stepped_->Wall(); left > 0; left = until - stepped_->Wall()) {
        WebRequests::Poll(std::max(1, static_cast<int>(left * 1000)));
      }
      stepped_->WaitUntil(until);
      return;
    }
    for (double left = until - clock_->Now(); left > 0; left = until - clock_->Now()) {
      // Seconds become milliseconds, so 0.25 gives 250. The floor of 1 keeps a remainder under a
      // millisecond from becoming a zero wait that spins.
      WebRequests::Poll(std::max(1, static_cast<int>(left * 1000)));
    }
  };
}

Runtime::~Runtime() {
  // Children go with their roots; roots in creation order.
  while (!objects_.empty()) {
    GameObject* root = nullptr;
    for (auto& o : objects_) {
      if (!o->transform()->parent()) {
        root = o.get();
        break;
      }
    }
    if (!root) root = objects_.front().get();
    DestroyNow(root);
  }
  // Routines that outlived the objects end here, while the clock and the current runtime are still
  // set; the scheduler's own destructor runs after both are cleared.
  scheduler_.StopAll();
  Time::state().clock = nullptr;
  g_runtime = previous_;
}

Runtime* Runtime::Current() {
  return g_runtime;
}

template <class F>
void Runtime::ForEachBehaviour(F&& call) {
  const size_t n = behaviours_.size();  // components added meanwhile start next frame
  for (size_t i = 0; i < n; ++i) {
    // Read again by index on each pass, since a callback may grow the vector or null an entry.
    // Activity is also tested just before the call, so a behaviour disabled earlier in the pass is
    // skipped.
    Behaviour* b = behaviours_[i];
    if (!b || !b->isActiveAndEnabled()) continue;
    call(b);
  }
}

// Start runs once, before a component's first Update or FixedUpdate; false when Start left it
// inactive or disabled.
bool Runtime::StartIfNeeded(Behaviour* b) {
  if (b->started_) return true;
  // Set before the call, so a Start that throws is not tried again.
  b->started_ = true;
  GuardedCall("Start", [&] { b->Start(); });
  return b->isActiveAndEnabled();
}

void Runtime::RunHooks(Phase phase) {
  for (size_t i = 0; i < hooks_.size(); ++i) {
    if (hooks_[i].phase != phase) continue;
    auto fn = hooks_[i].fn;  // a hook may remove itself
    GuardedCall("frame hook", fn);
  }
}

void Runtime::Frame() {
  auto& ts = Time::state();
  double now = clock_->Now();
  // A clock that went backwards gives a zero delta, not a negative one.
  double raw = std::max(0.0, now - last_now_);
  last_now_ = now;
  ts.unscaled_delta = static_cast<float>(raw);
  // Only scaled time is capped: with a maximum of 0.1 and a scale of 0.5, a 0.5 second stall adds
  // 0.05 to game time but 0.5 to unscaled time.
  ts.delta = static_cast<float>(std::min(raw, double(ts.maximum_delta)) * ts.time_scale);
  ts.unscaled_time += raw;
  ts.time += ts.delta;
  ++ts.frame_count;

  SceneManager::ProcessPending();
  WebRequests::Poll(0);
  RunHooks(Phase::BeforeUpdate);

  // Fixed time catches up with game time in whole steps: with a step of 0.02 and a time of 0.05 it
  // runs at 0.02 and 0.04, leaving 0.01 for the next frame. The small tolerance keeps rounding
  // from delaying a step that is due. The step length must be above zero or the loop cannot end.
  while (ts.fixed_time + ts.fixed_delta <= ts.time + 1e-9) {
    ts.fixed_time += ts.fixed_delta;
    ts.in_fixed = true;
    ForEachBehaviour([](Behaviour* b) {
      if (StartIfNeeded(b)) GuardedCall("FixedUpdate", [&] { b->FixedUpdate(); });
    });
    RunHooks(Phase::AfterFixedStep);
    ts.in_fixed = false;
  }

  ForEachBehaviour([](Behaviour* b) {
    if (StartIfNeeded(b)) GuardedCall("Update", [&] { b->Update(); });
  });

  scheduler_.Step(ts.frame_count, ts.time, ts.unscaled_time);

  ForEachBehaviour([](Behaviour* b) {
    // A component added after the update pass has not had Start yet, so it gets no LateUpdate in
    // this frame.
    if (b->started_) GuardedCall("LateUpdate", [&] { b->LateUpdate(); });
  });

  RunHooks(Phase::EndOfFrame);
  ReleaseDestroyed();
}

void Runtime::Step(double dt) {
  // With any other clock, dt has no effect and the frame runs at that clock's own time.
  if (manual_) manual_->Advance(dt);
  Frame();
}

bool Runtime::StepUntil(const std::function<bool()>& done, int max_frames, double dt) {
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    Step(dt);
  }
  // Tests once more, so a condition met by the last frame counts.
  return done();
}

int64_t Runtime::Run(const Limits& limits) {
  int64_t frames = 0;
  double start = clock_->Now();
  while (!Application::quitRequested()) {
    double frame_start = clock_->Now();
    Frame();
    ++frames;
    // Limits are tested after the frame, so a limit of 0 still runs one.
    if (limits.frames >= 0 && frames >= limits.frames) break;
    if (limits.seconds >= 0 && clock_->Now() - start >= limits.seconds) break;
    if (Application::quitRequested()) break;
    int fps = Application::targetFrameRate();
    if (stepped_) {
      idle_wait_(frame_start + stepped_->step());
    } else {
      // Measured from the start of the frame, so the work done counts toward the interval: 50 fps
      // puts the deadline 0.02 seconds after frame_start. Without a target rate the deadline is
      // already reached.
      idle_wait_(fps > 0 ? frame_start + 1.0 / fps : clock_->Now());
    }
  }
  NotifyQuit();
  return frames;
}

void Runtime::SetPaused(bool paused) {
  ForEachBehaviour([&](Behaviour* b) {
    GuardedCall("OnApplicationPause", [&] { b->OnApplicationPause(paused); });
  });
}

void Runtime::SetFocus(bool focused) {
  ForEachBehaviour([&](Behaviour* b) {
    GuardedCall("OnApplicationFocus", [&] { b->OnApplicationFocus(focused); });
  });
}

void Runtime::NotifyQuit() {
  ForEachBehaviour(
      [](Behaviour* b) { GuardedCall("OnApplicationQuit", [&] { b->OnApplicationQuit(); }); });
}

int Runtime::AddHook(Phase phase, std::function<void()> hook) {
  int id = next_hook_++;
  hooks_.push_back({id, phase, std::move(hook)});
  return id;
}

void Runtime::RemoveHook(int id) {
  std::erase_if(hooks_, [id](const Hook& h) { return h.id == id; });
}

GameObject* Runtime::CreateObject(std::string name) {
  auto go = std::make_unique<GameObject>(GameObject::Key());
  GameObject* raw = go.get();
  raw->SetName(std::move(name));
  objects_.push_back(std::move(go));
  // Tree walks call transform() without a null check, so each object gets one at creation.
  raw->Attach(std::make_unique<Transform>());
  return raw;
}

void Runtime::RegisterBehaviour(Behaviour* behaviour) {
  behaviours_.push_back(behaviour);
}

namespace {

void MarkTree(GameObject* go) {
  go->MarkDestroyed();
  for (auto* c : go->GetComponents<Component>()) c->MarkDestroyed();
  for (int i = 0; i < go->transform()->childCount(); ++i)
    MarkTree(go->transform()->GetChild(i)->gameObject());
}

}  // namespace

void Runtime::QueueDestroy(Object* object) {
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    MarkTree(go);
  } else if (dynamic_cast<Transform*>(object)) {
    EngineLog::Error("Destroying a Transform is not allowed; destroy its object instead");
    return;
  } else {
    object->MarkDestroyed();
  }
  // Only the top of a marked tree is queued; its descendants are freed with it. Queuing the same
  // object twice is harmless, as DestroyNow removes the other entries.
  destroy_queue_.push_back(object);
}

void Runtime::TearDownObject(GameObject* go) {
  // Children first, so a child's OnDestroy still finds its parent.
  while (go->transform()->childCount() > 0) {
    GameObject* child = go->transform()->GetChild(go->transform()->childCount() - 1)->gameObject();
    // Ends by removing the child from this object's children, which is what lets the loop finish.
    TearDownObject(child);
  }
  go->MarkDestroyed();
  for (auto& c : go->components_) {
    auto* b = dynamic_cast<Behaviour*>(c.get());
    if (!b) continue;
    c->MarkDestroyed();
    GameObject::DisableAndStop(b);
    if (b->awoken_) GuardedCall("OnDestroy", [&] { b->OnDestroy(); });
    // Nulled, not erased, because ForEachBehaviour may be walking this vector by index.
    std::replace(behaviours_.begin(), behaviours_.end(), b, static_cast<Behaviour*>(nullptr));
  }
  for (auto& c : go->components_) c->MarkDestroyed();
  if (Transform* parent = go->transform()->parent()) std::erase(parent->children_, go->transform());
  auto it = std::find_if(objects_.begin(), objects_.end(), [go](auto& o) { return o.get() == go; });
  // Frees the object and its components, so it must come last; go dangles afterwards.
  if (it != objects_.end()) objects_.erase(it);
}

void Runtime::CollectTree(GameObject* go, std::vector<Object*>& out) {
  out.push_back(go);
  for (auto& c : go->components_) out.push_back(c.get());
  for (int i = 0; i < go->transform()->childCount(); ++i) {
    CollectTree(go->transform()->GetChild(i)->gameObject(), out);
  }
}

void Runtime::DestroyNow(Object* object) {
  // Whatever goes now must not be released again from the queue.
  if (!destroy_queue_.empty()) {
    std::vector<Object*> going;
    if (auto* go = dynamic_cast<GameObject*>(object)) {
      CollectTree(go, going);
    } else {
      going.push_back(object);
    }
    std::erase_if(destroy_queue_, [&](Object* q) {
      return std::find(going.begin(), going.end(), q) != going.end();
    });
  }
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    TearDownObject(go);
    return;
  }
  auto* c = dynamic_cast<Component*>(object);
  if (!c || !c->gameObject()) return;
  if (dynamic_cast<Transform*>(c)) {
    EngineLog::Error("Destroying a Transform is not allowed; destroy its object instead");
    return;
  }
  GameObject* go = c->gameObject();
  c->MarkDestroyed();
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    GameObject::DisableAndStop(b);
    if (b->awoken_) GuardedCall("OnDestroy", [&] { b->OnDestroy(); });
    std::replace(behaviours_.begin(), behaviours_.end(), b, static_cast<Behaviour*>(nullptr));
  }
  // Frees the component, so nothing may use c or b after this.
  std::erase_if(go->components_, [c](auto& owned) { return owned.get() == c; });
}

void Runtime::ReleaseDestroyed() {
  // In queue order: a component queued before its object goes first, a child queued before its
  // parent goes first; anything marked through an ancestor was never queued itself.
  while (!destroy_queue_.empty()) {
    Object* o = destroy_queue_.front();
    // Removed before the call, because OnDestroy may queue more objects and DestroyNow edits the
    // queue. Objects queued that way are released in this same loop.
    destroy_queue_.erase(destroy_queue_.begin());
    DestroyNow(o);
  }
  // No pass over the behaviours is under way at this point of the frame, so indexes may shift.
  if (std::find(behaviours_.begin(), behaviours_.end(), nullptr) != behaviours_.end()) {
    std::erase(behaviours_, static_cast<Behaviour*>(nullptr));
  }
}

}  // namespace skald::engine
