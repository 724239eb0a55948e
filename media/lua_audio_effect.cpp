// Script binding of AudioEffect, the pooled sound player. A script holds one play: once the
// player has gone back to the pool and serves another sound, the old handle reads as recycled.
#include <cmath>

#include "media/audio_effect.h"
#include "media/lua_media.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

using E = AudioEffect;

void SetVolume(E& e, float v) {
  if (!std::isfinite(v)) throw std::invalid_argument("a volume must be finite");
  e.SetAudioVolumn(std::clamp(v, 0.0f, 1.0f));
}
void SetMax(E& e, float d) {
  if (!std::isfinite(d) || d < 0) throw std::invalid_argument("a distance is finite, 0 or more");
  e.SetMaxDistance(d);
}
void SetMin(E& e, float d) {
  if (!std::isfinite(d) || d < 0) throw std::invalid_argument("a distance is finite, 0 or more");
  e.SetMinDistance(d);
}
std::string Path(E& e) {
  return e.GetAudioPath();
}
std::string Key(E& e) {
  return e.GetObjKey();
}
bool Finished(E& e) {
  return e.IsPlayFinish();
}
bool Active(E& e) {
  return e.IsActive();
}
bool Attach(E& e) {
  return e.IsAttach();
}
bool Destroyed(E& e) {
  return e.IsDestroy();
}
bool Paused(E& e) {
  return e.IsPause();
}

}  // namespace

void RegisterAudioEffect() {
  Class<E>("AudioEffect")
      .Base<engine::Behaviour>()
      .Method<&E::Stop>("Stop")
      .Method<&E::Pause>("Pause")
      .Method<&E::Continue>("Continue")
      .Method<&SetVolume>("SetAudioVolumn")
      .Method<&SetMax>("SetMaxDistance")
      .Method<&SetMin>("SetMinDistance")
      .Method<&Path>("GetAudioPath")
      .Method<&Key>("GetObjKey")
      .Method<&Finished>("IsPlayFinish")
      .Method<&Active>("IsActive")
      .Method<&Attach>("IsAttach")
      .Method<&Destroyed>("IsDestroy")
      .Method<&Paused>("IsPause");
}

}  // namespace skald::lua
