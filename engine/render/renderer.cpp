// Renderers.
#include "engine/render/renderer.h"

#include <algorithm>
#include <limits>

#include "engine/render/graphics.h"

namespace skald::engine {
namespace {
// Keeps a process-wide list of the renderers that exist and supplies the mesh each kind draws. A
// mesh renderer asks its object's MeshFilter at every call, while a sprite renderer caches a quad
// and rebuilds it only when its inputs have changed. bounds() goes through the same renderMesh(),
// so asking for bounds can trigger that rebuild.
std::vector<Renderer*>& renderers() {
  static auto* r = new std::vector<Renderer*>();
  return *r;
}
}  // namespace

Renderer::Renderer() {
  renderers().push_back(this);
}

Renderer::~Renderer() {
  std::erase(renderers(), this);
}

const std::vector<Renderer*>& Renderer::all() {
  return renderers();
}

Renderer::Bounds Renderer::bounds() {
  const Mesh* mesh = renderMesh();
  // Without vertices the loop below would leave infinite corners, so the object's position stands
  // in.
  if (!mesh || mesh->vertices.empty()) return {transform()->position(), {}};
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The corners start inside out, so the first vertex sets both of them.
  Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
  Transform* t = transform();
  for (const Vec3& v : mesh->vertices) {
    Vec3 w = t->TransformPoint(v);
    lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
    hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
  }
  return {(lo + hi) * 0.5f, hi - lo};
}

const Mesh* MeshRenderer::renderMesh() {
  MeshFilter* f = GetComponent<MeshFilter>();
  return f && f->sharedMesh() ? f->sharedMesh().get() : nullptr;
}

SpriteRenderer::SpriteRenderer() {
  SetSharedMaterial(std::make_shared<Material>(Shader::Find("Sprites/Default"), "Sprites-Default"));
}

void SpriteRenderer::SetSprite(std::shared_ptr<Sprite> sprite) {
  sprite_ = std::move(sprite);
  dirty_ = true;
}

void SpriteRenderer::SetColor(ColorRGBA c) {
  color_ = c;
  dirty_ = true;
}

const Mesh* SpriteRenderer::renderMesh() {
  if (!sprite_) return nullptr;
  // flipX is a public field that cannot set dirty_, so its value is compared with the one last
  // built.
  if (dirty_ || flip_built_ != flipX) {
    dirty_ = false;
    flip_built_ = flipX;
    Vec2 size = sprite_->size();
    // A 200 x 100 pixel sprite at 100 pixels per unit with pivot (0.5, 0) spans x -1 to 1 and y 0
    // to 1.
    float x0 = -sprite_->pivot().x * size.x, y0 = -sprite_->pivot().y * size.y;
    float x1 = x0 + size.x, y1 = y0 + size.y;
    // Only the positions swap, not the texture coordinates: the image mirrors within the same
    // extent, and the triangles' winding reverses.
    if (flipX) std::swap(x0, x1);
    PixelRect r = sprite_->rect();
    float tw = static_cast<float>(sprite_->texture()->width());
    float th = static_cast<float>(sprite_->texture()->height());
    float u0 = r.x / tw, v0 = r.y / th, u1 = (r.x + r.width) / tw, v1 = (r.y + r.height) / th;
    quad_.vertices = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    quad_.uv = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    quad_.colors.assign(4, color_);
    quad_.subMeshes = {{0, 1, 2, 0, 2, 3}};
  }
  return &quad_;
}

}  // namespace skald::engine
