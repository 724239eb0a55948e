// The boot sequence.
#include "core/boot/game_launch.h"

#include <chrono>

#include "core/build_utils.h"
#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/web_request.h"
#include "media/audio_manager.h"
#include "media/lang/language_manager.h"
#include "platform/channel_manager.h"
#include "platform/input_sdk_manager.h"
#include "platform/sdk_manager.h"
#include "resources/asset_bundle_utility.h"

namespace skald {
namespace {

using Clock = std::chrono::steady_clock;

int64_t ElapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void Skipped(const char* what) {
  Logger::Log("Boot: {0} is not part of this build; skipped", what);
}

// Reads a local file through the web-request layer, as the platform requires for the
// streaming assets. Empty with an error line when it cannot be read.
engine::Routine ReadStreamingFile(std::string path, std::optional<std::string>* out) {
  auto request = engine::WebRequest::Get(path);
  if (!request->Send()) {
    Logger::LogError("Boot: cannot request {0}", path);
    co_return;
  }
  co_await *request;
  if (!request->succeeded()) {
    Logger::LogError("Boot: cannot read {0}: {1}", path, request->error());
    co_return;
  }
  *out = std::string(request->text());
}

}  // namespace

void GameLaunch::ResetProcessState() {
  isFirstEnter = true;
  fatal_error_.clear();
  finished_ = false;
}

void GameLaunch::Fail(std::string message) {
  Logger::LogError("Boot cannot go on: {0}", message);
  fatal_error_ = std::move(message);
}

void GameLaunch::Awake() {
  if (engine::GameObject* go = engine::GameObject::Find("VideoPlayer")) {
    videoPlayerGo = go;
    go->SetActive(false);
  }
}

void GameLaunch::Start() {
  finished_ = false;
  StartCoroutine(Intro());
}

engine::Routine GameLaunch::PlayMovie(const char* video_name, const char* audio_name) {
  auto* video = engine::BuiltinResources::Load<engine::VideoClip>(video_name);
  auto* audio = engine::BuiltinResources::Load<engine::AudioClip>(audio_name);
  if (!video || !audio || !videoPlayer || !audioSource) co_return;
  videoPlayer->SetClip(video);
  audioSource->SetClip(audio);
  videoPlayer->Prepare();
  co_await engine::WaitUntil{[this] { return !videoPlayer || videoPlayer->isPrepared(); }};
  if (!videoPlayer || !audioSource) co_return;
  videoPlayer->Play();
  audioSource->Play();
  videoLength = static_cast<float>(video->length()) + 0.1f;
  co_await engine::WaitSeconds{videoLength};
}

engine::Routine GameLaunch::Intro() {
  // The boot scene must hold "VideoPlayer"; without it there is nothing to boot from.
  if (!videoPlayerGo) {
    Fail("the boot scene has no object named \"VideoPlayer\"");
    co_return;
  }
  videoPlayerGo->SetActive(true);
  videoPlayer = videoPlayerGo->GetComponent<engine::VideoPlayer>();
  audioSource = videoPlayerGo->GetComponent<engine::AudioSource>();
  if (isFirstEnter && videoPlayer && audioSource) {
    co_await PlayMovie("video1Mp4", "video1Mp3");
    co_await PlayMovie("video2Mp4", "video2Mp3");
  }
  engine::GameObject::Destroy(videoPlayerGo.get());
  isFirstEnter = false;
  StartCoroutine(Boot());
  AudioManager::Instance()->Startup();
  // The UI toolkit's loader settings join here as they are built.
}

engine::Routine GameLaunch::Boot() {
  // Step 0.
  engine::Application::SetRunInBackground(true);
  engine::Application::SetTargetFrameRate(60);
  engine::Screen::SetSleepTimeout(engine::Screen::kNeverSleep);
  LoggerHelper::Instance()->Startup();
  auto start = Clock::now();
  co_await InitAppVersion();

  // Step 1.
  Logger::Log("InitAppVersion use {0}ms", ElapsedMs(start));
  start = Clock::now();
  co_await InitPackageName();
  if (!fatal_error_.empty()) co_return;

  // Step 2.
  Logger::Log("InitPackageName use {0}ms", ElapsedMs(start));
  start = Clock::now();
  Skipped("AssetBundleManager");

  // Steps 3 and 4.
  co_await SDK::SDKManager::Instance()->Initialize();
  co_await SDK::InputSDKManager::Instance()->Initialize();

  // Step 5: the language, waited for at most three seconds.
  start = Clock::now();
  LanguageManager::Instance()->Startup();
  {
    double began = engine::Time::realtimeSinceStartup();
    co_await engine::WaitUntil{[began] {
      return LanguageManager::Instance()->isReady() ||
             engine::Time::realtimeSinceStartup() - began >= 3.0;
    }};
  }

  // Step 6.
  Skipped("SkaldManager");
  luaManagerIsStartUp = true;
  co_await engine::WaitUntil{[this] { return luaManagerIsStartUp; }};

  // Steps 7 to 9.
  AudioManager::Instance()->Startup();
  Skipped("Loading the Lua bundles");
  finished_ = true;
}

engine::Routine GameLaunch::InitAppVersion() {
  std::optional<std::string> package;
  co_await ReadStreamingFile(AssetBundleUtility::GetAssetsFilePath(BuildUtils::ResVersionFileName),
                             &package);
  std::string persistent =
      AssetBundleUtility::GetPersistentDataPath(BuildUtils::ResVersionFileName);
  std::string installed = GameUtility::SafeReadAllText(persistent).value_or("");
  // Without the package's version nothing is compared and nothing is written.
  if (!package) co_return;
  if (!installed.empty() && BuildUtils::CheckIsNewVersion(installed, *package)) {
    GameUtility::SafeDeleteDir(AssetBundleUtility::GetPersistentDataPath());
  }
  if (installed.empty()) {
    GameUtility::SafeWriteAllText(persistent, *package);
    installed = *package;
  }
  GameChannel::ChannelManager::instance()->appVersion = installed;
}

engine::Routine GameLaunch::InitPackageName() {
  std::optional<std::string> name;
  co_await ReadStreamingFile(
      AssetBundleUtility::GetStreamingAssetsFilePath(BuildUtils::PackageNameFileName), &name);
  if (!name) {
    Fail("the package name cannot be read");
    co_return;
  }
  packageName_ = *name;
  // The bundle manager's manifest name takes it once that is built. A name that is no channel
  // type is reported there; the build goes on with the Test channel.
  GameChannel::ChannelManager::instance()->Init(packageName_);
}

}  // namespace skald
