// The demo's update as a player runs it: release 1 installed, release 2 (built by `skald
// content build`) on nginx or `skald serve`, `skald run --yes` updating, restarting into the
// new game and fetching the background bundle; a second run finding nothing; and a client
// killed in the middle of the update that boots and finishes the next time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/nginx.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "update/file_list.h"
#include "util/png.h"

namespace skald {
namespace {

namespace fs = std::filesystem;
using testing::LogText;
using testing::ReadFile;
using testing::RunSkaldLogged;
using testing::SpawnSkald;
using testing::WaitExit;
using testing::WriteFile;

class DemoUpdateTest : public ::testing::TestWithParam<bool> {
 protected:
  // Builds release 1 (installed) and release 2 (served); `extra` adds files to release 2.
  void Build(const std::function<void(const std::string& content)>& extra = {}) {
    std::string content = dir / "content2";
    fs::copy(testing::SourcePath("demo/content"), content, fs::copy_options::recursive);
    fs::copy(testing::SourcePath("demo/release2"), content,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(content + "/README.md");
    std::ofstream(content + "/skald-content.txt", std::ios::app) << "\nbackground Extras\n";
    if (extra) extra(content);
    ASSERT_EQ(RunSkaldLogged({"content", "build", testing::SourcePath("demo/content"),
                              dir / "release1", "--version", "1.0.0", "--package", "Test"},
                             dir / "build1.log"),
              0)
        << LogText(dir / "build1.log");
    ASSERT_EQ(RunSkaldLogged({"content", "build", content, dir / "release2", "--version", "1.1.0",
                              "--package", "Test", "--server", dir / "server"},
                             dir / "build2.log"),
              0)
        << LogText(dir / "build2.log");
    // Files the server offers beside the release (the game's news picture).
    fs::copy(testing::SourcePath("demo/served"), dir / "server/Android/v1.1.0",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  std::vector<std::string> RunArgs(const std::string& url) {
    return {"run",
            "--streaming-assets",
            dir / "release1",
            "--persistent",
            dir / "persistent",
            "--set",
            "update.server=" + url,
            "--yes",
            "--exit-when-current",
            "--seconds",
            "60"};
  }
  // Every file of the served list is in the persistent folder with the served bytes.
  void ExpectInstalledAsServed() {
    std::string served = dir / "server/Android/v1.1.0/";
    auto list = ParseFileList(ReadFile(served + "res_map.txt"), FileListMode::kServer);
    ASSERT_TRUE(list);
    std::string persistent = dir / "persistent/AssetBundles_tikohw/";
    for (const auto& e : list->entries()) {
      std::string installed = fs::exists(persistent + e.name)
                                  ? persistent + e.name
                                  : dir / ("release1/AssetBundles_tikohw/" + e.name);
      ASSERT_TRUE(fs::exists(installed)) << e.name;
      EXPECT_EQ(ReadFile(installed), ReadFile(served + e.name)) << e.name;
    }
    EXPECT_EQ(ReadFile(persistent + "res_version_tiko.bytes"), "1.1.0");
  }
  testing::TempDir dir;
};

TEST_P(DemoUpdateTest, UpdatesOneToTwoReachesTheGameThenFindsNothing) {
  Build();
  const bool nginx_kind = GetParam();
  std::unique_ptr<testing::Nginx> nginx;
  std::unique_ptr<testing::SkaldServe> serve;
  std::string url;
  if (nginx_kind) {
    nginx = std::make_unique<testing::Nginx>(dir / "server", dir / "nginx");
    ASSERT_TRUE(nginx->Start());
    url = nginx->Url("/");
  } else {
    serve = std::make_unique<testing::SkaldServe>(dir / "server", dir / "serve.log");
    ASSERT_TRUE(serve->Start());
    url = serve->Url("/");
  }

  ASSERT_EQ(RunSkaldLogged(RunArgs(url), dir / "run1.log"), 0) << LogText(dir / "run1.log");
  std::string run1 = LogText(dir / "run1.log");
  for (const std::string& line : std::vector<std::string>{
           "== Notify update ==", "> Confirm (--yes)",
           "GameMain: release 2 running on content version 1.1.0",
           "GameMain: the background content is in place", "content current",
           "Demo: news picture shown from " + url + "Android/v1.1.0/web/banner.png"}) {
    EXPECT_NE(run1.find(line), std::string::npos) << line << "\n" << run1;
  }
  EXPECT_EQ(run1.find("SafeDoString Error"), std::string::npos) << run1;
  ExpectInstalledAsServed();

  size_t requests_before = nginx ? nginx->AccessLog().size() : 0;
  ASSERT_EQ(RunSkaldLogged(RunArgs(url), dir / "run2.log"), 0) << LogText(dir / "run2.log");
  std::string run2 = LogText(dir / "run2.log");
  EXPECT_NE(run2.find("LauncherMain: update finished, restart: false"), std::string::npos) << run2;
  EXPECT_EQ(run2.find("== Notify update =="), std::string::npos) << run2;
  EXPECT_NE(run2.find("GameMain: release 2"), std::string::npos) << run2;
  if (nginx) {
    // Only the version text, the list and the game's news picture: no bundle is fetched again.
    auto log = nginx->AccessLog();
    ASSERT_EQ(log.size() - requests_before, 3u);
    EXPECT_TRUE(std::any_of(log.begin() + requests_before, log.end(), [](const std::string& l) {
      return l.find("/web/banner.png") != std::string::npos;
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DemoUpdateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Nginx" : "SkaldServe"; });

// The game after the update, played by the demo's scripted input: what the player does reaches
// the hero, the camera follows it, the HUD reacts, and the picture and the sound come out.
class DemoGameTest : public DemoUpdateTest {
 protected:
  // The numbers of the last "Demo: status" line: key -> text after '='.
  static std::map<std::string, std::string> LastStatus(const std::string& log) {
    std::map<std::string, std::string> fields;
    auto at = log.rfind("Demo: status ");
    if (at == std::string::npos) return fields;
    std::istringstream line(log.substr(at + 13, log.find('\n', at) - at - 13));
    std::string field;
    std::string pending;
    while (line >> field) {
      // "hero=(7.00, 1.00)" is two words.
      if (!pending.empty()) field = pending + " " + field, pending.clear();
      if (field.find('(') != std::string::npos && field.find(')') == std::string::npos) {
        pending = field;
        continue;
      }
      auto eq = field.find('=');
      if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return fields;
  }
  static std::pair<double, double> Pair(const std::string& text) {
    double a = 0, b = 0;
    std::sscanf(text.c_str(), "(%lf, %lf)", &a, &b);
    return {a, b};
  }
};

TEST_F(DemoGameTest, TheScriptedPlayerRunsDashesAndEquipsAndTheRunIsSeenAndHeard) {
  Build();
  testing::SkaldServe serve(dir / "server", dir / "serve.log");
  ASSERT_TRUE(serve.Start());
  const std::string url = serve.Url("/");
  ASSERT_EQ(RunSkaldLogged(RunArgs(url), dir / "run1.log"), 0) << LogText(dir / "run1.log");

  std::string png = dir / "frame.png", wav = dir / "run.wav";
  ASSERT_EQ(RunSkaldLogged({"run", "--streaming-assets", dir / "release1", "--persistent",
                            dir / "persistent", "--set", "update.server=" + url, "--yes", "--input",
                            testing::SourcePath("demo/input/demo.txt"), "--frames", "240",
                            "--fixed-fps", "60", "--screenshot", "200", png, "--audio-out", wav},
                           dir / "run3.log"),
            0)
      << LogText(dir / "run3.log");
  std::string log = LogText(dir / "run3.log");
  for (const char* line :
       {"Demo: scene ready", "Demo: equipped blaster (one atlas: true)", "Demo: joystick pressed",
        "Demo: dash starts", "Demo: bat route 1", "Demo: news picture shown from "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("SafeDoString Error"), std::string::npos) << log;

  auto first = log.find("Demo: status ");
  ASSERT_NE(first, std::string::npos) << log;
  auto start = LastStatus(log.substr(0, log.find('\n', first)));
  auto end = LastStatus(log);
  auto [x0, y0] = Pair(start["hero"]);
  auto [x1, y1] = Pair(end["hero"]);
  auto [sx0, sy0] = Pair(start["screen"]);
  auto [sx1, sy1] = Pair(end["screen"]);
  // The start is where the scene put the hero.
  double placed = 0;
  auto ready = log.find("hero at x=");
  ASSERT_NE(ready, std::string::npos) << log;
  std::sscanf(log.c_str() + ready, "hero at x=%lf", &placed);
  EXPECT_GT(x1 - placed, 5.0) << log;  // the joystick drove the hero to the right
  EXPECT_NEAR(y1, y0, 0.01);           // on the ground all along
  EXPECT_NEAR(sx1, sx0, 40.0);         // while the camera kept it near where it was on screen
  EXPECT_NEAR(sy1, sy0, 40.0);
  EXPECT_EQ(end["weapon"], "blaster");
  EXPECT_EQ(end["dash"], "true");
  EXPECT_NE(end["trail"].substr(0, 1), "0") << end["trail"];  // the afterimages show
  EXPECT_GT(std::atoi(end["bag"].c_str()), 1) << end["bag"];  // the drag scrolled the bag

  auto bytes = ReadFile(png);
  std::string error;
  auto image = png::Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 1280);
  EXPECT_EQ(image->height, 720);
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < image->rgba.size() && colours.size() < 500; i += 4 * 97) {
    colours.insert(uint32_t(image->rgba[i]) << 16 | uint32_t(image->rgba[i + 1]) << 8 |
                   image->rgba[i + 2]);
  }
  EXPECT_GE(colours.size(), 50u) << "the frame is nearly flat";

  // A 16-bit WAV with the music and the effects in it: not silent.
  std::string sound = ReadFile(wav);
  ASSERT_GT(sound.size(), 44u);
  EXPECT_EQ(sound.substr(0, 4), "RIFF");
  EXPECT_EQ(sound.substr(8, 4), "WAVE");
  int peak = 0;
  for (size_t i = 44; i + 1 < sound.size(); i += 2) {
    int16_t sample = static_cast<int16_t>(uint8_t(sound[i]) | uint8_t(sound[i + 1]) << 8);
    peak = std::max(peak, std::abs(int(sample)));
  }
  EXPECT_GT(peak, 1000);
}

class DemoKillTest : public DemoUpdateTest {};

TEST_F(DemoKillTest, KilledAnywhereInTheUpdateTheNextRunBootsAndFinishes) {
  // Release 2 also brings 40 bundles of 32 KiB that a slow server takes a while to send.
  Build([](const std::string& content) {
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
      std::string bytes(32 * 1024, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      WriteFile(content + "/Big/part" + std::to_string(i) + ".bin", bytes);
    }
    std::ofstream(content + "/skald-content.txt", std::ios::app) << "per-file Big\n";
  });
  testing::Nginx nginx(dir / "server", dir / "nginx");
  nginx.SetRateLimit("128k");
  ASSERT_TRUE(nginx.Start());
  std::string persistent = dir / "persistent/AssetBundles_tikohw/";
  auto stored = [&] {
    int n = 0;
    for (int i = 0; i < 40; ++i) {
      n += fs::exists(persistent + "big.part" + std::to_string(i) + "_bin.assetbundle");
    }
    return n;
  };
  pid_t client = SpawnSkald(RunArgs(nginx.Url("/")), dir / "killed.log");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stored() < 8 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(client, SIGKILL);
  WaitExit(client);
  const int before = stored();
  ASSERT_GE(before, 8) << LogText(dir / "killed.log");
  ASSERT_LT(before, 40) << "the update ended before the kill";
  std::vector<std::string> had;
  for (int i = 0; i < 40; ++i) {
    std::string name = "big.part" + std::to_string(i) + "_bin.assetbundle";
    if (fs::exists(persistent + name)) had.push_back(name);
  }

  ASSERT_EQ(RunSkaldLogged(RunArgs(nginx.Url("/")), dir / "again.log"), 0)
      << LogText(dir / "again.log");
  std::string again = LogText(dir / "again.log");
  EXPECT_NE(again.find("GameMain: release 2"), std::string::npos) << again;
  ExpectInstalledAsServed();
  for (const std::string& name : had) {
    EXPECT_EQ(nginx.Count("/Android/v1.1.0/" + name), 1) << "fetched again: " << name;
  }
}

}  // namespace
}  // namespace skald
