// The script binding of SimpleHttp (lua_simple_http.cpp); boot registers it with the others.
#pragma once

namespace skald::lua {

void RegisterSimpleHttp();

}  // namespace skald::lua
