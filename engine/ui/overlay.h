// The immediate-mode overlay: components draw labels, toggles, buttons, draggable windows and
// scroll views from OnGUI, which runs once per pass (a layout and a repaint pass every frame,
// and one pass per injected mouse event). Each pass records a command list; mouse passes hit-
// test the controls as they are drawn, the first control that takes an event using it up.
//
// Overlay coordinates are pixels from the top-left corner of the screen, y down.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game_object.h"
#include "engine/ui/color.h"
#include "engine/ui/rect_transform.h"

namespace skald::engine {

struct OverlayStyle {
  int fontSize = 0;  // 0: 14
  Color textColor = Color::White();
  bool stretchWidth = true;  // layout controls take the row's width
};

struct OverlaySkin {
  OverlayStyle label, button, toggle, textField, window;
};

enum class OverlayEventType { Layout, Repaint, MouseDown, MouseDrag, MouseUp, ScrollWheel, Used };

struct OverlayCommand {
  enum class Kind { Label, Button, Toggle, Window, ScrollView, ClipPush, ClipPop };
  Kind kind;
  UIRect rect;  // screen, overlay coordinates
  std::string text;
  Color color;  // text colour: the style's times the overlay colour
  int fontSize = 14;
  bool on = false;  // toggles
  int id = 0;       // windows
};

// Components that draw on the overlay.
class OverlayDrawer : public Behaviour {
 public:
  virtual void OnGUI() = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

class Overlay {
 public:
  // The pass being run.
  static OverlayEventType eventType();
  static Vec2 mousePosition();
  // Marks the current mouse event as taken.
  static void Use();
  static Color color();
  static void SetColor(Color c);
  static OverlaySkin& skin();

  static void Label(UIRect r, std::string_view text, const OverlayStyle* style = nullptr);
  // True in the pass where a press and release both inside `r` complete.
  static bool Button(UIRect r, std::string_view text, const OverlayStyle* style = nullptr);
  static bool Toggle(UIRect r, bool value, std::string_view text,
                     const OverlayStyle* style = nullptr);
  // Draws a window and runs `content` with coordinates relative to it; returns the rectangle,
  // moved when DragWindow inside it was dragged.
  static UIRect Window(int id, UIRect r, const std::function<void(int)>& content,
                       std::string_view title);
  // Inside a window: dragging inside `r` (window coordinates) moves the window.
  static void DragWindow(UIRect r);

  // Automatic layout, top to bottom (rows inside BeginHorizontal), inside a window or the screen.
  static void LayoutLabel(std::string_view text, const OverlayStyle* style = nullptr);
  static bool LayoutButton(std::string_view text, const OverlayStyle* style = nullptr);
  static bool LayoutToggle(bool value, std::string_view text, const OverlayStyle* style = nullptr);
  static void BeginHorizontal();
  static void EndHorizontal();
  // A scroll view `height` high over the layout's width; returns the scroll position, moved by
  // drags and the wheel inside it and clamped to its content (known from the last pass).
  static Vec2 BeginScrollView(Vec2 scroll, float height);
  static void EndScrollView();

  // The size a text takes at a font size.
  static Vec2 TextSize(std::string_view text, int fontSize);

  // Runs one pass over every enabled drawer.
  static void RunPass(OverlayEventType type);
  // Layout and repaint; the frame loop calls this at the end of every frame.
  static void RunFrame();
  static void InjectMouseDown(Vec2 position);
  static void InjectMouseDrag(Vec2 position);
  static void InjectMouseUp(Vec2 position);
  static void InjectScroll(Vec2 position, Vec2 delta);
  static void InjectClick(Vec2 position) { InjectMouseDown(position), InjectMouseUp(position); }

  // Commands of the last repaint pass and of the last pass of any kind.
  static const std::vector<OverlayCommand>& lastRepaint();
  static const std::vector<OverlayCommand>& lastPass();
  static int passCount();
  // Forgets the state kept between passes (hot control, scroll content sizes).
  static void Reset();
};

}  // namespace skald::engine
