// The movement model's enumerations, used by name by the scripts.
#pragma once

#include <cstdint>

namespace skald {

// The character's action state. Up to Falling they drive the movement components; the
// others name the scripts' own states.
enum class States : int32_t {
  Idle = 0,
  WALK = 1,
  Run = 2,
  Arising = 3,
  Falling = 4,
  LightAttackSword01 = 5,
  LightAttackSword02 = 6,
  LightAttackSword03 = 7,
  PickUpSword = 8,
  HeavyAttackSword = 9,
  HeavyAttackEndSword = 10,
  AirAttack01Sword = 11,
  AirAttack02Sword = 12,
  FallingAttackSword = 13,
  FallingAttackEndSword = 14,
  LightAttackLance01 = 15,
  LightAttackLance02 = 16,
  LightAttackLance03 = 17,
  PickUpLance = 18,
  HeavyAttackLance = 19,
  HeavyAttackEndLance = 20,
  HeavyAttackLandingLance = 21,
  AirAttack01Lance = 22,
  AirAttack02Lance = 23,
  FallingAttackLance = 24,
  FallingAttackEndLance = 25,
  LightAttackGun01 = 26,
  LightAttackGun02 = 27,
  LightAttackGun03 = 28,
  PickUpGun = 29,
  HeavyAttackGun = 30,
  HeavyAttackEndGun = 31,
  AirAttackGun = 32,
  FallingAttackGun = 33,
  FallingAttackEndGun = 34,
  ChangeToSword = 35,
  ChangeToLance = 36,
  ChangeToGun = 37,
  SecondJump = 38,
  Dash = 39,
  Dead = 40,
};

// Contact with the ground. Vertical movement applies only below GROUNDED.
enum class LandState : int32_t { ARISING = 0, FALLING = 1, GROUNDED = 2, LADDERING = 3 };

enum class LadderState : int32_t {
  NONE = 0,
  UP_LADDER = 1,
  DOWN_LADDER = 2,
  BOTH_LADDER = 3,
  LADDERING = 4,
};

}  // namespace skald
