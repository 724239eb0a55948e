// The input-driven side-view character.
#include "world/player_controller.h"

#include <cmath>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/input/input.h"
#include "world/ground_probe.h"

namespace skald {

// Turns input into facing, state, speed and position once per physics step. FixedUpdate reads the
// input, lets the current state's update choose velocity and transitions, then probes the ground,
// applies gravity and moves. A state update therefore sees landState as it stood before this
// step's probe, while a jump started there changes landState ahead of the probe. ChangeState runs
// the new state's enter method, and jump_number_ limits jumps between landings.
void PlayerController::Awake() {
  capsule2d = GetComponent<engine::CapsuleCollider2D>();
  skeletonAnimation = gameObject()->GetComponentInChildren<engine::SkeletonAnimation>(true);
  velocity_ = {0, 0};
  ground_mask_ = engine::LayerMask::GetMask({"Map"});
  engine::Physics2D::IgnoreLayerCollision(6, 8, true);
}

void PlayerController::Start() {
  // Called directly because fsmState already starts as Idle, so ChangeState would return without
  // doing anything.
  Idle_Enter();
}

void PlayerController::FixedUpdate() {
  const float dt = engine::Time::fixedDeltaTime();
  h_ = engine::Input::GetAxis(kAxis);
  jump_ = engine::Input::GetButtonDown(kJump);

  // Facing: the sign of the horizontal scale, its size kept.
  engine::Transform* t = transform();
  engine::Vec3 scale = t->localScale();
  if (h_ > 0 || joystick_velocity_.x > 0) {
    scale.x = std::abs(scale.x);
    t->SetLocalScale(scale);
  } else if (h_ < 0 || joystick_velocity_.x < 0) {
    scale.x = -std::abs(scale.x);
    t->SetLocalScale(scale);
  }

  switch (fsmState) {
    case States::Idle:
      Idle_Update();
      break;
    case States::WALK:
      Walk_Update();
      break;
    case States::Run:
      Run_Update();
      break;
    case States::Arising:
      Arising_Update();
      break;
    case States::Falling:
      Falling_Update();
      break;
    // Other states have no update here, yet the ground check, gravity and movement below still run
    // for them.
    default:
      break;
  }
  GroundCheck();
  velocity_.y = ApplyGravity(velocity_.y, gravity, fallingSpeedLimit, dt);
  MoveCharater();
}

void PlayerController::GroundCheck() {
  GroundProbe probe;
  probe.layerMask = ground_mask_;
  probe.snapDepth = 0.05f;
  probe.rule5 = true;
  probe.offsetH = heroGroundOffsetH;
  probe.checkDown = groundCheckDown;
  probe.coming = ComingFall(landState, velocity_.y, gravity, fallingSpeedLimit,
                            engine::Time::fixedDeltaTime());
  RunGroundProbe(transform(), probe, velocity_.y, landState, ray2D, ray2D01, ray2D02);
  // Landing gives the jumps back. With allowJump 2, a ground jump counts 1, one more in the air
  // counts 2, and a third is refused; walking off a ledge leaves 0, so both can be made in the
  // air.
  if (landState == LandState::GROUNDED) jump_number_ = 0;
}

void PlayerController::MoveCharater() {
  const float dt = engine::Time::fixedDeltaTime();
  engine::Vec3 p = transform()->position();
  if (velocity_.x != 0) p.x += velocity_.x * dt;
  if (landState == LandState::ARISING || landState == LandState::FALLING) p.y += velocity_.y * dt;
  transform()->SetPosition(p);
}

void PlayerController::ChangeState(States state) {
  if (state == fsmState) return;
  fsmState = state;
  switch (state) {
    case States::Arising:
      Arising_Enter();
      break;
    case States::Idle:
      Idle_Enter();
      break;
    case States::Falling:
      Falling_Enter();
      break;
    case States::Run:
      Run_Enter();
      break;
    case States::WALK:
      Walk_Enter();
      break;
    default:
      break;
  }
}

void PlayerController::onJump(int32_t test) {
  Logger::Log(std::to_string(test));
  ChangeState(States::Arising);
}

void PlayerController::Play(const char* name, bool loop) {
  engine::SkeletonAnimation* skel = skeletonAnimation.get();
  // Asking for the animation that is already current does not restart it, so going from WALK to
  // Run keeps the "walk" cycle going.
  if (skel && skel->AnimationName() != name) skel->state().SetAnimation(0, name, loop);
}

void PlayerController::Jump() {
  // While rising, a jump adds to the speed; otherwise it replaces it. With jumpHeight 6, a speed
  // of 4 becomes 10 and -8 becomes 6.
  velocity_.y = velocity_.y > 0 ? velocity_.y + jumpHeight : jumpHeight;
}

void PlayerController::Idle_Enter() {
  velocity_ = {0, 0};
  Play("idle", true);
}

void PlayerController::Walk_Enter() {
  velocity_.x = joystick_velocity_.x * horiSpeed;
  Play("walk", true);
}

void PlayerController::Run_Enter() {
  velocity_.x = InputSource() * horiSpeed;
  Play("walk", true);
}

void PlayerController::Arising_Enter() {
  landState = LandState::ARISING;
  ++jump_number_;
  Jump();
  Play("walk", false);
}

void PlayerController::Falling_Enter() {
  Play("idle", false);
}

void PlayerController::Idle_Update() {
  if (landState == LandState::FALLING) {
    ChangeState(States::Falling);
    return;
  }
  if (jump_) ChangeState(States::Arising);
  // A jump started on the line above has set landState to ARISING, so this return also keeps
  // walking or running from replacing it.
  if ((h_ == 0 && joystick_velocity_.x == 0) || landState != LandState::GROUNDED) return;
  // A joystick at 0.8 starts Run and at 0.3 WALK; the axis alone, with the joystick at 0, also
  // starts WALK.
  if (joystick_velocity_.x > 0.5f || joystick_velocity_.x < -0.5f) {
    ChangeState(States::Run);
  } else if (fsmState != States::WALK) {
    fsmState = States::WALK;
    Walk_Enter();
  }
}

void PlayerController::Walk_Update() {
  velocity_.x = InputSource() * horiSpeed;
  if (landState == LandState::FALLING) {
    ChangeState(States::Falling);
  } else if (jump_) {
    ChangeState(States::Arising);
  } else if (h_ == 0 && joystick_velocity_.x == 0) {
    ChangeState(States::Idle);
  } else if (joystick_velocity_.x == 1 || joystick_velocity_.x == -1) {
    ChangeState(States::Run);
  }
}

void PlayerController::Run_Update() {
  velocity_.x = InputSource() * horiSpeed;
  if (landState == LandState::FALLING) {
    ChangeState(States::Falling);
  } else if (jump_) {
    ChangeState(States::Arising);
  } else if (h_ == 0 && joystick_velocity_.x == 0) {
    ChangeState(States::Idle);
  } else if ((joystick_velocity_.x == 0.5f || joystick_velocity_.x == -0.5f) &&
             fsmState != States::WALK) {
    fsmState = States::WALK;
    Walk_Enter();
  }
}

void PlayerController::Arising_Update() {
  if (landState == LandState::FALLING) {
    ChangeState(States::Falling);
    return;
  }
  if (landState == LandState::GROUNDED) {
    ChangeState(States::Idle);
    return;
  }
  // Counts and jumps without ChangeState, which would return at once because Arising is already
  // the current state.
  if (jump_ && jump_number_ < allowJump) {
    ++jump_number_;
    Jump();
  }
  // Without axis input the horizontal speed from before is kept; the joystick does not steer in
  // the air.
  if (h_ != 0) velocity_.x = h_ * horiSpeed;
}

void PlayerController::Falling_Update() {
  if (landState == LandState::GROUNDED) {
    ChangeState(States::Idle);
    return;
  }
  // Arising_Enter counts this jump, so there is no increment here.
  if (jump_ && jump_number_ < allowJump) ChangeState(States::Arising);
  if (h_ != 0) velocity_.x = h_ * horiSpeed;
}

}  // namespace skald
