// The update against the two servers a game is served from: nginx with a private
// configuration (static files, as behind any web server or CDN) and `skald serve`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/player_prefs.h"
#include "media/settings/setting.h"
#include "tests/support/nginx.h"
#include "tests/support/process.h"
#include "tests/update/update_fixture.h"
#include "update/assetbundle_background_updater.h"
#include "update/assetbundle_updater.h"

namespace skald {
namespace {

using testing::SkaldServe;

using testing::Bundle;
using testing::MakeBundles;
using testing::ReadFile;
using testing::ResMapOf;
using testing::WriteFile;

// A release laid out as a resource server serves it.
void WriteServed(const std::string& root, const std::string& version,
                 const std::vector<Bundle>& bundles) {
  WriteFile(root + "/Android/version.txt", version);
  for (const Bundle& b : bundles) WriteFile(root + "/Android/v" + version + "/" + b.name, b.bytes);
  WriteFile(root + "/Android/v" + version + "/res_map.txt", ResMapOf(bundles));
}

enum class Kind { kNginx, kSkaldServe };

class ServersTest : public testing::UpdateFixture, public ::testing::WithParamInterface<Kind> {
 protected:
  bool UseRealClock() const override { return true; }
  void StartServer() {
    // No server threads of our own while children are forked.
    srv.reset();
    root = *tmp / "served";
    std::filesystem::create_directories(root);
    if (GetParam() == Kind::kNginx) {
      nginx = std::make_unique<testing::Nginx>(root, *tmp / "nginx");
      ASSERT_TRUE(nginx->Start());
      Setting::SERVER_RESOURCE_ADDR = nginx->Url("/Android/");
    } else {
      serve = std::make_unique<SkaldServe>(root, *tmp / "serve.log");
      ASSERT_TRUE(serve->Start());
      Setting::SERVER_RESOURCE_ADDR = serve->Url("/Android/");
    }
  }
  void TearDown() override {
    nginx.reset();
    serve.reset();
    UpdateFixture::TearDown();
  }
  int Count(const std::string& path) const {
    return nginx ? nginx->Count(path) : serve->Count(path);
  }
  AssetbundleUpdater* RunCheck() {
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->GetTargetVersion("version.txt");
    // Generous frame limits: slow machines and sanitizer builds take longer, fast ones end early.
    EXPECT_TRUE(StepUntil([&] { return !u->serverResVersion.empty(); }, 200000));
    u->StartCheckUpdate();
    EXPECT_TRUE(StepUntil([&] { return !u->checkRunning(); }, 200000));
    return u;
  }
  std::string root;
  std::unique_ptr<testing::Nginx> nginx;
  std::unique_ptr<SkaldServe> serve;
};

TEST_P(ServersTest, FullUpdateThenNothingToUpdate) {
  StartServer();
  auto v1 = MakeBundles(40, 32 * 1024, "one");
  Install(v1);
  auto v2 = MakeBundles(40, 32 * 1024, "two");
  v2[3] = v1[3];  // unchanged
  v2.push_back({"extra.assetbundle", std::string(100, 'e'), 0});
  WriteServed(root, "2", v2);
  AssetbundleUpdater* u = RunCheck();
  EXPECT_EQ(host->restarts, 1);
  EXPECT_LE(u->peakInFlight(), AssetbundleUpdater::MAX_DOWNLOAD_NUM);
  for (const Bundle& b : v2) {
    if (b.name == v1[3].name) {
      EXPECT_EQ(Count("/Android/v2/" + b.name), 0);
      continue;
    }
    EXPECT_EQ(ReadFile(Persistent(b.name)), ReadFile(root + "/Android/v2/" + b.name)) << b.name;
    EXPECT_EQ(Count("/Android/v2/" + b.name), 1) << b.name;
  }
  EXPECT_EQ(ReadFile(Persistent("res_map.txt")), ReadFile(root + "/Android/v2/res_map.txt"));

  // The next start finds everything installed and hands back to the script.
  host->restarts = 0;
  host->chunks.clear();
  host->downloadsMade = 0;
  RunCheck();
  EXPECT_EQ(host->restarts, 0);
  EXPECT_EQ(host->downloadsMade, 0);
  EXPECT_EQ(host->chunks.back(), "LauncherMain.UpdateFinish(false)");
}

TEST_P(ServersTest, BackgroundBundlesComeAfterTheForegroundPassTwoAtATime) {
  StartServer();
  auto v2 = MakeBundles(12, 8 * 1024, "bg");
  for (int i = 6; i < 12; ++i) v2[i].flag = 1;
  WriteServed(root, "2", v2);
  RunCheck();
  ASSERT_EQ(host->restarts, 1);
  auto* bg = engine::GameObject::Create("Background")->AddComponent<AssetbundleBackgroundUpdater>();
  ASSERT_TRUE(bg->StartCheckBackgroundUpdate("2"));
  ASSERT_TRUE(StepUntil([&] { return bg->finished(); }, 200000));
  EXPECT_EQ(bg->peakInFlight(), 2);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(Count("/Android/v2/" + v2[i].name), 1) << i;
    EXPECT_EQ(ReadFile(Persistent(v2[i].name)), v2[i].bytes) << i;
  }
  if (nginx) {
    // Every foreground request is logged before the first background one.
    auto log = nginx->AccessLog();
    size_t lastForeground = 0, firstBackground = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
      for (int k = 0; k < 12; ++k) {
        if (log[i].rfind("/Android/v2/" + v2[k].name + " ", 0) != 0) continue;
        if (k < 6) lastForeground = std::max(lastForeground, i);
        if (k >= 6) firstBackground = std::min(firstBackground, i);
      }
    }
    EXPECT_LT(lastForeground, firstBackground);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServersTest, ::testing::Values(Kind::kNginx, Kind::kSkaldServe),
                         [](const auto& info) {
                           return info.param == Kind::kNginx ? "Nginx" : "SkaldServe";
                         });

// A client killed in the middle of an update, and started again, fetches only the rest.
class KillTest : public testing::UpdateFixture {
 protected:
  bool UseRealClock() const override { return true; }
};

TEST_F(KillTest, KilledClientResumesWithoutFetchingWhatItStored) {
  srv.reset();  // the child is forked: no server threads of our own meanwhile
  std::string root = *tmp / "served";
  auto v2 = MakeBundles(60, 32 * 1024, "kill");
  WriteServed(root, "2", v2);
  testing::Nginx nginx(root, *tmp / "nginx");
  nginx.SetRateLimit("96k");  // about a third of a second a bundle: time to kill mid-way
  ASSERT_TRUE(nginx.Start());
  Setting::SERVER_RESOURCE_ADDR = nginx.Url("/Android/");
  engine::PlayerPrefs::Save();

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->serverResVersion = "2";
    u->StartCheckUpdate();
    rt->StepUntil([] { return false; }, 1 << 30);
    _exit(0);
  }
  // Kill it once ten bundles are on disk.
  auto stored = [&] {
    int n = 0;
    for (const Bundle& b : v2) n += std::filesystem::exists(Persistent(b.name));
    return n;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stored() < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  const int before = stored();
  ASSERT_GE(before, 10);
  ASSERT_LT(before, 60) << "finished before the kill";
  std::vector<bool> had(v2.size());
  for (size_t i = 0; i < v2.size(); ++i) {
    had[i] = std::filesystem::exists(Persistent(v2[i].name));
    // Whatever is on disk is whole: written aside and renamed.
    if (had[i]) {
      EXPECT_EQ(ReadFile(Persistent(v2[i].name)), v2[i].bytes) << i;
    }
  }

  // Started again (a fresh store read from disk), it fetches only the rest.
  engine::PlayerPrefs::Close();
  auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
  u->StartR();
  u->serverResVersion = "2";
  u->StartCheckUpdate();
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }, 100000));
  int total = 0;
  for (size_t i = 0; i < v2.size(); ++i) {
    int n = nginx.Count("/Android/v2/" + v2[i].name);
    total += n;
    if (had[i]) {
      EXPECT_EQ(n, 1) << "stored before the kill, fetched again: " << i;
    }
    EXPECT_EQ(ReadFile(Persistent(v2[i].name)), v2[i].bytes) << i;
  }
  // Only the downloads in flight at the kill were sent twice.
  EXPECT_LE(total, 60 + AssetbundleUpdater::MAX_DOWNLOAD_NUM);
  EXPECT_EQ(u->totalFileNum(), 60 - before);
}

}  // namespace
}  // namespace skald
