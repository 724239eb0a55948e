// Activity calls through the Java bridge.
#include "platform/android_sdk_helper.h"

#include "core/logger.h"
#include "platform/java_platform.h"
#include "util/config.h"

namespace skald::SDK {

// Calls a void method on the current activity through the Java bridge. The player class and the
// activity are looked up anew on each call, so no activity reference is kept between calls.
bool AndroidSDKHelper::FuncCall(std::string_view methodName,
                                const std::vector<engine::JavaArg>& param) {
  std::string player = Config::Get(kPlayerClassSetting, kDefaultPlayerClass);
  auto activity = Java().GetStaticAs<engine::JavaObject>(player, "currentActivity");
  // The lookup can succeed and still give null; the log line tells the two cases apart.
  if (!activity.ok() || activity.value.null()) {
    Logger::LogError("AndroidSDKHelper {0}: no current activity ({1})", methodName,
                     activity.ok() ? "it is null" : activity.error);
    return false;
  }
  engine::JavaReply r = Java().Call(activity.value, methodName, engine::JavaType::Void, param);
  if (!r.ok()) Logger::LogError("AndroidSDKHelper {0} failed: {1}", methodName, r.error);
  return r.ok();
}

}  // namespace skald::SDK
