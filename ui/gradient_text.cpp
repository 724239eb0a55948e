// Gradient mesh effects for text labels.
#include "ui/gradient_text.h"

#include <algorithm>

#include "core/logger.h"

namespace skald {
namespace {

// t of `v` in lo..hi, clamped; 0 for an empty range (a label of one column or row).
float Param(float v, float lo, float hi) {
  float range = hi - lo;
  // Written as a negation so that a NaN range also returns 0 instead of reaching the division.
  if (!(range > 0)) return 0;
  return std::clamp((v - lo) / range, 0.0f, 1.0f);
}

}  // namespace

engine::Color32 LerpUnclamped32(engine::Color32 a, engine::Color32 b, float t) {
  auto ch = [t](uint8_t x, uint8_t y) {
    // Works in float so that a falling channel cannot wrap: 200 to 100 at t 0.25 gives 175. A t
    // outside 0..1 extrapolates, and the clamp below keeps the result within a byte.
    float v = float(x) + (float(y) - float(x)) * t;
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
  };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

void GradientTextBase::OnEnable() {
  BaseMeshEffect::OnEnable();
  // The label is looked up only here, so turning animationAlpha on later has no effect until the
  // next enable.
  if (animationAlpha) txt_ = GetComponent<engine::Text>();
}

void GradientTextBase::ParseInto(std::optional<std::string_view> text, engine::Color32* color,
                                 const char* who) {
  // An absent colour means keep the current one, which lets a caller change just one end of the
  // gradient.
  if (!text) return;
  std::optional<engine::Color> c = engine::TryParseHtmlString(*text);
  if (!c) {
    Logger::LogError("{0}.SetColor: '{1}' is not a colour; the colour is kept", who,
                     std::string(*text));
    return;
  }
  *color = engine::ToColor32(*c);
}

// Overwrites the alpha of both gradient ends with the label's own, so a fade of the label carries
// through. The callers pass their stored colours, so an alpha given to SetColor is replaced too.
// Without a label nothing changes.
void GradientTextBase::FollowAlpha(engine::Color32* a, engine::Color32* b) const {
  engine::Text* t = txt_.get();
  if (!t) return;
  uint8_t alpha = uint8_t(std::clamp(t->color().a * 255.0f, 0.0f, 255.0f));
  a->a = alpha;
  b->a = alpha;
}

void GradientTextH::SetColor(std::optional<std::string_view> first,
                             std::optional<std::string_view> second) {
  ParseInto(first, &leftColor, "GradientTextH");
  ParseInto(second, &rightColor, "GradientTextH");
}

void GradientTextH::ModifyMesh(engine::VertexHelper& vh) {
  if (!isActiveAndEnabled()) return;
  std::vector<engine::UIVertex> list;
  vh.GetUIVertexStream(list);
  ApplyGradient(list, 0, int(list.size()));
  // The stream already holds a copy of the triangles, so the old mesh is cleared before they are
  // added back; otherwise both would be drawn.
  vh.Clear();
  vh.AddUIVertexTriangleStream(list);
}

void GradientTextH::ApplyGradient(std::vector<engine::UIVertex>& list, int start, int end) {
  start = std::max(start, 0);
  end = std::min(end, int(list.size()));
  // Both start from 0, so the range always holds the label's origin.
  float largest = 0, smallest = 0;
  for (int i = start; i < end; ++i) {
    largest = std::max(largest, list[i].position.x);
    smallest = std::min(smallest, list[i].position.x);
  }
  FollowAlpha(&leftColor, &rightColor);
  for (int i = start; i < end; ++i) {
    // For x from 10 to 110 the range is 0 to 110, so the leftmost vertex gets about 0.09 and not
    // the pure left colour.
    float t = Param(list[i].position.x, smallest, largest);
    list[i].color = LerpUnclamped32(leftColor, rightColor, t);
  }
}

void GradientTextV::SetColor(std::optional<std::string_view> first,
                             std::optional<std::string_view> second) {
  ParseInto(first, &topColor, "GradientTextV");
  ParseInto(second, &bottomColor, "GradientTextV");
}

void GradientTextV::ModifyMesh(engine::VertexHelper& vh) {
  if (!isActiveAndEnabled() || vh.currentVertCount() < 1) return;
  std::vector<engine::UIVertex> list;
  vh.GetUIVertexStream(list);
  if (list.empty()) return;
  // Starts from a real vertex, not 0, so the gradient spans exactly the text's height wherever the
  // label's origin lies.
  float largest = list[0].position.y, smallest = list[0].position.y;
  for (const auto& v : list) {
    largest = std::max(largest, v.position.y);
    smallest = std::min(smallest, v.position.y);
  }
  FollowAlpha(&topColor, &bottomColor);
  engine::UIVertex v;
  // Recolours the vertices in place and leaves the triangles alone; the stream above serves only
  // to measure the height.
  for (int i = 0; i < vh.currentVertCount(); ++i) {
    vh.PopulateUIVertex(v, i);
    float t = Param(v.position.y, smallest, largest);
    // The bottom colour comes first because t grows with y: the highest vertex has t 1 and gets
    // topColor.
    v.color = LerpUnclamped32(bottomColor, topColor, t);
    vh.SetUIVertex(v, i);
  }
}

}  // namespace skald
