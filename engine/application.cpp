// Application, screen, device and clock state of the headless platform.
#include "engine/application.h"

#include <malloc.h>

#include <cstdlib>

#include "engine/time_state.h"

namespace skald::engine {
namespace {

// Holds the headless platform's settings and clock values in two function-local statics, one for
// application, screen and device, the other for time. Static accessors read and write them. Most
// setters simply store the value, and quitting is likewise just a flag for others to read. The
// time getters choose between frame and fixed-step values by a flag in the shared time state.
std::string DefaultPersistentPath() {
  // An empty variable counts as unset. XDG_DATA_HOME=/d gives "/d/skald"; with only HOME=/h the
  // result is "/h/.local/share/skald"; with neither, the folder is relative to the working
  // directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::string(xdg) + "/skald";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share/skald";
  return "./persistent";
}

struct AppState {
  std::string streaming = "./StreamingAssets";
  std::string persistent = DefaultPersistentPath();
  std::string data = ".";
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
  bool run_in_background = false;
  int target_frame_rate = -1;
  bool quit = false;
  int screen_width = 1280;
  int screen_height = 720;
  int sleep_timeout = -2;  // the platform's own setting
  std::string device_model = "Linux headless";
  std::string device_id = "0";
};

// The state is built on the first call, which is when the environment is read; later changes to
// the variables do not move the persistent folder.
AppState& app() {
  static AppState s;
  return s;
}

}  // namespace

// The reference is to the stored string itself, so a later setter call changes what the holder
// sees; copy it to keep the old path.
const std::string& Application::streamingAssetsPath() {
  return app().streaming;
}
const std::string& Application::persistentDataPath() {
  return app().persistent;
}
const std::string& Application::dataPath() {
  return app().data;
}
void Application::SetStreamingAssetsPath(std::string path) {
  app().streaming = std::move(path);
}
void Application::SetPersistentDataPath(std::string path) {
  app().persistent = std::move(path);
}
void Application::SetDataPath(std::string path) {
  app().data = std::move(path);
}

RuntimePlatform Application::platform() {
  return app().platform;
}
void Application::SetPlatform(RuntimePlatform p) {
  app().platform = p;
}

const char* Application::PlatformName(RuntimePlatform p) {
  switch (p) {
    case RuntimePlatform::LinuxPlayer:
      return "LinuxPlayer";
    case RuntimePlatform::WindowsPlayer:
      return "WindowsPlayer";
    case RuntimePlatform::Android:
      return "Android";
    case RuntimePlatform::IPhonePlayer:
      return "IPhonePlayer";
    case RuntimePlatform::OSXPlayer:
      return "OSXPlayer";
  }
  // Reached only when the argument is a number outside the named platforms.
  return "LinuxPlayer";
}

bool Application::runInBackground() {
  return app().run_in_background;
}
void Application::SetRunInBackground(bool v) {
  app().run_in_background = v;
}
int Application::targetFrameRate() {
  return app().target_frame_rate;
}
void Application::SetTargetFrameRate(int fps) {
  app().target_frame_rate = fps;
}
void Application::Quit() {
  app().quit = true;
}
bool Application::quitRequested() {
  return app().quit;
}
// A quit request stays set until this clears it, so a second run in the same process needs the
// call first.
void Application::ResetQuit() {
  app().quit = false;
}

uint64_t Application::allocatedMemory() {
  struct mallinfo2 info = mallinfo2();
  // The first figure covers blocks in use inside the allocator's arenas, the second those it
  // mapped separately; large allocations would be missed without it.
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
}

int Screen::width() {
  return app().screen_width;
}
int Screen::height() {
  return app().screen_height;
}
void Screen::SetResolution(int width, int height) {
  app().screen_width = width;
  app().screen_height = height;
}
int Screen::sleepTimeout() {
  return app().sleep_timeout;
}
void Screen::SetSleepTimeout(int v) {
  app().sleep_timeout = v;
}

const std::string& SystemInfo::deviceModel() {
  return app().device_model;
}
const std::string& SystemInfo::deviceUniqueIdentifier() {
  return app().device_id;
}
void SystemInfo::SetDevice(std::string model, std::string uniqueId) {
  app().device_model = std::move(model);
  app().device_id = std::move(uniqueId);
}

Time::State& Time::state() {
  static State s;
  return s;
}

double Time::time() {
  // During a fixed step both this and deltaTime switch to the fixed clock, so the same code works
  // in either kind of update.
  return state().in_fixed ? state().fixed_time : state().time;
}
double Time::unscaledTime() {
  return state().unscaled_time;
}
double Time::realtimeSinceStartup() {
  // Reads the clock at the moment of the call, unlike the stored frame times; without a clock it
  // answers 0.
  return state().clock ? state().clock->Now() : 0.0;
}
float Time::deltaTime() {
  return state().in_fixed ? state().fixed_delta : state().delta;
}
float Time::unscaledDeltaTime() {
  return state().unscaled_delta;
}
float Time::fixedDeltaTime() {
  return state().fixed_delta;
}
void Time::SetFixedDeltaTime(float v) {
  // Zero, negative and NaN values fail this test and leave the previous step in place.
  if (v > 0) state().fixed_delta = v;
}
float Time::maximumDeltaTime() {
  return state().maximum_delta;
}
float Time::timeScale() {
  return state().time_scale;
}
void Time::SetTimeScale(float v) {
  // A negative scale becomes 0, so scaled time can stop but not run backwards.
  state().time_scale = v < 0 ? 0 : v;
}
int64_t Time::frameCount() {
  return state().frame_count;
}
bool Time::inFixedTimeStep() {
  return state().in_fixed;
}

}  // namespace skald::engine
