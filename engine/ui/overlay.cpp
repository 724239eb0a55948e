// Immediate-mode overlay passes, layout and hit testing.
#include "engine/ui/overlay.h"

#include <algorithm>
#include <map>

#include "engine/application.h"
#include "engine/runtime.h"
#include "engine/ui/font.h"
#include "engine/ui/ui_paint.h"

namespace skald::engine {
namespace {

// Runs every enabled drawer's OnGUI once per pass, turning its calls into a command list and, on
// mouse passes, into clicks and drags. Controls are not stored: each takes a number from a counter
// that restarts with the pass, and a press is matched to its later release by that number. Drawers
// must therefore issue the same controls in the same order from one pass to the next. All state
// sits in one shared State, part of it reset by RunPass and part, such as the pressed control and
// scroll content heights, carried over. Windows, rows and scroll views nest by pushing groups and
// clips, so each Begin needs its End.
constexpr float kSpacing = 4;
constexpr float kTitleHeight = 20;
constexpr int kDefaultFontSize = 14;

// Positions are relative to the enclosing window, or to the screen outside one. x and y stay at
// the group's origin while the cursors advance; cursor_x and row_h matter only in rows.
struct Group {
  bool horizontal = false;
  float x = 0, y = 0, width = 0;
  float cursor_x = 0, cursor_y = 0, row_h = 0;
};

struct ScrollFrame {
  int id;
};

struct State {
  std::vector<Ref<OverlayDrawer>> drawers;
  OverlayEventType type = OverlayEventType::Repaint;
  Vec2 mouse, delta, wheel;
  Color color = Color::White();
  OverlaySkin skin;
  // `pass` is rebuilt by every pass, while `repaint` keeps a copy of the last Repaint pass, so
  // mouse passes do not disturb it.
  std::vector<OverlayCommand> pass, repaint;
  int next_id = 1;
  // Number of the control holding the press, 0 for none; control numbers start at 1.
  int hot = 0;
  // Kept apart from `hot` so that a button inside a scroll view can hold the press while the view
  // follows the same drag.
  int scroll_press = 0;
  Vec2 offset;
  std::vector<UIRect> clips;
  std::vector<Group> groups;
  UIRect window_rect;
  bool in_window = false;
  // Content height by scroll view number, written by EndScrollView and read by the next pass's
  // BeginScrollView.
  std::map<int, float> content_h;
  std::vector<ScrollFrame> scrolls;
  int passes = 0;
  Runtime* hooked = nullptr;
  int layer = 0;
};

State& S() {
  static State s;
  return s;
}

Color Mul(Color a, Color b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

bool IsMouse(OverlayEventType t) {
  return t == OverlayEventType::MouseDown || t == OverlayEventType::MouseDrag ||
         t == OverlayEventType::MouseUp || t == OverlayEventType::ScrollWheel;
}

UIRect ToScreen(UIRect r) {
  return {r.x + S().offset.x, r.y + S().offset.y, r.width, r.height};
}

UIRect Intersect(UIRect a, UIRect b) {
  float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
  float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  // Rectangles that do not meet give zero size rather than a negative one: x ranges 0..10 and
  // 20..30 give x 20, width 0.
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The mouse is over a screen rectangle and inside every clip.
bool MouseIn(UIRect screen) {
  State& s = S();
  if (!screen.Contains(s.mouse)) return false;
  for (const UIRect& c : s.clips) {
    if (!c.Contains(s.mouse)) return false;
  }
  return true;
}

void Record(OverlayCommand::Kind kind, UIRect screen, std::string_view text, const OverlayStyle& st,
            bool on = false, int id = 0) {
  State& s = S();
  // The tint is multiplied in now, so a later SetColor leaves commands already recorded unchanged.
  OverlayCommand c{kind,
                   screen,
                   std::string(text),
                   Mul(st.textColor, s.color),
                   st.fontSize > 0 ? st.fontSize : kDefaultFontSize,
                   on,
                   id};
  s.pass.push_back(std::move(c));
}

// Press and release inside one control; true on the release that completes it.
bool Clickable(int id, UIRect screen) {
  State& s = S();
  if (s.type == OverlayEventType::MouseDown && MouseIn(screen)) {
    s.hot = id;
    Overlay::Use();
  } else if (s.type == OverlayEventType::MouseUp && s.hot == id) {
    // The release is used up even when it falls outside the control; that cancels the click and
    // returns false.
    s.hot = 0;
    Overlay::Use();
    return MouseIn(screen);
  }
  return false;
}

Group& CurrentGroup() {
  State& s = S();
  // The first layout call outside any window creates a root group at the top-left corner, as wide
  // as the screen. The returned reference is good only until another group is pushed.
  if (s.groups.empty()) {
    Group g;
    g.width = float(Screen::width());
    s.groups.push_back(g);
  }
  return s.groups.back();
}

UIRect NextRect(Vec2 size, bool stretch) {
  Group& g = CurrentGroup();
  if (g.horizontal) {
    // In a row, items keep their own width: `stretch` is ignored and nothing is cut to the group's
    // width.
    UIRect r{g.cursor_x, g.y, size.x, size.y};
    g.cursor_x += size.x + kSpacing;
    g.row_h = std::max(g.row_h, size.y);
    return r;
  }
  // With x 4, cursor 20 and width 192, a stretched item 24 high gets {4, 20, 192, 24} and moves
  // the cursor to 48.
  UIRect r{g.x, g.cursor_y, stretch ? g.width : std::min(size.x, g.width), size.y};
  g.cursor_y += size.y + kSpacing;
  return r;
}

const OverlayStyle& Pick(const OverlayStyle* given, const OverlayStyle& fallback) {
  return given ? *given : fallback;
}

void InstallHook() {
  State& s = S();
  Runtime* rt = Runtime::Current();
  // Hooks each new runtime once, however many drawers are enabled; a second hook would run the
  // passes twice per frame.
  if (rt && s.hooked != rt) {
    s.hooked = rt;
    rt->AddHook(Runtime::Phase::EndOfFrame, [] { Overlay::RunFrame(); });
  }
  EnsureOverlayPaintLayer();
}

}  // namespace

void OverlayDrawer::OnEnable() {
  auto& d = S().drawers;
  // Dropping the old entry first keeps a drawer listed once. Enabling it again moves it to the
  // end, so it draws last and is offered mouse events last.
  std::erase_if(d, [this](const Ref<OverlayDrawer>& r) { return !r || r.get() == this; });
  d.push_back(this);
  InstallHook();
}

void OverlayDrawer::OnDisable() {
  auto& d = S().drawers;
  std::erase_if(d, [this](const Ref<OverlayDrawer>& r) { return !r || r.get() == this; });
}

OverlayEventType Overlay::eventType() {
  return S().type;
}
Vec2 Overlay::mousePosition() {
  return S().mouse;
}
void Overlay::Use() {
  // Controls compare the current type, so changing it to Used hides the event from everything
  // drawn later in the pass. Layout and Repaint are left as they are.
  if (IsMouse(S().type)) S().type = OverlayEventType::Used;
}
Color Overlay::color() {
  return S().color;
}
void Overlay::SetColor(Color c) {
  S().color = c;
}
OverlaySkin& Overlay::skin() {
  return S().skin;
}

Vec2 Overlay::TextSize(std::string_view text, int fontSize) {
  if (fontSize <= 0) fontSize = kDefaultFontSize;
  Font* f = Font::Default();
  float w = 0, line = 0;
  int lines = 1;
  GlyphInfo g;
  for (char32_t cp : DecodeUtf8(text)) {
    if (cp == U'\n') {
      w = std::max(w, line);
      line = 0;
      ++lines;
      continue;
    }
    // A character without a glyph adds no width. Empty text still measures one line high, and a
    // trailing newline adds a line.
    if (f->GetGlyph(cp, fontSize, &g)) line += g.advance;
  }
  w = std::max(w, line);
  return {w, float(lines) * f->LineHeight(fontSize)};
}

void Overlay::Label(UIRect r, std::string_view text, const OverlayStyle* style) {
  // Labels take no control number, so one may come and go between passes without renumbering the
  // controls after it.
  Record(OverlayCommand::Kind::Label, ToScreen(r), text, Pick(style, S().skin.label));
}

bool Overlay::Button(UIRect r, std::string_view text, const OverlayStyle* style) {
  // The number is taken in every pass, not just mouse passes, to keep the numbering the same.
  int id = S().next_id++;
  UIRect screen = ToScreen(r);
  Record(OverlayCommand::Kind::Button, screen, text, Pick(style, S().skin.button));
  return Clickable(id, screen);
}

bool Overlay::Toggle(UIRect r, bool value, std::string_view text, const OverlayStyle* style) {
  int id = S().next_id++;
  UIRect screen = ToScreen(r);
  bool now = value;
  // Tested before recording, so the command of the completing pass already shows the new value.
  if (Clickable(id, screen)) now = !value;
  Record(OverlayCommand::Kind::Toggle, screen, text, Pick(style, S().skin.toggle), now);
  return now;
}

UIRect Overlay::Window(int id, UIRect r, const std::function<void(int)>& content,
                       std::string_view title) {
  State& s = S();
  UIRect screen = ToScreen(r);
  Record(OverlayCommand::Kind::Window, screen, title, s.skin.window, false, id);
  Vec2 prev_offset = s.offset;
  UIRect prev_window = s.window_rect;
  bool prev_in = s.in_window;
  // `screen` already includes the outer offset, so a window nested in another is placed correctly.
  s.offset = {screen.x, screen.y};
  s.window_rect = r;
  s.in_window = true;
  Group g;
  // Layout starts below the title bar with a margin on both sides: a window 200 wide leaves 192 at
  // x 4.
  g.x = kSpacing;
  g.y = g.cursor_y = kTitleHeight;
  g.width = std::max(0.0f, r.width - 2 * kSpacing);
  s.groups.push_back(g);
  s.clips.push_back(screen);
  s.pass.push_back({OverlayCommand::Kind::ClipPush, screen, {}, {}, 0, false, id});
  if (content) content(id);
  s.pass.push_back({OverlayCommand::Kind::ClipPop, screen, {}, {}, 0, false, id});
  s.clips.pop_back();
  s.groups.pop_back();
  // A press on the window that no control took stays with the window.
  if (s.type == OverlayEventType::MouseDown && MouseIn(screen)) Use();
  // Read before the outer window's state is restored, since DragWindow moves this copy while the
  // content runs. The result is in the caller's coordinates, and the move shows once the caller
  // passes it back in.
  UIRect result = s.window_rect;
  s.offset = prev_offset;
  s.window_rect = prev_window;
  s.in_window = prev_in;
  return result;
}

void Overlay::DragWindow(UIRect r) {
  State& s = S();
  // Taken before the early return, so the call uses one number inside or outside a window.
  int id = s.next_id++;
  if (!s.in_window) return;
  UIRect win{s.offset.x, s.offset.y, s.window_rect.width, s.window_rect.height};
  // A drag area larger than the window is cut to it. Controls drawn before this call get the press
  // first; those drawn after lose it where the area covers them.
  UIRect screen = Intersect(ToScreen(r), win);
  if (s.type == OverlayEventType::MouseDown && MouseIn(screen)) {
    s.hot = id;
    Use();
  } else if (s.type == OverlayEventType::MouseDrag && s.hot == id) {
    s.window_rect.x += s.delta.x;
    s.window_rect.y += s.delta.y;
    Use();
  } else if (s.type == OverlayEventType::MouseUp && s.hot == id) {
    s.hot = 0;
    Use();
  }
}

void Overlay::LayoutLabel(std::string_view text, const OverlayStyle* style) {
  const OverlayStyle& st = Pick(style, S().skin.label);
  Vec2 size = TextSize(text, st.fontSize) + Vec2{8, 4};
  Label(NextRect(size, st.stretchWidth), text, &st);
}

bool Overlay::LayoutButton(std::string_view text, const OverlayStyle* style) {
  const OverlayStyle& st = Pick(style, S().skin.button);
  Vec2 size = TextSize(text, st.fontSize) + Vec2{12, 8};
  return Button(NextRect(size, st.stretchWidth), text, &st);
}

bool Overlay::LayoutToggle(bool value, std::string_view text, const OverlayStyle* style) {
  const OverlayStyle& st = Pick(style, S().skin.toggle);
  Vec2 t = TextSize(text, st.fontSize);
  // Leaves room beside the text and a minimum height: text 12 high gives a toggle 20 high.
  Vec2 size{t.x + 24, std::max(t.y, 16.0f) + 4};
  return Toggle(NextRect(size, st.stretchWidth), value, text, &st);
}

void Overlay::BeginHorizontal() {
  Group& parent = CurrentGroup();
  Group g;
  g.horizontal = true;
  // The parent is read in full before the push, which may move the groups in memory and leave the
  // reference dangling.
  g.x = g.cursor_x = parent.x;
  g.y = parent.cursor_y;
  g.width = parent.width;
  S().groups.push_back(g);
}

void Overlay::EndHorizontal() {
  State& s = S();
  if (s.groups.size() < 2 || !s.groups.back().horizontal) return;
  float h = s.groups.back().row_h;
  s.groups.pop_back();
  // The parent moves down past the tallest item: heights 20 and 30 advance it by 34.
  s.groups.back().cursor_y += h + kSpacing;
}

Vec2 Overlay::BeginScrollView(Vec2 scroll, float height) {
  State& s = S();
  int id = s.next_id++;
  Group& parent = CurrentGroup();
  UIRect view = NextRect({parent.width, std::max(0.0f, height)}, true);
  UIRect screen = ToScreen(view);
  if (s.type == OverlayEventType::MouseDown && MouseIn(screen)) {
    s.scroll_press = id;  // not used up: controls inside may still take the press
  } else if (s.type == OverlayEventType::MouseDrag && s.scroll_press == id) {
    // Content follows the pointer: dragging up by 10 gives a delta of -10 and raises the scroll by
    // 10.
    scroll.y -= s.delta.y;
    Use();
  } else if (s.type == OverlayEventType::MouseUp && s.scroll_press == id) {
    // The release is not used up, so a button inside that holds the press can still complete its
    // click.
    s.scroll_press = 0;
  } else if (s.type == OverlayEventType::ScrollWheel && MouseIn(screen)) {
    scroll.y += s.wheel.y * 20;
    Use();
  }
  float content = s.content_h.count(id) ? s.content_h[id] : 0;
  scroll.x = 0;
  // Content 300 high in a view of 100 scrolls from 0 to 200. Before the first measurement the
  // content counts as 0, which forces the scroll to 0.
  scroll.y = std::clamp(scroll.y, 0.0f, std::max(0.0f, content - view.height));
  s.pass.push_back({OverlayCommand::Kind::ScrollView, screen, {}, s.color, 0, false, id});
  s.clips.push_back(s.clips.empty() ? screen : Intersect(screen, s.clips.back()));
  s.pass.push_back({OverlayCommand::Kind::ClipPush, s.clips.back(), {}, {}, 0, false, id});
  Group g;
  g.x = view.x + 2;
  // Starting above the view by the scroll amount shifts the whole content up; the clip hides what
  // sticks out.
  g.y = g.cursor_y = view.y - scroll.y;
  g.width = std::max(0.0f, view.width - 4);
  s.groups.push_back(g);
  s.scrolls.push_back({id});
  return scroll;
}

void Overlay::EndScrollView() {
  State& s = S();
  if (s.scrolls.empty() || s.groups.size() < 2) return;
  const Group& g = s.groups.back();
  // Both values carry the same scroll shift, so the difference is the plain content height,
  // including the spacing after the last item.
  s.content_h[s.scrolls.back().id] = g.cursor_y - g.y;
  s.pass.push_back({OverlayCommand::Kind::ClipPop, s.clips.back(), {}, {}, 0, false, 0});
  s.groups.pop_back();
  s.clips.pop_back();
  s.scrolls.pop_back();
}

void Overlay::RunPass(OverlayEventType type) {
  State& s = S();
  s.type = type;
  s.pass.clear();
  s.next_id = 1;
  s.offset = {};
  s.clips.clear();
  s.groups.clear();
  s.scrolls.clear();
  s.in_window = false;
  s.color = Color::White();
  ++s.passes;
  // Iterates over a copy because OnGUI may enable or disable drawers. One disabled meanwhile is
  // skipped below, and one added waits for the next pass.
  std::vector<Ref<OverlayDrawer>> now = s.drawers;
  for (const Ref<OverlayDrawer>& ref : now) {
    OverlayDrawer* d = ref.get();
    if (!d || !d->isActiveAndEnabled()) continue;
    GuardedCall("OnGUI", [&] { d->OnGUI(); });
  }
  if (type == OverlayEventType::Repaint) s.repaint = s.pass;
}

void Overlay::RunFrame() {
  // Layout goes first so that scroll content heights are measured before Repaint clamps against
  // them.
  RunPass(OverlayEventType::Layout);
  RunPass(OverlayEventType::Repaint);
}

void Overlay::InjectMouseDown(Vec2 p) {
  State& s = S();
  s.delta = {};
  s.mouse = p;
  RunPass(OverlayEventType::MouseDown);
}

void Overlay::InjectMouseDrag(Vec2 p) {
  State& s = S();
  // The delta needs the previous position, so it is computed before the mouse is overwritten.
  s.delta = p - s.mouse;
  s.mouse = p;
  RunPass(OverlayEventType::MouseDrag);
}

void Overlay::InjectMouseUp(Vec2 p) {
  State& s = S();
  s.delta = p - s.mouse;
  s.mouse = p;
  RunPass(OverlayEventType::MouseUp);
  // Clears a press whose control was not drawn in this pass, which would otherwise stay held.
  s.hot = 0;
  s.scroll_press = 0;
}

void Overlay::InjectScroll(Vec2 p, Vec2 delta) {
  State& s = S();
  s.mouse = p;
  s.wheel = delta;
  RunPass(OverlayEventType::ScrollWheel);
  s.wheel = {};
}

const std::vector<OverlayCommand>& Overlay::lastRepaint() {
  return S().repaint;
}
const std::vector<OverlayCommand>& Overlay::lastPass() {
  return S().pass;
}
int Overlay::passCount() {
  return S().passes;
}

void Overlay::Reset() {
  // Drawers, the runtime hook, the mouse position and the pass count are kept.
  State& s = S();
  s.hot = 0;
  s.scroll_press = 0;
  s.content_h.clear();
  s.pass.clear();
  s.repaint.clear();
  s.skin = {};
}

}  // namespace skald::engine
