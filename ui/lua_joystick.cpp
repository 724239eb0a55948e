// Script binding of the on-screen joystick; and the UI widgets' registrations in one call.
#include "scripting/lua_class.h"
#include "ui/joystick.h"
#include "ui/lua_ui.h"

namespace skald::lua {
namespace {

using J = Joystick;
using Event = engine::UIEvent<engine::Vec2>;

// The event is a member of the joystick, so the joystick is named as its owner: the pointer is
// valid just as long as the component lives.
Borrowed<Event> ValueChanged(J& j) {
  return {&j, &j.OnValueChanged};
}
Borrowed<Event> PointerDown(J& j) {
  return {&j, &j.OnPointerDown};
}
Borrowed<Event> PointerUp(J& j) {
  return {&j, &j.OnPointerUp};
}
float MaxRadius(J& j) {
  return j.maxRadius();
}
void SetMaxRadius(J& j, float r) {
  // The stick reports a refused radius through its return value; throwing here keeps a script from
  // carrying on as if the radius had been set.
  if (!j.SetMaxRadius(r)) throw std::invalid_argument("maxRadius must be more than 0");
}
bool IsDraging(J& j) {
  return j.IsDraging();
}
bool Dynamic(J& j) {
  return j.DynamicJoystick();
}
void SetDynamic(J& j, bool on) {
  j.SetDynamicJoystick(on);
}

}  // namespace

void RegisterJoystick() {
  // IsDraging has a getter alone, since the drag state belongs to the pointer handlers. The
  // maxRadius setter goes through the check, while activatedAxis is written directly.
  Class<J>("Joystick")
      .Base<engine::Behaviour>()
      .Event<&ValueChanged>("OnValueChanged")
      .Event<&PointerDown>("OnPointerDown")
      .Event<&PointerUp>("OnPointerUp")
      .Property<&MaxRadius, &SetMaxRadius>("maxRadius")
      .Field<&J::activatedAxis>("activatedAxis")
      .Property<&IsDraging>("IsDraging")
      .Property<&Dynamic, &SetDynamic>("DynamicJoystick");
  // An empty type that exists to give the enum table its own Class instantiation.
  struct DirectionTag {};
  Class<DirectionTag>("Joystick.Direction")
      .Enum("Horizontal", J::Horizontal)
      .Enum("Vertical", J::Vertical);
}

void RegisterUiTypes() {
  RegisterJoystick();
  RegisterScrollLists();
  RegisterGradientText();
  RegisterUICompatibility();
  RegisterMyGLoader();
}

}  // namespace skald::lua
