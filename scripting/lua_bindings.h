// The script bindings of this subsystem, one file per exposed class (lua_<file>.cpp), and of
// the layers below it that cannot see Lua (engine, util, core, resources). Each registers its
// types once; calling them again changes nothing.
#pragma once

namespace skald::lua {

// Everything below, in one call (made when an environment is built).
void RegisterScriptingTypes();

void RegisterEngineTypes();      // lua_engine.cpp: scene objects, transforms, time, log
void RegisterEngineMath();       // lua_engine_math.cpp: vectors, quaternions, colours, rays
void RegisterEngineRender();     // lua_engine_render.cpp: cameras, canvases, assets, video
void RegisterEngineUi();         // lua_engine_ui.cpp: the UI layer and the pointer injector
void RegisterEngineTween();      // lua_engine_tween.cpp
void RegisterEngineKinds();      // lua_engine_kinds.cpp: kinds this build lacks, key codes
void RegisterSkaldManager();     // lua_skald_manager.cpp
void RegisterLuaScript();        // lua_lua_script.cpp
void RegisterLuaScriptParms();   // lua_lua_script_parms.cpp
void RegisterSkaldHelper();      // lua_skald_helper.cpp
void RegisterUIEventListener();  // lua_ui_event_listener.cpp
void RegisterCoroutineSystem();  // lua_coroutine_system.cpp (core)
void RegisterCoreTypes();        // lua_game_utility.cpp, lua_logger_helper.cpp, lua_fps_print.cpp
void RegisterResourceTypes();    // lua_asset_bundle_manager.cpp and the other resources files
void RegisterUtilTypes();        // lua_aes_util.cpp, lua_hash_util.cpp

}  // namespace skald::lua
