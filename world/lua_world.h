// The world's script bindings, one file per exposed class (lua_<file>.cpp); boot registers
// them with the other subsystems'. Registering again changes nothing.
#pragma once

namespace skald::lua {

// Everything below, in one call.
void RegisterWorldTypes();

void RegisterMapManager();       // lua_map_manager.cpp: MapManager, MapTileAttr
void RegisterRoutes();           // lua_route.cpp: Route, RouteManager, AStarRoute
void RegisterStates();           // lua_states.cpp: States, LandState, LadderState
void RegisterMonsterCollider();  // lua_monster_collider.cpp: MonsterCollider, NPC
void RegisterPlayerCollider();   // lua_player_collider.cpp

}  // namespace skald::lua
