// UIEventListener: pointer and selection events to callbacks.
#include "scripting/ui_event_listener.h"

namespace skald {

// Passes engine events on one scene object to replaceable callbacks. Each handler hands its own
// field to Fire or FireDrag, which do nothing when the field is empty. Only the drag group
// receives event data, as a PointerEventInfo copied from the engine's event, so a callback can
// keep it after the event ends.
PointerEventInfo PointerEventInfo::From(const engine::PointerEventData& e) {
  PointerEventInfo info;
  info.pointerId = e.pointerId;
  info.position = e.position;
  info.delta = e.delta;
  info.pressPosition = e.pressPosition;
  info.scrollDelta = e.scrollDelta;
  info.clickCount = e.clickCount;
  info.dragging = e.dragging;
  info.pointerEnter = e.pointerEnter;
  info.pointerPress = e.pointerPress;
  info.pointerDrag = e.pointerDrag;
  info.pointerCurrentRaycast = e.pointerCurrentRaycast.gameObject;
  return info;
}

UIEventListener* UIEventListener::Get(engine::GameObject* go) {
  if (!go || go->destroyed()) return nullptr;
  // Reusing the listener lets separate callers hook different events on one object without a
  // second component firing alongside the first.
  if (auto* listener = go->GetComponent<UIEventListener>()) return listener;
  return go->AddComponent<UIEventListener>();
}

// The callback is copied first: it may replace itself, and the object may go meanwhile.
void UIEventListener::Fire(const VoidDelegate& field) {
  if (!field) return;
  VoidDelegate fn = field;
  fn(gameObject());
}

// Follows the same copy-first rule as Fire: `field` refers to a member that the callback may
// overwrite while it runs. The event data is converted only when there is a callback to receive
// it.
void UIEventListener::FireDrag(const DragDelegate& field, const engine::PointerEventData& e) {
  if (!field) return;
  DragDelegate fn = field;
  fn(gameObject(), PointerEventInfo::From(e));
}

void UIEventListener::OnPointerClick(engine::PointerEventData&) {
  Fire(onClick);
}
void UIEventListener::OnPointerDown(engine::PointerEventData&) {
  Fire(onDown);
}
void UIEventListener::OnPointerUp(engine::PointerEventData&) {
  Fire(onUp);
}
void UIEventListener::OnPointerEnter(engine::PointerEventData&) {
  Fire(onEnter);
}
void UIEventListener::OnPointerExit(engine::PointerEventData&) {
  Fire(onExit);
}
void UIEventListener::OnSelect(engine::BaseEventData&) {
  Fire(onSelect);
}
void UIEventListener::OnUpdateSelected(engine::BaseEventData&) {
  Fire(onUpdateSelect);
}
void UIEventListener::OnBeginDrag(engine::PointerEventData& e) {
  FireDrag(onBeginDrag, e);
}
void UIEventListener::OnDrag(engine::PointerEventData& e) {
  FireDrag(onDrag, e);
}
void UIEventListener::OnEndDrag(engine::PointerEventData& e) {
  FireDrag(onEndDrag, e);
}
void UIEventListener::OnDrop(engine::PointerEventData& e) {
  FireDrag(onDrop, e);
}

}  // namespace skald
