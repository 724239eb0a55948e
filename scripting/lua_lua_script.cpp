// Script binding of LuaScript.
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/lua_script.h"

namespace skald::lua {
namespace {

// An opaque handle: scripts can hold and compare it, not run code through it.
std::weak_ptr<LuaEnv> Env(LuaScript& s) {
  return s.luaEnv;
}
LuaTable Table(LuaScript& s) {
  return s.Table();
}

}  // namespace

void RegisterLuaScript() {
  Class<LuaEnv>("LuaEnv");
  Class<LuaScript::Injection>("LuaScript.Injection")
      .Field<&LuaScript::Injection::name>("name")
      .Field<&LuaScript::Injection::value>("value")
      .Constructor<std::string, engine::Ref<engine::GameObject>>();
  Class<LuaScript>("LuaScript")
      .Base<engine::Behaviour>()
      .Field<&LuaScript::LuaPath>("LuaPath")
      .Field<&LuaScript::root>("root")
      .Field<&LuaScript::injections>("injections")
      .Property<&Env>("luaEnv")
      .Property<&Table>("Table")
      .Method<&LuaScript::Init>("Init")
      .Method<&LuaScript::Awake>("Awake");
}

}  // namespace skald::lua
