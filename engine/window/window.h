// Top-level window functions of the desktop platform: enumerate windows, read a window's parent
// and owning process. Headless there are no windows, so every lookup gives the null handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace skald::engine {

using WindowHandle = void*;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Calls `visit` for each top-level window until it returns false. True when every window
  // was visited, false when `visit` stopped the enumeration.
  virtual bool EnumWindows(const std::function<bool(WindowHandle)>& visit) = 0;
  // The parent of `window`, or null.
  virtual WindowHandle GetParent(WindowHandle window) = 0;
  // The id of the process that made `window`; 0 when unknown.
  virtual uint32_t GetWindowProcessId(WindowHandle window) = 0;
};

// No windows at all.
class HeadlessWindowSystem final : public WindowSystem {
 public:
  bool EnumWindows(const std::function<bool(WindowHandle)>&) override { return true; }
  WindowHandle GetParent(WindowHandle) override { return nullptr; }
  uint32_t GetWindowProcessId(WindowHandle) override { return 0; }
};

// The window system in use (headless unless replaced). Main thread.
WindowSystem& Windows();
// Replaces it; null restores the headless one.
void SetWindowSystem(std::unique_ptr<WindowSystem> system);
// The id of this process.
uint32_t CurrentProcessId();

// The first top-level window (one without a parent) made by process `pid`, or null.
WindowHandle FindProcessWindow(WindowSystem& system, uint32_t pid);

}  // namespace skald::engine
