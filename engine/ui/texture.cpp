// Texture pixels, PNG decoding with a size bound, and reference counting.
#include "engine/ui/texture.h"

#include <algorithm>

#include "util/png.h"

namespace skald::engine {
namespace {

// Holds RGBA pixels and lends them to widgets through a counted handle. Decode checks the PNG
// header before the full decode and yields a PixelTexture; a UITexture then owns such a texture or
// points at pixels kept elsewhere. Both kinds start with one reference and raise g_live, and the
// last Release lowers it, drops the pixels and runs the release callback.
int g_live = 0;

// Reads the most significant byte first: 00 00 01 00 is 256. The casts keep a high first byte from
// being shifted into the sign bit of an int.
uint32_t ReadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

// rgba_ is sized from the clamped members, which works because width_ and height_ are declared
// before it. A negative size gives an empty texture.
PixelTexture::PixelTexture(int width, int height)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      rgba_(size_t(width_) * height_ * 4, 0) {}

Color32 PixelTexture::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  const uint8_t* p = &rgba_[(size_t(y) * width_ + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void PixelTexture::SetPixel(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &rgba_[(size_t(y) * width_ + x) * 4];
  p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

void PixelTexture::Fill(Color32 c) {
  for (size_t i = 0; i + 3 < rgba_.size(); i += 4) {
    rgba_[i] = c.r, rgba_[i + 1] = c.g, rgba_[i + 2] = c.b, rgba_[i + 3] = c.a;
  }
}

std::unique_ptr<PixelTexture> PixelTexture::Decode(const std::vector<uint8_t>& bytes,
                                                   uint64_t max_pixels, std::string* error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature, IHDR length and type, width, height.
  if (bytes.size() < 24 || !std::equal(kSignature, kSignature + 8, bytes.begin()) ||
      std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR") {
    if (error) *error = "not a PNG image";
    return nullptr;
  }
  uint64_t w = ReadBe32(&bytes[16]), h = ReadBe32(&bytes[20]);
  // The sides are 64-bit here, so the product of two 32-bit header values cannot wrap around and
  // slip under the limit.
  if (w == 0 || h == 0 || w * h > max_pixels) {
    if (error) {
      *error = "image of " + std::to_string(w) + "x" + std::to_string(h) +
               " pixels is outside the accepted size";
    }
    return nullptr;
  }
  std::string why;
  std::optional<png::Image> image = png::Decode(bytes, &why);
  if (!image) {
    if (error) *error = "undecodable image: " + why;
    return nullptr;
  }
  auto tex = std::make_unique<PixelTexture>(image->width, image->height);
  tex->rgba_ = std::move(image->rgba);
  return tex;
}

std::shared_ptr<UITexture> UITexture::Own(std::unique_ptr<PixelTexture> texture) {
  std::shared_ptr<UITexture> t(new UITexture());
  if (texture) {
    t->width_ = texture->width();
    t->height_ = texture->height();
    // Points into the vector of the PixelTexture. Moving the unique_ptr below leaves that object
    // where it is, so the pointer stays good as long as the vector is not resized.
    t->pixels_ = texture->rgba().data();
  }
  t->owned_ = std::move(texture);
  t->ref_count_ = 1;
  ++g_live;
  return t;
}

std::shared_ptr<UITexture> UITexture::Borrow(PixelTexture* texture,
                                             std::function<void()> on_release) {
  if (!texture) return Borrow(0, 0, nullptr, std::move(on_release));
  return Borrow(texture->width(), texture->height(), texture->rgba().data(), std::move(on_release));
}

std::shared_ptr<UITexture> UITexture::Borrow(int width, int height, const uint8_t* rgba,
                                             std::function<void()> on_release) {
  std::shared_ptr<UITexture> t(new UITexture());
  // Unusable pixels or sizes leave an empty handle, which still holds a reference and still runs
  // on_release at the end.
  if (rgba && width > 0 && height > 0) {
    t->width_ = width;
    t->height_ = height;
    t->pixels_ = rgba;
  }
  t->on_release_ = std::move(on_release);
  t->ref_count_ = 1;
  ++g_live;
  return t;
}

Color32 UITexture::GetPixel(int x, int y) const {
  if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  const uint8_t* p = pixels_ + (size_t(y) * width_ + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

UITexture::~UITexture() {
  // A texture dropped with references left is released here so its owner hears of it.
  if (ref_count_ > 0) {
    // Collapses the remaining references into one, so a single Release takes the final path.
    ref_count_ = 1;
    Release();
  }
}

void UITexture::AddRef() {
  if (ref_count_ == 0) return;  // freed textures stay freed
  ++ref_count_;
}

void UITexture::Release() {
  if (ref_count_ <= 0) return;
  if (--ref_count_ > 0) return;
  --g_live;
  pixels_ = nullptr;
  owned_.reset();
  // The callback is moved out and cleared before it runs, after the count has reached zero, so a
  // Release or AddRef made from inside it returns early and it cannot run twice.
  if (auto cb = std::move(on_release_)) {
    on_release_ = nullptr;
    cb();
  }
}

int UITexture::LiveCount() {
  return g_live;
}

}  // namespace skald::engine
