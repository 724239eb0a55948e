// The audio's script bindings, one file per exposed class (lua_<file>.cpp); boot registers
// them with the other subsystems'. Registering again changes nothing.
#pragma once

namespace skald::lua {

// Everything below, in one call.
void RegisterMediaTypes();

void RegisterAudioManager();  // lua_audio_manager.cpp
void RegisterAudioEffect();   // lua_audio_effect.cpp

}  // namespace skald::lua
