// Boot hands over to the launcher script: the environment starts at step 6, the launcher
// module is required at the end (reloaded on a second pass), and a broken launcher is logged
// while boot still ends. Scripts come from memory through the loader interface.
#include <gtest/gtest.h>

#include "core/boot/game_launch.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/scene_manager.h"
#include "scripting/skald_manager.h"
#include "tests/core/boot/boot_fixture.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

constexpr const char* kLauncher = R"(
  launches = (launches or 0) + 1
  print('LauncherMain: hello from Lua, pass ' .. launches)
  LauncherMain = {}
)";

struct BootToLuaTest : testing::BootFixture {
  std::shared_ptr<MemoryScriptAssets> scripts = std::make_shared<MemoryScriptAssets>();

  void SetUp() override {
    BootFixture::SetUp();
    testing::WriteFile(streaming / "res_version_tiko.bytes", "1.0.0");
    SkaldManager::SetScriptAssets(scripts);
  }
  void TearDown() override {
    BootFixture::TearDown();
    SkaldManager::SetScriptAssets(nullptr);
  }
  bool Boot() {
    GameLaunch::ResetProcessState();  // forget the last pass's end
    return LoadLaunchScene();
  }
  int Launches() { return SkaldManager::Instance()->GetLuaEnv()->Get<int>("launches").value_or(0); }
};

TEST_F(BootToLuaTest, BootEndsInTheLauncherScript) {
  scripts->Add("Lua/Launcher/LauncherMain.lua.bytes", kLauncher);
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(GameLaunch::fatalError().empty()) << GameLaunch::fatalError();
  int timing = InfoIndex("SkaldManager StartHotfix use ");
  int hello = InfoIndex("LauncherMain: hello from Lua, pass 1");
  ASSERT_GE(timing, 0);
  ASSERT_GE(hello, 0);
  EXPECT_LT(InfoIndex("InitLuaEnv not null!!!"), timing);
  EXPECT_LT(timing, hello);
  EXPECT_TRUE(SkaldManager::Instance()->isStarted);
  EXPECT_EQ(Launches(), 1);

  // Scene 0 again with the same environment: the launcher is reloaded, not just required.
  ASSERT_TRUE(Boot());
  EXPECT_EQ(Launches(), 2);

  // After a restart the new environment requires it afresh.
  SkaldManager::Instance()->Restart(true);
  EXPECT_FALSE(SkaldManager::Instance()->isStarted);
  ASSERT_TRUE(Boot());
  EXPECT_TRUE(SkaldManager::Instance()->isStarted);
  EXPECT_EQ(Launches(), 1);
}

TEST_F(BootToLuaTest, ABrokenLauncherIsLoggedAndBootStillEnds) {
  scripts->Add("Lua/Launcher/LauncherMain.lua.bytes", "LauncherMain = {\n  broken = = 1\n}");
  ASSERT_TRUE(Boot());
  EXPECT_TRUE(GameLaunch::finished());
  int logged = 0;
  for (const auto& e : errors) {
    if (e.rfind("SafeDoString Error : require('Launcher.LauncherMain')", 0) == 0) {
      ++logged;
      EXPECT_NE(e.find("Launcher/LauncherMain.lua:2:"), std::string::npos) << e;
    }
  }
  EXPECT_GE(logged, 1);
}

}  // namespace
}  // namespace skald
