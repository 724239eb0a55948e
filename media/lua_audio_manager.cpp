// Script binding of AudioManager: music, 2D and 3D sounds, volumes and the player pool; and the
// audio's registrations in one call. Volumes are clamped to 0 .. 1; values that are not finite
// are refused.
#include <cmath>

#include "media/audio_manager.h"
#include "media/lua_media.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

using A = AudioManager;

float Volume(float v) {
  if (!std::isfinite(v)) throw std::invalid_argument("a volume must be finite");
  return std::clamp(v, 0.0f, 1.0f);
}
// A negative delay is refused, not raised to 0. NaN needs the finite check, since NaN < 0 is
// false.
float Delay(float d) {
  if (!std::isfinite(d) || d < 0) throw std::invalid_argument("a delay is finite, 0 or more");
  return d;
}

A* Instance() {
  return A::Instance();
}
// A script may give the path alone: the delay is then 0 and the clip is cached.
AudioEffect* PlayMusic(A& a, std::string path, std::optional<float> delay,
                       std::optional<bool> cache) {
  return a.PlayMusic(path, Delay(delay.value_or(0)), cache.value_or(true));
}
AudioEffect* Play2D(A& a, std::string path, std::optional<float> delay, std::optional<bool> cache,
                    std::optional<bool> loop, std::optional<std::function<void()>> cb,
                    std::optional<bool> attach) {
  // Omitted arguments mean no delay, cached, not looped and not attached. A missing callback
  // becomes an empty one.
  return a.Play2DSound(path, Delay(delay.value_or(0)), cache.value_or(true), loop.value_or(false),
                       cb ? std::move(*cb) : nullptr, attach.value_or(false));
}
// Unlike Play2D, only the callback and the attach flag may be left out here.
AudioEffect* Play3D(A& a, std::string path, float delay, bool cache, bool loop, bool is3D,
                    engine::Vec3 pos, std::optional<std::function<void()>> cb,
                    std::optional<bool> attach) {
  // Checked before the manager is called, so a bad position starts no sound.
  if (!pos.finite()) throw std::invalid_argument("a position must be finite");
  return a.Play3DSound(path, Delay(delay), cache, loop, is3D, pos, cb ? std::move(*cb) : nullptr,
                       attach.value_or(false));
}
void SetMusic(A& a, float v) {
  a.SetMusicVolume(Volume(v));
}
void SetSound(A& a, float v) {
  a.SetSoundVolumn(Volume(v));
}
void SetTeam(A& a, float v) {
  a.SetTeamSoundVolumn(Volume(v));
}
float Music(A& a) {
  return a.GetMusicVolume();
}
float Sound(A& a) {
  return a.GetSoundVolume();
}
float Voice(A& a) {
  return a.GetvolVoiceVolume();
}
void SetMax(A& a, float d) {
  // Distances are checked but not clamped; 0 is accepted.
  if (!std::isfinite(d) || d < 0) throw std::invalid_argument("a distance is finite, 0 or more");
  a.SetMaxDistance(d);
}
void SetMin(A& a, float d) {
  if (!std::isfinite(d) || d < 0) throw std::invalid_argument("a distance is finite, 0 or more");
  a.SetMinDistance(d);
}
int MaxNum(A& a) {
  return a.MaxNum();
}
void SetMaxNum(A& a, int n) {
  // The manager's own setter stores any number, so the lower limit is kept here: 0 or -5 from a
  // script becomes 1.
  a.SetMaxNum(n < 1 ? 1 : n);
}
int PerMaxNum(A& a) {
  return a.PerMaxNum();
}
void SetPerMaxNum(A& a, int n) {
  // Same lower limit as for MaxNum, so a script cannot set the limit per path to 0.
  a.SetPerMaxNum(n < 1 ? 1 : n);
}
// The manager returns a new vector, so changing the list does not change which players it holds.
std::vector<AudioEffect*> Sounds(A& a) {
  return a.GetAudioSoundList();
}

}  // namespace

// Methods without arguments are bound straight to the manager. Those taking numbers go through the
// wrappers above, and a new one should too, or its values reach the manager unchecked. The quoted
// names are what scripts call, so spellings such as "SetSoundVolumn" must stay.
void RegisterAudioManager() {
  Class<A>("AudioManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&Instance>("Instance")
      .Method<&PlayMusic>("PlayMusic")
      .Method<&A::StopMusic>("StopMusic")
      .Method<&A::PauseMusic>("PauseMusic")
      .Method<&A::ContinueMusic>("ContinueMusic")
      .Method<&Play2D>("Play2DSound")
      .Method<&Play3D>("Play3DSound")
      .Method<&SetMusic>("SetMusicVolume")
      .Method<&SetSound>("SetSoundVolumn")
      .Method<&SetTeam>("SetTeamSoundVolumn")
      .Method<&Music>("GetMusicVolume")
      .Method<&Sound>("GetSoundVolume")
      .Method<&Voice>("GetvolVoiceVolume")
      .Method<&SetMax>("SetMaxDistance")
      .Method<&SetMin>("SetMinDistance")
      .Method<&A::ClearCache>("ClearCache")
      .Method<&Sounds>("GetAudioSoundList")
      .Property<&MaxNum, &SetMaxNum>("MaxNum")
      .Property<&PerMaxNum, &SetPerMaxNum>("PerMaxNum");
}

// The manager's play methods hand AudioEffect objects to scripts, so the two classes are
// registered together.
void RegisterMediaTypes() {
  RegisterAudioEffect();
  RegisterAudioManager();
}

}  // namespace skald::lua
