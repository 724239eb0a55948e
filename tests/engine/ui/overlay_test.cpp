// The immediate-mode overlay: command lists per pass, clicks, windows and scroll views.
#include "engine/ui/overlay.h"

#include "tests/engine/ui/ui_fixture.h"

namespace skald::engine {
namespace {

class Panel : public OverlayDrawer {
 public:
  bool on = false;
  int clicks = 0, inner_clicks = 0;
  UIRect window{50, 50, 200, 150};
  Vec2 scroll;
  void OnGUI() override {
    on = Overlay::Toggle({10, 10, 100, 30}, on, "Switch");
    if (Overlay::Button({0, 0, 400, 40}, "Under the switch")) ++clicks;
    window = Overlay::Window(
        7, window,
        [this](int) {
          scroll = Overlay::BeginScrollView(scroll, 60);
          for (int i = 0; i < 10; ++i) {
            if (Overlay::LayoutButton("row " + std::to_string(i)) && i == 0) ++inner_clicks;
          }
          Overlay::EndScrollView();
          Overlay::DragWindow({0, 0, 10000, 20});
        },
        "Title");
  }
};

class OverlayTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    panel = GameObject::Create("panel")->AddComponent<Panel>();
  }
  Panel* panel = nullptr;
};

TEST_F(OverlayTest, EachPassRecordsTheControlsInOrder) {
  rt.Step();
  const auto& cmds = Overlay::lastRepaint();
  ASSERT_GE(cmds.size(), 4u);
  EXPECT_EQ(cmds[0].kind, OverlayCommand::Kind::Toggle);
  EXPECT_EQ(cmds[0].text, "Switch");
  EXPECT_EQ(cmds[1].kind, OverlayCommand::Kind::Button);
  EXPECT_EQ(cmds[2].kind, OverlayCommand::Kind::Window);
  EXPECT_EQ(cmds[2].rect, (UIRect{50, 50, 200, 150}));
  int passes = Overlay::passCount();
  rt.Step();
  EXPECT_EQ(Overlay::passCount(), passes + 2);  // layout and repaint
}

TEST_F(OverlayTest, TheFirstControlUnderAClickTakesIt) {
  Overlay::InjectClick({20, 20});  // inside both the switch and the button below it
  EXPECT_TRUE(panel->on);
  EXPECT_EQ(panel->clicks, 0);
  Overlay::InjectClick({300, 20});  // the button only
  EXPECT_EQ(panel->clicks, 1);
  // Pressed on the button, released elsewhere: no click.
  Overlay::InjectMouseDown({300, 20});
  Overlay::InjectMouseUp({300, 290});
  EXPECT_EQ(panel->clicks, 1);
}

TEST_F(OverlayTest, WindowsDragByTheirStripAndScrollViewsClipAndScroll) {
  rt.Step();  // the scroll view learns its content height
  Overlay::InjectMouseDown({100, 55});
  Overlay::InjectMouseDrag({130, 75});
  Overlay::InjectMouseUp({130, 75});
  EXPECT_EQ(panel->window, (UIRect{80, 70, 200, 150}));
  // A row scrolled out of view cannot be clicked; row 0 at the top can.
  rt.Step();
  Overlay::InjectClick({150, 70 + 20 + 10});
  EXPECT_EQ(panel->inner_clicks, 1);
  Overlay::InjectScroll({150, 120}, {0, 100});
  EXPECT_GT(panel->scroll.y, 0);
  float max_scroll = panel->scroll.y;
  Overlay::InjectScroll({150, 120}, {0, 1000});
  EXPECT_FLOAT_EQ(panel->scroll.y, max_scroll);  // clamped to the content's end
  Overlay::InjectClick({150, 70 + 20 + 10});
  EXPECT_EQ(panel->inner_clicks, 1);
}

}  // namespace
}  // namespace skald::engine
