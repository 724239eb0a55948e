// Script binding of TrailingEffect, and the engine's null test under the name the afterimage
// code gives it (the type only: scripts use skald.IsNull).
#include "presentation/lua_presentation.h"
#include "presentation/trailing_effect.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

using T = TrailingEffect;

engine::GameObject* Pool(T& t) {
  return t.SnapPool.get();
}
void SetPool(T& t, engine::GameObject* go) {
  t.SnapPool = go;
}
void InitTrail(T& t, float offsetTime, float showTime) {
  if (!std::isfinite(offsetTime) || !std::isfinite(showTime) || offsetTime < 0 || showTime < 0) {
    throw std::invalid_argument("InitTrail takes two finite times of 0 or more");
  }
  t.InitTrail(offsetTime, showTime);
}

}  // namespace

// The null-test extension: registered by name only.
struct ObjectExtension {};

void RegisterTrailingEffect() {
  Class<T>("TrailingEffect")
      .Base<engine::Behaviour>()
      .Field<&T::IsTrailing>("IsTrailing")
      .Field<&T::direction>("direction")
      .Field<&T::color>("color")
      .Field<&T::blackcolor>("blackcolor")
      .Property<&Pool, &SetPool>("SnapPool")
      .Method<&InitTrail>("InitTrail")
      .Method<&T::ClearSnapPools>("ClearSnapPools")
      .Method<&T::SnapShotMesh>("SnapShotMesh")
      .Method<&T::AddSnapToPools>("AddSnapToPools");
  Class<ObjectExtension>("ObjectExtension");
}

}  // namespace skald::lua
