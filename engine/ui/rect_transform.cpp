// UIRect nodes: anchors, pivots and the matrices from local space to the canvas' world.
#include "engine/ui/rect_transform.h"

#include <cmath>

#include "engine/ui/canvas.h"

namespace skald::engine {

// Works out where a rectangle lies each time it is asked, from its anchors, pivot, offset and size
// delta and from its parent's rectangle, so a parent's resize shows without any update step. Sizes
// and matrices are found by recursing up through direct parents that have a RectTransform, ending
// at a canvas or a plain transform. Setters store their value and then mirror the resulting
// position into the object's Transform. Screen conversions go through the topmost canvas and these
// matrices.
Affine2 Affine2::Inverse() const {
  float det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return {};
  float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The translation is the old one sent through the inverted 2x2 part and negated, so that (tx,
  // ty) maps back to the origin.
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Affine2 Affine2::Trs(Vec2 position, float degrees, float sx, float sy) {
  float r = degrees * 3.14159265358979f / 180.0f;
  float cs = std::cos(r), sn = std::sin(r);
  if (degrees == 0) cs = 1, sn = 0;
  // The columns are the scaled and turned axes: at 90 degrees with sx 2, the vector (1, 0) becomes
  // about (0, 2).
  return {cs * sx, sn * sx, -sn * sy, cs * sy, position.x, position.y};
}

float ZAngle(Quat q) {
  // Keeps an unrotated quaternion at exactly 0; with a negative w, atan2 would yield a full turn
  // instead.
  if (q.z == 0) return 0;
  return 2.0f * std::atan2(q.z, q.w) * 57.29578f;
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  Vec2 ps = parentSize();
  if (axis == Axis::Horizontal) {
    // Solves the formula in size() for the delta: a parent 400 wide with anchors 0 to 0.5 supplies
    // 200, so a size of 300 stores 100. Without a parent rectangle the delta is the size itself.
    size_delta_.x = size - ps.x * (anchor_max_.x - anchor_min_.x);
  } else {
    size_delta_.y = size - ps.y * (anchor_max_.y - anchor_min_.y);
  }
  Sync();
}

RectTransform* RectTransform::parentRect() const {
  // Looks only at the direct parent; a plain object in between ends the chain of rectangles.
  Transform* p = transform() ? transform()->parent() : nullptr;
  return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

Vec2 RectTransform::parentSize() const {
  if (RectTransform* p = parentRect()) return p->size();
  return {};
}

Vec2 RectTransform::size() const {
  if (!parentRect()) {
    // A canvas sets the size only when there is no parent rectangle; a nested canvas is sized by
    // its anchors like any other node.
    if (Canvas* c = GetComponent<Canvas>()) return c->rootSize();
    return size_delta_;
  }
  Vec2 ps = parentSize();
  return {ps.x * (anchor_max_.x - anchor_min_.x) + size_delta_.x,
          ps.y * (anchor_max_.y - anchor_min_.y) + size_delta_.y};
}

UIRect RectTransform::rect() const {
  Vec2 s = size();
  return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

Vec2 RectTransform::AnchorReference() const {
  RectTransform* p = parentRect();
  if (!p) return {};
  UIRect pr = p->rect();
  Vec2 amin = anchor_min_, amax = anchor_max_;
  // The pivot picks a point between the anchors. In a parent spanning -200 to 200, anchors 0.25
  // and 0.75 give -100 for pivot 0 and 0 for pivot 0.5.
  return {pr.x + pr.width * (amin.x + (amax.x - amin.x) * pivot_.x),
          pr.y + pr.height * (amin.y + (amax.y - amin.y) * pivot_.y)};
}

Vec3 RectTransform::localPosition() const {
  Vec2 ref = AnchorReference();
  float z = transform() ? transform()->localPosition().z : 0;
  return {ref.x + anchored_position_.x, ref.y + anchored_position_.y, z};
}

void RectTransform::SetLocalPosition(Vec3 p) {
  Vec2 ref = AnchorReference();
  // Stores the offset from the anchors, so the position read back equals `p` until the anchors,
  // pivot or parent rectangle change.
  anchored_position_ = {p.x - ref.x, p.y - ref.y};
  if (transform()) transform()->SetLocalPosition(p);
}

void RectTransform::Sync() {
  // Passes through localPosition(), which takes z from the transform, so depth survives the
  // mirroring.
  if (transform()) transform()->SetLocalPosition(localPosition());
}

Affine2 RectTransform::localMatrix() const {
  Vec3 lp = localPosition();
  Transform* t = transform();
  float angle = t ? ZAngle(t->localRotation()) : 0;
  Vec3 s = t ? t->localScale() : Vec3{1, 1, 1};
  return Affine2::Trs({lp.x, lp.y}, angle, s.x, s.y);
}

Affine2 RectTransform::localToWorld() const {
  // The parent's matrix is on the left, so a point goes through this node's matrix first and then
  // outward.
  if (RectTransform* p = parentRect()) return p->localToWorld() * localMatrix();
  if (Canvas* c = GetComponent<Canvas>()) return c->rootMatrix();
  Transform* t = transform();
  Transform* pt = t ? t->parent() : nullptr;
  if (!pt) return localMatrix();
  Vec3 pp = pt->position();
  Vec3 ps = pt->lossyScale();
  // Under a plain parent, its world position, z angle and scale stand in for the missing rectangle
  // matrix.
  return Affine2::Trs({pp.x, pp.y}, ZAngle(pt->rotation()), ps.x, ps.y) * localMatrix();
}

Vec3 RectTransform::position() const {
  Vec2 w = localToWorld().Apply({0, 0});
  float z = transform() ? transform()->position().z : 0;
  if (Canvas* root = rootCanvas())
    z = root->rootZ() + (transform() ? transform()->localPosition().z : 0);
  return {w.x, w.y, z};
}

void RectTransform::SetPosition(Vec3 world) {
  Affine2 parent_world;
  if (RectTransform* p = parentRect()) {
    parent_world = p->localToWorld();
  } else if (Transform* pt = transform() ? transform()->parent() : nullptr) {
    Vec3 pp = pt->position();
    Vec3 ps = pt->lossyScale();
    parent_world = Affine2::Trs({pp.x, pp.y}, ZAngle(pt->rotation()), ps.x, ps.y);
  }
  Vec2 local = parent_world.Inverse().Apply({world.x, world.y});
  float z = world.z;
  // position() adds the root canvas' z to the local one, so it is taken off here for nodes below
  // that canvas.
  if (Canvas* root = rootCanvas(); root && root != GetComponent<Canvas>()) z -= root->rootZ();
  SetLocalPosition({local.x, local.y, z});
}

std::array<Vec2, 4> RectTransform::GetWorldCorners() const {
  UIRect r = rect();
  Affine2 m = localToWorld();
  return {m.Apply({r.xMin(), r.yMin()}), m.Apply({r.xMin(), r.yMax()}),
          m.Apply({r.xMax(), r.yMax()}), m.Apply({r.xMax(), r.yMin()})};
}

Canvas* RectTransform::canvas() const {
  for (Transform* t = transform(); t; t = t->parent()) {
    if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) return c;
  }
  return nullptr;
}

Canvas* RectTransform::rootCanvas() const {
  Canvas* found = nullptr;
  for (Transform* t = transform(); t; t = t->parent()) {
    // Keeps overwriting the result on the way up, so the topmost canvas wins, where canvas() stops
    // at the nearest.
    if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) found = c;
  }
  return found;
}

bool RectTransform::ScreenPointToLocal(Vec2 screen, Vec2* local) const {
  Vec2 world = screen;
  if (Canvas* root = rootCanvas()) world = root->ScreenToWorld(screen);
  Affine2 m = localToWorld();
  float det = m.a * m.d - m.b * m.c;
  // Checked here because Inverse() would quietly return the identity; on false, `local` is left
  // untouched.
  if (det == 0 || !std::isfinite(det)) return false;
  *local = m.Inverse().Apply(world);
  return true;
}

Vec2 RectTransform::LocalToScreen(Vec2 local) const {
  Vec2 world = TransformPoint(local);
  if (Canvas* root = rootCanvas()) return root->WorldToScreen(world);
  return world;
}

RectTransform* EnsureRect(GameObject* go) {
  if (auto* r = go->GetComponent<RectTransform>()) return r;
  return go->AddComponent<RectTransform>();
}

GameObject* CreateUiObject(std::string name, RectTransform* parent) {
  GameObject* go = GameObject::Create(std::move(name));
  RectTransform* r = go->AddComponent<RectTransform>();
  if (parent) go->transform()->SetParent(parent->transform(), false);
  // Run after parenting so that Sync mirrors a position computed from the new parent's rectangle.
  r->SetAnchoredPosition({0, 0});
  return go;
}

}  // namespace skald::engine
