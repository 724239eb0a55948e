// The Java platform behind the SDK bridge: the desktop bridge (no Java, every service
// unavailable) unless a build or the run options install another.
#pragma once

#include <memory>

#include "engine/jni/java_bridge.h"

namespace skald::SDK {

engine::JavaBridge& Java();
// Replaces the bridge; null restores the desktop one.
void UseJavaBridge(std::shared_ptr<engine::JavaBridge> bridge);

}  // namespace skald::SDK
