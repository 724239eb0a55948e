// Colliders: their geometry as convex pieces, and their bodies' life with the component.
#include "engine/physics/collider2d.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_world.h"

namespace skald::engine {
namespace {

// Box2D welds points closer than half its linear slop; pieces must stay clear of that.
constexpr float kMinEdge = 0.005f;
constexpr float kMinArea = 1e-6f;

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a, 0 when the three are in line. For (0,0), (1,0), (0,1) it is 1.
float Cross(Vec2 o, Vec2 a, Vec2 b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Shoelace sum, positive for counter-clockwise points: the unit square gives 2 / 2 = 1. Summing in
// double keeps a small area from being lost among large products.
float SignedArea(const std::vector<Vec2>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Vec2 u = p[i];
    const Vec2 v = p[(i + 1) % p.size()];
    a += double(u.x) * v.y - double(v.x) * u.y;
  }
  return static_cast<float>(a / 2);
}

bool SolidPiece(const std::vector<Vec2>& p) {
  if (p.size() < 3 || p.size() > static_cast<size_t>(b2_maxPolygonVertices)) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    for (size_t j = i + 1; j < p.size(); ++j) {
      // All pairs are compared, not just neighbours, since any two close points could be welded
      // and leave too few corners.
      if ((p[i] - p[j]).magnitude() < kMinEdge) return false;
    }
  }
  return std::abs(SignedArea(p)) > kMinArea;
}

// Needs counter-clockwise points; a straight corner fails too. A five-pointed star would pass, as
// it turns left everywhere, so this relies on SetPath having refused crossing outlines.
bool IsConvex(const std::vector<Vec2>& p) {
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    if (Cross(p[i], p[(i + 1) % n], p[(i + 2) % n]) <= 0) return false;
  }
  return true;
}

// True only for a proper crossing: (0,0)-(2,2) and (0,2)-(2,0) give -4, 4 and 4, -4. Segments that
// merely touch or lie in line have a zero product and do not count.
bool SegmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
  const float d1 = Cross(c, d, a), d2 = Cross(c, d, b);
  const float d3 = Cross(a, b, c), d4 = Cross(a, b, d);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 &&
         d4 != 0;
}

bool IsSimple(const std::vector<Vec2>& p) {
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (j == i + 1 || (i == 0 && j == n - 1)) continue;  // neighbours share a point
      if (SegmentsCross(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return false;
    }
  }
  return true;
}

// Expects a counter-clockwise triangle. Points on its border count as inside, so they also block
// an ear.
bool InTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Ear clipping of a counter-clockwise simple polygon into triangles.
void Triangulate(std::vector<Vec2> poly, std::vector<std::vector<Vec2>>& out) {
  while (poly.size() > 3) {
    const size_t n = poly.size();
    bool clipped = false;
    // Stops at the first ear: erasing a point makes n and the neighbour indices stale, so the
    // outer loop starts afresh.
    for (size_t i = 0; i < n && !clipped; ++i) {
      const Vec2 a = poly[(i + n - 1) % n], b = poly[i], c = poly[(i + 1) % n];
      if (Cross(a, b, c) <= 0) continue;
      bool empty = true;
      for (size_t k = 0; k < n && empty; ++k) {
        if (k == i || k == (i + 1) % n || k == (i + n - 1) % n) continue;
        if (InTriangle(poly[k], a, b, c)) empty = false;
      }
      if (!empty) continue;
      out.push_back({a, b, c});
      // Only the tip goes; the edge from a to c closes the outline. With an ear found each time, n
      // points give n - 2 triangles.
      poly.erase(poly.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
    }
    if (!clipped) {
      // Only straight or folded corners are left: drop the flattest one and go on.
      size_t flat = 0;
      float best = INFINITY;
      for (size_t i = 0; i < n; ++i) {
        float c = std::abs(Cross(poly[(i + n - 1) % n], poly[i], poly[(i + 1) % n]));
        if (c < best) best = c, flat = i;
      }
      // Every pass removes exactly one point, here or by clipping, which is what ends the loop.
      poly.erase(poly.begin() + static_cast<std::ptrdiff_t>(flat));
    }
  }
  if (poly.size() == 3) out.push_back(std::move(poly));
}

// A piece that fails the test is dropped silently, so a collider scaled to almost nothing can have
// a body without fixtures.
void AddPolygon(std::vector<Vec2> pts, std::vector<Shape2D>& out) {
  if (SolidPiece(pts)) out.push_back({Shape2D::Kind::Polygon, std::move(pts), {}, 0});
}

Vec2 Scaled(Vec2 v, Vec2 s) {
  return {v.x * s.x, v.y * s.y};
}

}  // namespace

Collider2D::Collider2D() = default;

Collider2D::~Collider2D() {
  // Alive is asked before Get because a collider may be destroyed after the static world.
  if (body_ && body_->body && PhysicsWorld::Alive()) PhysicsWorld::Get().Remove(this);
}

bool Collider2D::SetLayer(int layer) {
  if (layer < 0 || layer >= LayerMask::kLayerCount) return false;
  // Stored before the refilter below, because the world's contact filter reads the layer from the
  // collider.
  layer_ = layer;
  if (body_ && body_->body) {
    // Contacts are filtered by layer: let the world look at this body's pairs again.
    for (b2Fixture* f = body_->body->GetFixtureList(); f; f = f->GetNext()) f->Refilter();
  }
  return true;
}

void Collider2D::SetOffset(Vec2 offset) {
  offset_ = offset;
  MarkShapeDirty();
}

void Collider2D::SetBodyType(RigidbodyType2D type) {
  body_type_ = type;
  if (body_ && body_->body) PhysicsWorld::Get().Sync(this);
}

// Without a body there is nothing to do: Add flags a new body's shapes as dirty itself.
void Collider2D::MarkShapeDirty() {
  if (!body_ || !body_->body) return;
  body_->shapes_dirty = true;
  PhysicsWorld::Get().Sync(this);
}

void Collider2D::OnEnable() {
  PhysicsWorld::Get().Add(this);
}

void Collider2D::OnDisable() {
  if (PhysicsWorld::Alive()) PhysicsWorld::Get().Remove(this);
}

Bounds2D Collider2D::bounds() const {
  const Vec3 p = transform()->position();
  Bounds2D b{{p.x, p.y}, {p.x, p.y}};
  if (!body_ || !body_->body) return b;
  // The first child box replaces the starting point instead of growing it; otherwise an offset
  // collider's bounds would stretch back to its object's position.
  bool first = true;
  for (const b2Fixture* f = body_->body->GetFixtureList(); f; f = f->GetNext()) {
    for (int child = 0; child < f->GetShape()->GetChildCount(); ++child) {
      b2AABB box;
      const b2Shape* shape = f->GetShape();
      shape->ComputeAABB(&box, body_->body->GetTransform(), child);
      // A circle's m_radius is its real size, so it must not be taken off.
      if (shape->GetType() != b2Shape::e_circle) {
        // Polygons and edges carry a thin skin for contacts; the bounds are the geometry's.
        const b2Vec2 skin(shape->m_radius, shape->m_radius);
        box.lowerBound += skin;
        box.upperBound -= skin;
      }
      if (first) {
        b = {{box.lowerBound.x, box.lowerBound.y}, {box.upperBound.x, box.upperBound.y}};
        first = false;
      } else {
        b.min = {std::min(b.min.x, box.lowerBound.x), std::min(b.min.y, box.lowerBound.y)};
        b.max = {std::max(b.max.x, box.upperBound.x), std::max(b.max.y, box.upperBound.y)};
      }
    }
  }
  return b;
}

bool Collider2D::OverlapPoint(Vec2 point) const {
  if (!body_ || !body_->body) return false;
  for (const b2Fixture* f = body_->body->GetFixtureList(); f; f = f->GetNext()) {
    if (f->TestPoint({point.x, point.y})) return true;
  }
  return false;
}

void BoxCollider2D::SetSize(Vec2 size) {
  size_ = size;
  MarkShapeDirty();
}

void BoxCollider2D::Shapes(Vec2 scale, std::vector<Shape2D>& out) const {
  const Vec2 c = Scaled(offset(), scale);
  // A negative scale mirrors the offset but must not make the extents negative: size 1 x 1 at
  // scale (-2, 1) gives hx 1 and hy 0.5.
  const float hx = std::abs(size_.x * scale.x) / 2, hy = std::abs(size_.y * scale.y) / 2;
  AddPolygon(
      {{c.x - hx, c.y - hy}, {c.x + hx, c.y - hy}, {c.x + hx, c.y + hy}, {c.x - hx, c.y + hy}},
      out);
}

void CapsuleCollider2D::SetSize(Vec2 size) {
  size_ = size;
  MarkShapeDirty();
}

void CapsuleCollider2D::SetDirection(CapsuleDirection2D d) {
  direction_ = d;
  MarkShapeDirty();
}

void CapsuleCollider2D::Shapes(Vec2 scale, std::vector<Shape2D>& out) const {
  const Vec2 c = Scaled(offset(), scale);
  const float w = std::abs(size_.x * scale.x), h = std::abs(size_.y * scale.y);
  const bool vertical = direction_ == CapsuleDirection2D::Vertical;
  const float across = vertical ? w : h, along = vertical ? h : w;
  const float r = across / 2;
  // Written as a negation so that a NaN radius is refused as well.
  if (!(r > kMinEdge / 2)) return;
  const float half = along / 2 - r;  // half length of the straight part
  // Size 0.5 x 1, vertical, gives r 0.25 and half 0.25. If the length along the axis is no more
  // than the width, half is 0 or less and one circle stands for the whole capsule.
  if (half < kMinEdge) {
    out.push_back({Shape2D::Kind::Circle, {}, c, r});
    return;
  }
  const Vec2 axis = vertical ? Vec2{0, half} : Vec2{half, 0};
  const Vec2 side = vertical ? Vec2{r, 0} : Vec2{0, r};
  AddPolygon({c - axis - side, c - axis + side, c + axis + side, c + axis - side}, out);
  out.push_back({Shape2D::Kind::Circle, {}, c - axis, r});
  out.push_back({Shape2D::Kind::Circle, {}, c + axis, r});
}

bool EdgeCollider2D::SetPoints(std::vector<Vec2> points) {
  if (points.size() < 2) return false;
  points_ = std::move(points);
  MarkShapeDirty();
  return true;
}

void EdgeCollider2D::Shapes(Vec2 scale, std::vector<Shape2D>& out) const {
  for (size_t i = 0; i + 1 < points_.size(); ++i) {
    const Vec2 a = Scaled(points_[i] + offset(), scale);
    const Vec2 b = Scaled(points_[i + 1] + offset(), scale);
    // A skipped segment leaves a gap shorter than kMinEdge, because the next one starts at its own
    // first point.
    if ((b - a).magnitude() < kMinEdge) continue;
    out.push_back({Shape2D::Kind::Edge, {a, b}, {}, 0});
  }
}

bool PolygonCollider2D::SetPath(std::vector<Vec2> path) {
  // Checked unscaled; what a small world scale makes degenerate is dropped later by AddPolygon.
  if (path.size() < 3 || std::abs(SignedArea(path)) <= kMinArea || !IsSimple(path)) return false;
  path_ = std::move(path);
  MarkShapeDirty();
  return true;
}

void PolygonCollider2D::Shapes(Vec2 scale, std::vector<Shape2D>& out) const {
  if (path_.size() < 3) return;
  std::vector<Vec2> p;
  p.reserve(path_.size());
  for (Vec2 v : path_) p.push_back(Scaled(v + offset(), scale));
  // A clockwise path, or a scale negative on one axis, gives a negative area. Both IsConvex and
  // Triangulate need counter-clockwise order.
  if (SignedArea(p) < 0) std::reverse(p.begin(), p.end());
  if (p.size() <= static_cast<size_t>(b2_maxPolygonVertices) && IsConvex(p)) {
    AddPolygon(std::move(p), out);
    return;
  }
  std::vector<std::vector<Vec2>> pieces;
  Triangulate(std::move(p), pieces);
  for (auto& t : pieces) AddPolygon(std::move(t), out);
}

}  // namespace skald::engine
