// The language-runtime kinds: typed lists and dictionaries with their checks, containers given
// to host functions that take lists, and type objects.
#include <gtest/gtest.h>

#include <string>

#include "engine/log.h"
#include "engine/runtime.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_env.h"

namespace skald::lua {
namespace {

// Runs Lua chunks in a fresh environment and checks from C++ the globals they leave behind. Run
// expects a chunk to succeed; Fails expects it to raise and returns the message, which the tests
// search for a fragment. Both put the locals S and H in front of the chunk. Globals last for the
// whole test, so the failing chunks reuse the containers that the Run before them built, in the
// state it left them in.
struct HostTypesTest : ::testing::Test {
  engine::Runtime rt;
  std::shared_ptr<LuaEnv> env;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    RegisterScriptingTypes();
    env = LuaEnv::Create();
    ASSERT_TRUE(env);
  }
  void Run(const std::string& chunk) {
    LuaError error;
    // The prefix fills a line of its own, so errors report lines one higher than in the chunk. A
    // failed ASSERT leaves only this helper; the test body goes on.
    ASSERT_TRUE(env->DoString("local S, H = skald.SkaldHelper, skald.Host\n" + chunk, "t", &error))
        << error.Text();
  }
  std::string Fails(const std::string& chunk) {
    LuaError error;
    EXPECT_FALSE(env->DoString("local S, H = skald.SkaldHelper, skald.Host\n" + chunk, "t", &error))
        << chunk;
    return error.message;
  }
};

TEST_F(HostTypesTest, ListsAndDictionariesKeepTheirTypes) {
  Run(R"(
    l = S.CreateListInstance(H.Integer)
    l:Add(1); l:Add(2); l:Add(3)
    l:Insert(0, 9)
    l:RemoveAt(2)                 -- 9 1 3
    removed = l:Remove(3)         -- 9 1
    missing = l:Remove(7)
    list = table.concat(l:ToTable(), ',') .. ' #' .. #l .. ' at ' .. l:IndexOf(1)
    ints = H.IntList()
    ints:Add(5)
    d = S.CreateDictionaryInstance(H.String, H.Object)
    d:Add('a', 1)
    d:Set('b', nil)               -- a key with no value is still a key
    d.c = 'x'
    has_b, count = d:ContainsKey('b'), d.Count
    ok, v = d:TryGetValue('a')
    ok2, v2 = d:TryGetValue('zz')
    gone = d:Remove('a')
  )");
  // Host positions count from 0. Insert(0, 9) gives 9 1 2 3, RemoveAt(2) takes out the 2, and
  // Remove(3) takes out the value 3, leaving 9 1 with the 1 at position 1.
  EXPECT_EQ(env->Get<std::string>("list"), "9,1 #2 at 1");
  EXPECT_EQ(env->Get<bool>("removed"), true);
  EXPECT_EQ(env->Get<bool>("missing"), false);
  EXPECT_EQ(env->Get<bool>("has_b"), true);
  // Count is read before 'a' is removed, so it covers a, b and c, though b holds nil.
  EXPECT_EQ(env->Get<int>("count"), 3);
  EXPECT_EQ(env->Get<bool>("ok"), true);
  EXPECT_EQ(env->Get<int>("v"), 1);
  EXPECT_EQ(env->Get<bool>("ok2"), false);
  EXPECT_EQ(env->Get<bool>("gone"), true);
  EXPECT_NE(Fails("l:Add('one')").find("Host.Integer expected"), std::string::npos);
  EXPECT_NE(Fails("ints:Add(1.5)").find("Host.Integer expected"), std::string::npos);
  EXPECT_NE(Fails("l:Insert(5, 1)").find("out of range"), std::string::npos);
  EXPECT_NE(Fails("d:Add(nil, 1)").find("cannot be nil"), std::string::npos);
  EXPECT_NE(Fails("d:Add('b', 2)").find("same key"), std::string::npos);
  // The number 1 is refused as a key and not turned into text, as Lua's own string functions would
  // do.
  EXPECT_NE(Fails("S.CreateDictionaryInstance(H.String, H.Integer):Set(1, 1)").find("Host.String"),
            std::string::npos);
}

TEST_F(HostTypesTest, ContainersPassAsListsAndTypesAreValues) {
  Run(R"(
    types = S.CreateArrayInstance(H.Type, 2)
    types[0] = H.Type.GetType(H.String)
    types[1] = H.Type.GetType(skald.GameObject)
    action = S.MakeGenericActionType(types)       -- an array where the host takes a list
    name = action.Name
    args = #action:GetGenericArguments()
    same = S.MakeGenericListType(H.Integer) == S.MakeGenericListType(H.Integer)
    differ = S.MakeGenericListType(H.Integer) == S.MakeGenericListType(H.Number)
    by_name = S.MakeGenericListType('GameObject').Name
  )");
  EXPECT_EQ(env->Get<std::string>("name"), "Host.Action<Host.String, GameObject>");
  EXPECT_EQ(env->Get<int>("args"), 2);
  // The two operands come from separate calls, so equality must follow the element type.
  EXPECT_EQ(env->Get<bool>("same"), true);
  EXPECT_EQ(env->Get<bool>("differ"), false);
  EXPECT_EQ(env->Get<std::string>("by_name"), "Host.List<GameObject>");
  EXPECT_NE(Fails("S.MakeGenericListType('NoSuchType')").find("type expected"), std::string::npos);
  EXPECT_NE(Fails("types[0] = 5").find("Host.Type expected"), std::string::npos);
}

}  // namespace
}  // namespace skald::lua
