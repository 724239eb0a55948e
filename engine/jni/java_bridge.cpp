// The desktop Java bridge: no Java platform, every call says so.
#include "engine/jni/java_bridge.h"

namespace skald::engine {
namespace {
// The value stays unset; the non-empty error is what makes ok() false and the typed forms return
// their zero value.
JavaReply Unavailable(std::string_view what) {
  JavaReply r;
  r.error = "Java is not available on this platform (" + std::string(what) + ")";
  return r;
}
}  // namespace

std::string DesktopJavaBridge::description() const {
  return "desktop: no Java platform";
}

JavaReply DesktopJavaBridge::CallStatic(std::string_view className, std::string_view method,
                                        JavaType, const std::vector<JavaArg>&) {
  return Unavailable(std::string(className) + "." + std::string(method));
}

// The target is not looked at, so a null object gets the same answer, and the text can name just
// the method.
JavaReply DesktopJavaBridge::Call(const JavaObject&, std::string_view method, JavaType,
                                  const std::vector<JavaArg>&) {
  return Unavailable(method);
}

JavaReply DesktopJavaBridge::GetStatic(std::string_view className, std::string_view field,
                                       JavaType) {
  return Unavailable(std::string(className) + "." + std::string(field));
}

}  // namespace skald::engine
