// Textures and the render texture pool.
#include "engine/render/texture.h"

#include <algorithm>

namespace skald::engine {

// Stores pictures as four bytes per pixel with the top row first, while callers count y from the
// bottom, so every pixel access flips the row. It also runs a pool of render textures:
// GetTemporary lends out an idle match or makes a new one, ReleaseTemporary marks it idle again,
// and TrimPool destroys the idle ones.
Texture::Texture(std::string name, int width, int height) {
  SetName(std::move(name));
  Resize(width, height);
}

void Texture::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  // Resizing discards the old picture and leaves transparent black. The casts make the product
  // size_t, so large sizes do not overflow int.
  rgba_.assign(size_t(width_) * size_t(height_) * 4, 0);
}

ColorRGBA Texture::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return ColorRGBA::Clear();
  // In a 4 x 3 texture, pixel (1, 0) lies in the last stored row: (2 * 4 + 1) * 4 = byte 36.
  const uint8_t* p = &rgba_[(size_t(height_ - 1 - y) * width_ + x) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture::SetPixel(int x, int y, ColorRGBA c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &rgba_[(size_t(height_ - 1 - y) * width_ + x) * 4];
  p[0] = ColorRGBA::Byte(c.r);
  p[1] = ColorRGBA::Byte(c.g);
  p[2] = ColorRGBA::Byte(c.b);
  p[3] = ColorRGBA::Byte(c.a);
}

void Texture::Fill(ColorRGBA c) {
  uint8_t px[4] = {ColorRGBA::Byte(c.r), ColorRGBA::Byte(c.g), ColorRGBA::Byte(c.b),
                   ColorRGBA::Byte(c.a)};
  for (size_t i = 0; i < rgba_.size(); i += 4) std::copy(px, px + 4, &rgba_[i]);
}

namespace {
// floor() for the texel index; the library call is slow where the CPU has no rounding
// instruction in the baseline instruction set.
int FloorToInt(float f) {
  // Casting a float outside int's range is undefined, hence the limits. NaN fails both comparisons
  // and ends at the negative one, which Sample clamps to texel 0.
  if (!(f > -1e9f && f < 1e9f)) return f > 0 ? 1000000000 : -1000000000;  // also NaN
  int i = static_cast<int>(f);
  // The cast truncates toward zero, so negative fractions need one less: -0.25 gives 0, then -1,
  // while -2.0 stays -2.
  return i - (f < static_cast<float>(i));
}
}  // namespace

ColorRGBA Texture::Sample(float u, float v) const {
  if (width_ == 0 || height_ == 0) return ColorRGBA::Clear();
  // Picks the nearest texel without filtering. Coordinates outside 0 to 1 repeat the edge: u = 1
  // at width 4 gives 4, clamped to 3.
  int x = std::clamp(FloorToInt(u * width_), 0, width_ - 1);
  int y = std::clamp(FloorToInt(v * height_), 0, height_ - 1);
  const uint8_t* p = &rgba_[(size_t(height_ - 1 - y) * width_ + x) * 4];
  constexpr float k = 1.0f / 255.0f;
  return {p[0] * k, p[1] * k, p[2] * k, p[3] * k};
}

void Texture::Blit(const Texture& src, int sx, int sy, int w, int h, int dx, int dy) {
  // Clip against both textures.
  if (sx < 0) w += sx, dx -= sx, sx = 0;
  if (sy < 0) h += sy, dy -= sy, sy = 0;
  // Cutting the target's edge moves the source start along: dx -3, sx 0 and w 10 become dx 0, sx 3
  // and w 7.
  if (dx < 0) w += dx, sx -= dx, dx = 0;
  if (dy < 0) h += dy, sy -= dy, dy = 0;
  // The far edges come last because the room left depends on the final origins.
  w = std::min({w, src.width_ - sx, width_ - dx});
  h = std::min({h, src.height_ - sy, height_ - dy});
  if (w <= 0 || h <= 0) return;
  for (int row = 0; row < h; ++row) {
    const uint8_t* from = &src.rgba_[(size_t(src.height_ - 1 - (sy + row)) * src.width_ + sx) * 4];
    uint8_t* to = &rgba_[(size_t(height_ - 1 - (dy + row)) * width_ + dx) * 4];
    std::copy(from, from + size_t(w) * 4, to);
  }
}

namespace {
// The pool owns its textures through pointers, so growing the vector leaves lent textures where
// they are.
std::vector<std::unique_ptr<RenderTexture>>& pool() {
  static auto* p = new std::vector<std::unique_ptr<RenderTexture>>();
  return *p;
}
}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits)
    : Texture("RenderTexture", width, height), depth_(depthBits) {}

RenderTexture* RenderTexture::GetTemporary(int width, int height, int depthBits) {
  // Sizes are raised to 1 before the search, so a 0 x 0 request can reuse a pooled 1 x 1 texture.
  width = std::max(1, width);
  height = std::max(1, height);
  for (auto& t : pool()) {
    if (!t->lent_ && t->width() == width && t->height() == height && t->depth_ == depthBits) {
      t->lent_ = true;
      // The last borrower's picture is still there; a new texture starts cleared by Resize.
      t->Fill(ColorRGBA::Clear());
      return t.get();
    }
  }
  pool().push_back(std::make_unique<RenderTexture>(width, height, depthBits));
  pool().back()->lent_ = true;
  return pool().back().get();
}

void RenderTexture::ReleaseTemporary(RenderTexture* texture) {
  for (auto& t : pool()) {
    // Only the flag changes, and a pointer that is not in the pool is ignored. The texture may be
    // lent again at once, so the caller must stop using it.
    if (t.get() == texture) t->lent_ = false;
  }
}

int RenderTexture::LiveTemporaryCount() {
  return static_cast<int>(
      std::count_if(pool().begin(), pool().end(), [](auto& t) { return t->lent_; }));
}

int RenderTexture::PooledCount() {
  return static_cast<int>(pool().size());
}

void RenderTexture::TrimPool() {
  // Lent textures survive; pointers to released ones dangle after this.
  std::erase_if(pool(), [](auto& t) { return !t->lent_; });
}

}  // namespace skald::engine
