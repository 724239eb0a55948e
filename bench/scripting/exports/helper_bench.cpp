// The scripts' view of the framework, each cost a ratio to the plain way in the same run:
// placing an object through the helper against the generic binding and against the C++ call,
// a bound method against a bare C function, handle resolution against a raw pointer, vectors
// as userdata against three numbers, and a fresh environment with every type registered
// against a bare Lua state.
#include <benchmark/benchmark.h>

#include "bench/support/ratio.h"
#include "core/boot/lua_exports.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "scripting/lua_api.h"
#include "scripting/lua_class.h"
#include "scripting/lua_env.h"
#include "scripting/skald_helper.h"

namespace skald {
namespace {

bool Ok(benchmark::State& state, bool ok, const char* what) {
  if (!ok) state.SkipWithError(what);
  return ok;
}

bool Run(lua_State* L, const char* chunk) {
  if (luaL_loadstring(L, chunk) == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK) return true;
  lua_pop(L, 1);
  return false;
}

int Ref(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

void Call(lua_State* L, int ref) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
}

struct Fixture {
  engine::Runtime rt;
  std::shared_ptr<lua::LuaEnv> env;
  lua_State* L = nullptr;
  engine::GameObject* go = nullptr;
  Fixture() {
    engine::EngineLog::SetTerminal(false);
    RegisterAllScriptTypes();
    env = lua::LuaEnv::Create();
    L = env->state();
    go = engine::GameObject::Create("hero");
    env->Set<engine::GameObject*>("go", go);
  }
};

// 1,000 placements per iteration.
void BM_PlacementThroughTheHelper(benchmark::State& state, bool against_cpp) {
  Fixture f;
  if (!Ok(state, Run(f.L, R"(
        local S, go, t = skald.SkaldHelper, go, go.transform
        local V3 = skald.Vector3.New
        function helper() for i = 1, 1000 do S.SetGameObjectPosition(go, i, 2, 3, false) end end
        function generic() for i = 1, 1000 do t.position = V3(i, 2, 3) end end)"),
          "setup")) {
    return;
  }
  int helper = Ref(f.L, "helper");
  int generic = Ref(f.L, "generic");
  engine::Transform* t = f.go->transform();
  if (against_cpp) {
    bench::MeasureRatio(
        state,
        [&] {
          for (int i = 1; i <= 1000; ++i) t->SetPosition({float(i), 2, 3});
          benchmark::ClobberMemory();
        },
        [&] { Call(f.L, helper); });
  } else {
    bench::MeasureRatio(
        state, [&] { Call(f.L, generic); }, [&] { Call(f.L, helper); });
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_PlacementThroughTheHelper, vs_generic_binding, false);
BENCHMARK_CAPTURE(BM_PlacementThroughTheHelper, vs_cpp_call, true);

// A bound method on an engine object against a bare C function doing the same work.
struct Counter : engine::Behaviour {
  int64_t total = 0;
  int64_t Add(int64_t v) { return total += v; }
};
struct SharedCounter {
  int64_t total = 0;
  int64_t Add(int64_t v) { return total += v; }
};

int BareAdd(lua_State* L) {
  auto* c = static_cast<Counter*>(lua_touserdata(L, lua_upvalueindex(1)));
  c->total += luaL_checkinteger(L, 2);
  lua_pushinteger(L, c->total);
  return 1;
}

void BM_BoundMethodAgainstBareFunction(benchmark::State& state) {
  Fixture f;
  lua::Class<Counter>("Bench.Counter").Method<&Counter::Add>("Add");
  auto* counter = f.go->AddComponent<Counter>();
  f.env->Set<Counter*>("counter", counter);
  lua_pushlightuserdata(f.L, counter);
  lua_pushcclosure(f.L, BareAdd, 1);
  lua_setglobal(f.L, "bare");
  if (!Ok(state, Run(f.L, R"(
        local o, b = counter, bare
        function bound() for i = 1, 1000 do o:Add(i) end end
        function plain() for i = 1, 1000 do b(o, i) end end)"),
          "setup")) {
    return;
  }
  int bound = Ref(f.L, "bound");
  int plain = Ref(f.L, "plain");
  bench::MeasureRatio(
      state, [&] { Call(f.L, plain); }, [&] { Call(f.L, bound); });
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BoundMethodAgainstBareFunction);

// The same bound method through an engine object's handle (looked up by id and generation on
// every call) and through a host object the script shares (a pointer in the userdata).
void BM_HandleResolutionAgainstRawPointer(benchmark::State& state) {
  Fixture f;
  lua::Class<Counter>("Bench.Counter").Method<&Counter::Add>("Add");
  lua::Class<SharedCounter>("Bench.SharedCounter").Method<&SharedCounter::Add>("Add");
  f.env->Set<Counter*>("handle", f.go->AddComponent<Counter>());
  f.env->Set("pointer", std::make_shared<SharedCounter>());
  if (!Ok(state, Run(f.L, R"(
        local h, p = handle, pointer
        function by_handle() for i = 1, 1000 do h:Add(i) end end
        function by_pointer() for i = 1, 1000 do p:Add(i) end end)"),
          "setup")) {
    return;
  }
  int by_handle = Ref(f.L, "by_handle");
  int by_pointer = Ref(f.L, "by_pointer");
  bench::MeasureRatio(
      state, [&] { Call(f.L, by_pointer); }, [&] { Call(f.L, by_handle); });
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HandleResolutionAgainstRawPointer);

// A position read as a Vector3 userdata against the same as three numbers (out parameters).
void Position3(engine::Transform& t, float& x, float& y, float& z) {
  engine::Vec3 p = t.position();
  x = p.x, y = p.y, z = p.z;
}

void BM_VectorAsUserdataAgainstThreeNumbers(benchmark::State& state) {
  Fixture f;
  struct Tag {};
  lua::Class<Tag>("Bench.Position").Function<&Position3>("Get");
  if (!Ok(state, Run(f.L, R"(
        local t, get = go.transform, skald.Bench.Position.Get
        function as_vector() local s = 0 for i = 1, 1000 do local p = t.position s = s + p.x end end
        function as_numbers() local s = 0 for i = 1, 1000 do local x, y, z = get(t) s = s + x end end)"),
          "setup")) {
    return;
  }
  int as_vector = Ref(f.L, "as_vector");
  int as_numbers = Ref(f.L, "as_numbers");
  bench::MeasureRatio(
      state, [&] { Call(f.L, as_numbers); }, [&] { Call(f.L, as_vector); });
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_VectorAsUserdataAgainstThreeNumbers);

// A fresh environment with every exported type registered, the root table reached, against a
// bare state with the standard libraries. Types' tables are made when a script first names
// them, so the environment does not grow with the number of types.
void BM_FreshEnvironmentAgainstBareState(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  RegisterAllScriptTypes();
  bench::MeasureRatio(
      state,
      [] {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        lua_close(L);
      },
      [] {
        auto env = lua::LuaEnv::Create();
        benchmark::DoNotOptimize(env.get());
      });
}
BENCHMARK(BM_FreshEnvironmentAgainstBareState);

}  // namespace
}  // namespace skald

BENCHMARK_MAIN();
