// Script binding of UIEventListener and the pointer data its drag callbacks pass.
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/ui_event_listener.h"

namespace skald::lua {
namespace {

using Info = PointerEventInfo;
// Property is given a function of the event object, so these four getters unwrap the stored
// reference with get() and return a plain GameObject pointer, which scripts receive as an object
// instead of the reference type the field holds.
engine::GameObject* Enter(Info& e) {
  return e.pointerEnter.get();
}
engine::GameObject* Press(Info& e) {
  return e.pointerPress.get();
}
engine::GameObject* Drag(Info& e) {
  return e.pointerDrag.get();
}
engine::GameObject* Current(Info& e) {
  return e.pointerCurrentRaycast.get();
}

}  // namespace

void RegisterUIEventListener() {
  // Scripts know this type as PointerEventData, not by its C++ name. Nothing here can be assigned
  // from a script: the fields are bound read-only, and the four properties have a getter but no
  // setter.
  Class<PointerEventInfo>("PointerEventData")
      .ReadOnlyField<&Info::pointerId>("pointerId")
      .ReadOnlyField<&Info::position>("position")
      .ReadOnlyField<&Info::delta>("delta")
      .ReadOnlyField<&Info::pressPosition>("pressPosition")
      .ReadOnlyField<&Info::scrollDelta>("scrollDelta")
      .ReadOnlyField<&Info::clickCount>("clickCount")
      .ReadOnlyField<&Info::dragging>("dragging")
      .Property<&Enter>("pointerEnter")
      .Property<&Press>("pointerPress")
      .Property<&Drag>("pointerDrag")
      .Property<&Current>("pointerCurrentRaycast");
  using L = UIEventListener;
  // Naming Behaviour as the base lets a listener pass where a script call expects a Behaviour. Get
  // is static, so it is called on the type, while the on... members belong to one listener each.
  Class<UIEventListener>("UIEventListener")
      .Base<engine::Behaviour>()
      .Function<&L::Get>("Get")
      .EventField<&L::onClick>("onClick")
      .EventField<&L::onDown>("onDown")
      .EventField<&L::onUp>("onUp")
      .EventField<&L::onEnter>("onEnter")
      .EventField<&L::onExit>("onExit")
      .EventField<&L::onSelect>("onSelect")
      .EventField<&L::onUpdateSelect>("onUpdateSelect")
      .EventField<&L::onBeginDrag>("onBeginDrag")
      .EventField<&L::onDrag>("onDrag")
      .EventField<&L::onEndDrag>("onEndDrag")
      .EventField<&L::onDrop>("onDrop");
}

}  // namespace skald::lua
