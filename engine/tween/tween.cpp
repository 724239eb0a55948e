// Tweens in a pool of records reused by index and generation.
#include "engine/tween/tween.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/application.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

struct Record {
  uint32_t generation = 1;
  bool active = false;
  bool complete = false;
  bool auto_kill = true;
  bool has_target = false;
  bool fresh = true;  // made during this step: it starts at the next one
  ObjectId target;
  float from = 0, to = 0, duration = 0, elapsed = 0, value = 0;
  Ease ease = Ease::Linear;
  std::function<void(float)> on_update;
  std::function<void()> on_complete;
};

struct Pool {
  std::vector<Record> records;
  std::vector<uint32_t> free;
  int active = 0;
  std::weak_ptr<int> attached;
};

Pool& pool() {
  static auto* p = new Pool();
  return *p;
}

void Attach() {
  Pool& p = pool();
  if (!p.attached.expired()) return;
  Runtime* rt = Runtime::Current();
  if (!rt) return;
  auto token = std::make_shared<int>(0);
  p.attached = token;
  rt->AddHook(Runtime::Phase::BeforeUpdate, [token] { Tweens::Step(Time::deltaTime()); });
}

Record* Get(uint32_t index, uint32_t generation) {
  Pool& p = pool();
  if (generation == 0 || index >= p.records.size()) return nullptr;
  Record& r = p.records[index];
  return r.active && r.generation == generation ? &r : nullptr;
}

void Release(uint32_t index) {
  Pool& p = pool();
  Record& r = p.records[index];
  if (!r.active) return;
  r.active = false;
  r.on_update = nullptr;
  r.on_complete = nullptr;
  if (++r.generation == 0) r.generation = 1;
  p.free.push_back(index);
  --p.active;
}

bool TargetGone(const Record& r) {
  return r.has_target && Object::Resolve(r.target) == nullptr;
}

// Jumps to the end: the last update, then completion. Callbacks may start or kill tweens, so
// the record is looked up again after each.
void Finish(uint32_t index, uint32_t generation) {
  Record* r = Get(index, generation);
  if (!r) return;
  r->elapsed = r->duration;
  r->value = r->to;
  r->complete = true;
  if (r->on_update) {
    auto fn = r->on_update;
    fn(r->value);
  }
  r = Get(index, generation);
  if (!r || TargetGone(*r)) {
    if (r) Release(index);
    return;
  }
  if (r->on_complete) {
    auto fn = std::move(r->on_complete);
    r->on_complete = nullptr;
    fn();
  }
  r = Get(index, generation);
  if (r && r->auto_kill) Release(index);
}

}  // namespace

float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
  }
  return t;
}

Tween Tweens::To(float from, float to, float duration) {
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
  r.generation = gen;
  r.active = true;
  r.from = from;
  r.to = to;
  r.value = from;
  r.duration = std::max(0.0f, duration);
  ++p.active;
  return Tween(index, gen);
}

Tween Tweens::Timer(float seconds) {
  return To(0, 0, seconds);
}

int Tweens::Kill(const Object* target, bool complete) {
  if (!target) return 0;
  Pool& p = pool();
  int n = 0;
  for (uint32_t i = 0; i < p.records.size(); ++i) {
    Record& r = p.records[i];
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
  int n = p.active;
  for (uint32_t i = 0; i < p.records.size(); ++i) Release(i);
  return n;
}

int Tweens::ActiveCount() {
  return pool().active;
}

void Tweens::Step(float dt) {
  Pool& p = pool();
  for (Record& r : p.records) r.fresh = false;
  const size_t n = p.records.size();
  for (uint32_t i = 0; i < n; ++i) {
    Record* r = &p.records[i];
    if (!r->active || r->fresh || r->complete) continue;
    if (TargetGone(*r)) {
      Release(i);
      continue;
    }
    uint32_t gen = r->generation;
    r->elapsed += std::max(0.0f, dt);
    if (r->elapsed >= r->duration) {
      Finish(i, gen);
      continue;
    }
    float t = r->duration > 0 ? r->elapsed / r->duration : 1.0f;
    r->value = r->from + (r->to - r->from) * Evaluate(r->ease, t);
    if (r->on_update) {
      auto fn = r->on_update;
      fn(r->value);
    }
  }
}

Tween& Tween::SetEase(Ease ease) {
  if (Record* r = Get(index_, generation_)) r->ease = ease;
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

Tween& Tween::SetAutoKill(bool on) {
  if (Record* r = Get(index_, generation_)) r->auto_kill = on;
  return *this;
}

Tween& Tween::SetTarget(const Object* target) {
  if (Record* r = Get(index_, generation_)) {
    r->has_target = target != nullptr;
    r->target = target ? target->id() : ObjectId{};
  }
  return *this;
}

void Tween::Kill(bool complete) {
  Record* r = Get(index_, generation_);
  if (!r) return;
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

float Tween::value() const {
  Record* r = Get(index_, generation_);
  return r ? r->value : 0.0f;
}

float Tween::elapsed() const {
  Record* r = Get(index_, generation_);
  return r ? r->elapsed : 0.0f;
}

}  // namespace skald::engine
