// The script-driven player movement.
#include "world/player_collider.h"

#include "engine/application.h"
#include "engine/debug_lines.h"
#include "world/ground_probe.h"

namespace skald {

// Runs each physics step in a fixed order: wall correction, ground probe, gravity, then movement.
// The steps share velocity, which scripts may set in between, and landState. Because walls are
// checked before moving, a move that ends too close to a wall is corrected at the start of the
// next step.
void PlayerCollider::Awake() {
  velocity = {0, 0};
  capsule2d_ = GetComponent<engine::CapsuleCollider2D>();
  ground_mask_ = engine::LayerMask::GetMask({"GroundCollider"});
  edge_mask_ = engine::LayerMask::GetMask({"EdgeCollider"});
}

void PlayerCollider::FixedUpdate() {
  EdgeCheck();
  GroundCheck();
  velocity.y = ApplyGravity(velocity.y, gravity, fallingSpeedLimit, engine::Time::fixedDeltaTime());
  MoveCharater();
}

void PlayerCollider::EdgeCheck() {
  engine::Transform* t = transform();
  engine::Vec3 p = t->position();
  // Without its capsule the character has no width: the casts test only its position.
  const float half = capsule2d_ ? capsule2d_->size().x / 2 : 0.0f;
  const engine::Vec2 at{p.x, p.y};
  ray1 = engine::Physics2D::Linecast(at, {p.x - half, p.y}, edge_mask_);
  ray2 = engine::Physics2D::Linecast(at, {p.x + half, p.y}, edge_mask_);
  engine::Debug::DrawLine(p, {p.x - half, p.y, p.z}, engine::Color::blue());
  engine::Debug::DrawLine(p, {p.x + half, p.y, p.z}, engine::Color::yellow());
  // A hit puts the centre half a width plus 0.01 away from the wall: with half 0.5, a left hit at
  // x 2.7 gives 3.21. When both sides hit, the right one decides, as it overwrites p.x.
  if (ray1) p.x = ray1.point.x + half + 0.01f;
  if (ray2) p.x = ray2.point.x - half - 0.01f;
  if (ray1 || ray2) t->SetPosition(p);
}

void PlayerCollider::GroundCheck() {
  GroundProbe probe;
  probe.layerMask = ground_mask_;
  probe.snapDepth = 0.05f;
  probe.rule5 = true;
  probe.snap = !Frozen();
  probe.offsetH = heroGroundOffsetH;
  probe.checkDown = groundCheckDown;
  probe.coming = Frozen() ? 0.0f
                          : ComingFall(landState, velocity.y, gravity, fallingSpeedLimit,
                                       engine::Time::fixedDeltaTime());
  RunGroundProbe(transform(), probe, velocity.y, landState, ray2D, ray2D01, ray2D02);
}

void PlayerCollider::MoveCharater() {
  if (Frozen()) return;
  const float dt = engine::Time::fixedDeltaTime();
  engine::Vec3 p = transform()->position();
  if (velocity.x != 0) p.x += velocity.x * dt;
  // GROUNDED and LADDERING leave the height alone, so the gravity applied just before does not
  // sink a standing character.
  if (landState == LandState::ARISING || landState == LandState::FALLING) p.y += velocity.y * dt;
  transform()->SetPosition(p);
}

}  // namespace skald
