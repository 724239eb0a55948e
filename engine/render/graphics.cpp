// The headless renderer: draw lists and the triangle rasteriser.
#include "engine/render/graphics.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/application.h"
#include "engine/frame_capture.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Renderer state shared by the frame hook and the capture layer. The lists are parallel to the
// cameras of the last RenderAll, attached expires when the runtime's hook is gone, and layer is
// zero until the capture layer is registered.
struct State {
  std::vector<CameraDrawList> lists;
  std::unique_ptr<Texture> screen;
  std::weak_ptr<int> attached;
  int layer = 0;
};

State& state() {
  static auto* s = new State();
  return *s;
}

// A renderer with its sort keys: distance is the depth in front of the camera and order the
// position in Renderer::all().
struct Item {
  Renderer* renderer;
  float distance;
  size_t order;
};

std::vector<Camera*> CamerasByDepth() {
  std::vector<Camera*> cams;
  for (Camera* c : Camera::allCameras()) {
    if (c->isActiveAndEnabled()) cams.push_back(c);
  }
  // Cameras into textures first: their pictures are ready for those that read them.
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) {
    bool ta = a->targetTexture() != nullptr, tb = b->targetTexture() != nullptr;
    if (ta != tb) return ta;
    // Lower depth goes first, so a camera at 1 draws over one at 0. The stable sort keeps enabling
    // order for equal depths.
    return a->depth < b->depth;
  });
  return cams;
}

// Rebuilds one camera's draw list: collects active renderers that have a mesh, sorts them, then
// emits one record per drawable submesh. Both out and items are cleared and refilled, so their
// storage is reused.
void Record(Camera* cam, CameraDrawList& out, std::vector<Item>& items) {
  out.camera = cam;
  out.cameraName = cam->gameObject()->name();
  out.draws.clear();
  out.batches = 0;
  items.clear();
  Mat4 view = cam->worldToCameraMatrix();
  const auto& all = Renderer::all();
  for (size_t i = 0; i < all.size(); ++i) {
    Renderer* r = all[i];
    if (!r->isActiveAndEnabled() || !r->renderMesh()) continue;
    Vec3 p = view.MultiplyPoint(r->transform()->position());
    // View space looks down -z, so the negated z is positive in front of the camera.
    items.push_back({r, -p.z, i});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.renderer->sortingLayerID != b.renderer->sortingLayerID)
      return a.renderer->sortingLayerID < b.renderer->sortingLayerID;
    if (a.renderer->sortingOrder != b.renderer->sortingOrder)
      return a.renderer->sortingOrder < b.renderer->sortingOrder;
    // Farther objects come first, since there is no depth buffer and nearer ones must blend over
    // them. Layer and sorting order take precedence over distance.
    if (a.distance != b.distance) return a.distance > b.distance;
    return a.order < b.order;
  });
  for (const Item& it : items) {
    Renderer* r = it.renderer;
    const Mesh* mesh = r->renderMesh();
    const auto& mats = r->sharedMaterials();
    for (int s = 0; s < mesh->subMeshCount(); ++s) {
      // Submesh s uses material s; a submesh beyond the material list, or with a null entry, is
      // not drawn.
      const Material* m = s < static_cast<int>(mats.size()) ? mats[size_t(s)].get() : nullptr;
      if (!m || mesh->subMeshes[size_t(s)].empty()) continue;
      DrawRecord d;
      d.renderer = r;
      d.object = r->gameObject()->name();
      d.material = m;
      d.materialName = m->name();
      if (Shader* sh = m->shader()) {
        d.shader = sh->name();
        if (const Shader::SubShader* sub = sh->ActiveSubShader()) d.lod = sub->lod;
      }
      d.subMesh = s;
      d.triangles = static_cast<int>(mesh->subMeshes[size_t(s)].size() / 3);
      d.block = r->propertyBlock();
      const DrawRecord* prev = out.draws.empty() ? nullptr : &out.draws.back();
      // Only neighbouring draws share a batch. With equal blocks, materials A, A, B, A get batches
      // 0, 0, 1, 2, so sort order affects the count.
      bool same = prev && prev->material == d.material && prev->block == d.block;
      d.batch = same ? prev->batch : out.batches++;
      out.draws.push_back(std::move(d));
    }
  }
}

struct ScreenVertex {
  double x, y;  // pixels, y up, on a grid of 1/256 pixel so that shared edges match exactly
  Vec2 uv;
  ColorRGBA color;
};

// For example 10.3 * 256 = 2636.8 rounds to 2637, giving 10.30078125. Equal inputs snap equally,
// and the grid values are exact in a double.
double Snap(float v) {
  return std::round(static_cast<double>(v) * 256.0) / 256.0;
}

// Twice the signed area of a, b and the point, positive when the point lies left of a to b with y
// up. For (0,0), (4,0) and (0,4) it is 16.
double Edge(const ScreenVertex& a, const ScreenVertex& b, double px, double py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Pixels exactly on an edge shared by two triangles belong to one of them only.
bool Owns(const ScreenVertex& a, const ScreenVertex& b, double w) {
  if (w > 0) return true;
  if (w < 0) return false;
  // On the edge itself, direction decides. Two triangles wound alike walk a shared edge in
  // opposite directions, so dx and dy change sign and exactly one of them accepts the pixel;
  // otherwise a translucent seam would be blended twice or left open.
  double dy = b.y - a.y, dx = b.x - a.x;
  return dy > 0 || (dy == 0 && dx < 0);
}

void Blend(uint8_t* p, ColorRGBA c) {
  float a = std::clamp(c.a, 0.0f, 1.0f);
  if (a <= 0) return;
  if (a >= 1) {
    p[0] = ColorRGBA::Byte(c.r);
    p[1] = ColorRGBA::Byte(c.g);
    p[2] = ColorRGBA::Byte(c.b);
    p[3] = 255;
    return;
  }
  constexpr float k = 1.0f / 255.0f;
  float dr = p[0] * k, dg = p[1] * k, db = p[2] * k, da = p[3] * k;
  p[0] = ColorRGBA::Byte(c.r * a + dr * (1 - a));
  p[1] = ColorRGBA::Byte(c.g * a + dg * (1 - a));
  p[2] = ColorRGBA::Byte(c.b * a + db * (1 - a));
  p[3] = ColorRGBA::Byte(a + da * (1 - a));
}

// Fills one triangle by testing pixel centres against its three edges. The caller's in is reused
// for each pixel, with only uv and vertexColor rewritten before shade runs.
void Triangle(Texture& target, ScreenVertex v0, ScreenVertex v1, ScreenVertex v2,
              const ShadeFunction& shade, ShadeInput& in) {
  double area = Edge(v0, v1, v2.x, v2.y);
  // Degenerate triangles would divide by zero below, and NaN or infinite corners cannot form a
  // pixel box.
  if (area == 0 || !std::isfinite(area)) return;
  // Swapping two corners makes the winding counter-clockwise, which the edge tests assume.
  // Triangles facing either way are therefore drawn.
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  const int w = target.width(), h = target.height();
  // The box is clamped to the target, so off-screen parts cost nothing and no pixel outside the
  // buffer is touched.
  int x0 = std::max(0, static_cast<int>(std::floor(std::min({v0.x, v1.x, v2.x}))));
  int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({v0.x, v1.x, v2.x}))));
  int y0 = std::max(0, static_cast<int>(std::floor(std::min({v0.y, v1.y, v2.y}))));
  int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({v0.y, v1.y, v2.y}))));
  auto& px = target.rgba();
  const double inv_area = 1.0 / area;
  // Edge values step by a constant along a row.
  const double d0 = -(v2.y - v1.y), d1 = -(v0.y - v2.y), d2 = -(v1.y - v0.y);
  for (int y = y0; y <= y1; ++y) {
    double cy = y + 0.5, cx = x0 + 0.5;
    double w0 = Edge(v1, v2, cx, cy), w1 = Edge(v2, v0, cx, cy), w2 = Edge(v0, v1, cx, cy);
    // Rows are stored top first while y counts upwards, so y 0 lands in the last row.
    uint8_t* row = &px[size_t(h - 1 - y) * size_t(w) * 4];
    for (int x = x0; x <= x1; ++x, w0 += d0, w1 += d1, w2 += d2) {
      if (!Owns(v1, v2, w0) || !Owns(v2, v0, w1) || !Owns(v0, v1, w2)) continue;
      // Each edge value over the area is the weight of the opposite corner. Taking l2 as the
      // remainder keeps the sum at 1.
      float l0 = float(w0 * inv_area), l1 = float(w1 * inv_area), l2 = 1.0f - l0 - l1;
      in.uv = {v0.uv.x * l0 + v1.uv.x * l1 + v2.uv.x * l2,
               v0.uv.y * l0 + v1.uv.y * l1 + v2.uv.y * l2};
      in.vertexColor = {v0.color.r * l0 + v1.color.r * l1 + v2.color.r * l2,
                        v0.color.g * l0 + v1.color.g * l1 + v2.color.g * l2,
                        v0.color.b * l0 + v1.color.b * l1 + v2.color.b * l2,
                        v0.color.a * l0 + v1.color.a * l1 + v2.color.a * l2};
      Blend(row + size_t(x) * 4, shade(in));
    }
  }
}

void Rasterise(Camera* cam, const CameraDrawList& list, Texture& target) {
  // With Nothing the target keeps its contents, which lets a camera draw on top of an earlier one.
  if (cam->clearFlags == Camera::ClearFlags::SolidColor) target.Fill(cam->backgroundColor);
  Mat4 vp = cam->projectionMatrix() * cam->worldToCameraMatrix();
  const float w = static_cast<float>(target.width()), h = static_cast<float>(target.height());
  std::vector<ScreenVertex> sv;
  for (const DrawRecord& d : list.draws) {
    Renderer* r = d.renderer.get();
    // The list holds references taken at recording time, so what is needed to draw is checked
    // again here.
    if (!r || !d.material || !d.material->shader()) continue;
    const Shader::SubShader* sub = d.material->shader()->ActiveSubShader();
    const Mesh* mesh = r->renderMesh();
    if (!sub || !mesh) continue;
    Transform* t = r->transform();
    Mat4 mvp = vp * Mat4::TRS(t->position(), t->rotation(), t->lossyScale());
    sv.resize(mesh->vertices.size());
    for (size_t i = 0; i < mesh->vertices.size(); ++i) {
      const Vec3& p = mesh->vertices[i];
      Vec4 c = mvp * Vec4{p.x, p.y, p.z, 1};
      // The perspective divide; a zero w is treated as 1 to avoid infinities.
      float iw = c.w != 0 ? 1.0f / c.w : 1.0f;
      sv[i] = {Snap((c.x * iw * 0.5f + 0.5f) * w), Snap((c.y * iw * 0.5f + 0.5f) * h),
               i < mesh->uv.size() ? mesh->uv[i] : Vec2{},
               i < mesh->colors.size() ? mesh->colors[i] : ColorRGBA::White()};
    }
    ShadeInput in;
    in.material = d.material;
    in.block = &d.block;
    in.textureOverride = r->mainTextureOverride();
    in.Resolve();
    const auto& tris = mesh->subMeshes[size_t(d.subMesh)];
    // Leftover indices that do not complete a triangle are ignored: 7 indices draw two triangles.
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      size_t a = size_t(tris[i]), b = size_t(tris[i + 1]), c = size_t(tris[i + 2]);
      if (a >= sv.size() || b >= sv.size() || c >= sv.size()) continue;
      Triangle(target, sv[a], sv[b], sv[c], sub->shade, in);
    }
  }
}

// Records every camera's list and, when pixels is set, also rasterises it. Both go through Record,
// so the picture comes from the same lists that drawLists reports.
void RenderAll(bool pixels) {
  State& s = state();
  auto cams = CamerasByDepth();
  s.lists.resize(cams.size());
  std::vector<Item> items;
  if (pixels) {
    // At least one pixel each way, so the texture stays valid when the screen reports no size.
    int sw = std::max(1, Screen::width()), sh = std::max(1, Screen::height());
    if (!s.screen || s.screen->width() != sw || s.screen->height() != sh) {
      s.screen = std::make_unique<Texture>("Screen", sw, sh);
    }
    s.screen->Fill(ColorRGBA::Black());
  }
  for (size_t i = 0; i < cams.size(); ++i) {
    Camera* cam = cams[i];
    // Runs before recording so that whatever the hooks move or change shows in this frame. A hook
    // may also disable its camera, hence the check that follows.
    cam->RunPreRender();
    if (!cam->isActiveAndEnabled()) continue;
    Record(cam, s.lists[i], items);
    if (!pixels) continue;
    Texture* target = cam->targetTexture();
    Rasterise(cam, s.lists[i], target ? *target : *s.screen);
  }
}

}  // namespace

void Graphics::EnsureAttached() {
  State& s = state();
  if (!s.attached.expired()) return;
  Runtime* rt = Runtime::Current();
  if (!rt) return;
  // The hook's lambda owns the token and attached only watches it. When the runtime drops its
  // hooks the token dies, and the next call attaches to the runtime current then.
  auto token = std::make_shared<int>(0);
  s.attached = token;
  rt->AddHook(Runtime::Phase::EndOfFrame, [token] { RecordFrame(); });
  // The capture layer is not tied to a runtime, so it is added once and kept across later
  // attachments.
  if (s.layer == 0) {
    s.layer = FrameCapture::AddLayer(FrameCapture::kSceneOrder, "cameras", [](png::Image& image) {
      RenderNow();
      const Texture& src = screen();
      // Copies only the overlap when the capture and the screen differ in size; the rest of the
      // image is left as it was.
      int w = std::min(image.width, src.width()), h = std::min(image.height, src.height());
      for (int y = 0; y < h; ++y) {
        const uint8_t* from = &src.rgba()[size_t(y) * src.width() * 4];
        std::copy(from, from + size_t(w) * 4, &image.rgba[size_t(y) * image.width * 4]);
      }
    });
  }
}

void Graphics::RecordFrame() {
  RenderAll(false);
}

void Graphics::RenderNow() {
  RenderAll(true);
}

const std::vector<CameraDrawList>& Graphics::drawLists() {
  return state().lists;
}

const CameraDrawList* Graphics::DrawListOf(const Camera* camera) {
  for (const CameraDrawList& l : state().lists) {
    if (l.camera.get() == camera) return &l;
  }
  return nullptr;
}

// Before the first pixel render this is a 1 by 1 placeholder. RenderAll replaces the texture when
// the size differs, so a reference must not be kept across renders.
Texture& Graphics::screen() {
  State& s = state();
  if (!s.screen) s.screen = std::make_unique<Texture>("Screen", 1, 1);
  return *s.screen;
}

}  // namespace skald::engine
