// The boot sequence on a manual clock with real files.
#include "core/boot/game_launch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/scene_manager.h"
#include "tests/core/boot/boot_fixture.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Runs the launch scene against real temporary folders and checks what boot leaves behind: version
// file, downloads, log lines and fatal error. Each test prepares the streaming and persistent
// files first, then calls Boot, which steps frames until the sequence finishes or stops with an
// error. A true result therefore means only that boot came to an end, so tests of failures also
// check fatalError. The package name file is already there from the fixture's SetUp.
struct BootTest : testing::BootFixture {
  bool Boot(int max_frames = 2000) { return LoadLaunchScene(max_frames); }
  std::string PersistentVersionFile() const {
    return persistent / "AssetBundles_tikohw/res_version_tiko.bytes";
  }
};

TEST_F(BootTest, VersionTable) {
  struct Case {
    const char* installed;  // null: no persistent version file
    const char* package;
    bool wiped;
    const char* written;  // the persistent file afterwards
  };
  // Only an installed version older than the package wipes the downloads: 1.3.0 against 1.3.0 and
  // 1.4.0 against 1.3.0 both keep the files and the installed number.
  const Case cases[] = {
      {nullptr, "1.3.0", false, "1.3.0"},
      {"1.2.3", "1.3.0", true, nullptr},  // newer package: downloads go, file rewritten next start
      {"1.3.0", "1.3.0", false, "1.3.0"},
      {"1.4.0", "1.3.0", false, "1.4.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed ? c.installed : "none");
    // Each row starts from an empty folder, so a row without an installed version can't pick up
    // the file a previous row left.
    fs::remove_all(persistent.path() / "AssetBundles_tikohw");
    // GameLaunch keeps its state for the whole process, so the previous row's result has to be
    // cleared before booting again.
    GameLaunch::ResetProcessState();
    WriteFile(streaming / "res_version_tiko.bytes", c.package);
    WriteFile(persistent / "AssetBundles_tikohw/downloaded.assetbundle", "bytes");
    if (c.installed) WriteFile(PersistentVersionFile(), c.installed);
    ASSERT_TRUE(Boot());
    EXPECT_EQ(fs::exists(persistent / "AssetBundles_tikohw/downloaded.assetbundle"), !c.wiped);
    if (c.written) {
      EXPECT_EQ(ReadFile(PersistentVersionFile()), c.written);
    } else {
      EXPECT_FALSE(fs::exists(PersistentVersionFile()));
    }
  }
  EXPECT_TRUE(Logged("InitAppVersion use "));
  EXPECT_TRUE(Logged("InitPackageName use "));
}

TEST_F(BootTest, AMissingPackageVersionWritesNothing) {
  ASSERT_TRUE(Boot());
  EXPECT_FALSE(fs::exists(PersistentVersionFile()));
  EXPECT_FALSE(errors.empty());
}

TEST_F(BootTest, AMissingPackageNameStopsBootWithAReason) {
  // Takes away the file SetUp wrote; the version file is supplied, leaving the package name as the
  // missing piece.
  fs::remove(streaming / "AssetBundles_tikohw/package_name.bytes");
  WriteFile(streaming / "res_version_tiko.bytes", "1.0.0");
  ASSERT_TRUE(Boot());
  EXPECT_FALSE(GameLaunch::finished());
  EXPECT_NE(GameLaunch::fatalError().find("package name"), std::string::npos);
}

TEST_F(BootTest, MoviesPlayOnTheFirstPassOnlyAndBootWaitsForThem) {
  WriteFile(streaming / "res_version_tiko.bytes", "1.0.0");
  engine::BuiltinResources::Add(std::make_shared<engine::VideoClip>("video1Mp4", 2.0));
  engine::BuiltinResources::Add(
      std::make_shared<engine::AudioClip>("video1Mp3", 100, 1, std::vector<float>(200, 0.0f)));
  // No second movie: that one is skipped.
  double began = engine::Time::time();
  // Elapsed time is read from the engine's clock, which the test steps by hand, so waiting for the
  // movie takes no real seconds.
  ASSERT_TRUE(Boot());
  EXPECT_GE(engine::Time::time() - began, 2.1);
  EXPECT_FALSE(GameLaunch::isFirstEnter);
  EXPECT_EQ(engine::GameObject::Find("VideoPlayer"), nullptr);

  // The restart after an update reloads scene 0: no movies this time.
  began = engine::Time::time();
  // No ResetProcessState comes between the two boots: isFirstEnter has to stay false for this pass
  // to count as a restart.
  ASSERT_TRUE(Boot());
  EXPECT_LT(engine::Time::time() - began, 1.0);
}

TEST_F(BootTest, WithoutTheVideoPlayerObjectBootCannotGoOn) {
  // Registers scene 0 again in place of the fixture's version, this time with GameLaunch alone.
  engine::SceneManager::RegisterScene(
      0, "Launch", [] { engine::GameObject::Create("GameLaunch")->AddComponent<GameLaunch>(); });
  ASSERT_TRUE(Boot());
  EXPECT_NE(GameLaunch::fatalError().find("VideoPlayer"), std::string::npos);
}

}  // namespace
}  // namespace skald
