// The side-view character moved by input: every physics step it reads the horizontal axis
// and the jump button, runs its movement states (idle, walk, run, rising, falling), probes
// the ground on the "Map" layer, applies gravity and writes its position. It plays "idle"
// and "walk" on the skeletal animation among its children and faces by the sign of its
// horizontal scale.
#pragma once

#include <map>
#include <string>

#include "engine/anim/skeleton_animation.h"
#include "engine/game_object.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "world/states.h"

namespace skald {

class PlayerController : public engine::Behaviour {
 public:
  engine::RaycastHit2D ray2D, ray2D01, ray2D02;  // last centre, right and left ground probe
  engine::RaycastHit2D ray0, ray1, ray2;         // not used
  engine::Ref<engine::SkeletonAnimation> skeletonAnimation;
  float fallingSpeedLimit = -5000;
  float groundCheckDown = 0.1f;
  float heroGroundOffsetH = 0.5f;
  LandState landState = LandState::FALLING;
  States fsmState = States::Idle;
  float gravity = 50;
  float jumpHeight = 6;
  float horiSpeed = 7;
  int32_t allowJump = 2;
  engine::Ref<engine::CapsuleCollider2D> capsule2d;  // not used by the behaviour
  std::map<std::string, int32_t> skillMap;           // not used by the behaviour
  float speed = 5;                                   // not used by the behaviour
  float edgeCheckHeightOffset01 = 0.5f;              // not used by the behaviour

  // Input names read every physics step.
  static constexpr const char* kAxis = "Horizontal";
  static constexpr const char* kJump = "Jump";

  void ChangeState(States state);
  // Logs `test`, then jumps.
  void onJump(int32_t test);
  void GravitySwitch(bool /*flag*/) {}
  void EdgeCheck() {}
  void GroundCheck();
  void MoveCharater();

  engine::Vec2 velocity() const { return velocity_; }
  void SetVelocity(engine::Vec2 v) { velocity_ = v; }
  // The on-screen joystick's deflection; only x is read. Nothing connects it by default.
  engine::Vec2 joystickVelocity() const { return joystick_velocity_; }
  void SetJoystickVelocity(engine::Vec2 v) { joystick_velocity_ = v; }
  int32_t jumpNumber() const { return jump_number_; }

 protected:
  void Awake() override;
  void Start() override;
  void FixedUpdate() override;

 private:
  void Idle_Enter();
  void Walk_Enter();
  void Run_Enter();
  void Arising_Enter();
  void Falling_Enter();
  void Idle_Update();
  void Walk_Update();
  void Run_Update();
  void Arising_Update();
  void Falling_Update();
  void Play(const char* name, bool loop);
  // h when it is not 0, else the joystick's x.
  float InputSource() const { return h_ != 0 ? h_ : joystick_velocity_.x; }
  void Jump();

  int32_t jump_number_ = 0;
  engine::Vec2 velocity_;
  engine::Vec2 joystick_velocity_;
  int ground_mask_ = 0;
  // This step's input.
  float h_ = 0;
  bool jump_ = false;
};

}  // namespace skald
