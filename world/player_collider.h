// The player's movement-and-contact component as the scripts drive it: they set its velocity
// and read its ground contact; every physics step it keeps the character out of walls on
// "EdgeCollider", finds the ground on "GroundCollider", applies gravity and moves it. While
// the scripts' state `fsm` is 6 or 7 it neither snaps nor moves.
#pragma once

#include "engine/game_object.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "world/states.h"

namespace skald {

class PlayerCollider : public engine::Behaviour {
 public:
  engine::RaycastHit2D ray2D, ray2D01, ray2D02;  // last centre, right and left ground probe
  engine::RaycastHit2D ray0;                     // not used
  engine::RaycastHit2D ray1, ray2;               // last left and right wall probe
  float fallingSpeedLimit = -10;
  float groundCheckDown = 0.1f;
  float heroGroundOffsetH = 0.5f;
  LandState landState = LandState::ARISING;
  LadderState ladderState = LadderState::NONE;  // for the scripts
  float gravity = 50;
  engine::Vec2 velocity;
  engine::Vec2 joystickVelocity;  // for the scripts
  int32_t fsm = -1;
  float speed = 5;                       // not used by the behaviour
  float ladderCheckHeightOffset = 0.2f;  // not used by the behaviour
  float edgeCheckHeightOffset01 = 0.5f;  // not used by the behaviour

  void setVelocity(float x, float y) { velocity = {x, y}; }
  LandState getLandState() const { return landState; }
  void EdgeCheck();
  void GroundCheck();
  void MoveCharater();

 protected:
  void Awake() override;
  void FixedUpdate() override;

 private:
  bool Frozen() const { return fsm == 6 || fsm == 7; }
  engine::Ref<engine::CapsuleCollider2D> capsule2d_;
  int ground_mask_ = 0, edge_mask_ = 0;
};

}  // namespace skald
