// The scroll view: drags, wheel and code move the content inside its bounds.
#include "engine/ui/scroll_rect.h"

#include "tests/engine/ui/ui_fixture.h"

namespace skald::engine {
namespace {

class ScrollRectTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    view = Node("view", nullptr, {0, 0}, {200, 100});  // 100..300 x 100..200 on screen
    view->gameObject()->AddComponent<RectMask2D>();
    content = Node("content", view, {0, 0}, {200, 500}, false);
    content->SetAnchors({0, 1}, {0, 1});
    content->SetPivot({0, 1});
    content->SetAnchoredPosition({0, 0});
    scroll = view->gameObject()->AddComponent<ScrollRect>();
    scroll->SetContent(content);
    scroll->SetHorizontal(false);
    scroll->onValueChanged.AddListener([this](Vec2 v) { values.push_back(v); });
  }
  RectTransform* view = nullptr;
  RectTransform* content = nullptr;
  ScrollRect* scroll = nullptr;
  std::vector<Vec2> values;
};

TEST_F(ScrollRectTest, DraggingMovesTheContentWithinItsBoundsAndReportsEachMove) {
  // Finger up by 60 in steps of 20: the drag begins at the first step, past the threshold.
  EventSystem::current().Drag(0, {200, 120}, {200, 180}, 3);
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 40);
  EXPECT_EQ(values.size(), 2u);
  EXPECT_NEAR(values.back().y, 1 - 40.0f / 400, 1e-5);
  // Far past the end: held at the bottom (500 - 100).
  EventSystem::current().Drag(0, {200, 110}, {200, 1100}, 2);
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 400);
  EXPECT_FLOAT_EQ(scroll->normalizedPosition().y, 0);
  // Sideways is off.
  EXPECT_FLOAT_EQ(content->anchoredPosition().x, 0);
}

TEST_F(ScrollRectTest, CodeAndTheWheelMoveItTooAndOutsideChangesAreSeenAtLateUpdate) {
  scroll->SetNormalizedPosition({0, 0.5f});
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 200);
  EventSystem::current().Scroll({200, 150}, {0, -30});  // wheel down
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 230);
  scroll->SetContentAnchoredPosition({0, -50});  // clamped to the top
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 0);
  size_t seen = values.size();
  rt.Step();
  content->SetAnchoredPosition({0, 120});
  rt.Step();
  EXPECT_EQ(values.size(), seen + 1);
  rt.Step();  // no move, no report
  EXPECT_EQ(values.size(), seen + 1);
  // The content shrinks: it is brought back inside.
  content->SetSizeDelta({200, 150});
  rt.Step();
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 50);
}

}  // namespace
}  // namespace skald::engine
