// A clickable button: a pointer click on it (or a programmatic Press) calls its click
// listeners, unless it is not interactable.
#pragma once

#include "engine/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_event.h"

namespace skald::engine {

class Button : public Behaviour, public IPointerClickHandler {
 public:
  UIEvent<>& onClick() { return on_click_; }
  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }

  // What a click does; false when the button is inactive, disabled or not interactable.
  bool Press();
  void OnPointerClick(PointerEventData& e) override;

 private:
  UIEvent<> on_click_;
  bool interactable_ = true;
};

}  // namespace skald::engine
