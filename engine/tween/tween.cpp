// Tweens in a pool of records reused by index and generation.
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/application.h"
#include "engine/math.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Runs tweens and sequences out of one global pool. Handles hold an index and a generation, and
// Get turns them into a Record or null, so handles to ended tweens do nothing. Step advances the
// position of each record that is not inside a sequence, Apply turns that position into loops, a
// value and callbacks, and Finish handles the end; for a sequence, DriveItems sets the children's
// positions and applies them. Callbacks can start or kill tweens and so move or reuse records:
// update, step and completion callbacks are copied before the call, and Record pointers are looked
// up again afterwards.
constexpr float kHalfPi = kPi / 2;

// One entry of a sequence's timeline: a tween (index, generation) or a callback.
struct Item {
  // In seconds from the start of the sequence's loop; `length` includes the child's own delay and
  // loops.
  float start = 0;
  float length = 0;
  // Generation 0 marks a callback item, since Get never resolves it.
  uint32_t index = 0, generation = 0;
  std::function<void()> callback;
  bool fired = false;
};

struct Record {
  uint32_t generation = 1;
  bool active = false;
  // A complete record can still be active: it stays when auto_kill is off or a sequence holds it.
  bool complete = false;
  bool auto_kill = true;
  bool has_target = false;
  bool fresh = true;     // made during this step: it starts at the next one
  bool started = false;  // advanced at least once
  bool paused = false;
  ObjectId target;
  float from = 0, to = 0, duration = 0, value = 0;
  float delay = 0;
  float position = 0;  // on its own timeline, delay included
  int loops = 1;       // -1: for ever
  LoopType loop_type = LoopType::Restart;
  int completed_loops = 0;
  Ease ease = Ease::Linear;
  EaseFunction custom_ease;
  std::function<void(float)> on_update;
  std::function<void()> on_complete;
  std::function<void()> on_step_complete;
  // Sequences.
  bool is_sequence = false;
  std::vector<Item> items;
  float last_start = 0;  // where the item appended last starts (for Join)
  bool in_sequence = false;
};

// Records are never erased, so an index stays valid; released ones wait in `free` for reuse.
struct Pool {
  std::vector<Record> records;
  std::vector<uint32_t> free;
  int active = 0;
  std::weak_ptr<int> attached;
};

Pool& pool() {
  // Allocated once and never destroyed, so handles used during static destruction still find a
  // pool.
  static auto* p = new Pool();
  return *p;
}

// Hooks Step into the current runtime at most once. The hook owns the token and the pool only
// watches it, so when the hook is destroyed the next new record can attach to another runtime. A
// second live hook would advance everything twice a frame.
void Attach() {
  Pool& p = pool();
  if (!p.attached.expired()) return;
  Runtime* rt = Runtime::Current();
  if (!rt) return;
  auto token = std::make_shared<int>(0);
  p.attached = token;
  rt->AddHook(Runtime::Phase::BeforeUpdate, [token] { Tweens::Step(Time::deltaTime()); });
}

// The pointer holds only until `records` grows, which a new tween made in a callback can cause.
Record* Get(uint32_t index, uint32_t generation) {
  Pool& p = pool();
  if (generation == 0 || index >= p.records.size()) return nullptr;
  Record& r = p.records[index];
  return r.active && r.generation == generation ? &r : nullptr;
}

void Release(uint32_t index) {
  Pool& p = pool();
  if (index >= p.records.size()) return;
  Record& r = p.records[index];
  if (!r.active) return;
  r.active = false;
  r.on_update = nullptr;
  r.on_complete = nullptr;
  r.on_step_complete = nullptr;
  r.custom_ease = nullptr;
  std::vector<Item> items = std::move(r.items);
  r.items.clear();
  // Handles to the old tween stop matching here. Zero is skipped on wrap-around because it means a
  // null handle.
  if (++r.generation == 0) r.generation = 1;
  p.free.push_back(index);
  --p.active;
  // A sequence's tweens end with it.
  for (const Item& item : items) {
    // Children that ended earlier no longer match their generation and are left alone, even if
    // their slot has been reused. Nested sequences release their own children in turn.
    if (Get(item.index, item.generation)) Release(item.index);
  }
}

bool TargetGone(const Record& r) {
  return r.has_target && Object::Resolve(r.target) == nullptr;
}

// A custom ease is given seconds: fraction 0.25 of a 2 second tween calls it with 0.5 and 2.
float Eased(const Record& r, float fraction) {
  if (r.custom_ease) {
    double v = r.custom_ease(static_cast<double>(fraction) * r.duration, r.duration);
    if (std::isfinite(v)) return static_cast<float>(v);
    return fraction;
  }
  return Evaluate(r.ease, fraction);
}

// The length of a record's timeline after its delay; infinite for endless loops.
float PlayLength(const Record& r) {
  if (r.loops < 0) return std::numeric_limits<float>::infinity();
  return r.duration * static_cast<float>(std::max(r.loops, 1));
}

// Declared early because Apply, DriveItems and Finish call one another.
void Finish(uint32_t index, uint32_t generation);
void Apply(uint32_t index, uint32_t generation);

// Brings a sequence's items to `local` seconds of the current loop. False when the sequence
// itself ended meanwhile (a callback killed it).
bool DriveItems(uint32_t index, uint32_t generation, float local) {
  // Items are visited in the order their moments fall in this step, so a tween that ends
  // earlier completes earlier whatever the order they were added in.
  std::vector<std::pair<float, size_t>> order;
  if (Record* r = Get(index, generation)) {
    order.reserve(r->items.size());
    for (size_t k = 0; k < r->items.size(); ++k) {
      const Item& item = r->items[k];
      // A tween's moment is its end, capped at `local`. At local 1.0, a tween ending at 0.8 comes
      // after a callback at 0.5 and before a tween that is still running, which counts as 1.0.
      // Ties keep the order of insertion.
      float moment = item.callback ? item.start : std::min(item.start + item.length, local);
      order.emplace_back(moment, k);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [moment, k] : order) {
    Record* r = Get(index, generation);
    if (!r) return false;
    if (k >= r->items.size()) return true;
    Item& item = r->items[k];
    if (local < item.start) continue;
    if (item.callback) {
      if (item.fired) continue;
      // Marked before the call, so driving the sequence again from inside the callback cannot fire
      // it twice.
      item.fired = true;
      auto fn = item.callback;
      fn();
      continue;
    }
    Record* child = Get(item.index, item.generation);
    // Skips children that were killed or have already completed in this loop.
    if (!child || child->complete) continue;
    // Set rather than accumulated, so the child follows the sequence's time exactly. An item
    // starting at 1 is at position 0.5 when local is 1.5.
    child->position = local - item.start;
    child->started = true;
    Apply(item.index, item.generation);
  }
  return Get(index, generation) != nullptr;
}

// Rewinds a sequence's items for its next loop.
void RewindItems(uint32_t index, uint32_t generation) {
  Record* r = Get(index, generation);
  if (!r) return;
  for (Item& item : r->items) {
    item.fired = false;
    if (Record* child = Get(item.index, item.generation)) {
      // Without this, DriveItems would skip the child in every later loop.
      child->complete = false;
      child->position = 0;
      child->completed_loops = 0;
      child->value = child->from;
    }
  }
}

// Jumps to the end: the last update, then completion. Callbacks may start or kill tweens, so
// the record is looked up again after each.
void Finish(uint32_t index, uint32_t generation) {
  Record* r = Get(index, generation);
  if (!r) return;
  if (r->is_sequence) {
    // Runs whatever items are left up to the end, so they complete before the sequence does.
    if (!DriveItems(index, generation, r->duration)) return;
    r = Get(index, generation);
    if (!r) return;
  }
  r->position = r->delay + PlayLength(*r);
  // An even number of yoyo loops ends where it began: 0 to 1 with two loops finishes at 0.
  bool backward =
      r->loop_type == LoopType::Yoyo && !r->is_sequence && r->loops > 0 && r->loops % 2 == 0;
  r->value = backward ? r->from : r->to;
  // Set before the callbacks run, so a Tween::Kill(true) made inside one does not finish the tween
  // again.
  r->complete = true;
  r->completed_loops = std::max(r->loops, 1);
  if (r->on_update) {
    auto fn = r->on_update;
    fn(r->value);
  }
  r = Get(index, generation);
  // The update callback may have destroyed the target; the tween then ends without calling
  // on_complete.
  if (!r || TargetGone(*r)) {
    if (r) Release(index);
    return;
  }
  if (r->on_complete) {
    // Once, unless a looping sequence plays the tween again.
    auto fn = r->on_complete;
    if (!r->in_sequence) r->on_complete = nullptr;
    fn();
  }
  r = Get(index, generation);
  // Children of a sequence stay alive for its next loop and are released along with it.
  if (r && r->auto_kill && !r->in_sequence) Release(index);
}

// Shows a record at its current position.
void Apply(uint32_t index, uint32_t generation) {
  Record* r = Get(index, generation);
  if (!r || r->complete) return;
  float t = r->position - r->delay;
  if (t < 0) return;
  // A record of zero duration ends as soon as its delay has passed, even with endless loops, which
  // also keeps the divisions below away from zero.
  const bool ends = !(r->duration > 0) || t >= PlayLength(*r);
  // Index of the current loop, from 0. With duration 2 and endless loops, t = 5 is loop 2; a tween
  // of three loops that has ended also gives 2.
  int loop = ends ? (r->duration > 0 ? std::max(r->loops, 1) - 1 : 0)
                  : static_cast<int>(std::floor(t / r->duration));
  // Catches up one loop at a time, so a long step that crosses two loop ends calls
  // on_step_complete twice.
  while (r->completed_loops < loop) {
    // Loops that ended since the last step: their end first.
    if (r->is_sequence) {
      // Plays the items to the loop's end before rewinding, so none is skipped when the step jumps
      // over them.
      if (!DriveItems(index, generation, r->duration)) return;
      RewindItems(index, generation);
      r = Get(index, generation);
      if (!r) return;
    }
    ++r->completed_loops;
    if (r->on_step_complete) {
      auto fn = r->on_step_complete;
      fn();
      r = Get(index, generation);
      if (!r) return;
    }
  }
  if (ends) {
    Finish(index, generation);
    return;
  }
  float local = t - static_cast<float>(loop) * r->duration;
  if (r->is_sequence) {
    DriveItems(index, generation, local);
    return;
  }
  float fraction = local / r->duration;
  // Mirrored before easing, so the way back retraces the same curve.
  if (r->loop_type == LoopType::Yoyo && loop % 2 == 1) fraction = 1 - fraction;
  r->value = r->from + (r->to - r->from) * Eased(*r, fraction);
  if (r->on_update) {
    auto fn = r->on_update;
    fn(r->value);
  }
}

// Takes the slot released last, or grows the pool. Growth can move the records, so callers fetch
// their reference after this returns.
uint32_t NewRecord() {
  Attach();
  Pool& p = pool();
  uint32_t index;
  if (!p.free.empty()) {
    index = p.free.back();
    p.free.pop_back();
  } else {
    index = static_cast<uint32_t>(p.records.size());
    p.records.emplace_back();
  }
  Record& r = p.records[index];
  uint32_t gen = r.generation;
  r = Record{};
  // The generation survives the reset; starting again at 1 could make old handles match the new
  // tween.
  r.generation = gen;
  r.active = true;
  ++p.active;
  return index;
}

// The tween that may go into the sequence `seq`, or null.
Record* Placeable(uint32_t seq_index, uint32_t seq_gen, uint32_t index, uint32_t generation) {
  Record* s = Get(seq_index, seq_gen);
  Record* r = Get(index, generation);
  if (!s || !r || s == r || s->started || !s->is_sequence) return nullptr;
  if (r->started || r->in_sequence) return nullptr;
  return r;
}

}  // namespace

// Input is clamped to 0 to 1, but the Back curves return values outside that range on the way.
float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic: {
      float u = t - 1;
      return u * u * u + 1;
    }
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InSine:
      return 1 - std::cos(t * kHalfPi);
    case Ease::OutSine:
      return std::sin(t * kHalfPi);
    case Ease::InOutSine:
      return -(std::cos(kHalfPi * 2 * t) - 1) / 2;
    case Ease::InExpo:
      // The power alone would give about 0.001 at t = 0, so the start is returned exactly; OutExpo
      // does the same for its end.
      return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10);
    case Ease::OutExpo:
      return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InBack:
      return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack: {
      float u = t - 1;
      return 1 + c3 * u * u * u + c1 * u * u;
    }
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.0f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    // Four parabolas, each shifted to its own centre. At t = 0.5 the second applies: t becomes
    // about -0.045 and the result about 0.766.
    case Ease::OutBounce: {
      constexpr float n1 = 7.5625f, d1 = 2.75f;
      if (t < 1 / d1) return n1 * t * t;
      if (t < 2 / d1) {
        t -= 1.5f / d1;
        return n1 * t * t + 0.75f;
      }
      if (t < 2.5f / d1) {
        t -= 2.25f / d1;
        return n1 * t * t + 0.9375f;
      }
      t -= 2.625f / d1;
      return n1 * t * t + 0.984375f;
    }
  }
  return t;
}

Tween Tweens::To(float from, float to, float duration) {
  uint32_t index = NewRecord();
  Record& r = pool().records[index];
  r.from = from;
  r.to = to;
  r.value = from;
  // A negative or non-finite duration becomes 0, so the tween completes at the first step that
  // reaches it after any delay.
  r.duration = std::isfinite(duration) ? std::max(0.0f, duration) : 0.0f;
  return Tween(index, r.generation);
}

Tween Tweens::Timer(float seconds) {
  return To(0, 0, seconds);
}

Sequence Tweens::NewSequence() {
  uint32_t index = NewRecord();
  Record& r = pool().records[index];
  r.is_sequence = true;
  return Sequence(index, r.generation);
}

int Tweens::Kill(const Object* target, bool complete) {
  if (!target) return 0;
  Pool& p = pool();
  int n = 0;
  for (uint32_t i = 0; i < p.records.size(); ++i) {
    Record& r = p.records[i];
    // Released records keep their old target id until reuse, so `active` has to be checked as
    // well.
    if (!r.active || !r.has_target || !(r.target == target->id())) continue;
    ++n;
    if (complete) {
      Finish(i, r.generation);
      if (Get(i, p.records[i].generation)) Release(i);
    } else {
      Release(i);
    }
  }
  return n;
}

int Tweens::KillAll() {
  Pool& p = pool();
  // Counted up front, as releasing a sequence also releases children that this loop would reach
  // later. Children and completed tweens that were kept are included.
  int n = p.active;
  for (uint32_t i = 0; i < p.records.size(); ++i) Release(i);
  return n;
}

int Tweens::ActiveCount() {
  return pool().active;
}

void Tweens::Step(float dt) {
  Pool& p = pool();
  // Cleared for everything before the loop, so records made by callbacks during this step are the
  // only fresh ones left.
  for (Record& r : p.records) r.fresh = false;
  // Records appended during the step lie beyond `n`, and those made in reused slots are skipped as
  // fresh; both start at the next step.
  const size_t n = p.records.size();
  dt = std::isfinite(dt) ? std::max(0.0f, dt) : 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    // Looked up anew each time round, since the previous tween's callbacks may have moved the
    // records.
    Record* r = &p.records[i];
    if (!r->active || r->fresh || r->complete || r->paused || r->in_sequence) continue;
    if (TargetGone(*r)) {
      Release(i);
      continue;
    }
    uint32_t gen = r->generation;
    r->started = true;
    r->position += dt;
    Apply(i, gen);
  }
}

Tween& Tween::SetEase(Ease ease) {
  if (Record* r = Get(index_, generation_)) {
    r->ease = ease;
    // Eased prefers a custom function, so it must be cleared for the built-in ease to take effect.
    r->custom_ease = nullptr;
  }
  return *this;
}

Tween& Tween::SetEase(EaseFunction ease) {
  if (Record* r = Get(index_, generation_)) r->custom_ease = std::move(ease);
  return *this;
}

Tween& Tween::OnUpdate(std::function<void(float)> fn) {
  if (Record* r = Get(index_, generation_)) r->on_update = std::move(fn);
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> fn) {
  if (Record* r = Get(index_, generation_)) r->on_complete = std::move(fn);
  return *this;
}

Tween& Tween::OnStepComplete(std::function<void()> fn) {
  if (Record* r = Get(index_, generation_)) r->on_step_complete = std::move(fn);
  return *this;
}

Tween& Tween::SetAutoKill(bool on) {
  if (Record* r = Get(index_, generation_)) r->auto_kill = on;
  return *this;
}

Tween& Tween::SetTarget(const Object* target) {
  if (Record* r = Get(index_, generation_)) {
    r->has_target = target != nullptr;
    // Stores the id and no pointer, so the target can be destroyed while the tween runs. Null
    // unties the tween.
    r->target = target ? target->id() : ObjectId{};
  }
  return *this;
}

Tween& Tween::SetDelay(float seconds) {
  if (Record* r = Get(index_, generation_)) {
    r->delay = std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0f;
  }
  return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
  if (Record* r = Get(index_, generation_)) {
    // Any negative count becomes -1 and 0 becomes 1.
    r->loops = loops < 0 ? -1 : std::max(loops, 1);
    r->loop_type = type;
  }
  return *this;
}

Tween& Tween::Pause() {
  if (Record* r = Get(index_, generation_)) r->paused = true;
  return *this;
}

Tween& Tween::Play() {
  if (Record* r = Get(index_, generation_)) r->paused = false;
  return *this;
}

void Tween::Kill(bool complete) {
  Record* r = Get(index_, generation_);
  if (!r) return;
  // A tween kept after completion is released without its callbacks running again.
  if (complete && !r->complete) Finish(index_, generation_);
  if (Get(index_, generation_)) Release(index_);
}

bool Tween::IsActive() const {
  return Get(index_, generation_) != nullptr;
}

bool Tween::IsComplete() const {
  Record* r = Get(index_, generation_);
  return r && r->complete;
}

bool Tween::IsPlaying() const {
  Record* r = Get(index_, generation_);
  return r && !r->complete && !r->paused;
}

float Tween::value() const {
  Record* r = Get(index_, generation_);
  return r ? r->value : 0.0f;
}

float Tween::elapsed() const {
  Record* r = Get(index_, generation_);
  if (!r) return 0.0f;
  float t = r->position - r->delay;
  return t > 0 ? t : 0.0f;
}

float Tween::duration() const {
  Record* r = Get(index_, generation_);
  return r ? r->duration : 0.0f;
}

int Tween::completedLoops() const {
  Record* r = Get(index_, generation_);
  return r ? r->completed_loops : 0;
}

// ---- sequences ----

namespace {

// Start time comes from `join` or `append`; `at` counts only when both are false.
bool Place(uint32_t seq_index, uint32_t seq_gen, float at, const Tween& t, bool join, bool append) {
  uint32_t index = 0, generation = 0;
  // The handle's fields are protected; a copy of a derived type may read them.
  struct Peek : Tween {
    explicit Peek(const Tween& t) : Tween(t) {}
    uint32_t i() const { return index_; }
    uint32_t g() const { return generation_; }
  };
  Peek peek(t);
  index = peek.i();
  generation = peek.g();
  Record* child = Placeable(seq_index, seq_gen, index, generation);
  if (!child) return false;
  // Measured once at placement, so the child's delay and loops have to be set before it is added.
  float length = child->delay + PlayLength(*child);
  // An endless child would make the sequence endless, so it plays once: delay 1 and duration 2
  // give length 3.
  if (!std::isfinite(length)) length = child->delay + child->duration;  // one loop in a sequence
  if (child->loops < 0) child->loops = 1;
  child->in_sequence = true;
  // The child has to outlive its own completion so that a looping sequence can replay it.
  child->auto_kill = false;
  Record* s = Get(seq_index, seq_gen);
  // With duration 3 and last_start 1, Join starts at 1, Append at 3 and Insert at -2 is raised to
  // 0.
  float start = join ? s->last_start : (append ? s->duration : std::max(0.0f, at));
  Item item;
  item.start = start;
  item.length = length;
  item.index = index;
  item.generation = generation;
  s->items.push_back(std::move(item));
  // Updated for Insert too, so a Join after it lines up with the inserted tween.
  s->last_start = start;
  s->duration = std::max(s->duration, start + length);
  return true;
}

}  // namespace

bool Sequence::Append(const Tween& t) {
  return Place(index_, generation_, 0, t, false, true);
}

bool Sequence::Join(const Tween& t) {
  return Place(index_, generation_, 0, t, true, false);
}

bool Sequence::Insert(float at, const Tween& t) {
  if (!std::isfinite(at)) return false;
  return Place(index_, generation_, at, t, false, false);
}

// An interval adds no item; it only moves the end that later appends start from. A following Join
// starts at the interval's beginning.
bool Sequence::AppendInterval(float seconds) {
  Record* s = Get(index_, generation_);
  if (!s || s->started || !std::isfinite(seconds)) return false;
  s->last_start = s->duration;
  s->duration += std::max(0.0f, seconds);
  return true;
}

bool Sequence::AppendCallback(std::function<void()> fn) {
  Record* s = Get(index_, generation_);
  if (!s) return false;
  return InsertCallback(s->duration, std::move(fn));
}

bool Sequence::InsertCallback(float at, std::function<void()> fn) {
  Record* s = Get(index_, generation_);
  if (!s || s->started || !fn || !std::isfinite(at)) return false;
  Item item;
  item.start = std::max(0.0f, at);
  item.callback = std::move(fn);
  // A callback placed past the end stretches the sequence so that its moment is reached.
  // last_start is left alone.
  s->duration = std::max(s->duration, item.start);
  s->items.push_back(std::move(item));
  return true;
}

}  // namespace skald::engine
