// Script functions as routines: each wait they yield, a failing routine, a replaced
// environment, host routines handed to scripts that start once, and the routine host's
// overloads and kills.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/coroutine_system.h"
#include "core/logger.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "resources/asset_async_loader.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/lua_env.h"
#include "scripting/lua_routine.h"

namespace skald::lua {
namespace {

// Runs Lua functions as routines on the engine's scheduler and checks when each wait ends, what
// killing or failing does, and that a host routine starts once. A test starts routines from a
// chunk passed to Run, moves time with rt.Step, and reads the result from the global trace or from
// the errors gathered by the log sink. The sink captures the fixture, so TearDown has to remove it
// before the fixture goes away.
struct ScriptRoutineTest : ::testing::Test {
  engine::Runtime rt;
  std::shared_ptr<LuaEnv> env;
  std::vector<std::string> errors;
  int sink = 0;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Error) errors.emplace_back(s);
    });
    RegisterScriptingTypes();
    env = LuaEnv::Create();
    ASSERT_TRUE(env);
  }
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }
  void Run(const std::string& chunk) {
    LuaError error;
    // C is declared again for each chunk because a Lua local ends with the chunk that declares it.
    ASSERT_TRUE(env->DoString("local C = skald.CoroutineSystem.Instance\n" + chunk, "test", &error))
        << error.Text();
  }
  std::string Trace() { return env->Get<std::string>("trace").value_or(""); }
};

TEST_F(ScriptRoutineTest, EachWaitResumesWhenItHolds) {
  AssetAsyncLoader* loader = AssetAsyncLoader::Get();
  env->Set<AssetAsyncLoader*>("loader", loader);
  Run(R"(
    trace = ''
    local function mark(s) trace = trace .. s .. ';' end
    ready = false
    C:CreatCoroutine(function()
      mark('start')
      coroutine.yield()                                  -- one frame
      mark('frame ' .. skald.Time.frameCount)
      coroutine.yield(0.5)                               -- seconds
      mark('half')
      coroutine.yield(skald.WaitForSeconds(0.5))
      mark('one')
      coroutine.yield(function() return ready end)       -- a predicate
      mark('ready')
      coroutine.yield(loader)                            -- an operation, until done or recycled
      mark('loaded')
    end)
  )");
  EXPECT_EQ(Trace(), "start;");  // runs at once to its first wait
  rt.Step(0.1);
  EXPECT_EQ(Trace(), "start;frame 1;");
  // The 0.5 second wait starts at 0.1 and ends near 0.6, and the next one ends near 1.1. Twelve
  // steps reach 1.3, which leaves room for rounding, and the routine then stays at the predicate
  // while ready is false.
  for (int i = 0; i < 12; ++i) rt.Step(0.1);
  EXPECT_EQ(Trace(), "start;frame 1;half;one;");
  Run("ready = true");
  rt.Step(0.1);
  EXPECT_EQ(Trace(), "start;frame 1;half;one;ready;");
  rt.Step(0.1);
  EXPECT_EQ(Trace(), "start;frame 1;half;one;ready;");  // the loader is not done
  loader->Dispose();                                    // recycled: nothing left to wait for
  rt.Step(0.1);
  EXPECT_EQ(Trace(), "start;frame 1;half;one;ready;loaded;");
  // The function has returned after its last mark, so the scheduler must hold no routine any more.
  EXPECT_EQ(rt.scheduler().RunningCount(), 0u);
}

TEST_F(ScriptRoutineTest, OverloadsKillsErrorsAndReplacedEnvironments) {
  Run(R"(
    trace = ''
    local function loop(tag) return function() while true do trace = trace .. tag coroutine.yield() end end end
    a = C:Creat(loop('a'))
    b = C:Creat(loop('b'), a)          -- kills a, tracks b
    untracked = C:CreatCoroutine(loop('u'))
    co = coroutine.create(function() coroutine.yield() trace = trace .. 'C' end)
    C:CreatCoroutine(co)
    C:CreatCoroutine(function() coroutine.yield() error('routine broke') end)
  )");
  rt.Step();
  // KillAll stops b, which Creat tracks, but not the one started with CreatCoroutine. Kill(nil)
  // must be accepted without an error.
  Run("C:KillAll(); C:Kill(nil); running_b, running_u = b.isRunning, untracked.isRunning");
  EXPECT_EQ(env->Get<bool>("running_b"), false);
  EXPECT_EQ(env->Get<bool>("running_u"), true);  // KillAll leaves untracked routines
  rt.Step();
  std::string t = Trace();
  // Passing a as the second argument to Creat kills it at once, so its tag appears only from the
  // run it made on creation.
  EXPECT_EQ(std::count(t.begin(), t.end(), 'a'), 1);  // only its first run before the kill
  // An existing Lua coroutine is accepted as well as a function: it yields on creation and appends
  // 'C' on the first step.
  EXPECT_EQ(std::count(t.begin(), t.end(), 'C'), 1);
  // Only the failing routine reports, and its message carries a Lua traceback; the killed ones end
  // silently.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("routine broke"), std::string::npos);
  EXPECT_NE(errors[0].find("stack traceback"), std::string::npos);

  // A routine of a replaced environment ends without a word.
  env->Retire();
  rt.Step();
  rt.Step();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(rt.scheduler().RunningCount(), 0u);
}

TEST_F(ScriptRoutineTest, AHostRoutineHandedToAScriptStartsOnce) {
  int steps = 0;
  // The lambda is kept in a named local because a coroutine lambda's captures live in the closure
  // object, not in the coroutine frame. A temporary would be gone before the code after the wait
  // uses steps.
  auto routine = [&steps]() -> engine::Routine {
    ++steps;
    co_await engine::WaitFrame{};
    ++steps;
  };
  env->Set("pending", Pending(routine()));
  Run("first = C:CreatCoroutine(pending); started = pending.started");
  EXPECT_EQ(env->Get<bool>("started"), true);
  LuaError error;
  // The handle was used up by the first CreatCoroutine, so a second start must fail as a Lua error
  // and not run the body again.
  EXPECT_FALSE(
      env->DoString("skald.CoroutineSystem.Instance:CreatCoroutine(pending)", "t", &error));
  EXPECT_NE(error.message.find("started already"), std::string::npos);
  rt.Step();
  // One increment comes before the frame wait and one after it, so 2 means the body ran through
  // exactly once.
  EXPECT_EQ(steps, 2);
}

}  // namespace
}  // namespace skald::lua
