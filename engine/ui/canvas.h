// Canvases (the roots of UI trees, drawn over the screen or in front of a camera), the
// canvas scaler with its design size, the orthographic camera a camera canvas uses, and the
// clipping rectangle for children.
#pragma once

#include <functional>
#include <vector>

#include "engine/game_object.h"
#include "engine/math.h"
#include "engine/ui/rect_transform.h"

namespace skald::engine {

// An orthographic camera at its transform's position looking along +z; the visible height is
// 2 x orthographicSize world units over the screen's height.
class UICamera final : public Behaviour {
 public:
  float orthographicSize() const { return orthographic_size_; }
  void SetOrthographicSize(float s) {
    if (s > 0) orthographic_size_ = s;
  }
  // Screen size in pixels; the screen's own unless set.
  Vec2 pixelSize() const;
  void SetPixelSize(Vec2 size) { pixel_size_ = size; }
  float unitsPerPixel() const;
  // Screen points are pixels from the bottom-left corner; z is the depth in front of the camera.
  Vec3 WorldToScreenPoint(Vec3 world) const;
  Vec3 ScreenToWorldPoint(Vec3 screen) const;

 private:
  float orthographic_size_ = 5;
  Vec2 pixel_size_;
};

class Canvas final : public Behaviour {
 public:
  enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera };

  RenderMode renderMode() const { return render_mode_; }
  void SetRenderMode(RenderMode m) { render_mode_ = m; }
  UICamera* worldCamera() const { return camera_.get(); }
  void SetWorldCamera(UICamera* c) { camera_ = c; }
  float planeDistance() const { return plane_distance_; }
  void SetPlaneDistance(float d) { plane_distance_ = d; }
  int sortingOrder() const { return sorting_order_; }
  void SetSortingOrder(int o) { sorting_order_ = o; }
  // The camera that turns screen points into this canvas' world: null for an overlay canvas
  // (and for a camera canvas without a camera, which then behaves as an overlay).
  UICamera* eventCamera() const;

  bool isRootCanvas() const;
  // From the canvas scaler on the same object, else 1.
  float scaleFactor() const;
  // The root rectangle's size: the screen (the camera's pixel size) over the scale factor.
  Vec2 rootSize() const;
  // The root node's local-to-world matrix.
  Affine2 rootMatrix() const;
  float rootZ() const;

  // Screen point (pixels from the bottom-left) to this canvas' world and back.
  Vec2 ScreenToWorld(Vec2 screen) const;
  Vec2 WorldToScreen(Vec2 world) const;

  // Active root canvases, topmost first: overlay canvases above camera canvases, then by
  // sorting order, later-enabled first among equals.
  static std::vector<Canvas*> ActiveRootCanvases();

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  RenderMode render_mode_ = RenderMode::ScreenSpaceOverlay;
  Ref<UICamera> camera_;
  float plane_distance_ = 100;
  int sorting_order_ = 0;
  int layer_id_ = 0;
  uint64_t enable_serial_ = 0;
};

class CanvasScaler final : public Behaviour {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
  ScaleMode uiScaleMode() const { return mode_; }
  void SetUiScaleMode(ScaleMode m) { mode_ = m; }
  Vec2 referenceResolution() const { return reference_; }
  // Sizes of zero or less are refused.
  void SetReferenceResolution(Vec2 r) {
    if (r.x > 0 && r.y > 0) reference_ = r;
  }
  // 0: match the width, 1: the height, between: a logarithmic blend.
  float matchWidthOrHeight() const { return match_; }
  void SetMatchWidthOrHeight(float m) { match_ = m < 0 ? 0 : (m > 1 ? 1 : m); }
  float constantScaleFactor() const { return constant_; }
  void SetConstantScaleFactor(float f) {
    if (f > 0) constant_ = f;
  }
  float ScaleFor(Vec2 screen) const;

 private:
  ScaleMode mode_ = ScaleMode::ScaleWithScreenSize;
  Vec2 reference_{1334, 750};
  float match_ = 0;
  float constant_ = 1;
};

// Clips the drawing and the pointer hits of its descendants to its own rectangle.
class RectMask2D final : public Behaviour {};

// Visits a root canvas' nodes in drawing order (parents before children, children in order),
// skipping inactive objects, with each node's local-to-world matrix and the clip rectangle in
// world space (axis-aligned; `clipped` false when no mask applies).
struct CanvasNodeVisit {
  RectTransform* rect;
  const Affine2& world;
  bool clipped;
  UIRect clip;
};
void VisitCanvas(Canvas* canvas, const std::function<void(const CanvasNodeVisit&)>& visit);

}  // namespace skald::engine
