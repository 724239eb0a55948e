// Behaviour scripts on scene objects, and their parameters.
#include "scripting/lua_script.h"

#include <gtest/gtest.h>

#include <clocale>

#include "scripting/lua_script_parms.h"
#include "tests/scripting/lua_fixture.h"

namespace skald {
namespace {

// Attaches LuaScript components to game objects and checks how their scripts load, receive
// lifecycle events and report failures, then how LuaScriptParms reads named values. Most tests
// give a script's text to Script under a path, call Attach, advance frames with rt.Step, and
// compare what the script left: entries in the global log, values in the component's own table, or
// messages in errors. On an active object loading happens inside Attach, so the script and the
// globals it reads must exist before that call. The recorder looks up log on each call, which lets
// a test swap in an empty table between phases.
constexpr const char* kRecorder = R"(
  local function note(name) return function() log[#log + 1] = name end end
  LuaAwake = note('Awake')
  LuaOnEnable = note('OnEnable')
  LuaStart = note('Start')
  LuaUpdate = note('Update')
  LuaLateUpdate = note('LateUpdate')
  LuaFixedUpdate = note('FixedUpdate')
  LuaOnDisable = note('OnDisable')
  LuaOnDestroy = note('OnDestroy')
)";

struct ScriptTest : testing::LuaFixture {
  void SetUp() override {
    LuaFixture::SetUp();
    // The base SetUp has to come first, since Run needs the environment; a fresh log here means
    // the first event has a table to append to.
    Run("log = {}");
  }
  std::string Log() {
    // The joined text goes through a global because Global reads values by name. An empty log
    // gives an empty string, while "?" means joined could not be read as a string.
    Run("joined = table.concat(log, ',')");
    return Global<std::string>("joined").value_or("?");
  }
  LuaScript* Attach(engine::GameObject* go, std::string path,
                    std::vector<LuaScript::Injection> injections = {}) {
    return go->AddComponent<LuaScript>(std::move(path), std::move(injections));
  }
};

TEST_F(ScriptTest, EventsArriveInLifecycleOrder) {
  Script("ui/Panel.lua", kRecorder);
  auto* go = engine::GameObject::Create("panel");
  // The dotted path is turned into a file path: "ui.Panel" becomes "ui/Panel.lua", the form that
  // LuaPath, the load message and the errors use.
  LuaScript* script = Attach(go, "ui.Panel");
  EXPECT_EQ(script->LuaPath, "ui/Panel.lua");
  EXPECT_EQ(CountInfo("LOAD luaScript:ui/Panel.lua"), 1u);
  EXPECT_EQ(Log(), "Awake,OnEnable");
  Run("log = {}");
  // Stepping by exactly one fixed interval makes a single FixedUpdate fall in this frame. Start
  // waits for the first frame, so it is absent from the log read straight after Attach.
  rt.Step(engine::Time::fixedDeltaTime());
  EXPECT_EQ(Log(), "Start,FixedUpdate,Update,LateUpdate");
  Run("log = {}");
  // Deactivating delivers OnDisable at once, so destroying the already inactive object adds only
  // OnDestroy and OnDisable is not repeated.
  go->SetActive(false);
  engine::GameObject::DestroyImmediate(go);
  EXPECT_EQ(Log(), "OnDisable,OnDestroy");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptTest, OnlyTheEventsAScriptDefinesAreCalled) {
  Script("OnlyUpdate.lua", "function LuaUpdate() log[#log + 1] = 'Update' end");
  auto* go = engine::GameObject::Create("only");
  Attach(go, "OnlyUpdate");
  for (int i = 0; i < 3; ++i) rt.Step();
  go->SetActive(false);
  engine::GameObject::DestroyImmediate(go);
  EXPECT_EQ(Log(), "Update,Update,Update");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptTest, EachScriptKeepsItsOwnTable) {
  // Reads fall through to the globals, so seen becomes 5, but assignments stay in the script's own
  // table. That is why both scripts can set x and started without touching each other or the
  // global x.
  Script("A.lua", "x = 'a'; seen = shared; function LuaStart() started = x end");
  Script("B.lua", "x = 'b'; seen = shared; function LuaStart() started = x end");
  // Neither a global function of an event's name nor a global x is the scripts' own.
  Run("shared = 5; x = 'global'; function LuaUpdate() error('not mine') end");
  LuaScript* a = Attach(engine::GameObject::Create("a"), "A");
  LuaScript* b = Attach(engine::GameObject::Create("b"), "B");
  rt.Step();
  EXPECT_EQ(a->Table().Get<std::string>("started"), "a");
  EXPECT_EQ(b->Table().Get<std::string>("started"), "b");
  EXPECT_EQ(a->Table().Get<int>("seen"), 5);
  EXPECT_EQ(Global<std::string>("x"), "global");
  // Event functions are looked up without the fallback to globals. Were the global LuaUpdate
  // picked up, this would be set and its 'not mine' error would show in errors.
  EXPECT_FALSE(a->luaUpdate);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptTest, SelfAndInjectionsAreSetInOrder) {
  Script("Inject.lua", R"(
    function LuaAwake()
      target_name = target.name
      self_path = self.LuaPath
      gone_is_nil = gone == nil
    end)");
  Script("SelfInject.lua", "function LuaAwake() self_name = self.name end");
  auto* first = engine::GameObject::Create("first");
  auto* second = engine::GameObject::Create("second");
  auto* doomed = engine::GameObject::Create("doomed");
  auto* host = engine::GameObject::Create("host");
  host->SetActive(false);  // loads when activated, after `doomed` is gone
  // Injections are applied in list order when the script loads, not when the component is added.
  // So target ends as second, and gone, destroyed in between, compares equal to nil inside
  // LuaAwake.
  LuaScript* s = Attach(host, "Inject", {{"target", first}, {"target", second}, {"gone", doomed}});
  engine::GameObject::DestroyImmediate(doomed);
  host->SetActive(true);
  EXPECT_EQ(s->Table().Get<std::string>("target_name"), "second");  // the later one wins
  EXPECT_EQ(s->Table().Get<std::string>("self_path"), "Inject.lua");
  EXPECT_EQ(s->Table().Get<bool>("gone_is_nil"), true);
  // An injection named "self" replaces the component.
  LuaScript* t = Attach(engine::GameObject::Create("host2"), "SelfInject", {{"self", first}});
  EXPECT_EQ(t->Table().Get<std::string>("self_name"), "first");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptTest, AScriptThatCannotBeLoadedLeavesItsComponentInert) {
  Script("Broken.lua", "function LuaUpdate( oops");
  auto* a = engine::GameObject::Create("missing");
  Attach(a, "no.such");
  // An ASSERT, because the next lines index errors and must not run on a shorter list.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], "MapAssetPath failed : Lua/no/such.lua.bytes");
  EXPECT_EQ(errors[1], "LuaScript no/such.lua cannot be loaded; its events are not forwarded");
  auto* b = engine::GameObject::Create("broken");
  LuaScript* broken = Attach(b, "Broken");
  EXPECT_EQ(CountErrors("LuaScript Broken.lua load err : [string \"LuaScript\"]:1:"), 1u);
  EXPECT_FALSE(broken->luaUpdate);
  size_t before = errors.size();
  for (int i = 0; i < 2; ++i) rt.Step();
  engine::GameObject::DestroyImmediate(a);
  engine::GameObject::DestroyImmediate(b);
  EXPECT_EQ(errors.size(), before);  // loaded tables are released quietly
}

TEST_F(ScriptTest, AnEmptyPathLeavesTheComponentInert) {
  auto* go = engine::GameObject::Create("empty");
  Attach(go, "");
  rt.Step();
  EXPECT_TRUE(errors.empty());
  engine::GameObject::DestroyImmediate(go);
  // The empty path is silent on load and during frames; the one message, a row of 36 '>'
  // characters, comes on destruction. A component whose named script failed to load adds nothing
  // at that point.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], std::string(36, '>'));
}

TEST_F(ScriptTest, AFailingEventIsReportedAndKeptCalled) {
  // The counter goes up before the error is raised, so calls counts attempts: three frames give 3
  // calls and 3 reports, showing that a failure does not unhook the event.
  Script("Bad.lua", "function LuaUpdate() calls = (calls or 0) + 1; error('bad frame') end");
  LuaScript* s = Attach(engine::GameObject::Create("bad"), "Bad");
  for (int i = 0; i < 3; ++i) rt.Step();
  EXPECT_EQ(s->Table().Get<int>("calls"), 3);
  EXPECT_EQ(CountErrors("LuaScript Bad.lua LuaUpdate err : [string \"LuaScript\"]:1: bad frame"),
            3u);
}

TEST_F(ScriptTest, AnExplicitInitBeforeCreationLoadsOnce) {
  Script("Once.lua", "loads = (loads or 0) + 1; function LuaAwake() awoken = true end");
  Run("loads = 0");
  auto* go = engine::GameObject::Create("later");
  go->SetActive(false);
  LuaScript* s = Attach(go, "Once");
  // Init runs the chunk even though the object is inactive, but not LuaAwake. The chunk reads the
  // global loads of 0 and writes 1 to its own table; running it again in that table would make 2.
  s->Init();
  EXPECT_EQ(s->Table().Get<int>("loads"), 1);
  EXPECT_FALSE(s->Table().Get<bool>("awoken"));
  go->SetActive(true);
  EXPECT_EQ(s->Table().Get<int>("loads"), 1);
  EXPECT_EQ(s->Table().Get<bool>("awoken"), true);
}

TEST_F(ScriptTest, ParametersAreReadByNameWithInvariantParsing) {
  // A comma-decimal locale must not change how numbers read.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the next setlocale call may overwrite the string that the returned pointer
  // refers to.
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  auto* go = engine::GameObject::Create("parms");
  auto* p = go->AddComponent<LuaScriptParms>();
  // Number and bool lookups pass over entries that do not parse: speed skips "fast" for 2.5, and
  // flag skips "maybe" for "TRUE", whose case does not matter. Surrounding spaces are accepted, so
  // " 3 " reads as 3, but "1,5" is refused whole and gives 0, not 1.
  p->parms = {{"speed", "fast"}, {"speed", "2.5"}, {"count", " 3 "}, {"comma", "1,5"},
              {"nan", "NaN"},    {"inf", "inf"},   {"hex", "0x10"},  {"flag", "maybe"},
              {"flag", "TRUE"},  {"off", "False"}, {"name", ""},     {"name", "second"}};
  struct NumberCase {
    const char* name;
    double value;
  };
  for (const NumberCase& c : {NumberCase{"speed", 2.5}, NumberCase{"count", 3},
                              NumberCase{"comma", 0}, NumberCase{"nan", 0}, NumberCase{"inf", 0},
                              NumberCase{"hex", 0}, NumberCase{"absent", 0}}) {
    EXPECT_EQ(p->getNumberParm(c.name), c.value) << c.name;
  }
  EXPECT_TRUE(p->getBoolParm("flag"));
  EXPECT_FALSE(p->getBoolParm("off"));
  EXPECT_FALSE(p->getBoolParm("absent"));
  EXPECT_EQ(p->getStringParm("name"), "");  // the first entry, even when empty
  EXPECT_EQ(p->getStringParm("absent"), "");
  EXPECT_EQ(p->getNumberParm("Speed"), 0);  // names match exactly
  // The locale belongs to the whole process, so it is put back before the Lua part below and
  // before later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());

  // The same through the binding.
  lua::LuaTable globals = env().Globals();
  globals.Set<LuaScriptParms*>("p", p);
  // Lua counts list entries from 1, so parms[2] is the second speed entry, "2.5".
  Run("speed = p:getNumberParm('speed'); flag = p:getBoolParm('flag'); first = p.parms[2].value");
  EXPECT_EQ(Global<double>("speed"), 2.5);
  EXPECT_EQ(Global<bool>("flag"), true);
  EXPECT_EQ(Global<std::string>("first"), "2.5");
}

}  // namespace
}  // namespace skald
