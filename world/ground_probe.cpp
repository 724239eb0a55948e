// The shared ground probe.
#include "world/ground_probe.h"

#include <algorithm>

#include "engine/debug_lines.h"

namespace skald {

float ApplyGravity(float vy, float gravity, float limit, float dt) {
  vy -= dt * gravity;
  return vy < limit ? limit : vy;
}

float ComingFall(LandState s, float vy, float gravity, float limit, float dt) {
  if (s != LandState::ARISING && s != LandState::FALLING) return 0;
  return ApplyGravity(vy, gravity, limit, dt) * dt;
}

bool RunGroundProbe(engine::Transform* t, const GroundProbe& probe, float& vy, LandState& s,
                    engine::RaycastHit2D& centre, engine::RaycastHit2D& right,
                    engine::RaycastHit2D& left) {
  engine::Vec3 p = t->position();
  const float top = p.y + probe.offsetH;
  float bottom = p.y - probe.checkDown;
  // The next step's probe starts offsetH above where this step's move ends; reach down to
  // there when that is lower, so no ground lies between the two probes. Slower movement
  // leaves the probe as it is.
  if (probe.coming < 0) bottom = std::min(bottom, p.y + probe.coming + probe.offsetH);
  const float xs[3] = {p.x, p.x + 0.2f, p.x - 0.2f};
  engine::RaycastHit2D* out[3] = {&centre, &right, &left};
  bool grounded = false;
  for (int i = 0; i < 3; ++i) {
    *out[i] = engine::Physics2D::Linecast({xs[i], top}, {xs[i], bottom}, probe.layerMask);
    engine::Debug::DrawLine({xs[i], top, p.z}, {xs[i], bottom, p.z}, engine::Color::red());
    grounded = grounded || bool(*out[i]);
  }

  if (vy < 0 && s == LandState::ARISING) s = LandState::FALLING;
  if (s == LandState::FALLING && grounded) s = LandState::GROUNDED;
  if (!grounded && s == LandState::GROUNDED) {
    vy = 0;
    s = LandState::FALLING;
  } else if (grounded && vy == 0 && s == LandState::ARISING) {
    s = LandState::FALLING;
  }
  if (probe.rule5 && vy > 0 && s != LandState::ARISING) s = LandState::ARISING;

  if (grounded && s == LandState::GROUNDED && probe.snap) {
    float highest = -9999;
    for (const engine::RaycastHit2D* h : out) {
      if (*h) highest = std::max(highest, h->point.y);
    }
    p.y = highest - probe.snapDepth;
    t->SetPosition(p);
  }
  return grounded;
}

}  // namespace skald
