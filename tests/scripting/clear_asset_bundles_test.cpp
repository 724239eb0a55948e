// Clearing the downloaded bundles from a script: both updaters stop, the bundle manager's
// clean-up ends before anything is deleted, the folder goes, the three download records are
// reset and only then the client restarts; a delete that fails is logged, told to the script
// and restarts nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "resources/asset_bundle_manager.h"
#include "resources/asset_bundle_utility.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_env.h"
#include "scripting/skald_helper.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

namespace fs = std::filesystem;

struct ClearTest : ::testing::Test {
  testing::TempDir dir;
  engine::Runtime rt;
  std::shared_ptr<lua::LuaEnv> env;
  std::vector<std::string> log, errors;
  int sink = 0;

  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Error) errors.emplace_back(s);
    });
    engine::Application::SetPersistentDataPath(dir / "persistent");
    engine::Application::SetStreamingAssetsPath(dir / "streaming");
    fs::create_directories(dir / "streaming");
    fs::create_directories(AssetBundleUtility::GetPersistentDataPath());
    testing::WriteFile(AssetBundleUtility::GetPersistentDataPath("a.assetbundle"), "bundle a");
    testing::WriteFile(AssetBundleUtility::GetPersistentDataPath("res_map.txt"), "list");
    engine::PlayerPrefs::SetString("localversion_map", "a.assetbundle");
    engine::PlayerPrefs::SetString("backgroundlocalversion_map", "b.assetbundle");
    engine::PlayerPrefs::SetInt("backgroundDownloaded", 0);
    engine::PlayerPrefs::Save();
    lua::RegisterScriptingTypes();
    env = lua::LuaEnv::Create();
    ASSERT_TRUE(env);
  }
  void TearDown() override {
    SkaldHelper::SetClearServices({});
    engine::PlayerPrefs::Close();
    engine::EngineLog::RemoveSink(sink);
  }

  // Services that log what happens, in order; `fail` makes the delete leave a file behind.
  void InstallServices(bool fail) {
    SkaldHelper::SetClearServices({
        [this] { log.push_back("stop updaters"); },
        nullptr,  // the default reset of the records
        [this] { log.push_back("restart"); },
        [this, fail](const std::string& folder) {
          AssetBundleManager* m = AssetBundleManager::Instance();
          log.push_back(m->QueuedRequestCount() + m->InFlightRequestCount() == 0
                            ? "delete after clean-up"
                            : "delete during clean-up");
          if (!fail) return GameUtility::SafeDeleteDir(folder);
          fs::remove(fs::path(folder) / "a.assetbundle");  // half of it
          return false;
        },
    });
  }
  void Clear() {
    lua::LuaError error;
    ASSERT_TRUE(env->DoString(R"(
      told = {}
      skald.CoroutineSystem.Instance:CreatCoroutine(skald.SkaldHelper.clearAssetBundles(
          function(ok, why) told.ok, told.why = ok, why end))
    )",
                              "test", &error))
        << error.Text();
    // A request in flight when the clearing starts: the clean-up must end it first.
    ASSERT_TRUE(
        rt.StepUntil([this] { return !log.empty() && log.back() != "stop updaters"; }, 2000));
    rt.StepUntil([this] { return log.size() >= 3; }, 50);
  }
};

TEST_F(ClearTest, StopsThenCleansThenDeletesResetsTheRecordsAndRestarts) {
  InstallServices(false);
  AssetBundleManager::Instance()->RequestAssetFileAsync("missing.txt", true);
  Clear();
  std::vector<std::string> expected = {"stop updaters", "delete after clean-up", "restart"};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(fs::exists(AssetBundleUtility::GetPersistentDataPath()));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("localversion_map"));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("backgroundlocalversion_map"));
  EXPECT_EQ(engine::PlayerPrefs::GetInt("backgroundDownloaded"), 1);
  EXPECT_EQ(env->Get<bool>("told.ok"), true);
}

TEST_F(ClearTest, AFailedDeleteIsLoggedToldToTheScriptAndRestartsNothing) {
  InstallServices(true);
  Clear();
  std::vector<std::string> expected = {"stop updaters", "delete after clean-up"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(env->Get<bool>("told.ok"), false);
  EXPECT_NE(env->Get<std::string>("told.why").value_or("").find("could not all be deleted"),
            std::string::npos);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("nothing was restarted"), std::string::npos);
  // The records stay as they were: the half-deleted folder is no state to reset them for.
  EXPECT_EQ(engine::PlayerPrefs::GetString("localversion_map"), "a.assetbundle");
  EXPECT_EQ(engine::PlayerPrefs::GetInt("backgroundDownloaded"), 0);
}

}  // namespace
}  // namespace skald
