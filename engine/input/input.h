// Named input axes and buttons ("Horizontal", "Jump").
//
// Button presses are edges, not levels: inside a physics step GetButtonDown is true in the
// first step, after the press, that asks for that button, and in no other step — a press
// between two steps is neither lost when a frame runs no step nor seen twice when a frame runs
// two. Outside the physics step the same holds per frame. A press released before any step
// ran still counts once.
#pragma once

#include <string_view>

namespace skald::engine {

class Input {
 public:
  // The axis value, -1 .. 1; 0 for an axis never set.
  static float GetAxis(std::string_view name);
  static float GetAxisRaw(std::string_view name) { return GetAxis(name); }
  // The button is held now.
  static bool GetButton(std::string_view name);
  // The button went down (or up) since the step or frame before, as described above.
  static bool GetButtonDown(std::string_view name);
  static bool GetButtonUp(std::string_view name);

  // Feeding, from the platform, tests and input scripts.
  static void SetAxis(std::string_view name, float value);  // clamped to -1 .. 1
  static void PressButton(std::string_view name);
  static void ReleaseButton(std::string_view name);
  // Forgets every axis and button.
  static void Reset();
};

}  // namespace skald::engine
