// Input state: axes, buttons and their per-step and per-frame edges.
#include "engine/input/input.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "engine/application.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Edges seen by one kind of reader (physics steps or frames).
struct EdgeView {
  uint64_t period = 0;  // the step or frame this view was taken in
  // Counter values at the last refresh; a button counter above them is an edge this reader has not
  // reported yet.
  uint64_t downs_seen = 0, ups_seen = 0;
  bool down = false, up = false;
};

struct Button {
  bool held = false;
  // Counting edges instead of flagging them keeps a press that was released before the next read;
  // two presses between reads still give a single down.
  uint64_t downs = 0, ups = 0;
  // Kept apart so that a read in a physics step does not use up the edge for frame code.
  EdgeView step, frame;
};

struct State {
  std::map<std::string, float, std::less<>> axes;
  std::map<std::string, Button, std::less<>> buttons;
  // Counters of completed physics steps and started frames; process-wide, never reused.
  uint64_t steps = 1, frames = 1;
  // The hook lambdas own the token, so it expires with them; this tells a new runtime placed at
  // the old address from the one already hooked.
  std::weak_ptr<int> hooked;
  Runtime* hooked_runtime = nullptr;
};

State& state() {
  static State s;
  return s;
}

// Adds the counting hooks once per runtime. With no current runtime it does nothing, and the
// counters stay where they are.
void EnsureHooked() {
  State& s = state();
  Runtime* rt = Runtime::Current();
  if (!rt || (!s.hooked.expired() && s.hooked_runtime == rt)) return;
  auto token = std::make_shared<int>(0);
  s.hooked = token;
  s.hooked_runtime = rt;
  rt->AddHook(Runtime::Phase::BeforeUpdate, [token] { ++state().frames; });
  rt->AddHook(Runtime::Phase::AfterFixedStep, [token] { ++state().steps; });
}

Button& ButtonNamed(std::string_view name) {
  State& s = state();
  auto it = s.buttons.find(name);
  if (it == s.buttons.end()) it = s.buttons.emplace(std::string(name), Button{}).first;
  return it->second;
}

EdgeView& View(Button& b) {
  EnsureHooked();
  State& s = state();
  const bool in_step = Time::inFixedTimeStep();
  EdgeView& v = in_step ? b.step : b.frame;
  const uint64_t period = in_step ? s.steps : s.frames;
  // With one press counted and none seen, the first ask in step 5 gives 1 > 0 and stores 1. Later
  // asks in step 5 repeat that answer; step 6 compares 1 > 1 and reads false.
  if (v.period != period) {
    v.period = period;
    v.down = b.downs > v.downs_seen;
    v.up = b.ups > v.ups_seen;
    v.downs_seen = b.downs;
    v.ups_seen = b.ups;
  }
  return v;
}

}  // namespace

float Input::GetAxis(std::string_view name) {
  auto& axes = state().axes;
  auto it = axes.find(name);
  return it == axes.end() ? 0.0f : it->second;
}

bool Input::GetButton(std::string_view name) {
  auto& buttons = state().buttons;
  auto it = buttons.find(name);
  return it != buttons.end() && it->second.held;
}

bool Input::GetButtonDown(std::string_view name) {
  return View(ButtonNamed(name)).down;
}

bool Input::GetButtonUp(std::string_view name) {
  return View(ButtonNamed(name)).up;
}

void Input::SetAxis(std::string_view name, float value) {
  EnsureHooked();
  if (!(value == value)) value = 0;  // NaN
  auto& axes = state().axes;
  auto it = axes.find(name);
  if (it == axes.end()) it = axes.emplace(std::string(name), 0.0f).first;
  it->second = std::clamp(value, -1.0f, 1.0f);
}

void Input::PressButton(std::string_view name) {
  EnsureHooked();
  Button& b = ButtonNamed(name);
  if (b.held) return;
  b.held = true;
  ++b.downs;
}

void Input::ReleaseButton(std::string_view name) {
  EnsureHooked();
  Button& b = ButtonNamed(name);
  if (!b.held) return;
  b.held = false;
  ++b.ups;
}

// The counters and hooks stay. Buttons made afterwards start at period 0, which no running period
// equals, so their first read refreshes.
void Input::Reset() {
  State& s = state();
  s.axes.clear();
  s.buttons.clear();
}

}  // namespace skald::engine
