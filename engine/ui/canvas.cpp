// Canvases, the canvas scaler, the UI camera and the tree walk shared by hit tests and painting.
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/ui/ui_paint.h"

namespace skald::engine {
namespace {

// Maps between screen pixels, canvas units and world space, and walks a canvas tree for its
// callers. Canvases put themselves in this shared list while enabled, and ActiveRootCanvases
// filters and sorts it. The root's size is divided by the same scaler factor that its matrix
// multiplies by, so the root rectangle covers the screen whatever the scale. VisitCanvas starts at
// that root and carries matrix and clip down to each node.
std::vector<Ref<Canvas>>& enabledCanvases() {
  static std::vector<Ref<Canvas>> c;
  return c;
}
// Grows with each enable, which lets the sort put the latest enabled canvas first among equals.
uint64_t g_enable_serial = 0;

}  // namespace

Vec2 UICamera::pixelSize() const {
  if (pixel_size_.x > 0 && pixel_size_.y > 0) return pixel_size_;
  return {float(Screen::width()), float(Screen::height())};
}

// The visible height is twice the orthographic size: size 5 on 750 pixels gives 10 / 750, about
// 0.0133 units per pixel. A height of zero yields 1 instead of a division by zero.
float UICamera::unitsPerPixel() const {
  Vec2 px = pixelSize();
  return px.y > 0 ? 2 * orthographic_size_ / px.y : 1;
}

// The camera's position lands on the screen's centre, hence the half-size offset from the
// bottom-left origin. Depth stays in world units, and the camera's rotation and scale play no
// part.
Vec3 UICamera::WorldToScreenPoint(Vec3 world) const {
  Vec3 p = transform()->position();
  Vec2 px = pixelSize();
  float upp = unitsPerPixel();
  return {(world.x - p.x) / upp + px.x / 2, (world.y - p.y) / upp + px.y / 2, world.z - p.z};
}

Vec3 UICamera::ScreenToWorldPoint(Vec3 screen) const {
  Vec3 p = transform()->position();
  Vec2 px = pixelSize();
  float upp = unitsPerPixel();
  return {p.x + (screen.x - px.x / 2) * upp, p.y + (screen.y - px.y / 2) * upp, p.z + screen.z};
}

void Canvas::Awake() {
  EnsureRect(gameObject());
}

void Canvas::OnEnable() {
  enable_serial_ = ++g_enable_serial;
  auto& list = enabledCanvases();
  // Dropping this canvas and dead entries before the push keeps each canvas in the list once.
  std::erase_if(list, [this](const Ref<Canvas>& c) { return !c || c.get() == this; });
  list.push_back(this);
  EnsureUiPaintLayer();
}

void Canvas::OnDisable() {
  auto& list = enabledCanvases();
  std::erase_if(list, [this](const Ref<Canvas>& c) { return !c || c.get() == this; });
}

UICamera* Canvas::eventCamera() const {
  if (render_mode_ != RenderMode::ScreenSpaceCamera) return nullptr;
  return camera_.get();
}

bool Canvas::isRootCanvas() const {
  // An ancestor's enabled state is not checked, so a disabled Canvas above still makes this one
  // nested.
  for (Transform* t = transform()->parent(); t; t = t->parent()) {
    if (t->gameObject()->GetComponent<Canvas>()) return false;
  }
  return true;
}

float Canvas::scaleFactor() const {
  if (auto* s = GetComponent<CanvasScaler>(); s && s->enabled()) {
    Vec2 screen{float(Screen::width()), float(Screen::height())};
    if (UICamera* cam = eventCamera()) screen = cam->pixelSize();
    return s->ScaleFor(screen);
  }
  return 1;
}

Vec2 Canvas::rootSize() const {
  Vec2 screen{float(Screen::width()), float(Screen::height())};
  if (UICamera* cam = eventCamera()) screen = cam->pixelSize();
  float s = scaleFactor();
  // A 2668 x 1500 screen at factor 2 gives a root of 1334 x 750 units.
  return {screen.x / s, screen.y / s};
}

Affine2 Canvas::rootMatrix() const {
  auto* rt = GetComponent<RectTransform>();
  Vec2 pivot = rt ? rt->pivot() : Vec2{0.5f, 0.5f};
  Vec2 screen{float(Screen::width()), float(Screen::height())};
  float s = scaleFactor();
  if (UICamera* cam = eventCamera()) {
    screen = cam->pixelSize();
    float upp = cam->unitsPerPixel();
    Vec3 c = cam->transform()->position();
    // World position of the pivot: 0.5 falls on the camera's centre, 0 half a screen to the left
    // of it or below it.
    Vec2 origin{c.x + (screen.x * pivot.x - screen.x / 2) * upp,
                c.y + (screen.y * pivot.y - screen.y / 2) * upp};
    // The scale applies before the translation: s turns canvas units into pixels and upp turns
    // pixels into world units.
    return Affine2::Translate(origin) * Affine2::Scale(s * upp, s * upp);
  }
  return Affine2::Translate({screen.x * pivot.x, screen.y * pivot.y}) * Affine2::Scale(s, s);
}

float Canvas::rootZ() const {
  if (UICamera* cam = eventCamera()) return cam->transform()->position().z + plane_distance_;
  return 0;
}

Vec2 Canvas::ScreenToWorld(Vec2 screen) const {
  if (UICamera* cam = eventCamera()) {
    Vec3 w = cam->ScreenToWorldPoint({screen.x, screen.y, plane_distance_});
    return {w.x, w.y};
  }
  return screen;
}

Vec2 Canvas::WorldToScreen(Vec2 world) const {
  if (UICamera* cam = eventCamera()) {
    Vec3 s = cam->WorldToScreenPoint({world.x, world.y, rootZ()});
    return {s.x, s.y};
  }
  return world;
}

std::vector<Canvas*> Canvas::ActiveRootCanvases() {
  std::vector<Canvas*> out;
  for (const Ref<Canvas>& ref : enabledCanvases()) {
    Canvas* c = ref.get();
    if (c && c->isActiveAndEnabled() && c->isRootCanvas()) out.push_back(c);
  }
  std::sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) {
    bool ao = a->eventCamera() == nullptr, bo = b->eventCamera() == nullptr;
    if (ao != bo) return ao;
    if (a->sorting_order_ != b->sorting_order_) return a->sorting_order_ > b->sorting_order_;
    return a->enable_serial_ > b->enable_serial_;
  });
  return out;
}

float CanvasScaler::ScaleFor(Vec2 screen) const {
  if (mode_ == ScaleMode::ConstantPixelSize) return constant_;
  if (screen.x <= 0 || screen.y <= 0) return 1;
  // Blending logarithms lets opposite ratios cancel: width ratio 2 and height ratio 0.5 at match
  // 0.5 give 2^0 = 1, where a plain average would give 1.25.
  float lw = std::log2(screen.x / reference_.x);
  float lh = std::log2(screen.y / reference_.y);
  return std::exp2(lw + (lh - lw) * match_);
}

namespace {

void Visit(RectTransform* rect, const Affine2& parent_world, bool clipped, UIRect clip,
           const std::function<void(const CanvasNodeVisit&)>& visit, bool is_root) {
  GameObject* go = rect->gameObject();
  // Returning here drops the whole subtree. The object's own flag is enough, as VisitCanvas has
  // checked everything above the root.
  if (!go->activeSelf()) return;
  Affine2 world = is_root ? rect->localToWorld() : parent_world * rect->localMatrix();
  // The node gets the clip from above; its own mask narrows the clip for its children only.
  visit({rect, world, clipped, clip});
  Transform* t = rect->transform();
  int n = t->childCount();
  if (n == 0) return;
  if (auto* mask = go->GetComponent<RectMask2D>(); mask && mask->enabled()) {
    UIRect r = rect->rect();
    // All four corners are needed because the node may be rotated. The clip is their axis-aligned
    // box, so a rotated mask clips to more than its exact shape.
    Vec2 c[4] = {world.Apply({r.xMin(), r.yMin()}), world.Apply({r.xMin(), r.yMax()}),
                 world.Apply({r.xMax(), r.yMax()}), world.Apply({r.xMax(), r.yMin()})};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& p : c) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    if (clipped) {
      float nx0 = std::max(x0, clip.xMin()), ny0 = std::max(y0, clip.yMin());
      float nx1 = std::min(x1, clip.xMax()), ny1 = std::min(y1, clip.yMax());
      // Disjoint masks end at size zero, not a negative one: spans 0..10 and 20..30 give 20 to 10,
      // width 0.
      clip = {nx0, ny0, std::max(0.0f, nx1 - nx0), std::max(0.0f, ny1 - ny0)};
    } else {
      clip = {x0, y0, x1 - x0, y1 - y0};
    }
    clipped = true;
  }
  for (int i = 0; i < n; ++i) {
    GameObject* child = t->GetChild(i)->gameObject();
    // A child without a RectTransform ends the walk on its branch, even if there are rects deeper
    // down.
    if (auto* cr = child->GetComponent<RectTransform>()) {
      Visit(cr, world, clipped, clip, visit, false);
    }
  }
}

}  // namespace

void VisitCanvas(Canvas* canvas, const std::function<void(const CanvasNodeVisit&)>& visit) {
  if (!canvas || !canvas->gameObject()->activeInHierarchy()) return;
  auto* rect = canvas->GetComponent<RectTransform>();
  if (!rect) return;
  Visit(rect, {}, false, {}, visit, true);
}

}  // namespace skald::engine
