// The presentation's script bindings, one file per exposed class (lua_<file>.cpp); boot
// registers them with the other subsystems'. Registering again changes nothing.
#pragma once

namespace skald::lua {

// Everything below, in one call.
void RegisterPresentationTypes();

void RegisterCameraRigs();         // lua_camera_rigs.cpp: GoalCamera, BgCamera, FgCamera
void RegisterSkinChange();         // lua_skin_change.cpp: SinewChangeSkin
void RegisterTrailingEffect();     // lua_trailing_effect.cpp: TrailingEffect, the null test
void RegisterSkeletonAnimation();  // lua_skeleton_animation.cpp: SkeletonDataAsset,
                                   // SkeletonAnimation

}  // namespace skald::lua
