// The top-level window lookup, on a window list standing in for a desktop.
#include "engine/window/window.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace skald::engine {
namespace {

// The lookup reads a record through its handle, made from id. A parent of 0 marks a top-level
// window and any other value a child, even one such as 9 that names no window in the list.
struct FakeWindow {
  uintptr_t id;
  uintptr_t parent;
  uint32_t pid;
};

class ListedWindows final : public WindowSystem {
 public:
  explicit ListedWindows(std::vector<FakeWindow> w) : windows_(std::move(w)) {}
  // Visits in list order, which the "first of several" case depends on. The result is false only
  // when the visitor stopped the walk, so an empty list gives true.
  bool EnumWindows(const std::function<bool(WindowHandle)>& visit) override {
    for (const auto& w : windows_) {
      if (!visit(Handle(w.id))) return false;
    }
    return true;
  }
  WindowHandle GetParent(WindowHandle w) override { return Handle(Find(w).parent); }
  uint32_t GetWindowProcessId(WindowHandle w) override { return Find(w).pid; }

 private:
  static WindowHandle Handle(uintptr_t id) { return reinterpret_cast<WindowHandle>(id); }
  // An unknown handle yields the all-zero record, so its parent is null and its process id 0
  // instead of the lookup failing. The reference points into windows_ or at the static record, so
  // it must not outlive this object.
  const FakeWindow& Find(WindowHandle h) const {
    for (const auto& w : windows_) {
      if (Handle(w.id) == h) return w;
    }
    static FakeWindow none{0, 0, 0};
    return none;
  }
  std::vector<FakeWindow> windows_;
};

TEST(WindowTest, TheProcessWindowIsItsFirstTopLevelWindow) {
  // me + 1 in the cases below differs from the real id by construction, so those windows belong to
  // another process.
  const uint32_t me = CurrentProcessId();
  struct Case {
    const char* name;
    std::vector<FakeWindow> windows;
    uintptr_t expected;
  } cases[] = {
      {"none", {}, 0},
      {"another process only", {{1, 0, me + 1}}, 0},
      {"child windows are skipped", {{1, 9, me}, {2, 0, me}}, 2},
      {"the first of several", {{1, 0, me + 1}, {3, 0, me}, {4, 0, me}}, 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedWindows system(c.windows);
    EXPECT_EQ(FindProcessWindow(system, me), reinterpret_cast<WindowHandle>(c.expected));
  }
}

TEST(WindowTest, HeadlessThereIsNoWindow) {
  EXPECT_EQ(FindProcessWindow(Windows(), CurrentProcessId()), nullptr);
  SetWindowSystem(
      std::make_unique<ListedWindows>(std::vector<FakeWindow>{{7, 0, CurrentProcessId()}}));
  EXPECT_EQ(FindProcessWindow(Windows(), CurrentProcessId()), reinterpret_cast<WindowHandle>(7));
  // Null takes the listed window 7 out again, so the installed system does not carry over into
  // later tests.
  SetWindowSystem(nullptr);
  EXPECT_EQ(FindProcessWindow(Windows(), CurrentProcessId()), nullptr);
}

}  // namespace
}  // namespace skald::engine
