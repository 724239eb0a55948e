// Scroll view movement and clamping.
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

namespace skald::engine {

// Scrolls a content rectangle inside a view rectangle. Drag, wheel and normalized-position calls
// each work out a wanted anchored position and pass it to SetContentAnchoredPosition, which
// freezes disabled axes, adds the correction from CalculateOffset and, if anything changed, calls
// Moved to record the position and notify listeners. LateUpdate applies the same correction to
// changes made elsewhere and compares against last_position_, so a move already reported is not
// raised again.
RectTransform* ScrollRect::viewport() const {
  if (RectTransform* v = viewport_.get()) return v;
  return GetComponent<RectTransform>();
}

ScrollRect::Bounds ScrollRect::ViewBounds() const {
  RectTransform* v = viewport();
  if (!v) return {};
  UIRect r = v->rect();
  return {{r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}};
}

ScrollRect::Bounds ScrollRect::ContentBounds() const {
  RectTransform* c = content_.get();
  RectTransform* v = viewport();
  if (!c || !v) return {};
  // Bounds are compared in the viewport's local space. All four corners go through the transform
  // because rotation or a negative scale can make any of them the extreme one.
  Affine2 to_view = v->localToWorld().Inverse() * c->localToWorld();
  UIRect r = c->rect();
  Vec2 p[4] = {to_view.Apply({r.xMin(), r.yMin()}), to_view.Apply({r.xMin(), r.yMax()}),
               to_view.Apply({r.xMax(), r.yMax()}), to_view.Apply({r.xMax(), r.yMin()})};
  Bounds b{p[0], p[0]};
  for (Vec2 q : p) {
    b.min = {std::min(b.min.x, q.x), std::min(b.min.y, q.y)};
    b.max = {std::max(b.max.x, q.x), std::max(b.max.y, q.y)};
  }
  // Content smaller than the view counts as the view's size around the content's pivot.
  Bounds view = ViewBounds();
  Vec2 pivot = c->pivot();
  for (int axis = 0; axis < 2; ++axis) {
    float& lo = axis == 0 ? b.min.x : b.min.y;
    float& hi = axis == 0 ? b.max.x : b.max.y;
    float vsize = axis == 0 ? view.max.x - view.min.x : view.max.y - view.min.y;
    // With a view 100 high, content 60 high and pivot y 1, excess is 40: lo drops by 40 and hi
    // stays, so short content is held by its top edge.
    float excess = vsize - (hi - lo);
    if (excess > 0) {
      float pv = axis == 0 ? pivot.x : pivot.y;
      lo -= excess * pv;
      hi += excess * (1 - pv);
    }
  }
  return b;
}

Vec2 ScrollRect::CalculateOffset(Vec2 delta) const {
  Vec2 offset;
  if (movement_ == MovementType::Unrestricted || !content_) return offset;
  Bounds view = ViewBounds();
  Bounds b = ContentBounds();
  if (horizontal_) {
    float lo = b.min.x + delta.x, hi = b.max.x + delta.x;
    float max_off = view.max.x - hi, min_off = view.min.x - lo;
    // The padding in ContentBounds makes content at least as large as the view, so normally just
    // one side can show a gap. With view 0..100, content 0..300 and delta 20, lo becomes 20,
    // min_off is -20 and the move is cancelled. The 0.001 tolerance keeps rounding residue from
    // counting as a gap.
    if (min_off < -0.001f) {
      offset.x = min_off;
    } else if (max_off > 0.001f) {
      offset.x = max_off;
    }
  }
  if (vertical_) {
    float lo = b.min.y + delta.y, hi = b.max.y + delta.y;
    float max_off = view.max.y - hi, min_off = view.min.y - lo;
    if (max_off > 0.001f) {
      offset.y = max_off;
    } else if (min_off < -0.001f) {
      offset.y = min_off;
    }
  }
  return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vec2 position) {
  RectTransform* c = content_.get();
  if (!c) return;
  Vec2 now = c->anchoredPosition();
  if (!horizontal_) position.x = now.x;
  if (!vertical_) position.y = now.y;
  Vec2 delta = position - now;
  Vec2 offset = CalculateOffset(delta);
  position = position + offset;
  // A move that the clamp or a disabled axis cancels completely raises no event.
  if (position == now) return;
  c->SetAnchoredPosition(position);
  Moved();
}

void ScrollRect::Moved() {
  if (RectTransform* c = content_.get()) {
    // Recorded before the listeners run, so LateUpdate finds no difference and does not report
    // this move a second time.
    last_position_ = c->anchoredPosition();
    have_last_ = true;
  }
  onValueChanged.Invoke(normalizedPosition());
}

Vec2 ScrollRect::normalizedPosition() const {
  Bounds view = ViewBounds();
  Bounds b = ContentBounds();
  auto axis = [](float vlo, float vhi, float clo, float chi) {
    float range = (chi - clo) - (vhi - vlo);
    // Nothing to scroll on this axis, so the division is avoided and the result is 0 or 1.
    // Otherwise a view of 0..100 over content -150..150 has range 200 and gives 150 / 200 = 0.75.
    if (range <= 0) return vlo > clo ? 1.0f : 0.0f;
    return (vlo - clo) / range;
  };
  return {axis(view.min.x, view.max.x, b.min.x, b.max.x),
          axis(view.min.y, view.max.y, b.min.y, b.max.y)};
}

void ScrollRect::SetNormalizedPosition(Vec2 value) {
  RectTransform* c = content_.get();
  if (!c) return;
  Bounds view = ViewBounds();
  Bounds b = ContentBounds();
  Vec2 pos = c->anchoredPosition();
  float rx = (b.max.x - b.min.x) - (view.max.x - view.min.x);
  float ry = (b.max.y - b.min.y) - (view.max.y - view.min.y);
  // With view 0..100, content 0..300 and value 0.25, rx is 200, the content's low edge should lie
  // at -50, and pos.x changes by -50. An axis without scroll range keeps its position.
  if (rx > 0) pos.x += (view.min.x - value.x * rx) - b.min.x;
  if (ry > 0) pos.y += (view.min.y - value.y * ry) - b.min.y;
  SetContentAnchoredPosition(pos);
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& e) {
  e.useDragThreshold = true;
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
  RectTransform* v = viewport();
  // The first pointer keeps the drag; a second one cannot restart it while dragging_ is set.
  if (!content_ || !v || dragging_) return;
  Vec2 local;
  if (!v->ScreenPointToLocal(e.position, &local)) return;
  dragging_ = true;
  drag_pointer_ = e.pointerId;
  pointer_start_ = local;
  content_start_ = content_->anchoredPosition();
}

void ScrollRect::OnDrag(PointerEventData& e) {
  RectTransform* v = viewport();
  if (!dragging_ || e.pointerId != drag_pointer_ || !content_ || !v) return;
  Vec2 local;
  if (!v->ScreenPointToLocal(e.position, &local)) return;
  // Content moves in its parent's units; the viewport is usually that parent.
  Vec2 delta = local - pointer_start_;
  if (RectTransform* parent = content_->parentRect(); parent && parent != v) {
    Affine2 to_parent = parent->localToWorld().Inverse() * v->localToWorld();
    delta = to_parent.ApplyVector(delta);
  }
  // Measured from the start of the drag, not from the previous event, so distance swallowed by the
  // clamp does not build up into a shift between pointer and content.
  SetContentAnchoredPosition(content_start_ + delta);
}

void ScrollRect::OnEndDrag(PointerEventData& e) {
  if (e.pointerId == drag_pointer_) dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData& e) {
  if (!content_) return;
  Vec2 d = e.scrollDelta;
  d.y = -d.y;  // wheel up shows what is above
  if (vertical_ && !horizontal_) {
    // With one axis enabled, the larger wheel component drives it: a scrollDelta of (5, 2) becomes
    // (5, -2) and then scrolls vertically by 5.
    if (std::fabs(d.x) > std::fabs(d.y)) d.y = d.x;
    d.x = 0;
  }
  if (horizontal_ && !vertical_) {
    if (std::fabs(d.y) > std::fabs(d.x)) d.x = d.y;
    d.y = 0;
  }
  SetContentAnchoredPosition(content_->anchoredPosition() + d * sensitivity_);
}

void ScrollRect::LateUpdate() {
  RectTransform* c = content_.get();
  if (!c) return;
  // Bring the content back inside after its size or position changed elsewhere.
  Vec2 offset = CalculateOffset({0, 0});
  if (!(offset == Vec2{0, 0})) c->SetAnchoredPosition(c->anchoredPosition() + offset);
  // The first pass just stores a starting position and stays silent; later differences are moves
  // made outside Moved.
  if (!have_last_ || !(c->anchoredPosition() == last_position_)) {
    bool first = !have_last_;
    last_position_ = c->anchoredPosition();
    have_last_ = true;
    if (!first) onValueChanged.Invoke(normalizedPosition());
  }
}

}  // namespace skald::engine
