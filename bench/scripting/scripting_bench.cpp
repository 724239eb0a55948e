// The Lua host's costs, each as a ratio to the plain way of doing the same in the same run:
// host-to-Lua entry calls, Lua-to-host method calls, require through the bundle loader, a frame
// of 1,000 behaviour scripts, and the pb and rapidjson codecs on a 10 KB message.
#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <sstream>

#include "bench/support/ratio.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "scripting/lua_api.h"
#include "scripting/lua_class.h"
#include "scripting/lua_script.h"
#include "scripting/script_assets.h"
#include "scripting/skald_manager.h"

namespace skald {
namespace {

// Stops a benchmark with a message instead of measuring nonsense.
bool Ok(benchmark::State& state, bool ok, const char* what) {
  // SkipWithError marks the run as failed but does not leave the benchmark function, so the flag
  // is handed back and the caller has to return on false.
  if (!ok) state.SkipWithError(what);
  return ok;
}

bool Run(lua_State* L, const char* chunk) {
  // The chunk runs only if it compiled. No results are requested, so a setup chunk hands its
  // values on through globals.
  return luaL_loadstring(L, chunk) == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK;
}

// A global Lua function as a registry reference, for raw calls.
int GlobalRef(lua_State* L, const char* name) {
  // luaL_ref pops the value lua_getglobal pushed, so the stack stays level. Calling by reference
  // keeps the lookup by name out of the timed loops.
  lua_getglobal(L, name);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

bool RawCall(lua_State* L, int ref) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  return lua_pcall(L, 0, 0, 0) == LUA_OK;
}

// ---- host to Lua ----

void BM_HostToLuaEntryCall(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  auto env = lua::LuaEnv::Create();
  lua_State* L = env->state();
  // The function body is empty, so both sides time the crossing into Lua and the passing of two
  // numbers, not any script work.
  if (!Ok(state, Run(L, "function Update(dt, udt) end"), "setup")) return;
  auto update = env->GetFunction<void(float, float)>("Update");
  int ref = GlobalRef(L, "Update");
  bench::MeasureRatio(
      state,
      [&] {
        // The function has to be pushed before its arguments. A successful call with no results
        // leaves the stack level, and a failed one leaves a single error message, which is popped.
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 0.016);
        lua_pushnumber(L, 0.016);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) lua_pop(L, 1);
      },
      [&] { benchmark::DoNotOptimize(update.Call(0.016f, 0.016f).ok()); });
}
BENCHMARK(BM_HostToLuaEntryCall);

// ---- Lua to host ----

struct Adder : engine::Behaviour {
  int64_t total = 0;
  int64_t Add(int64_t v) { return total += v; }
};

int BareAdd(lua_State* L) {
  // The total's address travels as upvalue 1 of the closure. The number is argument 2 because the
  // script calls f(o, i), with the object in slot 1 as in a method call.
  auto* total = static_cast<int64_t*>(lua_touserdata(L, lua_upvalueindex(1)));
  *total += luaL_checkinteger(L, 2);
  lua_pushinteger(L, *total);
  return 1;
}

// Does the same work as Adder in a type of its own, so that one can be bound with a method alone
// and the other with a method and a field.
struct Tallier : engine::Behaviour {
  int64_t total = 0;
  int64_t Add(int64_t v) { return total += v; }
};

// Methods only, or methods beside a field: a type with fields or properties pays one more
// metamethod call per member access.
void BM_LuaToHostMethodCall(benchmark::State& state, bool with_field) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  lua::Class<Adder>("Adder").Method<&Adder::Add>("Add");
  lua::Class<Tallier>("Tallier").Method<&Tallier::Add>("Add").Field<&Tallier::total>("total");
  auto env = lua::LuaEnv::Create();
  lua_State* L = env->state();
  auto* go = engine::GameObject::Create("adder");
  // Both cases store their object under the same global name, so one script serves them both.
  if (with_field) {
    env->Set<Tallier*>("obj", go->AddComponent<Tallier>());
  } else {
    env->Set<Adder*>("obj", go->AddComponent<Adder>());
  }
  // The closure below holds just this variable's address, so it must stay alive for as long as
  // bare can be called.
  int64_t bare_total = 0;
  lua_pushlightuserdata(L, &bare_total);
  lua_pushcclosure(L, BareAdd, 1);
  lua_setglobal(L, "bare");
  // Holding obj and bare in locals keeps global lookups out of the loops. Both loops pass the
  // object and i, so what differs is how the C++ code is reached.
  if (!Ok(state, Run(L, R"(
        local o, f = obj, bare
        function bound() for i = 1, 1000 do o:Add(i) end end
        function plain() for i = 1, 1000 do f(o, i) end end)"),
          "setup")) {
    return;
  }
  int bound = GlobalRef(L, "bound");
  int plain = GlobalRef(L, "plain");
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(RawCall(L, plain)); },
      [&] { benchmark::DoNotOptimize(RawCall(L, bound)); });
  // One iteration is a loop of 1,000 calls, so an item is a single call, while the subject_ns and
  // baseline_ns counters cover all 1,000.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_LuaToHostMethodCall, methods_only, false);
BENCHMARK_CAPTURE(BM_LuaToHostMethodCall, with_fields, true);

// ---- require through the bundle loader ----

std::string ModuleText() {
  // Builds a module of 100 small functions. For i = 7 the line reads function M.f7(a, b) local t =
  // {a, b, 7} return #t + a * b end, so M.f7(2, 3) gives 3 + 6 = 9.
  std::string s = "local M = {}\n";
  for (int i = 0; i < 100; ++i) {
    s += "function M.f" + std::to_string(i) + "(a, b) local t = {a, b, " + std::to_string(i) +
         "} return #t + a * b end\n";
  }
  return s + "return M\n";
}

void BM_RequireThroughTheBundleLoader(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  auto assets = std::make_shared<MemoryScriptAssets>();
  const std::string text = ModuleText();
  assets->Add("Lua/Bench/Module.lua.bytes", text);
  SkaldManager::SetScriptAssets(assets);
  auto& env = *SkaldManager::Instance()->GetLuaEnv();
  lua_State* L = env.state();
  // Clearing the package.loaded entry makes require go through the loader again. Without it, calls
  // after the first would just return the cached module table.
  if (!Ok(state,
          Run(L,
              "function load() package.loaded['Bench.Module'] = nil "
              "return require('Bench.Module') end"),
          "setup")) {
    return;
  }
  int load = GlobalRef(L, "load");
  bench::MeasureRatio(
      state,
      [&] {
        // The baseline compiles and runs the same text straight from memory, so the ratio shows
        // what require and the asset lookup add. The leading "=" makes Lua use the rest as the
        // chunk name unchanged.
        if (luaL_loadbuffer(L, text.data(), text.size(), "=Bench/Module.lua") == LUA_OK) {
          lua_pcall(L, 0, 1, 0);
        }
        // One value is on the stack whichever way it went: the module's table, a compile error or
        // a runtime error.
        lua_pop(L, 1);
      },
      [&] { benchmark::DoNotOptimize(RawCall(L, load)); });
  SkaldManager::SetScriptAssets(nullptr);
}
BENCHMARK(BM_RequireThroughTheBundleLoader);

// ---- 1,000 behaviour scripts in one frame ----

void BM_ThousandBehaviourScriptsOneFrame(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  auto assets = std::make_shared<MemoryScriptAssets>();
  // The update only increments a local, so the measured frame is mostly the cost of reaching 1,000
  // scripts.
  assets->Add("Lua/Bench/Mover.lua.bytes", "local x = 0\nfunction LuaUpdate() x = x + 1 end\n");
  SkaldManager::SetScriptAssets(assets);
  lua_State* L = SkaldManager::Instance()->GetLuaEnv()->state();
  std::vector<LuaScript*> scripts;
  for (int i = 0; i < 1000; ++i) {
    scripts.push_back(engine::GameObject::Create("mover")->AddComponent<LuaScript>("Bench.Mover"));
  }
  // Stepping once before the measurement keeps first-frame work out of the timed frames.
  rt.Step();  // Start runs once
  // The baseline calls the very same functions from one raw loop.
  std::vector<int> refs;
  for (LuaScript* s : scripts) {
    // Pushes the script's own update function and takes a second registry reference to it, so the
    // raw loop does not use the reference held by luaUpdate.
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->luaUpdate.node()->ref);
    refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
  }
  if (!Ok(state, scripts.back()->luaUpdate.valid(), "scripts did not load")) return;
  bench::MeasureRatio(
      state,
      [&] {
        for (int ref : refs) RawCall(L, ref);
      },
      [&] { rt.Step(); });
  SkaldManager::SetScriptAssets(nullptr);
}
BENCHMARK(BM_ThousandBehaviourScriptsOneFrame);

// ---- pb ----

std::string ReadAll(const std::string& path) {
  // Binary mode matters because the descriptor file is serialized data that newline translation
  // could corrupt. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A message of about 10 KB: scalars, a nested message, repeated numbers, messages and strings,
// and a map.
constexpr const char* kBuildMessage = R"(
  msg = { i32 = -5, i64 = 1234567890123, s = 'a text field', color = 'GREEN',
          point = { x = 1, y = 2 }, numbers = {}, points = {}, names = {}, scores = {} }
  for i = 1, 600 do msg.numbers[i] = i * 37 end
  for i = 1, 300 do msg.points[i] = { x = i, y = -i } end
  for i = 1, 200 do msg.names[i] = 'name number ' .. i end
  for i = 1, 100 do msg.scores['player' .. i] = i end
  encoded = pb.encode('skald.test.Everything', msg)
  function encode() return pb.encode('skald.test.Everything', msg) end
  function decode() return pb.decode('skald.test.Everything', encoded) end
)";

struct PbBench {
  std::shared_ptr<lua::LuaEnv> env;
  lua_State* L = nullptr;
  // Declared before factory and message because members are destroyed in reverse order: the
  // message goes first, then the factory behind its type, then the pool holding the descriptors.
  google::protobuf::DescriptorPool pool;
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory;
  std::unique_ptr<google::protobuf::Message> message;
  std::string wire;

  // Lua encodes the message first and C++ then parses those bytes, so both sides work on the same
  // content. Any false return makes the benchmark skip.
  bool SetUp() {
    engine::EngineLog::SetTerminal(false);
    env = SkaldManager::Instance()->GetLuaEnv();
    L = env->state();
    std::string descriptors = ReadAll(std::string(SKALD_BENCH_DESCRIPTORS) + "/test_messages.pb");
    env->Set("descriptors", descriptors);
    // The order matters: kBuildMessage uses the global pb and the message types loaded by the
    // first chunk.
    if (!Run(L, "pb = require('pb'); assert(pb.load(descriptors))") || !Run(L, kBuildMessage)) {
      return false;
    }
    wire = env->Get<std::string>("encoded").value_or("");
    google::protobuf::FileDescriptorSet set;
    if (!set.ParseFromString(descriptors)) return false;
    // BuildFile needs a file's imports to be in the pool already, so the set must list
    // dependencies before the files that use them. It returns null when a file cannot be built.
    for (const auto& f : set.file()) {
      if (!pool.BuildFile(f)) return false;
    }
    factory = std::make_unique<google::protobuf::DynamicMessageFactory>(&pool);
    const auto* d = pool.FindMessageTypeByName("skald.test.Everything");
    // The factory keeps ownership of the prototype. New() makes a separate, mutable message that
    // this struct owns.
    message.reset(factory->GetPrototype(d)->New());
    // Parsing proves that the C++ library can read what Lua encoded. The size floor keeps the
    // benchmark near the 10 KB in its name, and also rejects the empty string used when encoded is
    // absent.
    return message->ParseFromString(wire) && wire.size() > 9000;
  }
};

void BM_PbEncode10KB(benchmark::State& state) {
  engine::Runtime rt;
  PbBench b;
  if (!Ok(state, b.SetUp(), "setup")) return;
  int encode = GlobalRef(b.L, "encode");
  std::string out;
  bench::MeasureRatio(
      state,
      [&] {
        // The string lives outside the lambda and clear() normally keeps its capacity, so later
        // runs can reuse the buffer.
        out.clear();
        b.message->SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
      },
      [&] { benchmark::DoNotOptimize(RawCall(b.L, encode)); });
  state.counters["bytes"] = static_cast<double>(b.wire.size());
}
BENCHMARK(BM_PbEncode10KB);

void BM_PbDecode10KB(benchmark::State& state) {
  engine::Runtime rt;
  PbBench b;
  if (!Ok(state, b.SetUp(), "setup")) return;
  int decode = GlobalRef(b.L, "decode");
  // Created from b.message to get the same dynamic type, and declared after b so that it is
  // destroyed while the factory and pool still exist.
  std::unique_ptr<google::protobuf::Message> scratch(b.message->New());
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(scratch->ParseFromString(b.wire)); },
      [&] { benchmark::DoNotOptimize(RawCall(b.L, decode)); });
}
BENCHMARK(BM_PbDecode10KB);

// ---- rapidjson ----

constexpr const char* kBuildJson = R"(
  json = require('rapidjson')
  local doc = { title = 'a document', items = {}, tags = {}, meta = { a = 1, b = true, c = json.null } }
  for i = 1, 200 do
    doc.items[i] = { id = i, name = 'item ' .. i, price = i * 1.25, ok = i % 2 == 0 }
  end
  for i = 1, 100 do doc.tags[i] = 'tag' .. i end
  text = json.encode(doc)
  value = json.decode(text)
  function encode() return json.encode(value) end
  function decode() return json.decode(text) end
)";

void BM_JsonEncodeDecode10KB(benchmark::State& state, bool encode_side) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  auto env = SkaldManager::Instance()->GetLuaEnv();
  lua_State* L = env->state();
  if (!Ok(state, Run(L, kBuildJson), "setup")) return;
  std::string text = env->Get<std::string>("text").value_or("");
  // Also catches a missing text global, which value_or turned into an empty string.
  if (!Ok(state, text.size() > 9000, "document too small")) return;
  rapidjson::Document doc;
  // The C++ document is parsed from the text Lua produced, so both encoders write out the same
  // data.
  doc.Parse(text.c_str(), text.size());
  int fn = GlobalRef(L, encode_side ? "encode" : "decode");
  if (encode_side) {
    bench::MeasureRatio(
        state,
        [&] {
          // Buffer and writer are new on each run, so their allocations count towards the
          // baseline. Accept walks the document and sends each value to the writer.
          rapidjson::StringBuffer buffer;
          rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
          doc.Accept(writer);
          benchmark::DoNotOptimize(buffer.GetString());
        },
        [&] { benchmark::DoNotOptimize(RawCall(L, fn)); });
  } else {
    bench::MeasureRatio(
        state,
        [&] {
          // A new Document per run includes building the whole tree in the time. Parse leaves its
          // input unchanged, so the same text serves all runs.
          rapidjson::Document d;
          d.Parse(text.c_str(), text.size());
          benchmark::DoNotOptimize(d.HasParseError());
        },
        [&] { benchmark::DoNotOptimize(RawCall(L, fn)); });
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK_CAPTURE(BM_JsonEncodeDecode10KB, encode, true);
BENCHMARK_CAPTURE(BM_JsonEncodeDecode10KB, decode, false);

}  // namespace
}  // namespace skald

BENCHMARK_MAIN();
