// Script bindings of MonsterCollider and NPC. Values the movement divides or steps by must be
// finite; a write of another value is refused.
#include <cmath>

#include "scripting/lua_class.h"
#include "world/lua_world.h"
#include "world/monster_collider.h"
#include "world/monster_controller.h"

namespace skald::lua {
namespace {

using MC = MonsterCollider;

float Finite(float v, const char* name) {
  // Refuses NaN and both infinities; zero and negative values pass. The value comes back
  // unchanged, so the check can wrap an assignment.
  if (!std::isfinite(v)) throw std::invalid_argument(std::string(name) + " must be finite");
  return v;
}

// Defines the Get_ and Set_ pair for one float member. Finite throws before the assignment, so a
// refused write leaves the old value, and `#field` puts the member's own name in the message. A
// new field needs a line here and a Property line in the registration below.
#define SKALD_FLOAT_FIELD(field)     \
  float Get_##field(MC& c) {         \
    return c.field;                  \
  }                                  \
  void Set_##field(MC& c, float v) { \
    c.field = Finite(v, #field);     \
  }
SKALD_FLOAT_FIELD(width)
SKALD_FLOAT_FIELD(height)
SKALD_FLOAT_FIELD(speed)
SKALD_FLOAT_FIELD(gravity)
SKALD_FLOAT_FIELD(fallingSpeedLimit)
SKALD_FLOAT_FIELD(groundCheckDown)
SKALD_FLOAT_FIELD(heroGroundOffsetH)
SKALD_FLOAT_FIELD(edgeCheckHeightOffset01)
#undef SKALD_FLOAT_FIELD

engine::Vec2 Velocity(MC& c) {
  return c.velocity;
}
void SetVelocityProperty(MC& c, engine::Vec2 v) {
  // Both parts are checked before the assignment, so a bad y does not leave a new x behind.
  c.velocity = {Finite(v.x, "velocity.x"), Finite(v.y, "velocity.y")};
}
void SetVelocity(MC& c, float x, float y) {
  // Goes through the component's own setVelocity, whereas the `velocity` property writes the
  // member directly.
  c.setVelocity(Finite(x, "x"), Finite(y, "y"));
}

}  // namespace

void RegisterMonsterCollider() {
  Class<MC>("MonsterCollider")
      .Base<engine::Behaviour>()
      .Property<&Get_width, &Set_width>("width")
      .Property<&Get_height, &Set_height>("height")
      .Property<&Get_speed, &Set_speed>("speed")
      .Property<&Get_gravity, &Set_gravity>("gravity")
      .Property<&Get_fallingSpeedLimit, &Set_fallingSpeedLimit>("fallingSpeedLimit")
      .Property<&Get_groundCheckDown, &Set_groundCheckDown>("groundCheckDown")
      .Property<&Get_heroGroundOffsetH, &Set_heroGroundOffsetH>("heroGroundOffsetH")
      .Property<&Get_edgeCheckHeightOffset01, &Set_edgeCheckHeightOffset01>(
          "edgeCheckHeightOffset01")
      .Property<&Velocity, &SetVelocityProperty>("velocity")
      .Field<&MC::joystickVelocity>("joystickVelocity")
      .Field<&MC::landState>("landState")
      .Method<&SetVelocity>("setVelocity");
  Class<NPC>("NPC").Base<engine::Behaviour>().Field<&NPC::Id>("Id").Field<&NPC::param>("param");
}

}  // namespace skald::lua
