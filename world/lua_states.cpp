// Script bindings of the movement model's enumerations, used by name by the scripts; and the
// world's registrations in one call.
#include "scripting/lua_class.h"
#include "world/lua_world.h"
#include "world/states.h"

namespace skald::lua {

// Publishes enumerators to the scripts under fixed names and gathers the world's registrations
// behind RegisterWorldTypes. Each value is taken from the C++ enumerator and not written as a
// number, so renumbering the enum carries over by itself. A newly added enumerator, however, needs
// its own entry here before scripts can use it by name. The spelling follows the enum, with WALK
// next to Run, and scripts have to match it.
void RegisterStates() {
  Class<States>("States")
      .Enum("Idle", States::Idle)
      .Enum("WALK", States::WALK)
      .Enum("Run", States::Run)
      .Enum("Arising", States::Arising)
      .Enum("Falling", States::Falling)
      .Enum("LightAttackSword01", States::LightAttackSword01)
      .Enum("LightAttackSword02", States::LightAttackSword02)
      .Enum("LightAttackSword03", States::LightAttackSword03)
      .Enum("PickUpSword", States::PickUpSword)
      .Enum("HeavyAttackSword", States::HeavyAttackSword)
      .Enum("HeavyAttackEndSword", States::HeavyAttackEndSword)
      .Enum("AirAttack01Sword", States::AirAttack01Sword)
      .Enum("AirAttack02Sword", States::AirAttack02Sword)
      .Enum("FallingAttackSword", States::FallingAttackSword)
      .Enum("FallingAttackEndSword", States::FallingAttackEndSword)
      .Enum("LightAttackLance01", States::LightAttackLance01)
      .Enum("LightAttackLance02", States::LightAttackLance02)
      .Enum("LightAttackLance03", States::LightAttackLance03)
      .Enum("PickUpLance", States::PickUpLance)
      .Enum("HeavyAttackLance", States::HeavyAttackLance)
      .Enum("HeavyAttackEndLance", States::HeavyAttackEndLance)
      .Enum("HeavyAttackLandingLance", States::HeavyAttackLandingLance)
      .Enum("AirAttack01Lance", States::AirAttack01Lance)
      .Enum("AirAttack02Lance", States::AirAttack02Lance)
      .Enum("FallingAttackLance", States::FallingAttackLance)
      .Enum("FallingAttackEndLance", States::FallingAttackEndLance)
      .Enum("LightAttackGun01", States::LightAttackGun01)
      .Enum("LightAttackGun02", States::LightAttackGun02)
      .Enum("LightAttackGun03", States::LightAttackGun03)
      .Enum("PickUpGun", States::PickUpGun)
      .Enum("HeavyAttackGun", States::HeavyAttackGun)
      .Enum("HeavyAttackEndGun", States::HeavyAttackEndGun)
      .Enum("AirAttackGun", States::AirAttackGun)
      .Enum("FallingAttackGun", States::FallingAttackGun)
      .Enum("FallingAttackEndGun", States::FallingAttackEndGun)
      .Enum("ChangeToSword", States::ChangeToSword)
      .Enum("ChangeToLance", States::ChangeToLance)
      .Enum("ChangeToGun", States::ChangeToGun)
      .Enum("SecondJump", States::SecondJump)
      .Enum("Dash", States::Dash)
      .Enum("Dead", States::Dead);
  // These are the values behind the landState field of the colliders. The monster movement code
  // applies vertical velocity in ARISING and FALLING, so a script that writes one of these to a
  // collider also decides whether it moves up or down.
  Class<LandState>("LandState")
      .Enum("ARISING", LandState::ARISING)
      .Enum("FALLING", LandState::FALLING)
      .Enum("GROUNDED", LandState::GROUNDED)
      .Enum("LADDERING", LandState::LADDERING);
  // LADDERING is also an enumerator of LandState. The two belong to separate classes and need not
  // share a number, so scripts should take the one that matches the field they compare with.
  Class<LadderState>("LadderState")
      .Enum("NONE", LadderState::NONE)
      .Enum("UP_LADDER", LadderState::UP_LADDER)
      .Enum("DOWN_LADDER", LadderState::DOWN_LADDER)
      .Enum("BOTH_LADDER", LadderState::BOTH_LADDER)
      .Enum("LADDERING", LadderState::LADDERING);
}

// A new world binding has to be added to this list as well as declared in the header, or this call
// will not register it. The enumerations go first, ahead of the colliders whose fields hold them.
void RegisterWorldTypes() {
  RegisterStates();
  RegisterMapManager();
  RegisterRoutes();
  RegisterMonsterCollider();
  RegisterPlayerCollider();
}

}  // namespace skald::lua
