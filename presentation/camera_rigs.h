// Camera rigs of the side-view maps: the main camera following its target, background and
// foreground layers scrolling with parallax, and the floor-effect camera rendering into a
// pooled texture that every shader can read.
//
// The rigs take their start values (positions, widths) when they start, in their first frame,
// so that code adding them can set their fields first. Placement happens after all per-frame
// updates; no rig ever writes a position that is not finite.
#pragma once

#include "engine/game_object.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"

namespace skald {

class GoalCamera : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> target;
  engine::Vec3 offset;
  engine::Vec3 min;
  engine::Vec3 max;
  float smoothing = 5;

  // Turns the scene's horizontal bounds into bounds for the camera centre.
  void Adjust();

 protected:
  void LateUpdate() override;

 private:
  bool warned_ = false;
};

class BgCamera : public engine::Behaviour {
 public:
  static constexpr float MoveRate = 0.6f;
  engine::Ref<engine::GameObject> target;
  engine::Vec3 offset, min, max;
  float smoothing = 15;
  engine::Ref<engine::Camera> ca;
  float picWidth = 12;
  float picHeight = 22;
  float dtHeight = 50;

  float width() const { return width_; }
  float sceneWidth() const { return sceneWidth_; }

 protected:
  void Start() override;
  void LateUpdate() override;

 private:
  float width_ = 12;
  engine::Vec3 start_;
  float sceneWidth_ = 32;
  float sceneHeight_ = 30;
  bool warned_ = false;
};

class FgCamera : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> target;
  engine::Vec3 offset, min, max;
  float smoothing = 5;
  engine::Ref<engine::Camera> ca;
  float width = 12;

 protected:
  void Start() override;
  void LateUpdate() override;

 private:
  engine::Ref<engine::SpriteRenderer> spRend;
  engine::Vec3 start_;
  bool started_ = false;
  bool warned_ = false;
};

class FloorEffectCamera : public engine::Behaviour {
 public:
  static constexpr const char* kTextureName = "_FloorEffectCamera_Texture";
  static constexpr const char* kMatrixName = "_FloorEffectCamera_Projection_View_Matrix";
  int32_t width = 256;
  int32_t height = 256;
  engine::RenderTexture* texture() const { return m_Texture; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void OnPreRender();
  engine::Ref<engine::Camera> m_Camera;
  engine::RenderTexture* m_Texture = nullptr;  // lent by the pool until disabled
  int hook_ = 0;
  bool warned_ = false;
};

}  // namespace skald
