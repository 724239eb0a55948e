// Cameras: orthographic or perspective views of the scene into the screen or a render
// texture. Matrices follow render_math.h; screen points are pixels from the bottom-left.
#pragma once

#include <functional>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/render_math.h"
#include "engine/render/texture.h"

namespace skald::engine {

class Camera final : public Behaviour {
 public:
  ~Camera() override;

  bool orthographic = true;
  float orthographicSize = 5;  // half the visible height, world units
  float fieldOfView = 60;      // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float depth = 0;  // cameras render from the lowest depth up
  enum class ClearFlags { SolidColor, Nothing };
  ClearFlags clearFlags = ClearFlags::SolidColor;
  ColorRGBA backgroundColor{0.19f, 0.30f, 0.47f, 1};
  int depthTextureMode = 0;

  RenderTexture* targetTexture() const { return target_.get(); }
  void SetTargetTexture(RenderTexture* texture) { target_ = texture; }
  // Size of what the camera renders into: its target, else the screen.
  int pixelWidth() const;
  int pixelHeight() const;
  // Width over height of the target, unless set.
  float aspect() const;
  void SetAspect(float aspect) { aspect_ = aspect > 0 ? aspect : 0; }
  void ResetAspect() { aspect_ = 0; }
  // 2 x orthographic size x aspect.
  float visibleWidth() const { return 2.0f * orthographicSize * aspect(); }

  Mat4 worldToCameraMatrix() const;
  Mat4 projectionMatrix() const;
  // Pixels from the bottom-left, z the distance in front of the camera in world units.
  Vec3 WorldToScreenPoint(Vec3 world) const;
  // The inverse: a screen point at depth z (in front of the camera) to the world. Exact for
  // orthographic and perspective cameras; a perspective point at depth 0 is the camera's own.
  Vec3 ScreenToWorldPoint(Vec3 screen) const;
  // Viewport points: 0 .. 1 across the camera's pixels, z as for screen points.
  Vec3 WorldToViewportPoint(Vec3 world) const;
  Vec3 ViewportToWorldPoint(Vec3 viewport) const;
  Vec3 ScreenToViewportPoint(Vec3 screen) const;
  Vec3 ViewportToScreenPoint(Vec3 viewport) const;
  // The ray from the near plane through a screen point: along the camera's forward for an
  // orthographic camera, away from the camera's position for a perspective one.
  Ray ScreenPointToRay(Vec3 screen) const;
  Mat4 cameraToWorldMatrix() const;

  // Called just before the camera renders, every frame. Returns an id for RemovePreRender.
  int AddPreRender(std::function<void()> hook);
  void RemovePreRender(int id);
  void RunPreRender();

  // The enabled camera on the object named "Main Camera", or null.
  static Camera* main();
  // Enabled cameras, in the order they were enabled.
  static const std::vector<Camera*>& allCameras();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  Ref<RenderTexture> target_;
  float aspect_ = 0;
  struct Hook {
    int id;
    std::function<void()> fn;
  };
  std::vector<Hook> pre_render_;
  int next_hook_ = 1;
};

}  // namespace skald::engine
