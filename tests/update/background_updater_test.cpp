// The background download: flagged bundles after the foreground pass, two at a time, pause
// and resume, back-off between failed passes, and the finish.
#include "update/assetbundle_background_updater.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/player_prefs.h"
#include "tests/update/update_fixture.h"
#include "update/assetbundle_updater.h"
#include "util/hash.h"

namespace skald {
namespace {

using testing::Bundle;
using testing::MakeBundles;
using testing::ReadFile;

class BackgroundTest : public testing::UpdateFixture {
 protected:
  // Release 2: four foreground bundles, five background ones (flag 1) and one of flag 3.
  std::vector<Bundle> Release() {
    auto bundles = MakeBundles(10, 3000, "r2");
    for (int i = 4; i < 9; ++i) bundles[i].flag = 1;
    bundles[9].flag = 3;
    return bundles;
  }
  // Runs the foreground update to its restart.
  void Foreground() {
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->serverResVersion = "2";
    u->StartCheckUpdate();
    ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  }
  AssetbundleBackgroundUpdater* MakeBackground() {
    return engine::GameObject::Create("Background")->AddComponent<AssetbundleBackgroundUpdater>();
  }
};

TEST_F(BackgroundTest, FlaggedBundlesComeAfterTheForegroundTwoAtATime) {
  auto bundles = Release();
  srv->Publish("2", bundles);
  Foreground();
  for (int i = 0; i < 10; ++i) {
    bool foreground = i < 4;
    EXPECT_EQ(srv->Count("/Android/v2/" + bundles[i].name), foreground ? 1 : 0) << i;
  }
  // The stored list claims only what is installed: no background bundle yet.
  auto installed = ParseFileList(ReadFile(Persistent("res_map.txt")), FileListMode::kServer);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->size(), 4u);

  auto* bg = MakeBackground();
  EXPECT_TRUE(bg->StartCheckBackgroundUpdate("2"));
  EXPECT_FALSE(bg->StartCheckBackgroundUpdate("2"));
  ASSERT_TRUE(StepUntil([&] { return bg->finished(); }));
  EXPECT_EQ(bg->peakInFlight(), 2);
  EXPECT_FLOAT_EQ(bg->percent, 100);
  for (int i = 4; i < 9; ++i) {
    EXPECT_EQ(ReadFile(Persistent(bundles[i].name)), bundles[i].bytes) << i;
    EXPECT_EQ(srv->Count("/Android/v2/" + bundles[i].name), 1) << i;
  }
  // Flag 3 is neither foreground (bit 0 set) nor background (not exactly 1).
  EXPECT_EQ(srv->Count("/Android/v2/" + bundles[9].name), 0);
  EXPECT_EQ(engine::PlayerPrefs::GetInt("backgroundDownloaded", 0), 1);
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("backgroundlocalversion_map"));
  EXPECT_EQ(host->globalsCalled, std::vector<std::string>{"BackgroundDownloadFinish"});
  installed = ParseFileList(ReadFile(Persistent("res_map.txt")), FileListMode::kServer);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->size(), 9u);
  EXPECT_FALSE(bg->StartCheckBackgroundUpdate("2"));

  // The next check finds everything in place, background bundles included.
  host->restarts = 0;
  host->downloadsMade = 0;
  auto* again = engine::GameObject::Create("Again")->AddComponent<AssetbundleUpdater>();
  again->StartR();
  again->serverResVersion = "2";
  again->StartCheckUpdate();
  ASSERT_TRUE(StepUntil([&] { return !again->checkRunning(); }));
  EXPECT_EQ(host->downloadsMade, 1);  // only the flag-3 bundle, now that background is done
}

TEST_F(BackgroundTest, PauseHoldsNewDownloadsUntilResume) {
  auto bundles = Release();
  srv->Publish("2", bundles);
  Foreground();
  auto* bg = MakeBackground();
  ASSERT_TRUE(bg->StartCheckBackgroundUpdate("2"));
  bg->pause();
  for (int i = 0; i < 60; ++i) rt->Step();
  EXPECT_EQ(host->downloadsMade, 4);  // the foreground's only
  EXPECT_FALSE(bg->IsDownloading());
  bg->resume();
  ASSERT_TRUE(StepUntil([&] { return bg->DownLoadedList().size() >= 1; }));
  bg->pause();
  size_t made = host->downloadsMade;
  for (int i = 0; i < 60; ++i) rt->Step();
  EXPECT_LE(static_cast<size_t>(host->downloadsMade), made);
  EXPECT_FALSE(bg->finished());
  bg->resume();
  ASSERT_TRUE(StepUntil([&] { return bg->finished(); }));
}

TEST_F(BackgroundTest, FailedPassesWaitLongerEachTime) {
  auto bundles = Release();
  srv->Publish("2", bundles);
  Foreground();
  srv->SetHook([](const std::string& path, int, httplib::Response& res) {
    if (path != "/Android/v2/b8.assetbundle") return false;
    res.status = 500;
    return true;
  });
  auto* bg = MakeBackground();
  ASSERT_TRUE(bg->StartCheckBackgroundUpdate("2"));
  // One minute of frames: passes at 0, 1, 3, 7, 15, 31 seconds; never once a frame.
  for (int i = 0; i < 120; ++i) rt->Step(0.5);
  EXPECT_LE(bg->passes(), 7);
  EXPECT_GE(bg->passes(), 5);
  EXPECT_FALSE(bg->finished());
  srv->SetHook({});
  ASSERT_TRUE(StepUntil([&] { return bg->finished(); }, 300, 0.5));
  EXPECT_EQ(ReadFile(Persistent("b8.assetbundle")), bundles[8].bytes);
}

TEST_F(BackgroundTest, RecordedBundlesAreNotFetchedAgainAndNoneFlaggedEndsAtOnce) {
  auto bundles = Release();
  srv->Publish("2", bundles);
  Foreground();
  engine::PlayerPrefs::SetString("backgroundlocalversion_map",
                                 bundles[4].name + "," + HashUtil::GetMd5(bundles[4].bytes) + "|" +
                                     bundles[4].name + ",other");
  auto* bg = MakeBackground();
  ASSERT_TRUE(bg->StartCheckBackgroundUpdate("2"));
  EXPECT_EQ(bg->pref_map().at(bundles[4].name), HashUtil::GetMd5(bundles[4].bytes));
  ASSERT_TRUE(StepUntil([&] { return bg->finished(); }));
  EXPECT_EQ(srv->Count("/Android/v2/" + bundles[4].name), 0);

  // A list without flag-1 bundles: nothing to do, and the download is not marked finished.
  TearDown();
  SetUp();
  auto plain = MakeBundles(3, 100);
  srv->Publish("2", plain);
  Foreground();
  bg = MakeBackground();
  ASSERT_TRUE(bg->StartCheckBackgroundUpdate("2"));
  rt->Step();
  rt->Step();
  EXPECT_FALSE(bg->finished());
  EXPECT_EQ(engine::PlayerPrefs::GetInt("backgroundDownloaded", 0), 0);
  EXPECT_TRUE(bg->StartCheckBackgroundUpdate("2"));
}

}  // namespace
}  // namespace skald
