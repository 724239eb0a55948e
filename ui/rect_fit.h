// Rectangles that follow the canvas: scaled for the design resolution 1334 x 750, or grown to
// cover the whole canvas keeping their aspect; and the touch-control compatibility switch.
#pragma once

#include "engine/ui/canvas.h"

namespace skald {

class RectAutoSizePercent : public engine::Behaviour {
 public:
  static constexpr float kDesignWidth = 1334, kDesignHeight = 750;
  // Position and size scaled by (canvas width / 1334, canvas height / 750).
  void Apply();

 protected:
  void OnEnable() override;

 private:
  bool done_ = false;
};

class RectFullScreen : public engine::Behaviour {
 public:
  void Apply();

 protected:
  void OnEnable() override;

 private:
  bool done_ = false;
};

class UICompatibility : public engine::Behaviour {
 public:
  // The touch-control package's UI-compatibility option.
  static void SetCompatibility(bool value) { compatibility() = value; }
  static bool& compatibility() {
    static bool on = false;
    return on;
  }
};

// The canvas scaler among the parents of `rect` (itself included), or null.
engine::CanvasScaler* FindCanvasScaler(engine::RectTransform* rect);

}  // namespace skald
