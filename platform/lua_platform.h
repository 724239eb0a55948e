// The script bindings of the platform services, one file per exposed class (lua_<file>.cpp).
// Registering again changes nothing.
#pragma once

namespace skald::SDK {

// Everything below, in one call; made before scripts run.
void RegisterPlatformTypes();

void RegisterSDKManager();       // lua_sdk_manager.cpp
void RegisterChannelManager();   // lua_channel_manager.cpp
void RegisterInputSDKManager();  // lua_input_sdk_manager.cpp

}  // namespace skald::SDK
