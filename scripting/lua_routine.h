// Routines for scripts: a script function (or coroutine) run as an engine routine, stepped
// once per frame, and the waits it may yield: nothing (the next frame), a number of seconds,
// a WaitForSeconds or WaitForSecondsRealtime, an operation (a loader, a request: until it is
// done or recycled), a routine handle (until that routine ends), or a function (until it
// answers true). A script error ends the routine with one error line; a replaced environment
// ends it silently.
#pragma once

#include <memory>

#include "engine/routine.h"
#include "scripting/lua_env.h"

namespace skald::lua {

struct WaitForSeconds {
  double seconds = 0;
};
struct WaitForSecondsRealtime {
  double seconds = 0;
};

// A host routine not started yet (what IELoadResourceAsync and clearAssetBundles give
// scripts); starting it takes it, so it runs once.
struct PendingRoutine {
  engine::Routine routine;
};

// A routine argument from a script: a function, a coroutine, or a pending routine.
struct ScriptRoutine {
  engine::Routine routine;
};

namespace detail {
template <>
struct IsSpecial<ScriptRoutine> : std::true_type {};
ScriptRoutine ReadScriptRoutine(lua_State* L, int index);
bool IsScriptRoutine(lua_State* L, int index);
}  // namespace detail

template <>
struct Traits<ScriptRoutine> {
  static ScriptRoutine Read(lua_State* L, int i) { return detail::ReadScriptRoutine(L, i); }
  static bool Is(lua_State* L, int i) { return detail::IsScriptRoutine(L, i); }
};

// Wraps a host routine for a script.
std::shared_ptr<PendingRoutine> Pending(engine::Routine routine);

// WaitForSeconds, WaitForSecondsRealtime, the pending routine and the routine handle.
void RegisterRoutineTypes();

}  // namespace skald::lua
