// Script binding of UICompatibility: the switch for the layouts of wide screens.
#include "scripting/lua_class.h"
#include "ui/lua_ui.h"
#include "ui/rect_fit.h"

namespace skald::lua {

void RegisterUICompatibility() {
  Class<UICompatibility>("UICompatibility")
      .Base<engine::Behaviour>()
      .Function<&UICompatibility::SetCompatibility>("SetCompatibility");
}

}  // namespace skald::lua
