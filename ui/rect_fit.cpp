// Design-resolution and full-screen rectangle fitters.
#include "ui/rect_fit.h"

#include "core/logger.h"

namespace skald {

// Fits a UI rectangle to the canvas once, the first time its component is enabled. Both fitters
// climb from their own transform to the nearest canvas scaler and read its rectangle's size. One
// then scales position and size per axis, the other grows to cover the canvas at its own aspect.
// With no scaler found, the rectangle stays as it is.
engine::CanvasScaler* FindCanvasScaler(engine::RectTransform* rect) {
  for (engine::Transform* t = rect ? rect->transform() : nullptr; t; t = t->parent()) {
    if (auto* s = t->gameObject()->GetComponent<engine::CanvasScaler>()) return s;
  }
  return nullptr;
}

namespace {

bool CanvasSize(engine::CanvasScaler* scaler, engine::Vec2* size) {
  auto* r = scaler ? scaler->GetComponent<engine::RectTransform>() : nullptr;
  if (!r) return false;
  *size = r->size();
  return true;
}

}  // namespace

void RectAutoSizePercent::OnEnable() {
  // Apply() multiplies the current position and size, so running it again on a later enable would
  // compound the scale.
  if (done_) return;
  done_ = true;
  Apply();
}

void RectAutoSizePercent::Apply() {
  auto* rect = GetComponent<engine::RectTransform>();
  engine::Vec2 canvas;
  if (!rect || !CanvasSize(FindCanvasScaler(rect), &canvas)) return;
  float a = canvas.x / kDesignWidth, b = canvas.y / kDesignHeight;
  engine::Vec3 p = rect->localPosition();
  rect->SetLocalPosition({a * p.x, b * p.y, p.z});
  engine::Vec2 s = rect->size();
  rect->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, a * s.x);
  rect->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, b * s.y);
}

void RectFullScreen::OnEnable() {
  if (done_) return;
  done_ = true;
  Apply();
}

void RectFullScreen::Apply() {
  auto* rect = GetComponent<engine::RectTransform>();
  engine::Vec2 canvas;
  if (!rect || !CanvasSize(FindCanvasScaler(rect), &canvas)) return;
  engine::Vec2 s = rect->size();
  if (s.x <= 0 || s.y <= 0 || canvas.x <= 0 || canvas.y <= 0) {
    Logger::LogError("RectFullScreen on {0}: no size to keep the aspect of", gameObject()->name());
    return;
  }
  // A shape narrower than the canvas takes its full width and overflows in height, a wider one the
  // reverse: 400 x 300 on a 1600 x 900 canvas becomes 1600 x 1200.
  engine::Vec2 size = s.x / s.y <= canvas.x / canvas.y
                          ? engine::Vec2{canvas.x, canvas.x * s.y / s.x}
                          : engine::Vec2{canvas.y * s.x / s.y, canvas.y};
  rect->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, size.x);
  rect->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, size.y);
}

}  // namespace skald
