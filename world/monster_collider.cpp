// The script-driven monster movement.
#include "world/monster_collider.h"

#include "engine/application.h"
#include "engine/debug_lines.h"
#include "world/ground_probe.h"

namespace skald {

// Moves a monster one fixed step at a time from the velocity its scripts have set. Awake clears
// the velocity and looks up the two layer masks that FixedUpdate needs. Each step first pushes the
// body out of walls, then runs the ground probe, and only then applies gravity and moves, so the
// landing state is settled before the vertical motion that depends on it.
void MonsterCollider::Awake() {
  velocity = {0, 0};
  ground_mask_ = engine::LayerMask::GetMask({"Map"});
  edge_mask_ = engine::LayerMask::GetMask({"Edge"});
}

void MonsterCollider::FixedUpdate() {
  const float dt = engine::Time::fixedDeltaTime();
  engine::Transform* t = transform();

  engine::Vec3 p = t->position();
  const float half = width / 2;
  ray1 = engine::Physics2D::Linecast({p.x, p.y}, {p.x - half, p.y}, edge_mask_);
  ray2 = engine::Physics2D::Linecast({p.x, p.y}, {p.x + half, p.y}, edge_mask_);
  engine::Debug::DrawLine(p, {p.x - half, p.y, p.z}, engine::Color::blue());
  engine::Debug::DrawLine(p, {p.x + half, p.y, p.z}, engine::Color::yellow());
  // With a width of 0.5, a wall hit at x = 2 puts the centre at 2 + 0.25 + 0.05 = 2.3. The next
  // probe then reaches only to 2.05 and misses the wall. If both sides hit, the right one decides,
  // being applied last.
  if (ray1) p.x = ray1.point.x + half + 0.05f;
  if (ray2) p.x = ray2.point.x - half - 0.05f;
  if (ray1 || ray2) t->SetPosition(p);

  GroundProbe probe;
  probe.layerMask = ground_mask_;
  probe.snapDepth = 0.1f;
  probe.rule5 = true;
  probe.offsetH = heroGroundOffsetH;
  probe.checkDown = groundCheckDown;
  probe.coming = ComingFall(landState, velocity.y, gravity, fallingSpeedLimit, dt);
  RunGroundProbe(t, probe, velocity.y, landState, ray2D, ray2D01, ray2D02);

  velocity.y = ApplyGravity(velocity.y, gravity, fallingSpeedLimit, dt);
  // Read again because the probe was given the transform and may have snapped it to the ground;
  // the earlier p would undo that.
  p = t->position();
  if (velocity.x != 0) p.x += velocity.x * dt;
  if (landState == LandState::ARISING || landState == LandState::FALLING) p.y += velocity.y * dt;
  t->SetPosition(p);
}

}  // namespace skald
