// The on-screen stick.
#include "ui/joystick.h"

#include <cmath>

#include "core/logger.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace skald {

bool Joystick::SetMaxRadius(float radius) {
  // The negated comparison also refuses NaN, which a plain "radius <= 0" would let through. A
  // refused radius leaves the old one in place.
  if (!(radius > 0) || !std::isfinite(radius)) {
    Logger::LogError("Joystick: maxRadius {0} refused; it must be above 0", radius);
    return false;
  }
  maxRadius_ = radius;
  return true;
}

void Joystick::SetBackGround(engine::RectTransform* b) {
  backGround_ = b;
  // Before Awake nothing is recorded here, because Awake reads the position of whichever
  // background is set by then.
  if (awoken_ && b) backGroundOriginLocalPostion = b->localPosition();
}

engine::Vec2 Joystick::value() const {
  return {dir.x / maxRadius_, dir.y / maxRadius_};
}

void Joystick::SetDynamicJoystick(bool v) {
  if (v == dynamic_) return;
  dynamic_ = v;
  ConfigJoystick();
}

void Joystick::Awake() {
  awoken_ = true;
  if (auto* b = backGround_.get()) backGroundOriginLocalPostion = b->localPosition();
}

void Joystick::Update() {
  OnValueChanged.Invoke(value());
}

void Joystick::OnDisable() {
  // Must be read before RestJoystick, which clears fingerId.
  bool was_dragging = IsDraging();
  RestJoystick();
  if (was_dragging) {
    // The finger is let go for the listeners too, once: its later release is not tracked.
    OnValueChanged.Invoke({0, 0});
    OnPointerUp.Invoke(lastPointer_);
  }
}

void Joystick::HandlePointerDown(engine::PointerEventData& e) {
  // A second pointer is ignored while one is held, so the first keeps the stick until it is
  // released.
  if (e.pointerId < -1 || fingerId != kNoFinger) return;
  fingerId = e.pointerId;
  lastPointer_ = e.position;
  pointerDownPosition = {e.position.x, e.position.y, 0};
  if (engine::RectTransform* bg = backGround_.get(); dynamic_ && bg) {
    if (engine::UICamera* cam = e.pressEventCamera) {
      // The background's own screen depth goes into the conversion back to world space, so it
      // moves under the finger without changing its distance from the camera.
      pointerDownPosition.z = cam->WorldToScreenPoint(bg->position()).z;
      bg->SetPosition(cam->ScreenToWorldPoint(pointerDownPosition));
    } else {
      bg->SetPosition({e.position.x, e.position.y, bg->position().z});
    }
  }
  OnPointerDown.Invoke(e.position);
}

void Joystick::HandleDrag(engine::PointerEventData& e) {
  if (e.pointerId != fingerId) return;
  lastPointer_ = e.position;
  engine::Vec2 delta{e.position.x - pointerDownPosition.x, e.position.y - pointerDownPosition.y};
  if (engine::RectTransform* h = handle_.get()) {
    // With x passed first, atan2 measures clockwise from straight up: a drag up gives 0 degrees, a
    // drag right gives -90.
    float degrees = -std::atan2(delta.x, delta.y) * 57.29578f;
    h->transform()->SetLocalRotation(engine::Quat::AngleAxis(degrees, {0, 0, 1}));
    if (!h->gameObject()->activeSelf()) h->gameObject()->SetActive(true);
  }
  float length = delta.magnitude();
  float limited = std::min(length, maxRadius_);
  // A pointer still on the press point has length 0, and dividing by it would give NaN.
  engine::Vec2 unit =
      length > 0.00001f ? engine::Vec2{delta.x / length, delta.y / length} : engine::Vec2{0, 0};
  // The mask is applied after the length limit, so the remaining axis is not stretched. With
  // radius 100, a drag of (300, 400) gives (60, 80), or (60, 0) with Horizontal alone. The default
  // mask of -1 has both bits set.
  dir = {(activatedAxis & Horizontal) ? limited * unit.x : 0.0f,
         (activatedAxis & Vertical) ? limited * unit.y : 0.0f};
}

void Joystick::HandlePointerUp(engine::PointerEventData& e) {
  if (e.pointerId != fingerId) return;
  // Reset comes before the event, so listeners already see IsDraging false and a value of zero.
  RestJoystick();
  OnPointerUp.Invoke(e.position);
}

void Joystick::RestJoystick() {
  if (engine::RectTransform* bg = backGround_.get())
    bg->SetLocalPosition(backGroundOriginLocalPostion);
  fingerId = kNoFinger;
  dir = {0, 0};
  if (engine::RectTransform* h = handle_.get(); h && h->gameObject()->activeSelf()) {
    h->gameObject()->SetActive(false);
  }
}

void Joystick::ConfigJoystick() {
  if (!dynamic_) {
    if (engine::RectTransform* bg = backGround_.get())
      backGroundOriginLocalPostion = bg->localPosition();
  }
  if (auto* own = GetComponent<engine::Graphic>()) own->SetRaycastTarget(dynamic_);
  if (engine::RectTransform* h = handle_.get()) {
    if (auto* g = h->GetComponent<engine::Graphic>()) g->SetRaycastTarget(!dynamic_);
  }
}

}  // namespace skald
