// The script bindings of this subsystem, one file per exposed class (lua_<file>.cpp). Each
// registers its type once; calling them again changes nothing.
#pragma once

namespace skald::lua {

// Everything below, in one call (made when an environment is built).
void RegisterScriptingTypes();

void RegisterEngineTypes();     // lua_engine.cpp: the engine objects scripts meet here
void RegisterSkaldManager();    // lua_skald_manager.cpp
void RegisterLuaScript();       // lua_lua_script.cpp
void RegisterLuaScriptParms();  // lua_lua_script_parms.cpp

}  // namespace skald::lua
