// The scripts' per-frame functions.
#include "scripting/lua_updater.h"

#include "core/logger.h"
#include "engine/application.h"
#include "scripting/entry_points.h"

namespace skald {
namespace {

template <class R>
void Report(const char* prefix, const lua::LuaResult<R>& result) {
  // A stale function was already reported once by its environment.
  if (result.ok() || result.stale()) return;
  // The text goes in as the argument of "{0}" because a script's message or traceback may itself
  // contain braces, which must not be read as format placeholders.
  Logger::LogError("{0}",
                   std::string(prefix) + result.error().message + "\n" + result.error().traceback);
}

}  // namespace

// The old functions are dropped before the null check, so a null environment leaves all three
// empty and the per-frame methods do nothing.
void LuaUpdater::Restart(const std::shared_ptr<lua::LuaEnv>& luaEnv) {
  OnDispose();
  if (!luaEnv) return;
  luaUpdate = luaEnv->GetFunction<void(float, float)>(entry::kUpdate);
  luaLateUpdate = luaEnv->GetFunction<void()>(entry::kLateUpdate);
  luaFixedUpdate = luaEnv->GetFunction<void(float)>(entry::kFixedUpdate);
}

// Also runs from OnDestroy, so no script function outlives the component's destruction here.
void LuaUpdater::OnDispose() {
  luaUpdate.reset();
  luaLateUpdate.reset();
  luaFixedUpdate.reset();
}

void LuaUpdater::Update() {
  if (luaUpdate) {
    // The script receives the scaled delta first, then the unscaled one. A failed call is only
    // logged, and the function stays set for the next frame.
    Report("luaUpdate err : ",
           luaUpdate.Call(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime()));
  }
}

void LuaUpdater::LateUpdate() {
  if (luaLateUpdate) Report("luaLateUpdate err : ", luaLateUpdate.Call());
}

void LuaUpdater::FixedUpdate() {
  if (luaFixedUpdate)
    Report("luaFixedUpdate err : ", luaFixedUpdate.Call(engine::Time::fixedDeltaTime()));
}

}  // namespace skald
