// Selection through the pointer injector: a press selects the nearest selectable object up
// from the hit (or clears the selection), the old one hears OnDeselect first, and the
// selected one hears OnUpdateSelected once per frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/ui/ui_fixture.h"

namespace skald::engine {
namespace {

std::vector<std::string> g_events;

class Selectable : public Behaviour,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IUpdateSelectedHandler {
 public:
  void OnSelect(BaseEventData& e) override {
    g_events.push_back("select " + e.selectedObject->name());
  }
  void OnDeselect(BaseEventData& e) override {
    g_events.push_back("deselect " + e.selectedObject->name());
  }
  void OnUpdateSelected(BaseEventData& e) override {
    g_events.push_back("update " + e.selectedObject->name());
  }
};

using SelectionTest = UiTest;

TEST_F(SelectionTest, PressesMoveTheSelectionAndTheFrameLoopUpdatesIt) {
  g_events.clear();
  RectTransform* a = Node("a", nullptr, {-100, 0}, {80, 80});
  RectTransform* b = Node("b", nullptr, {100, 0}, {80, 80});
  RectTransform* label = Node("label", b, {0, 0}, {20, 20});  // selects its parent
  a->gameObject()->AddComponent<Selectable>();
  b->gameObject()->AddComponent<Selectable>();
  (void)label;
  EventSystem& es = EventSystem::current();

  es.Click(0, {100, 150});
  EXPECT_EQ(es.currentSelectedGameObject(), a->gameObject());
  rt.Step(1.0 / 60);
  rt.Step(1.0 / 60);
  es.Click(0, {300, 150});
  EXPECT_EQ(es.currentSelectedGameObject(), b->gameObject());
  es.Click(0, {200, 20});  // nothing there
  EXPECT_EQ(es.currentSelectedGameObject(), nullptr);
  rt.Step(1.0 / 60);
  std::vector<std::string> expected = {"select a",   "update a", "update a",
                                       "deselect a", "select b", "deselect b"};
  EXPECT_EQ(g_events, expected);

  // A destroyed selection reads as none and hears nothing more.
  es.SetSelectedGameObject(a->gameObject());
  GameObject::Destroy(a->gameObject());
  EXPECT_EQ(es.currentSelectedGameObject(), nullptr);
  rt.Step(1.0 / 60);
  EXPECT_EQ(g_events.back(), "select a");
}

}  // namespace
}  // namespace skald::engine
