// Hit testing and pointer event dispatch.
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace skald::engine {

// Turns injected pointer positions into handler calls. Press, Move and Release each hit-test
// through Raycast, update the state kept per pointer id and dispatch through ExecuteEvents; Press
// picks the press and drag targets that later calls on that id use. Pointer holds its objects as
// Refs and copies them into the raw pointers of its data, so Refresh has to run again after
// handlers that may destroy them. Selection is one state shared by all pointers, changed by
// presses and served by a frame hook.
EventSystem& EventSystem::current() {
  static EventSystem system;
  return system;
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vec2 screen) const {
  std::vector<RaycastResult> all;
  std::vector<RaycastResult> in_canvas;
  std::vector<Graphic*> graphics;
  for (Canvas* canvas : Canvas::ActiveRootCanvases()) {
    // Converted once per canvas, since each may use another camera.
    Vec2 world = canvas->ScreenToWorld(screen);
    in_canvas.clear();
    VisitCanvas(canvas, [&](const CanvasNodeVisit& v) {
      // This skips only the node itself; the walk still goes on to its children.
      if (v.clipped && !v.clip.Contains(world)) return;
      GameObject* go = v.rect->gameObject();
      graphics = go->GetComponents<Graphic>();
      if (graphics.empty()) return;
      Vec2 local{};
      bool have_local = false;
      for (Graphic* g : graphics) {
        if (!g->raycastTarget() || !g->isActiveAndEnabled()) continue;
        // The inverse is computed only when a graphic here takes hits, then shared by the node's
        // other graphics.
        if (!have_local) {
          local = v.world.Inverse().Apply(world);
          have_local = true;
        }
        // The walk runs in drawing order, so hits collect bottom to top and are reversed per
        // canvas below.
        if (g->HitTest(local)) in_canvas.push_back({go, g, canvas, screen});
      }
    });
    // Drawn last is on top.
    all.insert(all.end(), in_canvas.rbegin(), in_canvas.rend());
  }
  return all;
}

RaycastResult EventSystem::Raycast(Vec2 screen) const {
  auto all = RaycastAll(screen);
  return all.empty() ? RaycastResult{} : all.front();
}

void EventSystem::Pointer::Refresh() {
  data.pointerEnter = enter.get();
  data.pointerPress = press.get();
  data.rawPointerPress = rawPress.get();
  data.pointerDrag = drag.get();
}

void EventSystem::UpdateEnter(Pointer& p, GameObject* now_object) {
  p.Refresh();
  // An entered object that has been destroyed reads as null after Refresh, so it gets no exit
  // call.
  if (p.data.pointerEnter == now_object) return;
  // The exit handler may destroy the object about to be entered; the Ref then yields null and no
  // enter is sent.
  Ref<GameObject> now_ref = now_object;
  if (GameObject* old = p.data.pointerEnter) {
    ExecuteEvents::ExecuteHierarchy<IPointerExitHandler>(
        old, [&](IPointerExitHandler& h) { h.OnPointerExit(p.data); });
  }
  GameObject* now = now_ref.get();
  p.enter = now;
  p.Refresh();
  if (now) {
    ExecuteEvents::ExecuteHierarchy<IPointerEnterHandler>(
        now, [&](IPointerEnterHandler& h) { h.OnPointerEnter(p.data); });
  }
}

void EventSystem::Press(int id, Vec2 screen) {
  if (auto it = pointers_.find(id); it != pointers_.end() && it->second.data.pressed) {
    // Releasing at the last known position means that Release has no extra Move to run.
    Release(id, it->second.data.position);
  }
  Pointer& p = pointers_[id];
  PointerEventData& e = p.data;
  // The entered object outlives the state reset, so a press where the pointer already hovers sends
  // no second enter.
  GameObject* keep_enter = p.enter.get();
  p = Pointer{};
  p.enter = keep_enter;
  e.pointerId = id;
  e.position = e.pressPosition = screen;
  e.pressed = true;
  e.eligibleForClick = true;
  RaycastResult hit = Raycast(screen);
  e.pointerCurrentRaycast = e.pointerPressRaycast = hit;
  e.pressEventCamera = hit.canvas ? hit.canvas->eventCamera() : nullptr;
  Ref<GameObject> hit_ref = hit.gameObject;
  UpdateEnter(p, hit_ref.get());
  e.enterEventCamera = e.pressEventCamera;
  SetSelectedGameObject(ExecuteEvents::GetEventHandler<ISelectHandler>(hit_ref.get()));
  // Looked up through hit_ref again, because the enter and selection handlers may have destroyed
  // the hit object.
  Ref<GameObject> down_ref = ExecuteEvents::GetEventHandler<IPointerDownHandler>(hit_ref.get());
  if (GameObject* target = down_ref.get()) {
    ExecuteEvents::Execute<IPointerDownHandler>(
        target, [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
  }
  GameObject* press = down_ref.get();
  GameObject* hit_now = hit_ref.get();
  // Without a down handler the click handler becomes the press target, which is how a Button,
  // having only a click handler, gets its clicks.
  if (!press) press = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit_now);
  p.press = press;
  p.rawPress = hit_now;
  p.drag = ExecuteEvents::GetEventHandler<IDragHandler>(hit_now);
  p.Refresh();
  if (GameObject* drag = p.drag.get()) {
    ExecuteEvents::Execute<IInitializePotentialDragHandler>(
        drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(e); });
  }
  p.Refresh();
}

void EventSystem::Move(int id, Vec2 screen) {
  Pointer& p = pointers_[id];
  PointerEventData& e = p.data;
  e.pointerId = id;
  e.delta = screen - e.position;
  e.position = screen;
  RaycastResult hit = Raycast(screen);
  e.pointerCurrentRaycast = hit;
  UpdateEnter(p, hit.gameObject);
  if (!e.pressed) {
    // Mouse ids are negative and keep their entry, so the hovered object carries over to the next
    // move.
    if (id >= 0) pointers_.erase(id);  // a touch that is not down does not linger
    return;
  }
  p.Refresh();
  GameObject* drag = e.pointerDrag;
  if (!drag) return;
  if (!e.dragging) {
    Vec2 d = screen - e.pressPosition;
    // Distance counts from the press point, not from the last move. At the default threshold of
    // 10, going from (0, 0) to (6, 8) is a length of 10 and begins the drag.
    if (!e.useDragThreshold || d.magnitude() >= float(drag_threshold_)) {
      ExecuteEvents::Execute<IBeginDragHandler>(drag,
                                                [&](IBeginDragHandler& h) { h.OnBeginDrag(e); });
      // Set after the call, so begin handlers still see dragging as false.
      e.dragging = true;
      p.Refresh();
    }
  }
  if (!e.dragging) return;
  // An object that is both press and drag target skips this: it keeps its press and stays eligible
  // for a click.
  if (e.pointerPress && e.pointerPress != e.pointerDrag) {
    // The drag takes the pointer over: the press target is let go, without a click.
    GameObject* press = e.pointerPress;
    ExecuteEvents::Execute<IPointerUpHandler>(press,
                                              [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
    e.eligibleForClick = false;
    p.press.reset();
    p.rawPress.reset();
    p.Refresh();
  }
  // Read through the Ref again, since the up handler may have destroyed it. The move that begins a
  // drag also sends the first OnDrag.
  if (GameObject* d = p.drag.get()) {
    ExecuteEvents::Execute<IDragHandler>(d, [&](IDragHandler& h) { h.OnDrag(e); });
  }
}

void EventSystem::Release(int id, Vec2 screen) {
  auto it = pointers_.find(id);
  if (it == pointers_.end() || !it->second.data.pressed) return;
  // Releasing elsewhere runs a full Move first, so drag handlers get the final position.
  if (!(it->second.data.position == screen)) Move(id, screen);
  // Handlers run by Move may have erased the entry, so the old iterator must not be reused.
  it = pointers_.find(id);
  if (it == pointers_.end()) return;
  Pointer& p = it->second;
  PointerEventData& e = p.data;
  RaycastResult hit = Raycast(screen);
  e.pointerCurrentRaycast = hit;
  Ref<GameObject> hit_ref = hit.gameObject;
  p.Refresh();
  if (GameObject* press = e.pointerPress) {
    ExecuteEvents::Execute<IPointerUpHandler>(press,
                                              [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
  }
  p.Refresh();
  GameObject* click = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit_ref.get());
  // A click needs the nearest click handler at release to be the object that took the press. A
  // drop is tried only when no click is sent, so one release never does both.
  if (e.pointerPress && e.pointerPress == click && e.eligibleForClick) {
    ++e.clickCount;
    ExecuteEvents::Execute<IPointerClickHandler>(
        click, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
  } else if (e.dragging && hit_ref.get()) {
    ExecuteEvents::ExecuteHierarchy<IDropHandler>(hit_ref.get(),
                                                  [&](IDropHandler& h) { h.OnDrop(e); });
  }
  p.Refresh();
  // End of drag comes after the drop, while pointerDrag is still set for the drop handlers to
  // read.
  if (e.dragging && e.pointerDrag) {
    ExecuteEvents::Execute<IEndDragHandler>(e.pointerDrag,
                                            [&](IEndDragHandler& h) { h.OnEndDrag(e); });
  }
  e.pressed = false;
  e.dragging = false;
  e.eligibleForClick = false;
  p.press.reset();
  p.rawPress.reset();
  p.drag.reset();
  p.Refresh();
  // A lifted touch leaves its object and loses its entry, so p and e must not be used after the
  // erase. Mouse ids keep both.
  if (id >= 0) {
    UpdateEnter(p, nullptr);
    pointers_.erase(id);
  }
}

void EventSystem::Scroll(Vec2 screen, Vec2 delta) {
  // A separate event object leaves the stored state of pointer -1 untouched.
  PointerEventData e;
  e.pointerId = -1;
  e.position = screen;
  e.scrollDelta = delta;
  RaycastResult hit = Raycast(screen);
  e.pointerCurrentRaycast = hit;
  ExecuteEvents::ExecuteHierarchy<IScrollHandler>(hit.gameObject,
                                                  [&](IScrollHandler& h) { h.OnScroll(e); });
}

void EventSystem::Drag(int id, Vec2 from, Vec2 to, int steps) {
  Press(id, from);
  // At least one step avoids dividing by zero. Four steps from x = 0 to 100 move to 25, 50, 75 and
  // 100.
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    float t = float(i) / float(steps);
    Move(id, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
  }
  Release(id, to);
}

void EventSystem::SetSelectedGameObject(GameObject* go) {
  // A handler that selects again while (de)selecting is ignored, as the nested change
  // would be undone by the outer one.
  if (selecting_ || selected_.get() == go) return;
  selecting_ = true;
  // The deselect handler may destroy the next object; the Ref then yields null and the selection
  // ends up empty.
  Ref<GameObject> next = go;
  if (GameObject* old = selected_.get()) {
    BaseEventData e{old};
    ExecuteEvents::Execute<IDeselectHandler>(old, [&](IDeselectHandler& h) { h.OnDeselect(e); });
  }
  selected_ = next.get();
  if (GameObject* now = selected_.get()) {
    EnsureHooked();
    BaseEventData e{now};
    ExecuteEvents::Execute<ISelectHandler>(now, [&](ISelectHandler& h) { h.OnSelect(e); });
  }
  selecting_ = false;
}

void EventSystem::UpdateSelected() {
  GameObject* go = selected_.get();
  if (!go) return;
  BaseEventData e{go};
  ExecuteEvents::Execute<IUpdateSelectedHandler>(
      go, [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(e); });
}

void EventSystem::EnsureHooked() {
  Runtime* rt = Runtime::Current();
  // Hooks once per runtime. The hook's lambda owns the token, so hooked_ expires when the hook is
  // dropped, and a new runtime at the same address is still hooked.
  if (!rt || (!hooked_.expired() && hooked_runtime_ == rt)) return;
  auto token = std::make_shared<int>(0);
  hooked_ = token;
  hooked_runtime_ = rt;
  rt->AddHook(Runtime::Phase::BeforeUpdate, [token] { EventSystem::current().UpdateSelected(); });
}

bool EventSystem::IsPointerDown(int id) const {
  auto it = pointers_.find(id);
  return it != pointers_.end() && it->second.data.pressed;
}

const PointerEventData* EventSystem::pointer(int id) const {
  auto it = pointers_.find(id);
  // The result points into the map and dangles once the id is erased, which for a touch happens in
  // Release.
  return it == pointers_.end() ? nullptr : &it->second.data;
}

void EventSystem::Reset() {
  // Nothing is sent here: no exit, up, end-of-drag or deselect calls.
  pointers_.clear();
  selected_.reset();
}

}  // namespace skald::engine
