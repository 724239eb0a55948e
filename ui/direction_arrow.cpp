// The stick's direction arrow.
#include "ui/direction_arrow.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"

namespace skald {

// Finds the nearest joystick among the arrow's ancestors, subscribes to its value and release
// events, then hides until the stick moves. A non-zero value shows and turns the arrow, and a
// release hides it again. The listener ids are kept so that OnDestroy can unsubscribe.
void DirectionArrow::OnEnable() {
  // Showing the arrow can enable it again; without this flag it would subscribe twice and hide
  // itself at once.
  if (first_enable_done_) return;
  first_enable_done_ = true;
  Joystick* stick = nullptr;
  for (engine::Transform* t = transform()->parent(); t && !stick; t = t->parent()) {
    stick = t->gameObject()->GetComponent<Joystick>();
  }
  if (!stick) {
    Logger::LogError(
        "The directional arrow is an optional part of the joystick and it relies on the instance "
        "of the joystick!");
    return;
  }
  joystick_ = stick;
  engine::Ref<DirectionArrow> self(this);
  up_listener_ = stick->OnPointerUp.AddListener([self](engine::Vec2 p) {
    if (DirectionArrow* me = self.get()) me->OnPointerUp(p);
  });
  value_listener_ = stick->OnValueChanged.AddListener([self](engine::Vec2 v) {
    if (DirectionArrow* me = self.get()) me->UpdateDirectionArrow(v);
  });
  gameObject()->SetActive(false);
}

void DirectionArrow::OnDestroy() {
  if (Joystick* stick = joystick_.get()) {
    stick->OnPointerUp.RemoveListener(up_listener_);
    stick->OnValueChanged.RemoveListener(value_listener_);
  }
}

void DirectionArrow::OnPointerUp(engine::Vec2) {
  gameObject()->SetActive(false);
}

void DirectionArrow::UpdateDirectionArrow(engine::Vec2 v) {
  if (v.magnitude() == 0) return;
  if (!gameObject()->activeSelf()) gameObject()->SetActive(true);
  float lengths = v.magnitude();  // times |(1, 0)|
  float angle = 0;
  // The clamp keeps rounding from pushing acos out of its domain. Acos alone gives 0 to 180
  // degrees, so the sign comes from y: (0, -1) gives 90, then -90.
  if (lengths >= 1e-15f) angle = std::acos(std::clamp(v.x / lengths, -1.0f, 1.0f)) * 57.29578f;
  transform()->SetLocalRotation(engine::Quat::AngleAxis(v.y > 0 ? angle : -angle, {0, 0, 1}));
}

}  // namespace skald
