// The Java bridge: static and instance methods of Java classes called by name with typed
// results, and static fields read by name. A failed call (no platform, a missing class or
// method, a Java exception) never throws: its reply carries the error text and a zero value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace skald::engine {

// A Java object held by the bridge; the reference is released with the last copy.
class JavaObject {
 public:
  JavaObject() = default;
  explicit JavaObject(std::shared_ptr<void> ref) : ref_(std::move(ref)) {}
  bool null() const { return !ref_; }
  void* ref() const { return ref_.get(); }

 private:
  std::shared_ptr<void> ref_;
};

// Arguments, mapped to the Java types boolean, int, long, float, double, String and Object.
using JavaArg = std::variant<bool, int32_t, int64_t, float, double, std::string, JavaObject>;

enum class JavaType { Void, Boolean, Int, Long, Float, Double, String, Object };

using JavaValue =
    std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string, JavaObject>;

struct JavaReply {
  JavaValue value;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// A typed reply: `value` is zero, false or empty unless the call succeeded.
template <class T>
struct JavaResult {
  T value{};
  std::string error;
  bool ok() const { return error.empty(); }
};

class JavaBridge {
 public:
  virtual ~JavaBridge() = default;
  // False when there is no Java platform behind this bridge.
  virtual bool available() const = 0;
  // What serves the calls, for log lines ("desktop: no Java platform", "JVM 17 ...").
  virtual std::string description() const = 0;

  // `className` with dots ("com.example.Helper"); the Java method is found by its name, the
  // argument types and `result`.
  virtual JavaReply CallStatic(std::string_view className, std::string_view method, JavaType result,
                               const std::vector<JavaArg>& args) = 0;
  virtual JavaReply Call(const JavaObject& target, std::string_view method, JavaType result,
                         const std::vector<JavaArg>& args) = 0;
  // A public static field; for JavaType::Object any reference type.
  virtual JavaReply GetStatic(std::string_view className, std::string_view field,
                              JavaType type) = 0;

  // Typed forms: T is void, bool, int32_t, int64_t, float, double, std::string or JavaObject.
  template <class T = void>
  auto CallStaticAs(std::string_view className, std::string_view method,
                    std::initializer_list<JavaArg> args = {});
  template <class T = void>
  auto CallAs(const JavaObject& target, std::string_view method,
              std::initializer_list<JavaArg> args = {});
  template <class T>
  JavaResult<T> GetStaticAs(std::string_view className, std::string_view field);
};

// Where no phone platform exists: every call answers that Java is unavailable.
class DesktopJavaBridge final : public JavaBridge {
 public:
  bool available() const override { return false; }
  std::string description() const override;
  JavaReply CallStatic(std::string_view className, std::string_view method, JavaType result,
                       const std::vector<JavaArg>& args) override;
  JavaReply Call(const JavaObject& target, std::string_view method, JavaType result,
                 const std::vector<JavaArg>& args) override;
  JavaReply GetStatic(std::string_view className, std::string_view field, JavaType type) override;
};

namespace detail {
template <class T>
constexpr JavaType JavaTypeOf() {
  if constexpr (std::is_void_v<T>)
    return JavaType::Void;
  else if constexpr (std::is_same_v<T, bool>)
    return JavaType::Boolean;
  else if constexpr (std::is_same_v<T, int32_t>)
    return JavaType::Int;
  else if constexpr (std::is_same_v<T, int64_t>)
    return JavaType::Long;
  else if constexpr (std::is_same_v<T, float>)
    return JavaType::Float;
  else if constexpr (std::is_same_v<T, double>)
    return JavaType::Double;
  else if constexpr (std::is_same_v<T, std::string>)
    return JavaType::String;
  else {
    static_assert(std::is_same_v<T, JavaObject>, "not a Java result type");
    return JavaType::Object;
  }
}

template <class T>
auto Typed(JavaReply reply) {
  if constexpr (std::is_void_v<T>) {
    JavaResult<bool> r;
    r.value = reply.ok();
    r.error = std::move(reply.error);
    return r;
  } else {
    JavaResult<T> r;
    if (reply.ok()) {
      if (T* v = std::get_if<T>(&reply.value)) {
        r.value = std::move(*v);
      } else if constexpr (std::is_same_v<T, std::string>) {
        // A Java null string reads as empty.
      } else if constexpr (!std::is_same_v<T, JavaObject>) {
        r.error = "the Java result has another type";
      }
    }
    if (!reply.ok()) r.error = std::move(reply.error);
    return r;
  }
}
}  // namespace detail

template <class T>
auto JavaBridge::CallStaticAs(std::string_view className, std::string_view method,
                              std::initializer_list<JavaArg> args) {
  return detail::Typed<T>(CallStatic(className, method, detail::JavaTypeOf<T>(), args));
}

template <class T>
auto JavaBridge::CallAs(const JavaObject& target, std::string_view method,
                        std::initializer_list<JavaArg> args) {
  return detail::Typed<T>(Call(target, method, detail::JavaTypeOf<T>(), args));
}

template <class T>
JavaResult<T> JavaBridge::GetStaticAs(std::string_view className, std::string_view field) {
  return detail::Typed<T>(GetStatic(className, field, detail::JavaTypeOf<T>()));
}

}  // namespace skald::engine
