// Script binding of PlayerCollider: the scripts set its velocity and state number and read its
// ground contact and probes.
#include <cmath>

#include "scripting/lua_class.h"
#include "world/lua_world.h"
#include "world/player_collider.h"

namespace skald::lua {
namespace {

using PC = PlayerCollider;

// Guards the numbers scripts write into a PlayerCollider and lists its members for the scripting
// layer. The float settings and the velocity pass through Finite when written, which throws
// std::invalid_argument for a NaN or an infinity before anything is stored, so the collider keeps
// its old value. RegisterPlayerCollider then ties these accessors to their script names, next to
// members that are bound directly and get no such check.
float Finite(float v, const char* name) {
  if (!std::isfinite(v)) throw std::invalid_argument(std::string(name) + " must be finite");
  return v;
}

// Makes a plain getter and a checked setter for one field. The #field text goes into the error, so
// writing a NaN to speed reports "speed must be finite".
#define SKALD_FLOAT_FIELD(field)     \
  float Get_##field(PC& c) {         \
    return c.field;                  \
  }                                  \
  void Set_##field(PC& c, float v) { \
    c.field = Finite(v, #field);     \
  }
SKALD_FLOAT_FIELD(speed)
SKALD_FLOAT_FIELD(gravity)
SKALD_FLOAT_FIELD(fallingSpeedLimit)
SKALD_FLOAT_FIELD(groundCheckDown)
SKALD_FLOAT_FIELD(heroGroundOffsetH)
SKALD_FLOAT_FIELD(ladderCheckHeightOffset)
SKALD_FLOAT_FIELD(edgeCheckHeightOffset01)
#undef SKALD_FLOAT_FIELD

engine::Vec2 Velocity(PC& c) {
  return c.velocity;
}
void SetVelocityProperty(PC& c, engine::Vec2 v) {
  // Both parts are checked before the assignment, so {1, NaN} throws and leaves the old velocity
  // whole rather than half changed.
  c.velocity = {Finite(v.x, "velocity.x"), Finite(v.y, "velocity.y")};
}
void SetVelocity(PC& c, float x, float y) {
  // The order in which the two arguments are checked is unspecified in C++, so with two bad values
  // the error may name either.
  c.setVelocity(Finite(x, "x"), Finite(y, "y"));
}
LandState GetLandState(PC& c) {
  return c.getLandState();
}

}  // namespace

void RegisterPlayerCollider() {
  Class<PC>("PlayerCollider")
      .Base<engine::Behaviour>()
      .ReadOnlyField<&PC::ray2D>("ray2D")
      .ReadOnlyField<&PC::ray2D01>("ray2D01")
      .ReadOnlyField<&PC::ray2D02>("ray2D02")
      .ReadOnlyField<&PC::ray1>("ray1")
      .ReadOnlyField<&PC::ray2>("ray2")
      .Property<&Get_speed, &Set_speed>("speed")
      .Property<&Get_gravity, &Set_gravity>("gravity")
      .Property<&Get_fallingSpeedLimit, &Set_fallingSpeedLimit>("fallingSpeedLimit")
      .Property<&Get_groundCheckDown, &Set_groundCheckDown>("groundCheckDown")
      .Property<&Get_heroGroundOffsetH, &Set_heroGroundOffsetH>("heroGroundOffsetH")
      .Property<&Get_ladderCheckHeightOffset, &Set_ladderCheckHeightOffset>(
          "ladderCheckHeightOffset")
      .Property<&Get_edgeCheckHeightOffset01, &Set_edgeCheckHeightOffset01>(
          "edgeCheckHeightOffset01")
      .Property<&Velocity, &SetVelocityProperty>("velocity")
      .Field<&PC::joystickVelocity>("joystickVelocity")
      .Field<&PC::landState>("landState")
      .Field<&PC::ladderState>("ladderState")
      .Field<&PC::fsm>("fsm")
      .Method<&SetVelocity>("setVelocity")
      .Method<&GetLandState>("getLandState");
}

}  // namespace skald::lua
