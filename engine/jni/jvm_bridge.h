// The Java bridge on a real JVM through the JNI invocation API. One JVM per process: the first
// start creates it, later starts join it. Java code answers scene objects through
// `skald.engine.NativeMessages.send(object, method, argument)`, which this bridge provides.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/jni/java_bridge.h"

namespace skald::engine {

struct JvmOptions {
  std::string library;    // the JVM library; empty: the one found when this was built
  std::string classPath;  // the class path of the application's own classes
  std::vector<std::string> extraOptions;
};

// The JVM library found when this was built.
std::string DefaultJvmLibrary();

// Starts (or joins) the process's JVM. Null with `error` set when it cannot.
std::unique_ptr<JavaBridge> StartJvmBridge(const JvmOptions& options, std::string* error);

}  // namespace skald::engine
