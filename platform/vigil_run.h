// Crash reporting: switched on by the first login or by a scene's `VigilRun` component, with the
// application id from the settings ("crash.app_id": 10 lowercase hexadecimal characters).
#pragma once

#include <cstddef>

#include "engine/game_object.h"

namespace skald::SDK {

inline constexpr const char* kCrashAppIdSetting = "crash.app_id";

// Initialises the crash reporter and enables its handlers; false with an error line when the
// application id is missing or malformed or the reporter cannot start. Once on is on.
bool SwitchOnCrashReporting();
// Hands the crash reports that earlier runs left to the error-report upload; returns how many.
size_t ForwardCrashReports();

class VigilRun : public engine::Behaviour {
 protected:
  void OnEnable() override;

 private:
  bool switched_ = false;
};

}  // namespace skald::SDK
