// The afterimage trail: while trailing, a frozen copy of the character's meshes is left
// behind at a fixed interval and fades from the trail colour to transparent. Copies are
// pooled per direction and reused first in, first out.
//
// A copy owns its meshes and cloned materials (the character's own materials never change);
// its fades and pool timer are tied to it, so they never touch a copy that has gone, and a
// copy whose character has gone goes too.
#pragma once

#include <map>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/renderer.h"

namespace skald {

class TrailingEffect;

// On each copy ("ActorSnapShot"): the block its parts share and where it belongs.
class SnapShotCopy : public engine::Behaviour {
 public:
  engine::MaterialPropertyBlock block;
  engine::Ref<TrailingEffect> owner;
  int32_t direction = 0;
};

// On each part of a copy: the fade's colour.
class SnapShotPart : public engine::Behaviour {
 public:
  engine::ColorRGBA color;
  engine::Ref<engine::MeshRenderer> renderer;
  engine::Ref<SnapShotCopy> copy;
};

class TrailingEffect : public engine::Behaviour {
 public:
  static constexpr const char* kTintShader = "Sinew/Skeleton Tint";

  bool IsTrailing = false;
  int32_t direction = 0;
  engine::ColorRGBA color{1, 1, 1, 1};
  engine::ColorRGBA blackcolor{0, 0, 0, 1};
  engine::Ref<engine::GameObject> SnapPool;

  void InitTrail(float offsettime, float showtime);
  void ClearSnapPools();
  void SnapShotMesh(int32_t dir, bool IsDestory);
  void AddSnapToPools(int32_t dir, engine::GameObject* go);

  float offsetTime() const { return offsetTime_; }
  float showTime() const { return showTime_; }
  // Idle copies waiting in the pool of `dir`.
  size_t IdleCount(int32_t dir) const;

 protected:
  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void Fade(SnapShotPart* part);
  engine::GameObject* TakeIdle(int32_t dir);

  float timeSnap_ = 0;
  float offsetTime_ = 0.05f;
  float showTime_ = 0.25f;
  std::vector<engine::Ref<engine::Renderer>> meshrenderers;
  // First in, first out; a few entries each, kept in vectors so that reuse never allocates.
  std::map<int32_t, std::vector<engine::Ref<engine::GameObject>>> pools_;
};

}  // namespace skald
