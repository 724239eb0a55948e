// Application, device, screen and clock state as the platform reports it. The headless
// implementation keeps it in process memory; the frame loop (runtime.h) advances the clocks.
#pragma once

#include <cstdint>
#include <string>

namespace skald::engine {

enum class RuntimePlatform { LinuxPlayer, WindowsPlayer, Android, IPhonePlayer, OSXPlayer };

class Application {
 public:
  // Folders. Defaults: streaming assets "./StreamingAssets", persistent data
  // "$XDG_DATA_HOME/skald" (or "~/.local/share/skald").
  static const std::string& streamingAssetsPath();
  static const std::string& persistentDataPath();
  static const std::string& dataPath();  // the application's own data folder
  static void SetStreamingAssetsPath(std::string path);
  static void SetPersistentDataPath(std::string path);
  static void SetDataPath(std::string path);

  static bool isEditor() { return false; }
  static RuntimePlatform platform();
  static void SetPlatform(RuntimePlatform p);
  static const char* PlatformName(RuntimePlatform p);

  static bool runInBackground();
  static void SetRunInBackground(bool v);
  static int targetFrameRate();  // -1: as fast as possible
  static void SetTargetFrameRate(int fps);

  // Asks the frame loop to stop after the current frame.
  static void Quit();
  static bool quitRequested();
  static void ResetQuit();

  // Bytes the process has allocated from the heap.
  static uint64_t allocatedMemory();
};

class Screen {
 public:
  static int width();
  static int height();
  static void SetResolution(int width, int height);
  static constexpr int kNeverSleep = -1;
  static int sleepTimeout();
  static void SetSleepTimeout(int v);
};

class SystemInfo {
 public:
  static const std::string& deviceModel();
  static const std::string& deviceUniqueIdentifier();
  static void SetDevice(std::string model, std::string uniqueId);
};

// Clocks of the current frame, written by the frame loop only.
class Time {
 public:
  static double time();                  // scaled seconds since start, at the start of this frame
  static double unscaledTime();          // unscaled seconds since start, at the start of this frame
  static double realtimeSinceStartup();  // the clock now (manual clocks: their current value)
  static float deltaTime();
  static float unscaledDeltaTime();
  static float fixedDeltaTime();
  static void SetFixedDeltaTime(float v);
  static float maximumDeltaTime();
  static float timeScale();
  static void SetTimeScale(float v);
  static int64_t frameCount();
  static bool inFixedTimeStep();

  struct State;
  static State& state();
};

}  // namespace skald::engine
