// The boot component of scene 0: plays the intro movies on the first start of the process,
// then starts every manager in a fixed order and hands control to the launcher script.
#pragma once

#include <string>

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/video.h"

namespace skald {

class GameLaunch : public engine::Behaviour {
 public:
  // True until the intro movies have been handled once in this process.
  static inline bool isFirstEnter = true;

  // Set when boot cannot go on; the program stops with this message.
  static const std::string& fatalError() { return fatal_error_; }
  // True once the boot routine has run its last step in this pass.
  static bool finished() { return finished_; }
  // Clears the process-wide boot state (tests).
  static void ResetProcessState();

  bool luaManagerIsStartUp = false;

 protected:
  void Awake() override;
  void Start() override;

 private:
  engine::Routine Intro();
  engine::Routine Boot();
  engine::Routine InitAppVersion();
  engine::Routine InitPackageName();
  engine::Routine PlayMovie(const char* video_name, const char* audio_name);
  static void Fail(std::string message);

  engine::Ref<engine::GameObject> videoPlayerGo;
  engine::Ref<engine::VideoPlayer> videoPlayer;
  engine::Ref<engine::AudioSource> audioSource;
  float videoLength = 0;
  std::string packageName_;

  static inline std::string fatal_error_;
  static inline bool finished_ = false;
};

}  // namespace skald
