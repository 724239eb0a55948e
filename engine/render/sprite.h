// Sprites (a rectangle of a texture with a pivot) and sprite atlases (named sprites).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset.h"
#include "engine/render/texture.h"

namespace skald::engine {

struct PixelRect {
  float x = 0, y = 0, width = 0, height = 0;  // pixels, from the bottom-left
  friend bool operator==(PixelRect a, PixelRect b) = default;
};

class Sprite final : public Asset {
 public:
  // `rect` in pixels of `texture` (clamped to it), `pivot` as a fraction of the rectangle.
  // Null for a missing texture or an empty rectangle.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, PixelRect rect,
                                        Vec2 pivot, float pixelsPerUnit = 100);
  Sprite(std::shared_ptr<Texture> texture, PixelRect rect, Vec2 pivot, float pixelsPerUnit);
  ~Sprite() override;
  const char* typeName() const override { return "Sprite"; }
  Texture* texture() const { return texture_.get(); }
  const std::shared_ptr<Texture>& sharedTexture() const { return texture_; }
  PixelRect rect() const { return rect_; }
  PixelRect textureRect() const { return rect_; }
  Vec2 pivot() const { return pivot_; }  // fraction of the rectangle
  float pixelsPerUnit() const { return ppu_; }
  // Size in world units.
  Vec2 size() const { return {rect_.width / ppu_, rect_.height / ppu_}; }
  static int LiveCount();

 private:
  std::shared_ptr<Texture> texture_;
  PixelRect rect_;
  Vec2 pivot_;
  float ppu_;
};

class SpriteAtlas final : public Asset {
 public:
  explicit SpriteAtlas(std::string name) { SetName(std::move(name)); }
  const char* typeName() const override { return "SpriteAtlas"; }
  void Add(std::shared_ptr<Sprite> sprite);
  // The sprite named `name`, or null.
  std::shared_ptr<Sprite> GetSprite(std::string_view name) const;
  int spriteCount() const { return static_cast<int>(sprites_.size()); }

 private:
  std::map<std::string, std::shared_ptr<Sprite>, std::less<>> sprites_;
};

}  // namespace skald::engine
