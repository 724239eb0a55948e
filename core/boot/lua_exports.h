// Every subsystem's script bindings, registered in one call before the Lua environment is
// built (boot does it, and so does `skald lua`), and the services the script helper API needs
// from the subsystems above the Lua host.
#pragma once

namespace skald {

// Registers every exported type once; later calls change nothing.
void RegisterAllScriptTypes();

void RegisterGameLaunch();  // lua_game_launch.cpp

}  // namespace skald
