// `skald run`: the headless client. Boots scene 0 and runs frames until a limit, a quit
// request from the scripts, or a boot failure.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/boot/game_launch.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "engine/scene_manager.h"
#include "engine/web_request.h"
#include "media/settings/setting.h"
#include "tools/command.h"
#include "tools/options.h"
#include "tools/run_options.h"
#include "util/config.h"

namespace skald::tools {
namespace {

// Sets up and runs the headless client, then turns the outcome into an exit code. RunMain reads
// and checks the command line, including options registered by subsystems, then applies the
// settings, then the paths, and then builds the runtime. A signal, a fatal boot error or a run
// failure does not stop the loop directly: it leaves a mark that an end-of-frame hook turns into a
// quit. Registered start hooks run before the frame loop and finish hooks after it, while the
// runtime still exists.
constexpr const char* kHelp = R"(usage: skald run [options]

Boots the client headless: scene 0 with its boot sequence, then the launcher script.

  --streaming-assets DIR  the installed package's files (default ./StreamingAssets)
  --persistent DIR        writable data: downloads, settings (default $XDG_DATA_HOME/skald,
                          else ~/.local/share/skald)
  --frames N              stop after N frames
  --seconds S             stop after S seconds (of game time)
  --fixed-fps N           game time moves 1/N s a frame, never ahead of the wall clock: a
                          scripted run plays the same on a slow machine (in slow motion)
  --log-file FILE         also append every log line to FILE
  --config FILE           settings, "key = value" lines
  --set KEY=VALUE         one setting (repeatable; after --config)
  --quiet                 no log lines on the terminal
%s
Exits 0 after a clean run; non-zero with one message when boot cannot go on.
)";

// The signal handlers do nothing but set this, as a handler may do little else; the frame loop
// acts on it.
volatile std::sig_atomic_t g_interrupted = 0;

// Runs as the builder registered for scene 0, when that scene is loaded.
void BuildBootScene() {
  auto* video = engine::GameObject::Create("VideoPlayer");
  video->AddComponent<engine::VideoPlayer>();
  video->AddComponent<engine::AudioSource>();
  engine::GameObject::Create("GameLaunch")->AddComponent<GameLaunch>();
}

int Fatal(const std::string& message) {
  std::fprintf(stderr, "skald run: %s\n", message.c_str());
  return 1;
}

int RunMain(const std::vector<std::string>& args) {
  Options opts(args);
  if (opts.Flag("--help")) {
    std::string more;
    for (const RunOption& o : RunOptions()) {
      std::string head =
          std::string("  ") + o.name + (o.value_name ? std::string(" ") + o.value_name : "");
      // Pads the name to 26 characters but keeps at least one space before the help text: a
      // 22-character head grows to 26, a 30-character one to 31.
      head.resize(std::max<size_t>(head.size() + 1, 26), ' ');
      more += head + o.help + "\n";
    }
    // kHelp is a format string whose %s takes the list above, so a literal percent sign in it must
    // be doubled.
    std::printf(kHelp, more.c_str());
    return 0;
  }
  std::string streaming = opts.Value("--streaming-assets", "./StreamingAssets");
  std::string persistent = opts.Value("--persistent", engine::Application::persistentDataPath());
  std::string log_file = opts.Value("--log-file", "");
  std::string config = opts.Value("--config", "");
  auto sets = opts.Values("--set");
  int64_t frames = -1;
  double seconds = -1;
  int64_t fixed_fps = 0;
  if (!opts.Int("--frames", &frames) || !opts.Double("--seconds", &seconds) ||
      !opts.Int("--fixed-fps", &fixed_fps))
    return Fatal(opts.error());
  if (fixed_fps < 0 || fixed_fps > 1000) return Fatal("--fixed-fps expects 1 to 1000");
  bool quiet = opts.Flag("--quiet");
  // Options of the subsystems, applied after the settings below are read.
  std::vector<std::pair<const RunOption*, std::vector<std::vector<std::string>>>> extensions;
  for (const RunOption& o : RunOptions()) {
    // The number of words an option takes comes from its value name: none without one, otherwise
    // its spaces plus one, so "X Y" means two.
    size_t words = 0;
    if (o.value_name) {
      words = 1;
      for (const char* c = o.value_name; *c; ++c) words += *c == ' ';
    }
    auto groups = opts.Groups(o.name, words);
    if (!groups.empty()) extensions.emplace_back(&o, std::move(groups));
  }
  if (!opts.Finish()) return Fatal(opts.error());

  // The order sets the priority: --set comes after the file so that it can override it, and
  // subsystem options come last, when the settings are complete.
  if (!config.empty()) {
    std::string error;
    if (!Config::LoadFile(config, &error)) return Fatal(error);
  }
  for (const auto& s : sets) {
    if (!Config::ApplyOverride(s)) return Fatal("--set expects KEY=VALUE, got '" + s + "'");
  }
  for (auto& [option, groups] : extensions) {
    for (auto& values : groups) {
      std::string error;
      if (!option->apply(values, &error)) return Fatal(std::string(option->name) + ": " + error);
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(streaming, ec)) {
    return Fatal("the streaming-assets folder '" + streaming + "' does not exist");
  }
  std::filesystem::create_directories(persistent, ec);
  if (ec) return Fatal("cannot create the persistent folder '" + persistent + "': " + ec.message());

  engine::EngineLog::SetTerminal(!quiet);
  if (!log_file.empty() && !engine::EngineLog::OpenFile(log_file)) {
    return Fatal("cannot open the log file '" + log_file + "'");
  }
  engine::Application::SetStreamingAssetsPath(std::filesystem::absolute(streaming).string());
  engine::Application::SetPersistentDataPath(std::filesystem::absolute(persistent).string());
  engine::Application::SetDataPath(std::filesystem::current_path().string());
  Setting::LoadFromConfig();

  std::signal(SIGINT, [](int) { g_interrupted = 1; });
  std::signal(SIGTERM, [](int) { g_interrupted = 1; });

  // Declared outside the block so that it survives the runtime, which is destroyed at the closing
  // brace, before the shutdown calls further down.
  int status = 0;
  {
    std::unique_ptr<engine::Clock> clock;
    // Zero, the default, picks the real clock; 50 gives steps of 1 / 50 = 0.02 seconds.
    if (fixed_fps > 0) {
      clock = std::make_unique<engine::SteppedClock>(1.0 / static_cast<double>(fixed_fps));
    } else {
      clock = std::make_unique<engine::RealClock>();
    }
    engine::Runtime runtime(std::move(clock));
    // Signals and failures are polled here, so the current frame is completed and the finish hooks
    // still run.
    runtime.AddHook(engine::Runtime::Phase::EndOfFrame, [] {
      if (g_interrupted || !GameLaunch::fatalError().empty() || !RunFailure().empty()) {
        engine::Application::Quit();
      }
    });
    for (const auto& hooks : AllRunHooks()) {
      if (hooks.start) hooks.start(runtime);
    }
    engine::SceneManager::RegisterScene(0, "Launch", BuildBootScene);
    engine::SceneManager::LoadSceneAsync(0);
    runtime.Run({frames, seconds});
    // Finish hooks run before the status is decided because they too can report a failure, and
    // they run even when boot has failed.
    for (const auto& hooks : AllRunHooks()) {
      if (hooks.finish) hooks.finish(runtime);
    }
    // If both errors are set, the boot error is the one reported.
    if (!GameLaunch::fatalError().empty()) {
      status = Fatal("boot failed: " + GameLaunch::fatalError());
    } else if (!RunFailure().empty()) {
      status = Fatal(RunFailure());
    }
  }
  // The runtime is gone by now. The log file is closed last, so the calls before it can still log.
  Logger::Reset();
  engine::PlayerPrefs::Close();
  engine::WebRequests::Shutdown();
  engine::EngineLog::CloseFile();
  return status;
}

RegisterCommand reg("run", "run the headless client", RunMain);

}  // namespace
}  // namespace skald::tools
