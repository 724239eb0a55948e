// Shared parts of the singleton bases.
#include "core/singleton.h"

#include <cxxabi.h>

#include <cstdlib>

#include "core/console.h"
#include "core/logger.h"

namespace skald::detail {

// Gives the singleton templates their non-template parts: a short class name, the shared
// persistent parent object and the error for a refused duplicate.
std::string SimpleTypeName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // In "skald::LoggerHelper" the last "::" is at 5, so the text from 7 remains.
  auto cut = name.rfind("::");
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

engine::GameObject* BootObject() {
  if (auto* boot = engine::GameObject::Find("Boot")) return boot;
  auto* boot = engine::GameObject::Create("Boot");
  boot->AddComponent<fpsPrint>();
  engine::GameObject::DontDestroyOnLoad(boot);
  return boot;
}

void LogSecondInstance(const std::string& type_name) {
  Logger::LogError("{0} already has a live instance; the second one is refused", type_name);
}

}  // namespace skald::detail
