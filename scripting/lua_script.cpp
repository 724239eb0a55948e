// Behaviour scripts and their parameters.
#include "scripting/lua_script.h"

#include "core/logger.h"
#include "engine/log.h"
#include "scripting/entry_points.h"
#include "scripting/skald_manager.h"

namespace skald {

// Runs a Lua file as a behaviour with a table of its own. Init makes that table, runs the file
// with it as environment and picks up the event functions the file defined; Awake calls Init when
// there is no table yet, and Fire calls an event and logs its error. If a step of Init fails, the
// functions stay empty and Fire skips them. OnDestroy fires the last event before it releases the
// functions, the table and the environment.
void LuaScript::Init() {
  DropFunctions();
  scriptEnv.reset();
  luaEnv = SkaldManager::Instance()->GetLuaEnv();
  if (!luaEnv) {
    Logger::LogError("LuaScript {0}: there is no Lua environment", LuaPath);
    return;
  }
  scriptEnv = luaEnv->NewTable();
  // Names missing from the table are looked up in the globals, while a plain assignment such as x
  // = 1 in the file stays in the script's own table.
  scriptEnv.SetIndexFallback(luaEnv->Globals());
  scriptEnv.Set<LuaScript*>("self", this);
  // Set before the file runs, so its top level can already use them; an injection named self would
  // replace the entry above.
  for (const Injection& injection : injections) {
    scriptEnv.Set<engine::GameObject*>(injection.name, injection.value.get());
  }
  std::optional<std::string> bytes = SkaldManager::CustomLoader(LuaPath);
  engine::EngineLog::Info("LOAD luaScript:" + LuaPath);
  if (!bytes) {
    // The loader said why; the component stays inert.
    Logger::LogError("LuaScript {0} cannot be loaded; its events are not forwarded", LuaPath);
    return;
  }
  lua::LuaError error;
  if (!luaEnv->DoString(*bytes, "LuaScript", &error, &scriptEnv)) {
    Logger::LogError("{0}", "LuaScript " + LuaPath + " load err : " + error.Text());
    return;
  }
  // Read from the script's own table only: a global of the same name is not its event.
  luaAwake = scriptEnv.RawGetFunction<void()>(entry::kLuaAwake);
  luaStart = scriptEnv.RawGetFunction<void()>(entry::kLuaStart);
  luaUpdate = scriptEnv.RawGetFunction<void()>(entry::kLuaUpdate);
  luaLateUpdate = scriptEnv.RawGetFunction<void()>(entry::kLuaLateUpdate);
  luaFixUpdate = scriptEnv.RawGetFunction<void()>(entry::kLuaFixedUpdate);
  luaOnEnable = scriptEnv.RawGetFunction<void()>(entry::kLuaOnEnable);
  luaOnDisable = scriptEnv.RawGetFunction<void()>(entry::kLuaOnDisable);
  luaOnDestroy = scriptEnv.RawGetFunction<void()>(entry::kLuaOnDestroy);
}

void LuaScript::Awake() {
  if (LuaPath.empty()) return;
  // The table is there after a failed load too, so Awake does not try the file again.
  if (!scriptEnv) Init();
  Fire(luaAwake, "LuaAwake");
}

void LuaScript::OnDestroy() {
  Fire(luaOnDestroy, "LuaOnDestroy");
  bool loaded = bool(scriptEnv);
  DropFunctions();
  scriptEnv.reset();
  luaEnv.reset();
  if (!loaded) Logger::LogError(">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");
}

void LuaScript::Fire(const lua::LuaFunction<void()>& fn, const char* event) {
  if (!fn) return;
  lua::LuaResult<void> result = fn.Call();
  if (result.ok() || result.stale()) return;
  Logger::LogError("{0}", "LuaScript " + LuaPath + " " + event + " err : " + result.error().Text());
}

void LuaScript::DropFunctions() {
  for (auto* fn : {&luaOnEnable, &luaAwake, &luaStart, &luaUpdate, &luaLateUpdate, &luaFixUpdate,
                   &luaOnDisable, &luaOnDestroy}) {
    fn->reset();
  }
}

}  // namespace skald
