// The on-screen stick: one finger (or the left mouse button) dragged from the press point
// gives a direction of at most length 1, raised every frame; press and release are raised too.
#pragma once

#include <cstdint>

#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_event.h"

namespace skald {

class JoystickEvent : public engine::UIEvent<engine::Vec2> {};

namespace detail {
// The pointer callbacks under other names, so the stick's events can keep theirs.
class JoystickPointerInput : public engine::Behaviour,
                             public engine::IPointerDownHandler,
                             public engine::IDragHandler,
                             public engine::IPointerUpHandler {
 public:
  void OnPointerDown(engine::PointerEventData& e) final { HandlePointerDown(e); }
  void OnDrag(engine::PointerEventData& e) final { HandleDrag(e); }
  void OnPointerUp(engine::PointerEventData& e) final { HandlePointerUp(e); }
  virtual void HandlePointerDown(engine::PointerEventData& e) = 0;
  virtual void HandleDrag(engine::PointerEventData& e) = 0;
  virtual void HandlePointerUp(engine::PointerEventData& e) = 0;
};
}  // namespace detail

class Joystick : public detail::JoystickPointerInput {
 public:
  enum Direction : int32_t { Horizontal = 1, Vertical = 2 };
  static constexpr int32_t kNoFinger = INT32_MIN;

  JoystickEvent OnValueChanged;
  JoystickEvent OnPointerDown;
  JoystickEvent OnPointerUp;

  float maxRadius() const { return maxRadius_; }
  // Zero or less is refused (false, one error line): the value divides by it.
  bool SetMaxRadius(float radius);
  int32_t activatedAxis = -1;

  engine::RectTransform* handle() const { return handle_.get(); }
  void SetHandle(engine::RectTransform* h) { handle_ = h; }
  engine::RectTransform* backGround() const { return backGround_.get(); }
  // Also records the layout position when the stick was created before its background was set.
  void SetBackGround(engine::RectTransform* b);

  engine::Vec2 dir;
  engine::Vec3 backGroundOriginLocalPostion;
  engine::Vec3 pointerDownPosition;
  int32_t fingerId = kNoFinger;

  bool IsDraging() const { return fingerId != kNoFinger; }
  bool DynamicJoystick() const { return dynamic_; }
  void SetDynamicJoystick(bool value);
  // The value raised each frame.
  engine::Vec2 value() const;

  void HandlePointerDown(engine::PointerEventData& e) override;
  void HandleDrag(engine::PointerEventData& e) override;
  void HandlePointerUp(engine::PointerEventData& e) override;
  void RestJoystick();
  void ConfigJoystick();

 protected:
  void Awake() override;
  void Update() override;
  void OnDisable() override;

 private:
  float maxRadius_ = 100;
  bool dynamic_ = true;
  bool awoken_ = false;
  engine::Vec2 lastPointer_;
  engine::Ref<engine::RectTransform> handle_;
  engine::Ref<engine::RectTransform> backGround_;
};

}  // namespace skald
