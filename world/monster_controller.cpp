// The wandering monster.
#include "world/monster_controller.h"

#include "engine/application.h"
#include "engine/debug_lines.h"
#include "engine/random.h"
#include "world/ground_probe.h"

namespace skald {

// Runs a small state machine that makes a monster idle, run left or right and fall, together with
// its movement. Update adds up the time spent in a state; FixedUpdate uses it to switch between
// Idle and Run after a random wait, then handles walls, ground and gravity. Decisions at the top
// of a fixed step use the landState left by the previous step, because the probe runs further
// down.
void MonsterController::Awake() {
  velocity_ = {0, 0};
  animator_ = gameObject()->GetComponentInChildren<engine::Animator>(true);
  ground_mask_ = engine::LayerMask::GetMask({"Map"});
  edge_mask_ = engine::LayerMask::GetMask({"Edge"});
}

void MonsterController::Start() {
  Idle_Enter();
}

void MonsterController::Update() {
  state_time_ += engine::Time::deltaTime();
}

int MonsterController::DrawStateSeconds() {
  // The result is whole seconds, as the fraction is dropped: a draw of 47 gives 4. The shortest
  // wait is 2.
  return engine::Random::Range(20, 80) / 10;
}

void MonsterController::SetVelocityParameter(float v) {
  if (engine::Animator* a = animator_.get()) a->SetFloat(kVelocityParameter, v);
}

void MonsterController::Idle_Enter() {
  velocity_ = {0, 0};
  SetVelocityParameter(0);
}

void MonsterController::Run_Enter() {
  const int r = engine::Random::Range(0, 100);
  // Draws up to 50 run left, higher ones right. The speed is set once here and holds until a wall
  // or another state clears it.
  velocity_.x = r <= 50 ? -horiSpeed : horiSpeed;
  SetVelocityParameter(1);
}

void MonsterController::Arising_Enter() {
  landState = LandState::ARISING;
  ++jump_number_;
  // jumpHeight is used as a speed. With a value of 10, rising at 4 becomes 14, while falling at -6
  // becomes 10, so a fall does not weaken the jump.
  velocity_.y = velocity_.y > 0 ? velocity_.y + jumpHeight : jumpHeight;
}

void MonsterController::ChangeState(States state) {
  // Asking for the current state changes nothing: the timer keeps running and the enter step is
  // not repeated.
  if (state == fsmState) return;
  state_time_ = 0;
  fsmState = state;
  if (state == States::Idle) {
    Idle_Enter();
  } else if (state == States::Arising) {
    Arising_Enter();
  } else if (state == States::Run) {
    Run_Enter();
  }
}

void MonsterController::FallIfUngrounded() {
  // Sets the state directly since Falling has no enter step. The horizontal velocity is kept, so a
  // running monster drifts on as it falls until Idle_Enter zeroes it on landing.
  if (landState == LandState::FALLING && fsmState != States::Falling) {
    state_time_ = 0;
    fsmState = States::Falling;
  }
}

void MonsterController::FixedUpdate() {
  const float dt = engine::Time::fixedDeltaTime();
  switch (fsmState) {
    case States::Idle:
      // The limit is drawn afresh on each fixed step, so the wait ends at the first draw below the
      // elapsed time. At 3.1 seconds a draw of 2 or 3 ends it, while 4 does not. Nothing is drawn
      // while falling.
      if (landState != LandState::FALLING && state_time_ > DrawStateSeconds()) {
        state_time_ = 0;
        fsmState = States::Run;
        Run_Enter();
      }
      // Acts only when landState is FALLING, which the timed switch above excludes, so at most one
      // of the two changes the state in a step.
      FallIfUngrounded();
      break;
    case States::Run:
      if (landState != LandState::FALLING && state_time_ > DrawStateSeconds()) {
        ChangeState(States::Idle);
      }
      FallIfUngrounded();
      break;
    case States::Arising:
      if (landState == LandState::FALLING) {
        FallIfUngrounded();
      } else if (landState == LandState::GROUNDED) {
        ChangeState(States::Idle);
      }
      break;
    case States::Falling:
      if (landState == LandState::GROUNDED) ChangeState(States::Idle);
      break;
    default:
      break;
  }

  engine::Transform* t = transform();
  engine::Vec3 p = t->position();
  const float half = w / 2;
  ray1 = engine::Physics2D::Linecast({p.x, p.y}, {p.x - half, p.y}, edge_mask_);
  ray2 = engine::Physics2D::Linecast({p.x, p.y}, {p.x + half, p.y}, edge_mask_);
  engine::Debug::DrawLine(p, {p.x - 0.5f, p.y, p.z}, engine::Color::blue());
  engine::Debug::DrawLine(p, {p.x + 0.5f, p.y, p.z}, engine::Color::yellow());
  // Places the centre exactly half a width from the wall, without the extra gap MonsterCollider
  // adds, and stops the run. The monster then stands still until Run_Enter picks a direction
  // again.
  if (ray1) {
    p.x = ray1.point.x + half;
    velocity_.x = 0;
  }
  if (ray2) {
    p.x = ray2.point.x - half;
    velocity_.x = 0;
  }
  if (ray1 || ray2) t->SetPosition(p);

  GroundProbe probe;
  probe.layerMask = ground_mask_;
  probe.snapDepth = 0.1f;
  probe.rule5 = false;
  probe.offsetH = heroGroundOffsetH;
  probe.checkDown = groundCheckDown;
  probe.coming = ComingFall(landState, velocity_.y, gravity, fallingSpeedLimit, dt);
  RunGroundProbe(t, probe, velocity_.y, landState, ray2D, ray2D01, ray2D02);
  // Checked after the probe so that a landing found in this step already clears the jump count.
  if (landState == LandState::GROUNDED) jump_number_ = 0;

  velocity_.y = ApplyGravity(velocity_.y, gravity, fallingSpeedLimit, dt);
  p = t->position();
  if (velocity_.x != 0) p.x += velocity_.x * dt;
  // Vertical speed moves the body only in the air; on the ground, gravity's change to velocity_.y
  // must not push it down.
  if (landState == LandState::ARISING || landState == LandState::FALLING) p.y += velocity_.y * dt;
  t->SetPosition(p);
}

}  // namespace skald
