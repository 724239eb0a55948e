// Script binding of LuaScriptParms.
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/lua_script_parms.h"

namespace skald::lua {

// Registers two script classes: ParmInfo, a name and value pair that scripts can build from two
// strings, and LuaScriptParms, a Behaviour with its parms field and three methods that read a
// parameter as number, bool or string.
void RegisterLuaScriptParms() {
  Class<LuaScriptParms::ParmInfo>("LuaScriptParms.ParmInfo")
      .Field<&LuaScriptParms::ParmInfo::name>("name")
      .Field<&LuaScriptParms::ParmInfo::value>("value")
      .Constructor<std::string, std::string>();
  Class<LuaScriptParms>("LuaScriptParms")
      .Base<engine::Behaviour>()
      .Field<&LuaScriptParms::parms>("parms")
      .Method<&LuaScriptParms::getNumberParm>("getNumberParm")
      .Method<&LuaScriptParms::getBoolParm>("getBoolParm")
      .Method<&LuaScriptParms::getStringParm>("getStringParm");
}

}  // namespace skald::lua
