// Renderers: what a camera draws. A renderer gives a mesh in its object's space and one
// material per sub-mesh; mesh renderers take the mesh of their object's MeshFilter, sprite
// renderers build a quad from their sprite.
#pragma once

#include <memory>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/sprite.h"

namespace skald::engine {

class Renderer : public Behaviour {
 public:
  ~Renderer() override;

  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    materials_ = std::move(materials);
  }
  Material* sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0].get(); }
  void SetSharedMaterial(std::shared_ptr<Material> m) { materials_ = {std::move(m)}; }

  int sortingLayerID = 0;
  int sortingOrder = 0;
  bool castShadows = true;
  bool receiveShadows = true;

  void SetPropertyBlock(const MaterialPropertyBlock& block) { block_ = block; }
  void GetPropertyBlock(MaterialPropertyBlock& out) const { out = block_; }
  const MaterialPropertyBlock& propertyBlock() const { return block_; }

  // The mesh to draw in the object's space, or null.
  virtual const Mesh* renderMesh() = 0;
  // A texture drawn instead of the material's main texture (a sprite's), or null.
  virtual Texture* mainTextureOverride() { return nullptr; }
  // Axis-aligned bounds of the mesh in world space: centre and size.
  struct Bounds {
    Vec3 center, size;
  };
  Bounds bounds();

  static const std::vector<Renderer*>& all();

 protected:
  Renderer();

 private:
  std::vector<std::shared_ptr<Material>> materials_;
  MaterialPropertyBlock block_;
};

class MeshFilter final : public Component {
 public:
  const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
  void SetSharedMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }
  // The mesh, made on first use.
  Mesh* mesh() {
    if (!mesh_) mesh_ = std::make_shared<Mesh>();
    return mesh_.get();
  }

 private:
  std::shared_ptr<Mesh> mesh_;
};

class MeshRenderer final : public Renderer {
 public:
  const Mesh* renderMesh() override;
};

class SpriteRenderer final : public Renderer {
 public:
  SpriteRenderer();
  const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
  void SetSprite(std::shared_ptr<Sprite> sprite);
  ColorRGBA color() const { return color_; }
  void SetColor(ColorRGBA c);
  bool flipX = false;
  const Mesh* renderMesh() override;
  Texture* mainTextureOverride() override { return sprite_ ? sprite_->texture() : nullptr; }

 private:
  std::shared_ptr<Sprite> sprite_;
  ColorRGBA color_;
  Mesh quad_;
  bool flip_built_ = false;
  bool dirty_ = true;
};

}  // namespace skald::engine
