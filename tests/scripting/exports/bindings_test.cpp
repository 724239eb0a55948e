// The subsystems' bindings where they guard something: recycled loaders, sound players and
// stream buffers read as recycled; file operations stay in the two folders; the grid's sizes
// are read-only and its tiles can only be written whole; and `skald lua` runs a file as the
// game's scripts run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/boot/lua_exports.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "media/audio_effect.h"
#include "scripting/lua_env.h"
#include "scripting/skald_manager.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "ui/joystick.h"
#include "world/grid_file.h"
#include "world/map_manager.h"

namespace skald {
namespace {

namespace fs = std::filesystem;

// Runs Lua chunks against the registered bindings and checks the outcome from C++. Run expects a
// chunk to succeed and Fails expects it to raise and hands back the message; both use the one
// environment, so a global set by one chunk is there for later chunks and for env->Get. The
// fixture gives every test its own persistent and streaming folders and collects logged errors in
// `errors`. The tests of the `skald lua` command and of the demo helper start the program as a
// separate process instead and judge it by exit status and output.
struct BindingsTest : ::testing::Test {
  testing::TempDir dir;
  // Members are destroyed in reverse order, so the environment reference goes before the runtime,
  // and the temporary folder outlasts both.
  engine::Runtime rt;
  std::shared_ptr<lua::LuaEnv> env;
  // Holds only entries logged as Error, in the order they arrive; the file test relies on nothing
  // else being collected here.
  std::vector<std::string> errors;
  int sink = 0;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Error) errors.emplace_back(s);
    });
    fs::create_directories(dir / "persistent");
    fs::create_directories(dir / "streaming");
    engine::Application::SetPersistentDataPath(dir / "persistent");
    engine::Application::SetStreamingAssetsPath(dir / "streaming");
    RegisterAllScriptTypes();
    env = SkaldManager::Instance()->GetLuaEnv();
    // A fatal failure in SetUp keeps the test body from running, so the tests use env without
    // checking it again.
    ASSERT_TRUE(env);
  }
  // The sink's lambda captures this fixture, so it has to be removed before the fixture is
  // destroyed or later log entries would write into a dead vector.
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }
  // The ASSERT returns from Run only, not from the calling test, so after a failed chunk the
  // expectations that follow still run and may fail as well.
  void Run(const std::string& chunk) {
    lua::LuaError error;
    ASSERT_TRUE(env->DoString(chunk, "test", &error)) << error.Text();
  }
  // Uses EXPECT rather than ASSERT because a function with a result cannot contain a fatal gtest
  // assertion.
  std::string Fails(const std::string& chunk) {
    lua::LuaError error;
    EXPECT_FALSE(env->DoString(chunk, "test", &error)) << chunk;
    return error.message;
  }
};

TEST_F(BindingsTest, RecycledPooledObjectsReadAsRecycledNeverAsTheNextUse) {
  // The names are globals on purpose: C++ reads them below, and the later Fails chunks use `old`,
  // `stream` and `w` again. After the second Get the C++ object behind `old` is in use once more,
  // so looking at the object alone would not reveal the stale handle; the handle has to belong to
  // the current use.
  Run(R"(
    old = skald.AssetAsyncLoader.Get()
    old:Init('a.png', 'a.assetbundle')
    old:Dispose()                          -- recycles it
    fresh = skald.AssetAsyncLoader.Get()   -- the pool hands the same object out again
    fresh:Init('b.png', 'b.assetbundle')
    name = fresh.AssetName
    gone, same = skald.IsNull(old), old == fresh
    skald.AssetAsyncLoader.Recycle(old)    -- a stale handle passes as nil
    still = fresh.AssetName
    stream = skald.StreamBufferPool.GetStream(8, true, true)
    w = stream.binaryWriter
    w:WriteInt32(0x01020304)
    stream:SetPosition(0)
    read = stream.binaryReader:ReadInt32()
    skald.StreamBufferPool.RecycleStream(stream)
  )");
  EXPECT_EQ(env->Get<std::string>("name"), "b.png");
  EXPECT_EQ(env->Get<bool>("gone"), true);
  EXPECT_EQ(env->Get<bool>("same"), false);
  // Recycling through the stale handle must not return the loader that `fresh` is using, so its
  // name is still the second one.
  EXPECT_EQ(env->Get<std::string>("still"), "b.png");
  EXPECT_EQ(env->Get<int>("read"), 0x01020304);
  EXPECT_NE(Fails("return old.AssetName").find("attempt to use a recycled AssetAsyncLoader"),
            std::string::npos);
  EXPECT_NE(Fails("old:IsDone()").find("recycled"), std::string::npos);
  EXPECT_NE(Fails("return stream.size").find("recycled StreamBuffer"), std::string::npos);
  // IsNull answers for a recycled handle instead of raising, which lets a script ask before it
  // touches the object.
  Run("stream_gone = skald.IsNull(stream)");
  EXPECT_EQ(env->Get<bool>("stream_gone"), true);
  // The writer was fetched while the stream was in use. Its validity follows the stream, which is
  // why the message names StreamBuffer and not the writer.
  EXPECT_NE(Fails("w:WriteInt32(1)").find("recycled StreamBuffer"), std::string::npos);

  // A sound player serves one play: set up for another, old handles read as recycled.
  auto* player = engine::GameObject::Create("objSound")->AddComponent<AudioEffect>();
  player->SetParm(false, false, {}, nullptr, "key", "a.wav", false);
  // The handle is made after the first SetParm, since a handle belongs to the play that was set up
  // when it was made. The second SetParm below then outdates it without any pool being involved.
  env->Set<AudioEffect*>("player", player);
  Run("path = player:GetAudioPath()");
  EXPECT_EQ(env->Get<std::string>("path"), "a.wav");
  player->SetParm(false, false, {}, nullptr, "key", "b.wav", false);
  EXPECT_NE(Fails("player:Stop()").find("attempt to use a recycled AudioEffect"),
            std::string::npos);
  Run("recycled = skald.IsNull(player)");
  EXPECT_EQ(env->Get<bool>("recycled"), true);
}

TEST_F(BindingsTest, FileOperationsStayInThePersistentAndStreamingFolders) {
  fs::create_directories(dir / "outside");
  // The link makes 'link/through.txt' look like a path within the persistent folder although it
  // leads outside, so comparing path text alone would let it pass.
  fs::create_directory_symlink(dir / "outside", dir / "persistent/link");
  env->Set<std::string>("streaming", dir / "streaming");
  env->Set<std::string>("outside", dir / "outside");
  // Relative paths start at the persistent folder, and the missing 'notes' folder is made by the
  // first write. Both '../escape.txt' and 'notes/../../escape.txt' would land beside the
  // persistent folder. The last entry compares with nil because a read answers text rather than a
  // boolean, so true in any slot means that an operation got through.
  Run(R"(
    local G = skald.GameUtility
    rel = G.SafeWriteAllText('notes/a.txt', 'relative')
    abs = G.SafeWriteAllText(streaming .. '/b.txt', 'absolute inside')
    copied = G.SafeCopyFile('notes/a.txt', 'notes/c.txt')
    read = G.SafeReadAllText('notes/c.txt')
    refused = {
      G.SafeWriteAllText('/etc/skald-test.txt', 'x'),
      G.SafeWriteAllText('../escape.txt', 'x'),
      G.SafeWriteAllText('notes/../../escape.txt', 'x'),
      G.SafeWriteAllText('link/through.txt', 'x'),
      G.SafeWriteAllText(outside .. '/direct.txt', 'x'),
      G.SafeCopyFile('notes/a.txt', outside .. '/copy.txt'),
      G.SafeRenameFile('notes/a.txt', '../moved.txt'),
      G.SafeDeleteDir(outside),
      G.DeleteDirectory('link'),
      G.SafeReadAllText('/etc/hostname') ~= nil,
    }
    any = false
    for _, v in ipairs(refused) do any = any or v end
    count = #refused
  )");
  EXPECT_EQ(env->Get<bool>("rel"), true);
  EXPECT_EQ(env->Get<bool>("abs"), true);
  EXPECT_EQ(env->Get<bool>("copied"), true);
  EXPECT_EQ(env->Get<std::string>("read"), "relative");
  EXPECT_EQ(env->Get<int>("count"), 10);
  EXPECT_EQ(env->Get<bool>("any"), false);
  EXPECT_TRUE(fs::exists(dir / "persistent/notes/a.txt"));  // the refused rename left it
  EXPECT_TRUE(fs::exists(dir / "streaming/b.txt"));
  // Covers the write through the link, the direct write and the copy at once. is_empty throws for
  // a missing path, so a deleted folder would fail the test too.
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_GE(errors.size(), 9u);
  // Every collected error has to be a refusal, so an unrelated error logged by the accepted
  // operations also fails the test.
  for (const auto& e : errors) {
    EXPECT_NE(e.find("outside the persistent and streaming-assets folders"), std::string::npos)
        << e;
  }
}

TEST_F(BindingsTest, TheGridsSizesAreReadOnlyAndItsTilesAreWrittenWhole) {
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(EncodeGridFile(3, 2, {0, 0, 0, 0, 0, 0}), "t"));
  // Cells are stored row by row and `tiles` counts from 0, so cell (1, 0) of this 3 wide grid is
  // tiles[1]. In the Lua table, which counts from 1, the third value is cell (2, 0), hence flag2
  // is 1.
  Run(R"(
    map = skald.MapManager.instance
    tile = map:getMapTile(1, 0)
    tile.flag = 1
    blocked = map:isMNBlocked(1, 0)
    tiles = map.tiles
    n, first = #tiles, tiles[1].flag
    map.tiles = {0, 1, 1, 0, 0, 0}
    flag2 = map:getMNFlag(2, 0)
    map.tiles = tiles                      -- a view of the same cells
  )");
  EXPECT_EQ(env->Get<bool>("blocked"), true);
  EXPECT_EQ(env->Get<int>("n"), 6);
  EXPECT_EQ(env->Get<int>("first"), 1);
  EXPECT_EQ(env->Get<int>("flag2"), 1);
  for (const char* field : {"width", "height", "startx", "heights", "shadows"}) {
    EXPECT_NE(Fails(std::string("skald.MapManager.instance.") + field + " = 1").find("read-only"),
              std::string::npos)
        << field;
  }
  EXPECT_NE(
      Fails("skald.MapManager.instance.tiles = {0, 0}").find("width x height = 6 cells, not 2"),
      std::string::npos);
  // Also shows that `tiles` was a view: had it been a copy from before the table was assigned,
  // writing it back would have returned this cell to 0.
  EXPECT_EQ(MapManager::instance()->getMNFlag(2, 0), 1);  // unchanged by the refused write
  EXPECT_NE(Fails("skald.AssetBundleManager.Instance.manifest = nil").find("read-only"),
            std::string::npos);
  EXPECT_NE(Fails("skald.GameObject.New('s'):AddComponent(skald.LuaScript).luaEnv = nil")
                .find("read-only"),
            std::string::npos);
  // A held tile keeps the grid it came from: a new grid of the same size leaves it alone.
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(EncodeGridFile(3, 2, {0, 0, 0, 0, 0, 0}), "u"));
  Run("held = tile.flag; now = skald.MapManager.instance:getMNFlag(1, 0)");
  // The new grid is all zeros, so a tile that merely remembered its position would read 0 here.
  EXPECT_EQ(env->Get<int>("held"), 1);
  EXPECT_EQ(env->Get<int>("now"), 0);
}

TEST_F(BindingsTest, OutParametersEventsAndEnumsOfTheWorldAndWidgets) {
  auto* stick = engine::GameObject::Create("stick")->AddComponent<Joystick>();
  env->Set<Joystick*>("stick", stick);
  // Lua receives out parameters as extra results, so one call answers both m and n.
  Run(R"(
    local V2 = skald.Vector2.New
    route = skald.Route.create({V2(5, 6), V2(3, 4), V2(1, 2)})   -- the end cell first
    n0 = route:getMNCount()
    m1, n1 = route:getNextMN()            -- taken from the end of the stored list
    m2, n2 = route:queryNextMN(0, 0)
    empty = skald.Route.create({})
    m3, n3 = empty:getNextMN(7, 8)        -- nothing to answer: the given cells come back
    seen = {}
    id = stick.OnValueChanged:AddListener(function(v) seen[#seen + 1] = v.x .. ',' .. v.y end)
    axis = skald.Joystick.Direction.Vertical
    state = skald.States.Dash
  )");
  EXPECT_EQ(env->Get<int>("n0"), 3);
  // Cells come out in the order they were given: (5, 6) is taken first, and the query that follows
  // answers (3, 4).
  EXPECT_EQ(env->Get<int>("m1"), 5);
  EXPECT_EQ(env->Get<int>("n1"), 6);
  EXPECT_EQ(env->Get<int>("m2"), 3);
  EXPECT_EQ(env->Get<int>("m3"), 7);
  EXPECT_EQ(env->Get<int>("n3"), 8);
  EXPECT_EQ(env->Get<int>("axis"), 2);
  // Dash is the fortieth state in the export list, so counting from 0 gives 39.
  EXPECT_EQ(env->Get<int>("state"), 39);
  stick->OnValueChanged.Invoke({0.5f, -1});
  Run("first = seen[1]; stick.OnValueChanged:RemoveListener(id)");
  // Raised after the listener was removed by its id, so `seen` must stay at one entry.
  stick->OnValueChanged.Invoke({1, 1});
  // Both numbers reach Lua as floats, which is why -1 is written as -1.0.
  EXPECT_EQ(env->Get<std::string>("first"), "0.5,-1.0");
  Run("count = #seen");
  EXPECT_EQ(env->Get<int>("count"), 1);
  engine::GameObject::DestroyImmediate(stick->gameObject());
  EXPECT_NE(Fails("stick.OnValueChanged:AddListener(print)").find("destroyed"), std::string::npos);
}

TEST_F(BindingsTest, SkaldLuaRunsAFileAndExitsWithItsStatus) {
  testing::WriteFile(dir / "tools/helpers/math.lua",
                     "local M = {} function M.twice(x) return 2 * x end return M");
  // The argument '21' is a string that Lua's arithmetic turns into a number, giving 42. The script
  // returns 3 while its tween is still running, and the callback then exits with 7.
  testing::WriteFile(dir / "tools/main.lua", R"(
    local helpers = require('helpers.math')
    local go = skald.GameObject.New('hero')
    skald.SkaldHelper.SetGameObjectPosition(go, helpers.twice(arg[1]), 0, 0, false)
    print('placed at ' .. go.transform.position.x .. ' with ' .. select('#', ...) .. ' arguments')
    local done = false
    skald.Tweens.To(0, 1, 0.05):OnComplete(function() print('tween over') os.exit(7) end)
    return 3
  )");
  testing::WriteFile(dir / "tools/broken.lua", "local x = nil\nreturn x.field\n");
  testing::WriteFile(dir / "tools/false.lua", "return false\n");
  auto main = testing::RunSkald("lua --persistent '" + (dir / "p") + "' '" +
                                (dir / "tools/main.lua") + "' 21 extra");
  // Status 7 rather than 3 shows that the program kept updating after the file returned and that
  // os.exit decides the status.
  EXPECT_EQ(main.status, 7) << main.output;
  EXPECT_NE(main.output.find("placed at 42.0 with 2 arguments"), std::string::npos) << main.output;
  EXPECT_NE(main.output.find("tween over"), std::string::npos);
  auto broken = testing::RunSkald("lua --quiet '" + (dir / "tools/broken.lua") + "'");
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.output.find("broken.lua:2: attempt to index a nil value"), std::string::npos)
      << broken.output;
  EXPECT_EQ(testing::RunSkald("lua --quiet '" + (dir / "tools/false.lua") + "'").status, 1);
  EXPECT_EQ(testing::RunSkald("lua --quiet '" + (dir / "tools/none.lua") + "'").status, 1);

  auto exports = testing::RunSkald("lua --exports");
  ASSERT_EQ(exports.status, 0);
  // The newline in the searched text pins the end of the line, so a longer kind word would not
  // match.
  EXPECT_NE(exports.output.find("skald.MapManager.getMapTile method\n"), std::string::npos);
  EXPECT_NE(exports.output.find("skald.Joystick.OnValueChanged event\n"), std::string::npos);
  EXPECT_NE(exports.output.find("skald.States.Dash enum\n"), std::string::npos);
  EXPECT_NE(exports.output.find("skald.MapManager.width property\n"), std::string::npos);
  EXPECT_NE(exports.output.find("skald.NPC.Id field\n"), std::string::npos);
}

}  // namespace
}  // namespace skald

namespace skald {
namespace {

// The demo's helper module in the headless client's script environment.
TEST(DemoHelperTest, TheDemoPlacesHooksTweensAndCasts) {
  testing::TempDir dir;
  // The module is copied under Demo/ next to main.lua so that require('Demo.HelperDemo') finds it
  // from the script's own folder.
  testing::WriteFile(
      dir / "Demo/HelperDemo.lua.bytes",
      testing::ReadFile(testing::SourcePath("demo/content/Lua/Demo/HelperDemo.lua.bytes")));
  // The script exits after the one second timer: 0 if both the click and the arrival were
  // recorded, otherwise 5. The and/or form works because 0 counts as true in Lua.
  testing::WriteFile(dir / "main.lua", R"(
    local state = require('Demo.HelperDemo').Run()
    skald.Tweens.Timer(1):OnComplete(function() os.exit(state.clicked and state.arrived and 0 or 5) end)
  )");
  auto run =
      testing::RunSkald("lua --persistent '" + (dir / "p") + "' '" + (dir / "main.lua") + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"HelperDemo: hero at -3.0, facing 1 0; signpost at 3.0",
        "HelperDemo: button DemoWalk clicked; walking to the signpost",
        "HelperDemo: ground under the hero: DemoGround; on layer 1: nothing",
        "HelperDemo: arrived at 3.0; ground below: DemoGround at distance 0.5"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
}

}  // namespace
}  // namespace skald
