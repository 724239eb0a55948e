// The Lua environment manager: module lookup, snippets, entry points, restart and the
// per-frame functions, against in-memory scripts.
#include "scripting/skald_manager.h"

#include <gtest/gtest.h>

#include "engine/video.h"
#include "scripting/lua_updater.h"
#include "tests/scripting/lua_fixture.h"

namespace skald {
namespace {

using testing::LuaFixture;
using ManagerTest = LuaFixture;

TEST_F(ManagerTest, LoaderMapsModuleNamesToPackagePaths) {
  struct Case {
    const char* module;
    const char* language;
    const char* asset_path;  // the only path that holds the script
    const char* rewritten;   // the name the loader hands back
  };
  // The rows fix the mapping: dots become slashes, a trailing .lua is not doubled, and the result
  // goes under Lua/ with .lua.bytes added. A name ending in DB goes to aulgifnoc/ instead, or to
  // aulgifnoc_EN/ when the language is EN. The language does not matter for other names, as the
  // Common.Main row shows.
  const Case cases[] = {
      {"a.b", "CH", "Lua/a/b.lua.bytes", "a/b.lua"},
      {"a.b.lua", "CH", "Lua/a/b.lua.bytes", "a/b.lua"},
      {"Common.Main", "EN", "Lua/Common/Main.lua.bytes", "Common/Main.lua"},
      {"cfg.itemDB", "CH", "aulgifnoc/cfg/itemDB.lua.bytes", "cfg/itemDB.lua"},
      {"cfg.itemDB", "EN", "aulgifnoc_EN/cfg/itemDB.lua.bytes", "cfg/itemDB.lua"},
      {"cfg.itemdb", "EN", "Lua/cfg/itemdb.lua.bytes", "cfg/itemdb.lua"},  // "db" is not "DB"
  };
  // Decoys at the paths a wrong rule would pick.
  for (const char* decoy :
       {"aulgifnoc/cfg/itemdb.lua.bytes", "Lua/cfg/itemDB.lua.bytes",
        "aulgifnoc_EN/cfg/itemdb.lua.bytes", "Lua/a/b.lua.lua.bytes", "Lua/a/b/lua.lua.bytes"}) {
    // With a decoy in place a wrong rule finds a script instead of failing, and the comparison of
    // the contents exposes it. Lua/a/b.lua.lua.bytes catches a doubled suffix,
    // Lua/a/b/lua.lua.bytes a suffix whose dot became a slash.
    assets->Add(decoy, "decoy");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.language);
    LanguageManager::Language = c.language;
    // The script's content is its own path, so the bytes that come back prove which path was read.
    assets->Add(c.asset_path, std::string("script at ") + c.asset_path);
    // CustomLoader takes the name by reference and rewrites it, hence the copy; the rewritten form
    // is what later appears in error positions.
    std::string name = c.module;
    std::optional<std::string> bytes = SkaldManager::CustomLoader(name);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("script at ") + c.asset_path);
    EXPECT_EQ(name, c.rewritten);
    // Removed again so that it cannot serve a later row: the first two rows share one path, and
    // the CH script for itemDB must not be there to answer the EN request.
    assets->Remove(c.asset_path);
  }
  EXPECT_TRUE(errors.empty());
  // The line carries the name as it was asked for, with its dot, before the rewriting. Two rows
  // ask for itemDB; the itemdb row does not match because the search is case-sensitive.
  EXPECT_EQ(CountInfo("加载lua文件：cfg.itemDB"), 2u);
}

TEST_F(ManagerTest, LoaderReportsScriptsItCannotFind) {
  // This path is known but has no asset behind it. The next one has an asset of the wrong kind, a
  // video clip instead of text. Both must give the preload message, while a path that is not known
  // at all fails earlier with MapAssetPath.
  assets->AddAsset("Lua/not/cached.lua.bytes", nullptr);
  assets->AddAsset("Lua/not/text.lua.bytes", std::make_shared<engine::VideoClip>("clip", 1.0));
  struct Case {
    const char* module;
    const char* error;
  };
  const Case cases[] = {
      {"not.mapped", "MapAssetPath failed : Lua/not/mapped.lua.bytes"},
      {"not.cached",
       "Load lua script failed : Lua/not/cached.lua.bytes, You should preload lua assetbundle "
       "first!!!"},
      {"not.text",
       "Load lua script failed : Lua/not/text.lua.bytes, You should preload lua assetbundle "
       "first!!!"},
  };
  for (const Case& c : cases) {
    errors.clear();
    std::string name = c.module;
    EXPECT_FALSE(SkaldManager::CustomLoader(name));
    // Fatal, because errors[0] is read next. Exactly one line per failure also means that the
    // mapping error is not followed by a load error.
    ASSERT_EQ(errors.size(), 1u) << c.module;
    EXPECT_EQ(errors[0], c.error);
  }
}

TEST_F(ManagerTest, RequireFindsModulesThroughTheLoaderUnderTheirFileNames) {
  // The error sits on the second line of the module, so the expected position a/b.lua:2 checks
  // both the line and the file name that the loader handed back for a.b.
  Script("a/b.lua", "local M = {}\nfunction M.fail() error('inside b') end\nreturn M");
  Run("b = require('a.b')");
  lua::LuaError error;
  // DoString is used directly because the call must fail, and because it gives the message and the
  // traceback separately.
  ASSERT_FALSE(env().DoString("b.fail()", "test", &error));
  EXPECT_NE(error.message.find("a/b.lua:2: inside b"), std::string::npos) << error.message;
  EXPECT_NE(error.traceback.find("stack traceback:"), std::string::npos);
  // A module that is nowhere fails inside require, and SafeDoString logs it.
  manager()->LoadScript("no.such");
  ASSERT_EQ(errors.size(), 2u);  // the loader's line, then SafeDoString's
  EXPECT_EQ(errors[0], "MapAssetPath failed : Lua/no/such.lua.bytes");
  // rfind with position 0 is a starts-with test. Lua goes on to list the places it searched, and
  // that tail is left out of the comparison.
  EXPECT_EQ(errors[1].rfind("SafeDoString Error : require('no.such')[string \"chunk\"]:1: "
                            "module 'no.such' not found:",
                            0),
            0u)
      << errors[1];
}

TEST_F(ManagerTest, SafeDoStringLogsTheExactTextAndSwallowsTheError) {
  struct Case {
    const char* script;
    const char* message;  // what follows the script text
  };
  // The first row fails to compile and the others fail while running; both kinds are logged in the
  // same form. The message follows the script text with no separator, which is why the expected
  // string is a plain concatenation.
  const Case cases[] = {
      {"x = = 1", "[string \"chunk\"]:1: unexpected symbol near '='"},
      {"error('boom')", "[string \"chunk\"]:1: boom"},
      {"NoSuch.Fn()", "[string \"chunk\"]:1: attempt to index a nil value (global 'NoSuch')"},
      {"LauncherMain.Missing()",
       "[string \"chunk\"]:1: attempt to index a nil value (global 'LauncherMain')"},
  };
  for (const Case& c : cases) {
    errors.clear();
    manager()->SafeDoString(c.script);
    ASSERT_EQ(errors.size(), 1u) << c.script;
    std::string expected = std::string("SafeDoString Error : ") + c.script + c.message;
    // Only the beginning is compared, so whatever is logged after the message does not matter
    // here.
    EXPECT_EQ(errors[0].substr(0, expected.size()), expected);
  }
  // The environment goes on as if the calls had returned.
  manager()->SafeDoString("after = 42");
  EXPECT_EQ(Global<int>("after"), 42);
  // Clearing errors in the loop does not touch the Logger's reports, so they add up to one per
  // failing script, and the successful call adds none.
  EXPECT_EQ(Logger::PendingReports().size(), std::size(cases));
}

TEST_F(ManagerTest, SnippetsAreRunWithTheirWholeLength) {
  // A zero byte inside a literal is legal Lua; a loader that stopped at it would fail.
  manager()->SafeDoString(std::string("s = 'a\0b'", 9));
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(Global<std::string>("s"), std::string("a\0b", 3));
}

TEST_F(ManagerTest, PauseAndResumeReachTheLauncherOnlyOnceItIsStarted) {
  // The handlers exist from the start, so the count of 0 below is due to isStarted being false and
  // not to a missing LauncherMain.
  Run(R"(
    calls = {}
    LauncherMain = {
      OnApplicationPause = function() calls[#calls + 1] = 'pause' end,
      OnApplicationFocus = function() calls[#calls + 1] = 'focus' end,
    })");
  rt.SetPaused(true);
  rt.SetPaused(false);
  rt.SetFocus(true);
  Run("count = #calls");
  EXPECT_EQ(Global<int>("count"), 0);
  manager()->isStarted = true;
  rt.SetPaused(true);
  rt.SetPaused(false);
  rt.SetFocus(false);  // focus changes are not forwarded
  Run("order = table.concat(calls, ',')");
  // The focus entry comes from SetPaused(false): resuming calls OnApplicationFocus. Had SetFocus
  // been forwarded as well, a third entry would follow.
  EXPECT_EQ(Global<std::string>("order"), "pause,focus");
}

TEST_F(ManagerTest, StartHotfixWithRestartStopsReloadsThenStarts) {
  // The list is kept with events or {} because a reload runs this file again; a plain assignment
  // would wipe the record of what happened before.
  Script("Skald/HotfixMain.lua", R"(
    events = events or {}
    events[#events + 1] = 'load'
    HotfixMain = {
      Start = function() events[#events + 1] = 'start' end,
      Stop = function() events[#events + 1] = 'stop' end,
    })");
  manager()->StartHotfix(false);
  manager()->StartHotfix(false);  // already loaded: require does not run it again
  manager()->StartHotfix(true);
  Run("order = table.concat(events, ',')");
  // The first call gives load,start, the second only start, and the restart gives stop,load,start.
  // Stop has to come before the reload, since loading replaces the HotfixMain table that holds it.
  EXPECT_EQ(Global<std::string>("order"), "load,start,start,stop,load,start");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ManagerTest, StartGameRunsGameMainAndRemembersIt) {
  Script("GameMain.lua", "GameMain = { Start = function() started = true end }");
  EXPECT_FALSE(manager()->HasGameStart);
  manager()->StartGame();
  EXPECT_TRUE(manager()->HasGameStart);
  EXPECT_EQ(Global<bool>("started"), true);
}

TEST_F(ManagerTest, ScriptsReachTheOfferedOperations) {
  // Update is a plain global here; OnInit loads Common.Main and hooks the function, so that a
  // single step makes ticks 1.
  Script("Common/Main.lua", "function Update() ticks = (ticks or 0) + 1 end");
  Script("GameMain.lua", "GameMain = { Start = function() end }");
  Run("skald.SkaldManager.Instance:OnInit()");
  Run("skald.SkaldManager.Instance:StartGame()");
  EXPECT_TRUE(manager()->HasGameStart);
  ASSERT_NE(manager()->luaUpdater(), nullptr);
  rt.Step();
  EXPECT_EQ(Global<int>("ticks"), 1);
  // The rest of the manager stays out of the scripts' reach.
  Run("hidden = skald.SkaldManager.Instance.Restart == nil and "
      "skald.SkaldManager.Instance.SafeDoString == nil");
  EXPECT_EQ(Global<bool>("hidden"), true);
}

TEST_F(ManagerTest, RestartBuildsAFreshEnvironmentAndRetiresTheOld) {
  Script("Common/Main.lua", "function Update() skald.Debug.Log('tick') end");
  manager()->OnInit();
  Run("marker = 1; function Ping() skald.Debug.Log('ping') end");
  // This handle lives in C++ and points into the old environment. It stands for native code that
  // still holds a script function when the restart comes.
  auto ping = env().GetFunction<void()>("Ping");
  ASSERT_TRUE(ping);
  // Both flags are set so that the restart can show its difference: it clears isStarted and keeps
  // HasGameStart.
  manager()->isStarted = true;
  manager()->HasGameStart = true;
  rt.Step();
  EXPECT_EQ(CountInfo("tick"), 1u);

  // A raw pointer, kept for comparison only. The old environment's object stays alive through
  // ping, so the new one cannot turn up at the same address and make the comparison meaningless.
  auto* before = manager()->GetLuaEnv().get();
  uint64_t id = manager()->environmentId();
  // With false the call changes nothing: same environment, same id, and isStarted is still set.
  manager()->Restart(false);
  EXPECT_EQ(manager()->GetLuaEnv().get(), before);
  EXPECT_EQ(manager()->environmentId(), id);
  EXPECT_TRUE(manager()->isStarted);

  manager()->Restart(true);
  EXPECT_NE(manager()->GetLuaEnv().get(), before);
  EXPECT_NE(manager()->environmentId(), id);
  EXPECT_FALSE(manager()->isStarted);
  EXPECT_TRUE(manager()->HasGameStart);
  EXPECT_EQ(Global<int>("marker"), std::nullopt);
  // The old world is gone: its Update is no longer called, its functions do nothing and say
  // so once, and its virtual machine is closed although a function of it is still held.
  for (int i = 0; i < 3; ++i) rt.Step();
  // Still the one tick from before the restart, after three more frames. The updater object itself
  // remains, but its luaUpdate hook is empty.
  EXPECT_EQ(CountInfo("tick"), 1u);
  EXPECT_FALSE(manager()->luaUpdater()->luaUpdate);
  auto first = ping.Call();
  auto second = ping.Call();
  EXPECT_TRUE(first.stale());
  EXPECT_TRUE(second.stale());
  EXPECT_EQ(CountInfo("ping"), 0u);
  // Two stale calls but one warning, and no other warning in the whole test.
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(ping.stale());
  // The environment object can still be asked through the handle, but its Lua state is already
  // closed and null.
  EXPECT_EQ(ping.env()->state(), nullptr);
  EXPECT_TRUE(errors.empty());

  // The new scripts hook their own.
  manager()->OnInit();
  rt.Step();
  // One tick from the old scripts and one from the new. Three would mean that Update had been
  // hooked twice.
  EXPECT_EQ(CountInfo("tick"), 2u);
}

TEST_F(ManagerTest, AFailingPerFrameFunctionIsReportedEveryFrameAndStillCalled) {
  struct Case {
    const char* global;
    const char* prefix;
  };
  const Case cases[] = {
      {"Update", "luaUpdate err : "},
      {"LateUpdate", "luaLateUpdate err : "},
      {"FixedUpdate", "luaFixedUpdate err : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global);
    Script("Common/Main.lua",
           std::string("function ") + c.global + "() calls = (calls or 0) + 1; error('boom') end");
    // From the second row on Common.Main is already loaded, and a plain require would keep the
    // previous row's functions; the reload runs the new text.
    manager()->ReloadScript("Common.Main");
    manager()->OnInit();
    // The counter is a global that the earlier row has already raised, so it is zeroed together
    // with the error list; the two are compared below.
    Run("calls = 0");
    errors.clear();
    // Stepping by the fixed interval gives FixedUpdate time to run in each frame. Its exact number
    // of runs is not assumed: the test asks for at least 3 calls and for as many reports as calls.
    double fixed = engine::Time::fixedDeltaTime();
    for (int i = 0; i < 3; ++i) rt.Step(fixed);
    int calls = Global<int>("calls").value_or(0);
    EXPECT_GE(calls, 3);
    // Equality rules out both a report that is muted after the first failure and a failure that
    // goes unlogged.
    EXPECT_EQ(CountErrors(c.prefix), static_cast<size_t>(calls));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(
        errors[0].rfind(std::string(c.prefix) + "Common/Main.lua:1: boom\nstack traceback:", 0), 0u)
        << errors[0];
    // The environment is shared by the rows, so the failing function is removed before the next
    // OnInit could hook it again.
    Run(std::string(c.global) + " = nil");
  }
}

TEST_F(ManagerTest, UpdateGetsTheFrameTimes) {
  Script("Common/Main.lua", "function Update(dt, udt) last_dt, last_udt = dt, udt end");
  manager()->OnInit();
  // With a scale of 0.5 a step has two different times, so the test can tell the arguments apart.
  // The scale is put back right after the step because it is static; deltaTime() keeps the value
  // of that step.
  engine::Time::SetTimeScale(0.5f);
  rt.Step(0.1);
  engine::Time::SetTimeScale(1.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(Global<double>("last_dt").value_or(0)),
                  engine::Time::deltaTime());
  EXPECT_FLOAT_EQ(static_cast<float>(Global<double>("last_udt").value_or(0)),
                  engine::Time::unscaledDeltaTime());
  // Without this the two checks above would also pass if Update got the same time twice or got
  // them in the wrong order.
  EXPECT_NE(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
}

TEST_F(ManagerTest, NativeLoadingIsRefused) {
  // Standard Lua has four searchers, two of which look for C libraries; two are left here. The
  // script may still assign package.cpath and package.path, but require must not find a library
  // through them.
  Run(R"(
    no_loadlib = package.loadlib == nil
    searchers = #package.searchers
    no_execute = os.execute == nil and io.popen == nil
    package.cpath = '/usr/lib/x86_64-linux-gnu/lua/5.3/?.so;./?.so'
    package.path = './?.lua'
    ok, err = pcall(require, 'lpeg')
  )");
  EXPECT_EQ(Global<bool>("no_loadlib"), true);
  EXPECT_EQ(Global<int>("searchers"), 2);
  EXPECT_EQ(Global<bool>("no_execute"), true);
  EXPECT_EQ(Global<bool>("ok"), false);
  // A precompiled chunk from a bundle is refused too.
  Run("bytecode = string.dump(function() return 1 end)");
  // string.dump gives real bytecode, zero bytes included, and it is stored as a bundle script
  // would be. The module can thus be found, and the failure must come from the refusal of binary
  // chunks.
  assets->Add("Lua/compiled.lua.bytes", Global<std::string>("bytecode").value());
  Run("ok, err = pcall(require, 'compiled')");
  EXPECT_EQ(Global<bool>("ok"), false);
  EXPECT_NE(Global<std::string>("err").value_or("").find("binary chunk"), std::string::npos);
}

TEST_F(ManagerTest, BuiltInModulesAreRequiredByName) {
  // No script is added for these names, so require has to find them without the asset bundle.
  Run("pb = require('pb'); pack = require('pack'); rapidjson = require('rapidjson')");
  // One function from each module is enough to show that require returned the module's table; the
  // three type names are joined and compared at once.
  Run("kinds = type(pb.encode) .. type(pack.pack) .. type(rapidjson.decode)");
  EXPECT_EQ(Global<std::string>("kinds"), "functionfunctionfunction");
}

}  // namespace
}  // namespace skald
