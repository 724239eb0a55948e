// A behaviour script: a scene object driven by a Lua file. The script runs in a private table
// (reading globals through it, keeping its own assignments), sees its component as `self` and
// named scene objects as injections, and gets the object's life events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "scripting/lua_env.h"

namespace skald {

class LuaScript : public engine::Behaviour {
 public:
  struct Injection {
    std::string name;
    engine::Ref<engine::GameObject> value;
  };

  LuaScript() = default;
  explicit LuaScript(std::string luaPath, std::vector<Injection> injections = {})
      : LuaPath(std::move(luaPath)), injections(std::move(injections)) {}

  bool root = false;
  // The module name of the script; loading rewrites it to the relative file path.
  std::string LuaPath;
  std::vector<Injection> injections;

  lua::LuaFunction<void()> luaOnEnable;
  lua::LuaFunction<void()> luaAwake;
  lua::LuaFunction<void()> luaStart;
  lua::LuaFunction<void()> luaUpdate;
  lua::LuaFunction<void()> luaLateUpdate;
  lua::LuaFunction<void()> luaFixUpdate;
  lua::LuaFunction<void()> luaOnDisable;
  lua::LuaFunction<void()> luaOnDestroy;
  std::shared_ptr<lua::LuaEnv> luaEnv;

  // Loads the script into a fresh private table.
  void Init();
  const lua::LuaTable& Table() const { return scriptEnv; }

  // The creation step, also offered to scripts: loads the script unless loaded, then LuaAwake.
  void Awake() override;

 protected:
  void OnEnable() override { Fire(luaOnEnable, "LuaOnEnable"); }
  void Start() override { Fire(luaStart, "LuaStart"); }
  void Update() override { Fire(luaUpdate, "LuaUpdate"); }
  void LateUpdate() override { Fire(luaLateUpdate, "LuaLateUpdate"); }
  void FixedUpdate() override { Fire(luaFixUpdate, "LuaFixedUpdate"); }
  void OnDisable() override { Fire(luaOnDisable, "LuaOnDisable"); }
  void OnDestroy() override;

 private:
  void Fire(const lua::LuaFunction<void()>& fn, const char* event);
  void DropFunctions();

  lua::LuaTable scriptEnv;
};

}  // namespace skald
