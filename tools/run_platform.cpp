// `skald run --platform NAME`: the platform that answers the SDK bridge. "desktop" (the default)
// has no phone services and says so on every call; "android-jvm" starts a JVM on the class path
// of the setting jvm.class_path, where the platform's helper class answers as on a phone.
#include <string>

#include "engine/jni/jvm_bridge.h"
#include "platform/java_platform.h"
#include "tools/run_options.h"
#include "util/config.h"

namespace skald::tools {
namespace {

bool ApplyPlatform(const std::vector<std::string>& values, std::string* error) {
  const std::string& name = values.at(0);
  if (name == "desktop") {
    SDK::UseJavaBridge(nullptr);
    return true;
  }
  if (name != "android-jvm") {
    *error = "unknown platform '" + name + "' (desktop, android-jvm)";
    return false;
  }
  engine::JvmOptions options;
  options.classPath = Config::Get("jvm.class_path");
  options.library = Config::Get("jvm.library");
  if (options.classPath.empty()) {
    *error = "android-jvm needs the helper's classes: --set jvm.class_path=DIR[:DIR...]";
    return false;
  }
  std::string why;
  std::shared_ptr<engine::JavaBridge> bridge = engine::StartJvmBridge(options, &why);
  if (!bridge) {
    *error = why;
    return false;
  }
  SDK::UseJavaBridge(std::move(bridge));
  return true;
}

RegisterRunOption platform_option({
    "--platform",
    "NAME",
    "platform services: desktop (none) or android-jvm (--set jvm.class_path=DIR)",
    ApplyPlatform,
});

}  // namespace
}  // namespace skald::tools
