// Buttons.
#include "engine/ui/button.h"

namespace skald::engine {

// Runs the click listeners behind one gate, for pointer clicks and direct calls alike.
bool Button::Press() {
  if (!interactable_ || !isActiveAndEnabled()) return false;
  on_click_.Invoke();
  return true;
}

void Button::OnPointerClick(PointerEventData&) {
  Press();
}

}  // namespace skald::engine
