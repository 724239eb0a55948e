// The UI widgets' script bindings, one file per exposed class (lua_<file>.cpp); boot registers
// them with the other subsystems'. Registering again changes nothing.
#pragma once

namespace skald::lua {

// Everything below, in one call.
void RegisterUiTypes();

void RegisterJoystick();         // lua_joystick.cpp
void RegisterScrollLists();      // lua_scroll_list.cpp: the lists, their items, their views
void RegisterGradientText();     // lua_gradient_text.cpp: GradientTextH, GradientTextV
void RegisterUICompatibility();  // lua_rect_fit.cpp
void RegisterMyGLoader();        // lua_my_gloader.cpp

}  // namespace skald::lua
