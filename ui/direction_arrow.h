// An arrow under the on-screen stick that turns toward the stick's direction and hides on
// release.
#pragma once

#include "ui/joystick.h"

namespace skald {

class DirectionArrow : public engine::Behaviour {
 public:
  Joystick* joystick() const { return joystick_.get(); }
  void OnPointerUp(engine::Vec2 pos);
  void UpdateDirectionArrow(engine::Vec2 v);

 protected:
  void OnEnable() override;
  void OnDestroy() override;

 private:
  engine::Ref<Joystick> joystick_;
  bool first_enable_done_ = false;
  int up_listener_ = 0;
  int value_listener_ = 0;
};

}  // namespace skald
