// Camera rigs of the side-view maps: the main camera following its target, background and
// foreground layers scrolling with parallax, and the floor-effect camera rendering into a
// pooled texture that every shader can read.
//
// The rigs take their start values (positions, widths) when they start, in their first frame,
// so that code adding them can set their fields first. Placement happens after all per-frame
// updates; no rig ever writes a position that is not finite.
#pragma once

#include <functional>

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

// A free-fly camera for the PC and for inspection: mouse-look while the right button is held
// (with keyboard flight), panning while the middle button is held, and the wheel to dolly.
class FlyingCamera : public engine::Behaviour {
 public:
  // What it reads each frame. The default source is the engine's named input: buttons
  // "Fire2" (right) and "Fire3" (middle), keys "W", "A", "S", "D", "Left Shift", and the axis
  // "Mouse ScrollWheel". The engine's input has no pointer position, so without a source that
  // gives one, looking and panning stay where they started.
  struct InputState {
    engine::Vec3 mousePosition;
    bool rightDown = false, rightUp = false, middleDown = false, middleUp = false;
    bool w = false, a = false, s = false, d = false, leftShift = false;
    float scroll = 0;
  };
  using InputSource = std::function<InputState()>;
  // Null restores the default source.
  static void SetInputSource(InputSource source);

  float scrollSpeed = 1, rotateXSpeed = 1, rotateYSpeed = 1, moveSpeed = 1, keyMoveSpeed = 1;
  bool operate = true;
  bool isKeyOperate = true;
  bool rotating() const { return isRotate; }
  bool panning() const { return isMove; }

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  bool isRotate = false, isMove = false, isDown = false;
  engine::Ref<engine::Transform> m_transform;
  engine::Vec3 traStart, mouseStart;
};

// Euler angles in degrees (x, y, z) of `q` in the convention of Quat::Euler, each 0 .. 360.
engine::Vec3 EulerAngles(engine::Quat q);

}  // namespace skald
