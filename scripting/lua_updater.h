// Calls the scripts' global per-frame functions "Update", "LateUpdate" and "FixedUpdate".
#pragma once

#include <memory>

#include "engine/game_object.h"
#include "scripting/lua_env.h"

namespace skald {

class LuaUpdater : public engine::Behaviour {
 public:
  void OnInit(const std::shared_ptr<lua::LuaEnv>& luaEnv) { Restart(luaEnv); }
  // Takes the three functions from the environment's globals (empty when absent).
  void Restart(const std::shared_ptr<lua::LuaEnv>& luaEnv);
  void OnDispose();

  lua::LuaFunction<void(float, float)> luaUpdate;
  lua::LuaFunction<void()> luaLateUpdate;
  lua::LuaFunction<void(float)> luaFixedUpdate;

 protected:
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnDestroy() override { OnDispose(); }
};

}  // namespace skald
