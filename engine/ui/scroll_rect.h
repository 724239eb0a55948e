// A scroll view: a content rectangle moved inside a viewport by drags, the scroll wheel or
// code, clamped to the content's bounds, reporting every move through onValueChanged.
#pragma once

#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_event.h"

namespace skald::engine {

class ScrollRect final : public Behaviour,
                         public IInitializePotentialDragHandler,
                         public IBeginDragHandler,
                         public IDragHandler,
                         public IEndDragHandler,
                         public IScrollHandler {
 public:
  enum class MovementType { Unrestricted, Clamped };

  RectTransform* content() const { return content_.get(); }
  void SetContent(RectTransform* c) { content_ = c; }
  // The viewport; the scroll view's own rectangle when none is set.
  RectTransform* viewport() const;
  void SetViewport(RectTransform* v) { viewport_ = v; }
  bool horizontal() const { return horizontal_; }
  void SetHorizontal(bool on) { horizontal_ = on; }
  bool vertical() const { return vertical_; }
  void SetVertical(bool on) { vertical_ = on; }
  MovementType movementType() const { return movement_; }
  void SetMovementType(MovementType m) { movement_ = m; }
  float scrollSensitivity() const { return sensitivity_; }
  void SetScrollSensitivity(float s) { sensitivity_ = s; }

  // Raised with normalizedPosition whenever the content moves (drag, wheel, code, or a change
  // of the content's position made elsewhere, seen at LateUpdate).
  UIEvent<Vec2> onValueChanged;

  // Moves the content (clamped in Clamped mode) and raises onValueChanged when it moved.
  void SetContentAnchoredPosition(Vec2 position);
  // 0..1 per axis: (0, 0) bottom-left, (0, 1) the top.
  Vec2 normalizedPosition() const;
  void SetNormalizedPosition(Vec2 value);
  // The offset that brings the content back inside its bounds (0 when inside).
  Vec2 CalculateOffset(Vec2 delta) const;
  bool isDragging() const { return dragging_; }

  void OnInitializePotentialDrag(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void OnScroll(PointerEventData& e) override;

 protected:
  void LateUpdate() override;

 private:
  struct Bounds {
    Vec2 min, max;
  };
  Bounds ViewBounds() const;
  Bounds ContentBounds() const;
  void Moved();

  Ref<RectTransform> content_;
  Ref<RectTransform> viewport_;
  bool horizontal_ = true;
  bool vertical_ = true;
  MovementType movement_ = MovementType::Clamped;
  float sensitivity_ = 1;
  bool dragging_ = false;
  int drag_pointer_ = 0;
  Vec2 pointer_start_;
  Vec2 content_start_;
  Vec2 last_position_;
  bool have_last_ = false;
};

}  // namespace skald::engine
