// Pointer events of the UI: hit testing of the topmost active graphic that takes hits
// (inside every clipping rectangle above it), bubbling to the nearest handler, drag and up
// sent to the press target, several pointers at once, a drag threshold, and the injector that
// tests and scripts use to press, move and release.
//
// Pointer ids: touches are 0 and up; the mouse buttons are -1 (left), -2 (right), -3 (middle).
// Screen positions are pixels from the bottom-left corner.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "engine/game_object.h"
#include "engine/math.h"

namespace skald::engine {

class Canvas;
class Graphic;
class UICamera;

struct RaycastResult {
  GameObject* gameObject = nullptr;
  Graphic* graphic = nullptr;
  Canvas* canvas = nullptr;
  Vec2 screenPosition;
  bool valid() const { return gameObject != nullptr; }
};

struct PointerEventData {
  int pointerId = 0;
  Vec2 position;
  Vec2 delta;
  Vec2 pressPosition;
  Vec2 scrollDelta;
  // The camera of the canvas hit at the press (null for an overlay canvas).
  UICamera* pressEventCamera = nullptr;
  UICamera* enterEventCamera = nullptr;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  GameObject* pointerEnter = nullptr;
  GameObject* pointerPress = nullptr;
  GameObject* rawPointerPress = nullptr;
  GameObject* pointerDrag = nullptr;
  bool pressed = false;
  bool dragging = false;
  bool eligibleForClick = false;
  bool useDragThreshold = true;
  int clickCount = 0;
};

// The data of the selection events.
struct BaseEventData {
  GameObject* selectedObject = nullptr;
};

struct IPointerDownHandler {
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
struct IPointerUpHandler {
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
struct IPointerClickHandler {
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
struct IPointerEnterHandler {
  virtual ~IPointerEnterHandler() = default;
  virtual void OnPointerEnter(PointerEventData& e) = 0;
};
struct IPointerExitHandler {
  virtual ~IPointerExitHandler() = default;
  virtual void OnPointerExit(PointerEventData& e) = 0;
};
struct IInitializePotentialDragHandler {
  virtual ~IInitializePotentialDragHandler() = default;
  virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
struct IBeginDragHandler {
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& e) = 0;
};
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData& e) = 0;
};
struct IEndDragHandler {
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData& e) = 0;
};
struct IDropHandler {
  virtual ~IDropHandler() = default;
  virtual void OnDrop(PointerEventData& e) = 0;
};
struct IScrollHandler {
  virtual ~IScrollHandler() = default;
  virtual void OnScroll(PointerEventData& e) = 0;
};

// Selection: a press selects the nearest object up from the hit with a select handler (or
// clears the selection); the selected object hears OnUpdateSelected once per frame.
struct ISelectHandler {
  virtual ~ISelectHandler() = default;
  virtual void OnSelect(BaseEventData& e) = 0;
};
struct IDeselectHandler {
  virtual ~IDeselectHandler() = default;
  virtual void OnDeselect(BaseEventData& e) = 0;
};
struct IUpdateSelectedHandler {
  virtual ~IUpdateSelectedHandler() = default;
  virtual void OnUpdateSelected(BaseEventData& e) = 0;
};

namespace ExecuteEvents {

// The nearest object from `go` up to the root with an active, enabled component of handler
// type H; null when none.
template <class H>
GameObject* GetEventHandler(GameObject* go);
// Calls `fn` on every active, enabled H component of `go` itself; false when there is none.
template <class H, class F>
bool Execute(GameObject* go, F&& fn);
// Execute on the nearest handler object; returns it (null when none).
template <class H, class F>
GameObject* ExecuteHierarchy(GameObject* go, F&& fn) {
  GameObject* target = GetEventHandler<H>(go);
  if (target) Execute<H>(target, fn);
  return target;
}

}  // namespace ExecuteEvents

class EventSystem {
 public:
  static EventSystem& current();

  // Distance in pixels a pointer moves before a drag begins.
  int pixelDragThreshold() const { return drag_threshold_; }
  void SetPixelDragThreshold(int px) { drag_threshold_ = px < 0 ? 0 : px; }

  // Every graphic that takes the hit at `screen`, topmost first.
  std::vector<RaycastResult> RaycastAll(Vec2 screen) const;
  RaycastResult Raycast(Vec2 screen) const;

  // The injector. Each call is processed at once; a press of an id already down releases it
  // first.
  void Press(int pointerId, Vec2 screen);
  void Move(int pointerId, Vec2 screen);
  void Release(int pointerId, Vec2 screen);
  // Scroll-wheel at a position.
  void Scroll(Vec2 screen, Vec2 delta);
  // Press, moves in `steps` even steps to `to`, release.
  void Drag(int pointerId, Vec2 from, Vec2 to, int steps = 4);
  void Click(int pointerId, Vec2 screen) { Press(pointerId, screen), Release(pointerId, screen); }

  // The selected object (null when none or destroyed). Selecting another deselects the
  // previous one first; selecting the selected one changes nothing.
  GameObject* currentSelectedGameObject() const { return selected_.get(); }
  void SetSelectedGameObject(GameObject* go);
  // Sends OnUpdateSelected to the selected object; the frame loop does it once per frame
  // while something is selected.
  void UpdateSelected();

  bool IsPointerDown(int pointerId) const;
  const PointerEventData* pointer(int pointerId) const;
  // Forgets every pointer (tests; scene changes).
  void Reset();

 private:
  struct Pointer {
    PointerEventData data;
    // The objects of `data`, re-checked before each call: a handler may destroy any of them.
    Ref<GameObject> enter, press, rawPress, drag;
    void Refresh();
  };
  void UpdateEnter(Pointer& p, GameObject* now);
  void EnsureHooked();
  std::map<int, Pointer> pointers_;
  int drag_threshold_ = 10;
  Ref<GameObject> selected_;
  bool selecting_ = false;
  void* hooked_runtime_ = nullptr;
  std::weak_ptr<int> hooked_;
};

// --- templates ---

namespace ExecuteEvents {

template <class H>
GameObject* GetEventHandler(GameObject* go) {
  for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
    GameObject* o = t->gameObject();
    if (!o->activeInHierarchy()) continue;
    for (Behaviour* b : o->GetComponents<Behaviour>()) {
      if (b->isActiveAndEnabled() && dynamic_cast<H*>(b)) return o;
    }
  }
  return nullptr;
}

template <class H, class F>
bool Execute(GameObject* go, F&& fn) {
  if (!go) return false;
  // A handler may destroy its object or others on it: each is looked up again before its call.
  std::vector<Ref<Behaviour>> targets;
  for (Behaviour* b : go->GetComponents<Behaviour>()) {
    if (dynamic_cast<H*>(b)) targets.emplace_back(b);
  }
  bool any = false;
  for (const Ref<Behaviour>& ref : targets) {
    Behaviour* b = ref.get();
    if (!b || !b->isActiveAndEnabled()) continue;
    any = true;
    fn(*dynamic_cast<H*>(b));
  }
  return any;
}

}  // namespace ExecuteEvents

}  // namespace skald::engine
