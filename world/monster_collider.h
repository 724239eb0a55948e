// The monster's movement-and-contact component as the scripts drive it: walls on "Edge",
// ground on "Map", snapped 0.1 into the ground; the scripts set its velocity between steps.
#pragma once

#include "engine/game_object.h"
#include "engine/physics/physics2d.h"
#include "world/states.h"

namespace skald {

class MonsterCollider : public engine::Behaviour {
 public:
  engine::RaycastHit2D ray2D, ray2D01, ray2D02;  // last centre, right and left ground probe
  engine::RaycastHit2D ray0;                     // not used
  engine::RaycastHit2D ray1, ray2;               // last left and right wall probe
  float fallingSpeedLimit = -5000;
  float groundCheckDown = 0.1f;
  float heroGroundOffsetH = 0.5f;
  LandState landState = LandState::FALLING;
  float gravity = 50;
  engine::Vec2 velocity;
  engine::Vec2 joystickVelocity;  // for the scripts
  float width = 0.5f;             // half of it is the wall distance
  float height = 1;               // for the scripts
  float speed = 5;                // for the scripts
  float edgeCheckHeightOffset01 = 0.5f;

  void setVelocity(float x, float y) { velocity = {x, y}; }

 protected:
  void Awake() override;
  void FixedUpdate() override;

 private:
  int ground_mask_ = 0, edge_mask_ = 0;
};

}  // namespace skald
