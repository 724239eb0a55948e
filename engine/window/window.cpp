// Window functions: the process-wide window system and the top-level window lookup.
#include "engine/window/window.h"

#include <unistd.h>

namespace skald::engine {
namespace {
// Holds one process-wide window system, headless from first use until it is replaced, and finds a
// process's first parentless window through whichever system the caller passes in.
std::unique_ptr<WindowSystem>& Current() {
  static std::unique_ptr<WindowSystem> system = std::make_unique<HeadlessWindowSystem>();
  return system;
}
}  // namespace

WindowSystem& Windows() {
  return *Current();
}

void SetWindowSystem(std::unique_ptr<WindowSystem> system) {
  // The old system is destroyed here, so a reference taken earlier from Windows() no longer holds.
  Current() = system ? std::move(system) : std::make_unique<HeadlessWindowSystem>();
}

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

WindowHandle FindProcessWindow(WindowSystem& system, uint32_t pid) {
  WindowHandle found = nullptr;
  system.EnumWindows([&](WindowHandle w) {
    if (system.GetParent(w)) return true;
    if (system.GetWindowProcessId(w) != pid) return true;
    found = w;
    return false;
  });
  return found;
}

}  // namespace skald::engine
