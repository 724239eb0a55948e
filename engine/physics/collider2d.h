// Colliders on scene objects: static (never moved by physics) or kinematic (moved by their
// transform). Shapes are in the object's local space, scaled by its world scale.
#pragma once

#include <memory>
#include <vector>

#include "engine/game_object.h"
#include "engine/math.h"

namespace skald::engine {

enum class RigidbodyType2D { Static, Kinematic };

// One convex piece of a collider's geometry, in the object's local space after scaling.
struct Shape2D {
  enum class Kind { Polygon, Circle, Edge };
  Kind kind = Kind::Polygon;
  std::vector<Vec2> points;  // Polygon: 3 .. 8 convex points; Edge: 2 points
  Vec2 center;               // Circle
  float radius = 0;          // Circle
};

struct Bounds2D {
  Vec2 min;
  Vec2 max;
};

class Collider2D : public Behaviour {
 public:
  Collider2D();
  ~Collider2D() override;

  // Physics layer 0 .. 31 (see LayerMask); out-of-range numbers are refused.
  int layer() const { return layer_; }
  bool SetLayer(int layer);
  Vec2 offset() const { return offset_; }
  void SetOffset(Vec2 offset);
  RigidbodyType2D bodyType() const { return body_type_; }
  void SetBodyType(RigidbodyType2D type);

  // World-space box around the shapes as last synced; empty at the position when disabled.
  Bounds2D bounds() const;
  // Whether a world point lies inside one of the shapes (edges contain no points).
  bool OverlapPoint(Vec2 point) const;

  // The geometry at `scale` (the object's world scale), offset applied. Pieces too small
  // to be solid are left out.
  virtual void Shapes(Vec2 scale, std::vector<Shape2D>& out) const = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  // Subclasses call this when their geometry changes.
  void MarkShapeDirty();

 private:
  friend class PhysicsWorld;
  struct Body;
  std::unique_ptr<Body> body_;
  int layer_ = 0;
  Vec2 offset_;
  RigidbodyType2D body_type_ = RigidbodyType2D::Static;
};

class BoxCollider2D final : public Collider2D {
 public:
  Vec2 size() const { return size_; }
  void SetSize(Vec2 size);
  void Shapes(Vec2 scale, std::vector<Shape2D>& out) const override;

 private:
  Vec2 size_{1, 1};
};

enum class CapsuleDirection2D { Vertical, Horizontal };

// A box with round ends: width size.x and height size.y, the ends round along `direction`.
class CapsuleCollider2D final : public Collider2D {
 public:
  Vec2 size() const { return size_; }
  void SetSize(Vec2 size);
  CapsuleDirection2D direction() const { return direction_; }
  void SetDirection(CapsuleDirection2D d);
  void Shapes(Vec2 scale, std::vector<Shape2D>& out) const override;

 private:
  Vec2 size_{0.5f, 1};
  CapsuleDirection2D direction_ = CapsuleDirection2D::Vertical;
};

// A chain of segments through the points, solid from both sides.
class EdgeCollider2D final : public Collider2D {
 public:
  const std::vector<Vec2>& points() const { return points_; }
  // At least two points; false (and no change) otherwise.
  bool SetPoints(std::vector<Vec2> points);
  void Shapes(Vec2 scale, std::vector<Shape2D>& out) const override;

 private:
  std::vector<Vec2> points_{{-0.5f, 0}, {0.5f, 0}};
};

// A simple polygon (convex or not), split into convex pieces.
class PolygonCollider2D final : public Collider2D {
 public:
  const std::vector<Vec2>& path() const { return path_; }
  // At least three points forming a simple polygon with an area; false (and no change)
  // otherwise.
  bool SetPath(std::vector<Vec2> path);
  void Shapes(Vec2 scale, std::vector<Shape2D>& out) const override;

 private:
  std::vector<Vec2> path_;
};

}  // namespace skald::engine
