// Script binding of GameLaunch: the type only, so scripts can name it.
#include "core/boot/game_launch.h"
#include "core/boot/lua_exports.h"
#include "scripting/lua_class.h"

namespace skald {

void RegisterGameLaunch() {
  lua::Class<GameLaunch>("GameLaunch").Base<engine::Behaviour>();
}

}  // namespace skald
