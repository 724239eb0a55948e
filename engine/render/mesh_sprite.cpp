// Meshes, sprites and atlases.
#include <algorithm>

#include "engine/render/mesh.h"
#include "engine/render/sprite.h"

namespace skald::engine {
namespace {
// Copies and empties mesh geometry, cuts sprites out of textures and keeps named sprites in an
// atlas. Mesh and sprite constructors and destructors move two process-wide counters, which the
// LiveCount functions report. Sprite::Create clips and checks its arguments before it constructs;
// the Sprite constructor itself stores whatever it is given.
int g_live_meshes = 0;
int g_live_sprites = 0;
}  // namespace

Mesh::Mesh() {
  ++g_live_meshes;
}

Mesh::~Mesh() {
  --g_live_meshes;
}

std::shared_ptr<Mesh> Mesh::Clone() const {
  auto copy = std::make_shared<Mesh>();
  copy->CopyFrom(*this);
  // CopyFrom moves geometry only, so the name has to be carried over here.
  copy->SetName(name());
  return copy;
}

void Mesh::CopyFrom(const Mesh& other) {
  // assign() keeps the capacity: a mesh refilled every frame stops allocating.
  vertices.assign(other.vertices.begin(), other.vertices.end());
  uv.assign(other.uv.begin(), other.uv.end());
  colors.assign(other.colors.begin(), other.colors.end());
  subMeshes.resize(other.subMeshes.size());
  for (size_t i = 0; i < subMeshes.size(); ++i)
    subMeshes[i].assign(other.subMeshes[i].begin(), other.subMeshes[i].end());
}

void Mesh::Clear() {
  vertices.clear();
  uv.clear();
  colors.clear();
  subMeshes.clear();
}

int Mesh::LiveCount() {
  return g_live_meshes;
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, PixelRect rect, Vec2 pivot,
                                       float pixelsPerUnit) {
  if (!texture) return nullptr;
  float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
  PixelRect r;
  r.x = std::clamp(rect.x, 0.0f, w);
  r.y = std::clamp(rect.y, 0.0f, h);
  // The size is limited to the room right of the clamped origin: on a 64-pixel-wide texture, x 60
  // with width 10 becomes width 4.
  r.width = std::clamp(rect.width, 0.0f, w - r.x);
  r.height = std::clamp(rect.height, 0.0f, h - r.y);
  // The negated test also turns away NaN; Sprite::size() divides by this value.
  if (r.width <= 0 || r.height <= 0 || !(pixelsPerUnit > 0)) return nullptr;
  return std::make_shared<Sprite>(std::move(texture), r, pivot, pixelsPerUnit);
}

Sprite::Sprite(std::shared_ptr<Texture> texture, PixelRect rect, Vec2 pivot, float pixelsPerUnit)
    : texture_(std::move(texture)), rect_(rect), pivot_(pivot), ppu_(pixelsPerUnit) {
  ++g_live_sprites;
}

Sprite::~Sprite() {
  --g_live_sprites;
}

int Sprite::LiveCount() {
  return g_live_sprites;
}

void SpriteAtlas::Add(std::shared_ptr<Sprite> sprite) {
  // The key is the name at this moment: a second sprite of that name replaces the first, and a
  // later rename does not move the entry.
  if (sprite) sprites_[sprite->name()] = std::move(sprite);
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
  auto it = sprites_.find(name);
  return it == sprites_.end() ? nullptr : it->second;
}

}  // namespace skald::engine
