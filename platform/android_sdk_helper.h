// Calls a method of the platform's current activity (the static field "currentActivity" of the
// engine's player class, named by the setting "android.player_class").
#pragma once

#include <string_view>
#include <vector>

#include "engine/jni/java_bridge.h"

namespace skald::SDK {

inline constexpr const char* kPlayerClassSetting = "android.player_class";
inline constexpr const char* kDefaultPlayerClass = "skald.engine.GamePlayer";

class AndroidSDKHelper {
 public:
  // True when the activity's void method ran; false with an error line when there is no
  // activity, no such method, or it threw.
  static bool FuncCall(std::string_view methodName, const std::vector<engine::JavaArg>& param);
};

}  // namespace skald::SDK
