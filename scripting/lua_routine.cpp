// Script functions and coroutines as engine routines, and the waits they yield.
#include "scripting/lua_routine.h"

#include <string>

#include "core/logger.h"
#include "engine/runtime.h"
#include "scripting/lua_api.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

// What one resume of the script asked to wait for.
struct Wait {
  enum Kind {
    kDone,
    kFrame,
    kSeconds,
    kRealSeconds,
    kOperation,
    kRoutine,
    kPredicate
  } kind = kDone;
  double seconds = 0;
  // kOperation: the operation, kept alive or watched as its handle was.
  const engine::AsyncOperation* op = nullptr;
  // Set for a box of kind kShared, so the operation outlives the script's own handle while the
  // routine waits; pooled operations are watched through the three fields below instead.
  std::shared_ptr<void> keep;
  const void* pooled = nullptr;
  uint32_t generation = 0;
  bool (*alive)(const void*, uint32_t) = nullptr;
  engine::RoutineHandle handle;
  LuaFunction<bool()> predicate;

  // The alive test comes first because a recycled pooled object may already serve another request,
  // and op must not be asked then. A null op counts as done, which is how a handle that is already
  // gone ends its wait.
  bool OperationDone() const {
    if (alive && !alive(pooled, generation)) return true;  // recycled: nothing to wait for
    return !op || op->IsDone();
  }
};

// Reads the value the coroutine yielded (at `index` of `co`) into `w`.
void Interpret(lua_State* L, lua_State* co, int index, Wait* w) {
  w->kind = Wait::kFrame;
  int type = lua_type(co, index);
  if (type == LUA_TNONE || type == LUA_TNIL) return;
  // lua_type reports the actual type, so a yielded 0.5 waits half a second, while the string "0.5"
  // falls through to the error line at the end.
  if (type == LUA_TNUMBER) {
    w->kind = Wait::kSeconds;
    w->seconds = lua_tonumber(co, index);
    return;
  }
  if (type == LUA_TFUNCTION) {
    lua_pushvalue(co, index);
    lua_xmove(co, L, 1);
    w->predicate = LuaFunction<bool()>(detail::MakeRefNode(L, -1));
    lua_pop(L, 1);
    w->kind = Wait::kPredicate;
    return;
  }
  if (detail::Box* box = detail::ToBox(co, index)) {
    bool wrong = false;
    void* p = detail::Resolve(box, box->type, &wrong);
    if (box->type == &TypeOf<WaitForSeconds>() && p) {
      w->kind = Wait::kSeconds;
      w->seconds = static_cast<WaitForSeconds*>(p)->seconds;
      return;
    }
    if (box->type == &TypeOf<WaitForSecondsRealtime>() && p) {
      w->kind = Wait::kRealSeconds;
      w->seconds = static_cast<WaitForSecondsRealtime*>(p)->seconds;
      return;
    }
    if (box->type == &TypeOf<engine::RoutineHandle>() && p) {
      w->kind = Wait::kRoutine;
      w->handle = *static_cast<engine::RoutineHandle*>(p);
      return;
    }
    // Walks from the box's own type through its bases and takes the first that can be seen as an
    // operation, so a derived loader needs no case of its own.
    for (const TypeInfo* t = box->type; t; t = t->base) {
      if (!t->asOperation) continue;
      w->kind = Wait::kOperation;
      if (!p) return;  // gone already: done
      void* as_t = detail::Resolve(box, t, &wrong);
      w->op = t->asOperation(as_t);
      if (box->kind == detail::Box::kShared) w->keep = detail::SharedOf(co, index);
      if (box->kind == detail::Box::kPooled) {
        w->pooled = box->ptr;
        w->generation = box->generation;
        w->alive = box->alive;
      }
      return;
    }
  }
  Logger::LogError("Lua routine: a {0} is no wait; waiting one frame", luaL_typename(co, index));
}

// Resumes the script routine once. False when it ended (finished, failed, or its environment
// went); otherwise `w` says what it waits for.
bool Resume(const std::shared_ptr<detail::RefNode>& thread, Wait* w) {
  LuaEnv* env = thread ? thread->env.get() : nullptr;
  if (!env || env->retired() || !env->state()) return false;
  bool running = false;
  std::string failure;
  LuaError error;
  bool ok = env->Protected(
      [&](lua_State* L) {
        detail::PushRef(L, thread.get());
        lua_State* co = lua_tothread(L, -1);
        lua_pop(L, 1);  // the reference keeps it
        if (!co) return;
        int status = lua_status(co);
        if (status != LUA_OK && status != LUA_YIELD) return;
        if (status == LUA_OK && lua_gettop(co) == 0) return;  // finished before
        // On the first resume the function lies below its arguments, so a stack of 3 means 2
        // arguments. A later resume passes none, and yield then returns nothing to the script.
        status = lua_resume(co, L, status == LUA_OK ? lua_gettop(co) - 1 : 0);
        if (status == LUA_YIELD) {
          running = true;
          Interpret(L, co, 1, w);
          // Yielded values have to go before the next resume; with the stack empty, the next yield
          // again puts its first value at index 1.
          lua_settop(co, 0);
          return;
        }
        if (status != LUA_OK) {
          const char* msg = lua_tostring(co, -1);
          // Taken while the failed coroutine's stack still stands and msg still points into it, so
          // this must come before the lua_settop below.
          luaL_traceback(L, co, msg ? msg : "(error object is not a string)", 0);
          failure = lua_tostring(L, -1);
          lua_pop(L, 1);
        }
        // Drops return values too: the status is LUA_OK after a normal end, and anything left
        // would make a finished coroutine look like one not started yet.
        lua_settop(co, 0);
      },
      &error);
  if (!ok && !env->retired()) failure = error.Text();
  if (!failure.empty()) Logger::LogError("Lua routine error : {0}", failure);
  return running;
}

// Alternates between Resume and one wait until the script ends. The thread is taken by value, so
// the routine's own frame holds the reference across waits. Each turn starts with a new Wait,
// which releases the operation or predicate of the last one.
engine::Routine RunScript(std::shared_ptr<detail::RefNode> thread) {
  for (;;) {
    Wait w;
    if (!Resume(thread, &w)) co_return;
    switch (w.kind) {
      case Wait::kDone:
        co_return;
      case Wait::kFrame:
        co_await engine::WaitFrame{};
        break;
      case Wait::kSeconds:
        co_await engine::WaitSeconds{w.seconds};
        break;
      case Wait::kRealSeconds:
        co_await engine::WaitRealSeconds{w.seconds};
        break;
      case Wait::kOperation:
        // Asks only after a frame has passed, so even an operation that is already done costs the
        // script one frame.
        do {
          co_await engine::WaitFrame{};
        } while (!w.OperationDone());
        break;
      case Wait::kRoutine: {
        engine::Runtime* rt = engine::Runtime::Current();
        do {
          co_await engine::WaitFrame{};
        } while (rt && rt->scheduler().IsRunning(w.handle));
        break;
      }
      case Wait::kPredicate:
        // A stale predicate ends the routine without a log line, an error ends it with one, and an
        // answer of false asks again in the next frame.
        do {
          co_await engine::WaitFrame{};
          if (w.predicate.stale()) co_return;
          auto answer = w.predicate.Call();
          if (!answer.ok()) {
            Logger::LogError("Lua routine error : {0}", answer.error().Text());
            co_return;
          }
          if (answer.value()) break;
        } while (true);
        break;
    }
  }
}

}  // namespace

std::shared_ptr<PendingRoutine> Pending(engine::Routine routine) {
  auto p = std::make_shared<PendingRoutine>();
  p->routine = std::move(routine);
  return p;
}

namespace detail {

// Looks at the kind only: a finished coroutine or a started PendingRoutine passes here and is
// refused with an error by ReadScriptRoutine.
bool IsScriptRoutine(lua_State* L, int index) {
  int t = lua_type(L, index);
  if (t == LUA_TFUNCTION || t == LUA_TTHREAD) return true;
  Box* box = ToBox(L, index);
  return box && box->type == &TypeOf<PendingRoutine>();
}

ScriptRoutine ReadScriptRoutine(lua_State* L, int index) {
  // Made absolute because lua_newthread pushes onto L: an index of -1 would then name the new
  // thread instead of the function.
  index = lua_absindex(L, index);
  int t = lua_type(L, index);
  ScriptRoutine out;
  if (t == LUA_TFUNCTION) {
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, index);
    lua_xmove(L, co, 1);
    out.routine = RunScript(MakeRefNode(L, -1));
    lua_pop(L, 1);
    return out;
  }
  if (t == LUA_TTHREAD) {
    lua_State* co = lua_tothread(L, index);
    int status = lua_status(co);
    if ((status != LUA_OK && status != LUA_YIELD) || (status == LUA_OK && lua_gettop(co) == 0)) {
      RaiseArgError(L, index, "a coroutine that can be resumed");
    }
    out.routine = RunScript(MakeRefNode(L, index));
    return out;
  }
  if (Box* box = ToBox(L, index); box && box->type == &TypeOf<PendingRoutine>()) {
    auto* pending = static_cast<PendingRoutine*>(CheckHandle(L, index, &TypeOf<PendingRoutine>()));
    if (!pending || !pending->routine.valid()) {
      luaL_argerror(L, index, "this routine has been started already");
    }
    // Moving the routine out leaves the pending one without a valid routine, which the check above
    // and the started property both go by.
    out.routine = std::move(pending->routine);
    return out;
  }
  RaiseArgError(L, index, "function, coroutine or routine");
}

}  // namespace detail

namespace {
WaitForSeconds MakeWait(double s) {
  return {s};
}
WaitForSecondsRealtime MakeRealWait(double s) {
  return {s};
}
double WaitSecondsOf(WaitForSeconds& w) {
  return w.seconds;
}
double RealSecondsOf(WaitForSecondsRealtime& w) {
  return w.seconds;
}
bool RoutineRunning(engine::RoutineHandle& h) {
  engine::Runtime* rt = engine::Runtime::Current();
  return rt && rt->scheduler().IsRunning(h);
}
bool PendingStarted(PendingRoutine& p) {
  return !p.routine.valid();
}
}  // namespace

void RegisterRoutineTypes() {
  Class<WaitForSeconds>("WaitForSeconds")
      .Function<&MakeWait>("New")
      .Property<&WaitSecondsOf>("seconds");
  Class<WaitForSecondsRealtime>("WaitForSecondsRealtime")
      .Function<&MakeRealWait>("New")
      .Property<&RealSecondsOf>("seconds");
  Class<engine::RoutineHandle>("Coroutine").Property<&RoutineRunning>("isRunning");
  Class<PendingRoutine>("Routine").Property<&PendingStarted>("started");
}

}  // namespace skald::lua
