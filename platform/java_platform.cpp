// The process's Java bridge.
#include "platform/java_platform.h"

namespace skald::SDK {
namespace {
// Keeps the process's one bridge in a function-local static built on first use; don't hold a
// reference from Java() across UseJavaBridge, which drops this owner.
std::shared_ptr<engine::JavaBridge>& Current() {
  static std::shared_ptr<engine::JavaBridge> bridge = std::make_shared<engine::DesktopJavaBridge>();
  return bridge;
}
}  // namespace

engine::JavaBridge& Java() {
  return *Current();
}

void UseJavaBridge(std::shared_ptr<engine::JavaBridge> bridge) {
  Current() = bridge ? std::move(bridge) : std::make_shared<engine::DesktopJavaBridge>();
}

}  // namespace skald::SDK
