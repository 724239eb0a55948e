// Script bindings of the gradient texts: scripts set their two colours ("#RRGGBB" or
// "#RRGGBBAA"; nil keeps a colour as it is).
#include "scripting/lua_class.h"
#include "ui/gradient_text.h"
#include "ui/lua_ui.h"

namespace skald::lua {

void RegisterGradientText() {
  Class<GradientTextH>("GradientTextH")
      .Base<engine::Behaviour>()
      .Method<&GradientTextH::SetColor>("SetColor");
  Class<GradientTextV>("GradientTextV")
      .Base<engine::Behaviour>()
      .Method<&GradientTextV::SetColor>("SetColor");
}

}  // namespace skald::lua
