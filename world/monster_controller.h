// A monster that wanders on its own: it stands for a random time, runs in a random direction
// for a random time, and so on, stopping at walls on "Edge" and falling when it loses the
// "Map" ground. Its animation controller gets "velocityX": 0 standing, 1 running. The draws
// come from the engine's shared random generator.
#pragma once

#include "engine/anim/animator.h"
#include "engine/game_object.h"
#include "engine/physics/physics2d.h"
#include "world/states.h"

namespace skald {

class MonsterController : public engine::Behaviour {
 public:
  engine::RaycastHit2D ray2D, ray2D01, ray2D02;  // last centre, right and left ground probe
  engine::RaycastHit2D ray0;                     // not used
  engine::RaycastHit2D ray1, ray2;               // last left and right wall probe
  float w = 0.5f;                                // width
  float h = 1;                                   // not used by the behaviour
  float fallingSpeedLimit = -50;
  float groundCheckDown = 0.1f;
  float heroGroundOffsetH = 0.5f;
  LandState landState = LandState::FALLING;
  States fsmState = States::Idle;
  float gravity = 50;
  float jumpHeight = 6;
  float horiSpeed = 2;
  int32_t allowJump = 1;  // for the scripts
  float speed = 5;        // not used
  float edgeCheckHeightOffset01 = 0.5f;

  static constexpr const char* kVelocityParameter = "velocityX";

  void ChangeState(States state);
  void Idle_Enter();
  void Run_Enter();
  void Arising_Enter();
  void Falling_Enter() {}
  void AIUpdate() {}

  engine::Vec2 velocity() const { return velocity_; }
  float stateTime() const { return state_time_; }
  int32_t jumpNumber() const { return jump_number_; }

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;

 private:
  // 2 .. 7 seconds, each with chance 1/6.
  static int DrawStateSeconds();
  void FallIfUngrounded();
  void SetVelocityParameter(float v);

  int32_t jump_number_ = 0;
  engine::Vec2 velocity_;
  float state_time_ = 0;
  engine::Ref<engine::Animator> animator_;
  int ground_mask_ = 0, edge_mask_ = 0;
};

// Data components beside monsters: nothing in the host reads them.
class NPC : public engine::Behaviour {
 public:
  int32_t Id = 0;
  std::vector<std::string> param;
};

class Ball : public engine::Behaviour {};

}  // namespace skald
