// UIEventListener: turns the engine's pointer and selection events on one scene object into
// callbacks. Each callback gets the listener's own object (and, for the drag group, the
// pointer data); a callback may replace or clear any of them, or destroy the object.
#pragma once

#include <functional>

#include "engine/game_object.h"
#include "engine/ui/event_system.h"

namespace skald {

// The pointer data handed to drag callbacks. Objects are held by handle, so a copy kept by a
// script reads them as gone once they are destroyed.
struct PointerEventInfo {
  int pointerId = 0;
  engine::Vec2 position;
  engine::Vec2 delta;
  engine::Vec2 pressPosition;
  engine::Vec2 scrollDelta;
  int clickCount = 0;
  bool dragging = false;
  engine::Ref<engine::GameObject> pointerEnter;
  engine::Ref<engine::GameObject> pointerPress;
  engine::Ref<engine::GameObject> pointerDrag;
  engine::Ref<engine::GameObject> pointerCurrentRaycast;

  static PointerEventInfo From(const engine::PointerEventData& e);
};

class UIEventListener : public engine::Behaviour,
                        public engine::IPointerClickHandler,
                        public engine::IPointerDownHandler,
                        public engine::IPointerUpHandler,
                        public engine::IPointerEnterHandler,
                        public engine::IPointerExitHandler,
                        public engine::ISelectHandler,
                        public engine::IUpdateSelectedHandler,
                        public engine::IBeginDragHandler,
                        public engine::IDragHandler,
                        public engine::IEndDragHandler,
                        public engine::IDropHandler {
 public:
  using VoidDelegate = std::function<void(engine::GameObject* go)>;
  using DragDelegate = std::function<void(engine::GameObject* go, PointerEventInfo eventData)>;

  VoidDelegate onClick;
  VoidDelegate onDown;
  VoidDelegate onUp;
  VoidDelegate onEnter;
  VoidDelegate onExit;
  VoidDelegate onSelect;
  VoidDelegate onUpdateSelect;
  DragDelegate onBeginDrag;
  DragDelegate onDrag;
  DragDelegate onEndDrag;
  DragDelegate onDrop;

  // The listener on `go`, added when there is none; null for a missing or destroyed object.
  static UIEventListener* Get(engine::GameObject* go);

  void OnPointerClick(engine::PointerEventData& e) override;
  void OnPointerDown(engine::PointerEventData& e) override;
  void OnPointerUp(engine::PointerEventData& e) override;
  void OnPointerEnter(engine::PointerEventData& e) override;
  void OnPointerExit(engine::PointerEventData& e) override;
  void OnSelect(engine::BaseEventData& e) override;
  void OnUpdateSelected(engine::BaseEventData& e) override;
  void OnBeginDrag(engine::PointerEventData& e) override;
  void OnDrag(engine::PointerEventData& e) override;
  void OnEndDrag(engine::PointerEventData& e) override;
  void OnDrop(engine::PointerEventData& e) override;

 private:
  void Fire(const VoidDelegate& field);
  void FireDrag(const DragDelegate& field, const engine::PointerEventData& e);
};

}  // namespace skald
