// Textures: RGBA pixels that sprites and materials read, and render textures that cameras
// draw into, lent out by a pool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset.h"
#include "engine/render/render_math.h"

namespace skald::engine {

class Texture : public Asset {
 public:
  Texture(std::string name, int width, int height);
  const char* typeName() const override { return "Texture"; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Rows top to bottom, 4 bytes a pixel, straight alpha.
  std::vector<uint8_t>& rgba() { return rgba_; }
  const std::vector<uint8_t>& rgba() const { return rgba_; }
  // (0, 0) is the bottom-left pixel, as texture coordinates run; outside: transparent.
  ColorRGBA GetPixel(int x, int y) const;
  void SetPixel(int x, int y, ColorRGBA c);
  void Fill(ColorRGBA c);
  // Nearest pixel at texture coordinates (0, 0) bottom-left .. (1, 1) top-right, clamped.
  ColorRGBA Sample(float u, float v) const;
  // Copies a `w` x `h` block from `src` at (sx, sy) to (dx, dy) (bottom-left origins), clipped.
  void Blit(const Texture& src, int sx, int sy, int w, int h, int dx, int dy);

 protected:
  void Resize(int width, int height);

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rgba_;
};

class RenderTexture final : public Texture {
 public:
  RenderTexture(int width, int height, int depthBits);
  const char* typeName() const override { return "RenderTexture"; }
  int depth() const { return depth_; }
  bool isPowerOfTwo = false;
  bool dontSave = false;

  // Lends a texture of this size from the pool (a released one of the same size and depth
  // when there is one). It stays the pool's; give it back with ReleaseTemporary.
  static RenderTexture* GetTemporary(int width, int height, int depthBits);
  // Gives a lent texture back; null or one not lent is ignored.
  static void ReleaseTemporary(RenderTexture* texture);
  // Textures lent and not given back.
  static int LiveTemporaryCount();
  // Textures the pool holds, lent or idle.
  static int PooledCount();
  // Frees the idle ones.
  static void TrimPool();

 private:
  int depth_;
  bool lent_ = false;
};

}  // namespace skald::engine
