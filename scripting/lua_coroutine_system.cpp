// Script binding of CoroutineSystem: routines for scripts that have no component of their own.
#include "core/coroutine_system.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/lua_routine.h"

namespace skald::lua {
namespace {

// Wraps CoroutineSystem in free functions that take the system by reference, and binds them as its
// script members. A start call moves the routine out of the script's wrapper into the system and
// hands back an engine handle, which the script can keep and pass to Kill.
CoroutineSystem* Instance() {
  return CoroutineSystem::Instance();
}
engine::RoutineHandle CreatCoroutine(CoroutineSystem& c, ScriptRoutine r) {
  return c.CreatCoroutine(std::move(r.routine));
}
engine::RoutineHandle Creat(CoroutineSystem& c, ScriptRoutine r) {
  return c.Creat(std::move(r.routine));
}
// Bound under the same script name as Creat; the extra handle argument tells the two overloads
// apart.
engine::RoutineHandle CreatReplacing(CoroutineSystem& c, ScriptRoutine r,
                                     engine::RoutineHandle old) {
  return c.Creat(std::move(r.routine), old);
}
// An absent handle is ignored, so a script may kill a routine it never started without testing for
// it first.
void Kill(CoroutineSystem& c, std::optional<engine::RoutineHandle> h) {
  if (h) c.Kill(*h);
}
std::vector<engine::RoutineHandle> Tracked(CoroutineSystem& c) {
  return c.coroutines();
}

}  // namespace

void RegisterCoroutineSystem() {
  // The functions bound below take ScriptRoutine and return handles, so the routine types are
  // registered ahead of them.
  RegisterRoutineTypes();
  Class<CoroutineSystem>("CoroutineSystem")
      .Base<engine::Behaviour>()
      .StaticProperty<&Instance>("Instance")
      .Method<&CreatCoroutine>("CreatCoroutine")
      .Overloads<&Creat, &CreatReplacing>("Creat")
      .Method<&Kill>("Kill")
      .Method<&CoroutineSystem::KillAll>("KillAll")
      .Property<&Tracked>("coroutines");
}

}  // namespace skald::lua
