// The boot sequence.
#include "core/boot/game_launch.h"

#include <chrono>

#include "core/boot/lua_exports.h"
#include "core/build_utils.h"
#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/ui/loader.h"
#include "engine/ui/ui_factory.h"
#include "engine/web_request.h"
#include "media/audio_manager.h"
#include "media/lang/language_manager.h"
#include "platform/channel_manager.h"
#include "platform/input_sdk_manager.h"
#include "platform/lua_platform.h"
#include "platform/sdk_manager.h"
#include "resources/asset_bundle_manager.h"
#include "resources/asset_bundle_utility.h"
#include "ui/my_gloader.h"
#include "update/bound_update_host.h"
#if __has_include("scripting/skald_manager.h")
#include "scripting/skald_manager.h"
#define SKALD_BOOT_HAS_LUA_HOST 1
#endif

namespace skald {
namespace {

using Clock = std::chrono::steady_clock;

int64_t ElapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The launcher scripts' bundle and, without the Lua host, the name it gives the scripts' bundle.
constexpr const char* kLauncherBundle = "lua.launcher.assetbundle";
constexpr const char* kLuaBundle = "lua.assetbundle";
constexpr const char* kLauncherModule = "Launcher.LauncherMain";

[[maybe_unused]] void Skipped(const char* what) {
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
  engine::UIObjectFactory::SetLoaderExtension<MyGLoader>();
  engine::UILoader::SetErrorSignUrl("ui://Common/ImgMissing");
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
  co_await AssetBundleManager::Instance()->Initialize();

  // Step 3.
  Logger::Log("AssetBundleManager Initialize use {0}ms", ElapsedMs(start));

  // Step 3 waits for the SDK bridge, step 4 for the PC input mapping; scripts reach both.
  SDK::RegisterPlatformTypes();
  RegisterAllScriptTypes();
  co_await SDK::SDKManager::Instance()->Initialize();
  co_await SDK::InputSDKManager::Instance()->Initialize();

  // Step 5: the language, waited for at most three seconds. Its resource map comes through
  // the bundle manager, and the update's host and script types are in place before Lua.
  start = Clock::now();
  InstallUpdateServices();
  LanguageManager::Instance()->Startup();
  {
    double began = engine::Time::realtimeSinceStartup();
    co_await engine::WaitUntil{[began] {
      return LanguageManager::Instance()->isReady() ||
             engine::Time::realtimeSinceStartup() - began >= 3.0;
    }};
  }

  // Step 6.
#if SKALD_BOOT_HAS_LUA_HOST
  SkaldManager::Instance()->Startup();
#else
  Skipped("SkaldManager");
#endif
  luaManagerIsStartUp = true;
  co_await engine::WaitUntil{[this] { return luaManagerIsStartUp; }};

  // Step 7. Both script bundles stay loaded for the run; their scripts enter the asset cache,
  // where the Lua module loader finds them. A bundle that fails to load is reported by the
  // manager and its loader ends empty, so boot still ends.
  AudioManager::Instance()->Startup();
  start = Clock::now();
  {
    AssetBundleManager* abm = AssetBundleManager::Instance();
    abm->SetAssetBundleResident(kLauncherBundle, true);
    BaseAssetBundleAsyncLoader* loader = abm->LoadAssetBundleAsync(kLauncherBundle);
    co_await *loader;

    // Step 8.
    size_t launcher_assets = abm->AddAssetbundleAssetsCache(loader->assetbundleName);
    loader->Dispose();
#if SKALD_BOOT_HAS_LUA_HOST
    const std::string lua_bundle = SkaldManager::Instance()->AssetbundleName;
#else
    const std::string lua_bundle = kLuaBundle;
#endif
    abm->SetAssetBundleResident(lua_bundle, true);
    loader = abm->LoadAssetBundleAsync(lua_bundle);
    co_await *loader;

    // Step 9.
    size_t lua_assets = abm->AddAssetbundleAssetsCache(loader->assetbundleName);
    loader->Dispose();
    Logger::Log("Boot: {0} scripts from {1} and {2} from {3} are in the asset cache",
                launcher_assets, kLauncherBundle, lua_assets, lua_bundle);
  }
#if SKALD_BOOT_HAS_LUA_HOST
  Logger::Log("SkaldManager StartHotfix use {0}ms", ElapsedMs(start));
  start = Clock::now();
  if (SkaldManager::Instance()->isStarted) {
    SkaldManager::Instance()->ReloadScript(kLauncherModule);
  } else {
    SkaldManager::Instance()->isStarted = true;
    SkaldManager::Instance()->LoadScript(kLauncherModule);
  }
#else
  Skipped("SkaldManager.LoadScript(\"Launcher.LauncherMain\")");
  (void)kLauncherModule;
#endif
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
  ResourceWebRequester* r =
      AssetBundleManager::Instance()->RequestAssetFileAsync(BuildUtils::PackageNameFileName, true);
  if (r) {
    co_await *r;
    if (auto why = r->error()) {
      Logger::LogError("Boot: cannot read {0}: {1}", BuildUtils::PackageNameFileName, *why);
    } else {
      name = std::string(r->text());
    }
    r->Dispose();
    ResourceWebRequester::Recycle(r);
  }
  if (!name) {
    Fail("the package name cannot be read");
    co_return;
  }
  packageName_ = *name;
  // The manifest bundle carries the package's name.
  AssetBundleManager::ManifestBundleName = packageName_;
  // A name that is no channel type is reported there; the build goes on with the Test channel.
  GameChannel::ChannelManager::instance()->Init(packageName_);
}

}  // namespace skald
