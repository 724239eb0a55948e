// Script bindings of the tweens: value tweens and timers, sequences, easing (named or a script
// function of elapsed time and duration), loops, the settings new tweens start from, and
// movement helpers built on value tweens.
#include <cmath>

#include "engine/game_object.h"
#include "engine/tween/tween.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

using engine::Ease;
using engine::LoopType;
using engine::Sequence;
using engine::Tween;
using engine::Tweens;
using engine::Vec3;

// What new tweens made by scripts start with.
struct TweenSettings {
  // Kept as an integer because scripts write it directly; EaseOf checks the range when a tween is
  // made. Being static, it is shared by all scripts.
  static inline int defaultEase = static_cast<int>(Ease::OutQuad);
  // Read when a tween is created, so a change affects later tweens and not those already made.
  static inline bool defaultAutoKill = true;
};

// Turns a script number into an Ease, with Linear for anything out of range, such as -1. The check
// relies on OutBounce being the last enumerator, so an ease added after it would be refused until
// this bound moves. The comparison is done in 64 bits, before the cast, so a huge number cannot
// wrap round to a valid ease.
Ease EaseOf(int64_t e) {
  if (e < 0 || e > static_cast<int64_t>(Ease::OutBounce)) return Ease::Linear;
  return static_cast<Ease>(e);
}

Tween Defaults(Tween t) {
  t.SetEase(EaseOf(TweenSettings::defaultEase)).SetAutoKill(TweenSettings::defaultAutoKill);
  return t;
}

Tween To(float from, float to, float duration) {
  return Defaults(Tweens::To(from, to, duration));
}
// Applies the auto-kill setting but not the default ease, so it does not go through Defaults.
Tween Timer(float seconds) {
  return Tweens::Timer(seconds).SetAutoKill(TweenSettings::defaultAutoKill);
}
// Neither script setting is applied here; a script sets what it needs on the returned sequence.
Sequence NewSequence() {
  return Tweens::NewSequence();
}
// Leaving out `complete` counts as false.
int KillTarget(engine::Object* target, std::optional<bool> complete) {
  return Tweens::Kill(target, complete.value_or(false));
}
int ActiveCount() {
  return Tweens::ActiveCount();
}

// Moves a transform from where it is to `to` over `duration`; tied to its object.
Tween MoveTo(engine::Transform* t, Vec3 to, float duration, std::optional<bool> isLocal) {
  // A null transform or a non-finite goal gives a default-constructed Tween, and no tween is
  // started.
  if (!t || !to.finite()) return {};
  bool local = isLocal.value_or(false);
  // The start is read once, here, and not when the tween first runs. If a script adds a delay and
  // the object moves meanwhile, the motion still begins from this point.
  Vec3 from = local ? t->localPosition() : t->position();
  // The callback can run after the transform is gone, so it holds a Ref and tests it on each
  // update instead of keeping the raw pointer.
  engine::Ref<engine::Transform> ref = t;
  // The tween runs from 0 to 1 and its value is the blend factor: from x = 0 to x = 10, a factor
  // of 0.25 puts the object at 2.5.
  Tween tw = Defaults(Tweens::To(0, 1, duration));
  tw.SetTarget(t->gameObject()).OnUpdate([ref, from, to, local](float k) {
    engine::Transform* tr = ref.get();
    // Unclamped because eases such as OutBack overshoot: a factor of 1.1 on the same move gives x
    // = 11 before it settles at 10.
    Vec3 p = Vec3::LerpUnclamped(from, to, k);
    // A script's ease function may return NaN, and this skips that update instead of storing a
    // broken position.
    if (!tr || !p.finite()) return;
    // Must write in the same space that `from` was read in, or a parented object would jump.
    if (local) {
      tr->SetLocalPosition(p);
    } else {
      tr->SetPosition(p);
    }
  });
  return tw;
}
// Works as MoveTo does, with the start scale read at creation and a Ref in the callback, but only
// in local space.
Tween ScaleTo(engine::Transform* t, Vec3 to, float duration) {
  if (!t || !to.finite()) return {};
  Vec3 from = t->localScale();
  engine::Ref<engine::Transform> ref = t;
  Tween tw = Defaults(Tweens::To(0, 1, duration));
  tw.SetTarget(t->gameObject()).OnUpdate([ref, from, to](float k) {
    Vec3 s = Vec3::LerpUnclamped(from, to, k);
    if (engine::Transform* tr = ref.get(); tr && s.finite()) tr->SetLocalScale(s);
  });
  return tw;
}

Tween& SetEaseNamed(Tween& t, int64_t e) {
  return t.SetEase(EaseOf(e));
}
Tween& SetEaseFunction(Tween& t, engine::EaseFunction fn) {
  return t.SetEase(std::move(fn));
}
// Only 1 means Yoyo; a missing type or another number means Restart.
Tween& SetLoops(Tween& t, int loops, std::optional<int> type) {
  return t.SetLoops(loops, type.value_or(0) == 1 ? LoopType::Yoyo : LoopType::Restart);
}
void Kill(Tween& t, std::optional<bool> complete) {
  t.Kill(complete.value_or(false));
}
float Value(Tween& t) {
  return t.value();
}
float Elapsed(Tween& t) {
  return t.elapsed();
}
float Duration(Tween& t) {
  return t.duration();
}
int CompletedLoops(Tween& t) {
  return t.completedLoops();
}
bool IsActive(Tween& t) {
  return t.IsActive();
}
bool IsComplete(Tween& t) {
  return t.IsComplete();
}
bool IsPlaying(Tween& t) {
  return t.IsPlaying();
}

}  // namespace

// The Ease numbers are cast from the engine's enum, so they follow it if it is reordered.
void RegisterEngineTween() {
  Kind("Ease", false)
      .Enum("Linear", static_cast<int>(Ease::Linear))
      .Enum("InQuad", static_cast<int>(Ease::InQuad))
      .Enum("OutQuad", static_cast<int>(Ease::OutQuad))
      .Enum("InOutQuad", static_cast<int>(Ease::InOutQuad))
      .Enum("InCubic", static_cast<int>(Ease::InCubic))
      .Enum("OutCubic", static_cast<int>(Ease::OutCubic))
      .Enum("InOutCubic", static_cast<int>(Ease::InOutCubic))
      .Enum("InSine", static_cast<int>(Ease::InSine))
      .Enum("OutSine", static_cast<int>(Ease::OutSine))
      .Enum("InOutSine", static_cast<int>(Ease::InOutSine))
      .Enum("InExpo", static_cast<int>(Ease::InExpo))
      .Enum("OutExpo", static_cast<int>(Ease::OutExpo))
      .Enum("InOutExpo", static_cast<int>(Ease::InOutExpo))
      .Enum("InBack", static_cast<int>(Ease::InBack))
      .Enum("OutBack", static_cast<int>(Ease::OutBack))
      .Enum("InOutBack", static_cast<int>(Ease::InOutBack))
      .Enum("OutBounce", static_cast<int>(Ease::OutBounce));
  // Written as plain numbers, which must match the test for 1 in SetLoops.
  Kind("LoopType", false).Enum("Restart", 0).Enum("Yoyo", 1);
  Class<TweenSettings>("TweenSettings")
      .StaticField<&TweenSettings::defaultEase>("defaultEase")
      .StaticField<&TweenSettings::defaultAutoKill>("defaultAutoKill");
  // SetEase has two forms under one name: a number goes to SetEaseNamed and a function to
  // SetEaseFunction.
  Class<Tween>("Tween")
      .Overloads<&SetEaseNamed, &SetEaseFunction>("SetEase")
      .Method<&Tween::OnUpdate>("OnUpdate")
      .Method<&Tween::OnComplete>("OnComplete")
      .Method<&Tween::OnStepComplete>("OnStepComplete")
      .Method<&Tween::SetAutoKill>("SetAutoKill")
      .Method<&Tween::SetTarget>("SetTarget")
      .Method<&Tween::SetDelay>("SetDelay")
      .Method<&SetLoops>("SetLoops")
      .Method<&Tween::Pause>("Pause")
      .Method<&Tween::Play>("Play")
      .Method<&Kill>("Kill")
      .Property<&IsActive>("isActive")
      .Property<&IsComplete>("isComplete")
      .Property<&IsPlaying>("isPlaying")
      .Property<&Value>("value")
      .Property<&Elapsed>("elapsed")
      .Property<&Duration>("duration")
      .Property<&CompletedLoops>("completedLoops");
  // Names Tween as its base, so Tween is registered first.
  Class<Sequence>("Sequence")
      .Base<Tween>()
      .Method<&Sequence::Append>("Append")
      .Method<&Sequence::Join>("Join")
      .Method<&Sequence::Insert>("Insert")
      .Method<&Sequence::AppendInterval>("AppendInterval")
      .Method<&Sequence::AppendCallback>("AppendCallback")
      .Method<&Sequence::InsertCallback>("InsertCallback");
  Class<Tweens>("Tweens")
      .Function<&To>("To")
      .Function<&Timer>("Timer")
      .Function<&NewSequence>("Sequence")
      .Function<&KillTarget>("Kill")
      .Function<&Tweens::KillAll>("KillAll")
      .StaticProperty<&ActiveCount>("activeCount")
      .Function<&MoveTo>("MoveTo")
      .Function<&ScaleTo>("ScaleTo");
}

}  // namespace skald::lua
