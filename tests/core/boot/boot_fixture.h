// The boot tests' fixture: the launch scene (video player and GameLaunch) on a manual clock,
// real streaming and persistent folders with a package name, and the log kept by kind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/boot/game_launch.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/scene_manager.h"
#include "tests/support/temp_dir.h"

namespace skald::testing {

struct BootFixture : ::testing::Test {
  TempDir streaming, persistent;
  engine::Runtime rt;
  std::vector<std::string> info, errors;
  int sink = 0;

  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    engine::Application::SetStreamingAssetsPath(streaming.str());
    engine::Application::SetPersistentDataPath(persistent.str());
    GameLaunch::ResetProcessState();
    engine::BuiltinResources::Clear();
    engine::SceneManager::Reset();
    engine::SceneManager::RegisterScene(0, "Launch", [] {
      auto* video = engine::GameObject::Create("VideoPlayer");
      video->AddComponent<engine::VideoPlayer>();
      video->AddComponent<engine::AudioSource>();
      engine::GameObject::Create("GameLaunch")->AddComponent<GameLaunch>();
    });
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      (t == engine::LogType::Log ? info : errors).emplace_back(s);
    });
    WriteFile(streaming / "AssetBundles_tikohw/package_name.bytes", "com.skald.demo");
  }
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }

  // Index of the first info line containing `piece`, or -1.
  int InfoIndex(const std::string& piece) const {
    for (size_t i = 0; i < info.size(); ++i) {
      if (info[i].find(piece) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  bool Logged(const std::string& piece) const { return InfoIndex(piece) >= 0; }
  // Loads scene 0 and steps until boot has run its last step or stopped.
  bool LoadLaunchScene(int max_frames = 2000) {
    engine::SceneManager::LoadSceneAsync(0);
    return rt.StepUntil([] { return GameLaunch::finished() || !GameLaunch::fatalError().empty(); },
                        max_frames);
  }
};

}  // namespace skald::testing
