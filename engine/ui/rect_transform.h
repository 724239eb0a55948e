// UIRect nodes of the UI: a rectangle placed by anchors in its parent's rectangle, with a pivot,
// an anchored position and a size delta; rotation about z and scale come from the object's
// transform.
#pragma once

#include <array>

#include "engine/game_object.h"
#include "engine/math.h"

namespace skald::engine {

struct UIRect {
  float x = 0, y = 0, width = 0, height = 0;
  float xMin() const { return x; }
  float yMin() const { return y; }
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  Vec2 center() const { return {x + width / 2, y + height / 2}; }
  bool Contains(Vec2 p) const {
    return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
  }
  friend bool operator==(const UIRect& a, const UIRect& b) = default;
};

// Point' = (a x + c y + tx, b x + d y + ty).
struct Affine2 {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Vec2 ApplyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  friend Affine2 operator*(const Affine2& m, const Affine2& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
  }
  // The identity when the matrix is singular (a zero scale).
  Affine2 Inverse() const;
  static Affine2 Translate(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
  static Affine2 Scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Translate(position) * RotateZ(degrees) * Scale(sx, sy).
  static Affine2 Trs(Vec2 position, float degrees, float sx, float sy);
};

// The rotation about z of a rotation, in degrees (-180..180].
float ZAngle(Quat q);

class Canvas;

class RectTransform final : public Component {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };

  Vec2 anchorMin() const { return anchor_min_; }
  Vec2 anchorMax() const { return anchor_max_; }
  Vec2 pivot() const { return pivot_; }
  Vec2 anchoredPosition() const { return anchored_position_; }
  Vec2 sizeDelta() const { return size_delta_; }
  void SetAnchorMin(Vec2 v) { anchor_min_ = v, Sync(); }
  void SetAnchorMax(Vec2 v) { anchor_max_ = v, Sync(); }
  void SetAnchors(Vec2 min, Vec2 max) { anchor_min_ = min, anchor_max_ = max, Sync(); }
  void SetPivot(Vec2 v) { pivot_ = v, Sync(); }
  void SetAnchoredPosition(Vec2 v) { anchored_position_ = v, Sync(); }
  void SetSizeDelta(Vec2 v) { size_delta_ = v, Sync(); }
  // Sets the size along one axis, keeping the anchors (only the size delta changes).
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  // The rectangle in local space, relative to the pivot.
  UIRect rect() const;
  Vec2 size() const;
  RectTransform* parentRect() const;
  // The root canvas' rectangle size for a canvas root; else the parent's rect size.
  Vec2 parentSize() const;

  // The pivot in the parent's local space (anchor reference + anchored position), z from the
  // object's transform.
  Vec3 localPosition() const;
  void SetLocalPosition(Vec3 p);
  // World (for an overlay canvas: screen) position of the pivot; z is the transform's.
  Vec3 position() const;
  void SetPosition(Vec3 world);

  // Local-to-parent and local-to-world matrices (2D; z rotation and x/y scale).
  Affine2 localMatrix() const;
  Affine2 localToWorld() const;
  Vec2 TransformPoint(Vec2 local) const { return localToWorld().Apply(local); }
  Vec2 InverseTransformPoint(Vec2 world) const { return localToWorld().Inverse().Apply(world); }
  // Bottom-left, top-left, top-right, bottom-right.
  std::array<Vec2, 4> GetWorldCorners() const;

  // The canvas of the nearest ancestor (or self) that carries one, and the root canvas.
  Canvas* canvas() const;
  Canvas* rootCanvas() const;

  // Screen point to this rectangle's local space, through the canvas' camera (or as the
  // screen for an overlay canvas). False when the point cannot be mapped.
  bool ScreenPointToLocal(Vec2 screen, Vec2* local) const;
  // Local point to a screen point.
  Vec2 LocalToScreen(Vec2 local) const;

 private:
  Vec2 AnchorReference() const;
  // Mirrors the pivot's place into the object's transform for code that reads it there.
  void Sync();

  Vec2 anchor_min_{0.5f, 0.5f};
  Vec2 anchor_max_{0.5f, 0.5f};
  Vec2 pivot_{0.5f, 0.5f};
  Vec2 anchored_position_;
  Vec2 size_delta_{100, 100};
};

// The rect node of an object, added when missing.
RectTransform* EnsureRect(GameObject* go);
// A new active object with a rect node under `parent` (null: a root object).
GameObject* CreateUiObject(std::string name, RectTransform* parent);

}  // namespace skald::engine
