// This subsystem's registrations in one call.
#include "scripting/lua_bindings.h"

namespace skald::lua {

void RegisterScriptingTypes() {
  RegisterEngineTypes();
  RegisterSkaldManager();
  RegisterLuaScript();
  RegisterLuaScriptParms();
  RegisterSkaldHelper();
  RegisterUIEventListener();
  RegisterCoroutineSystem();
  RegisterCoreTypes();
  RegisterResourceTypes();
  RegisterUtilTypes();
}

}  // namespace skald::lua
