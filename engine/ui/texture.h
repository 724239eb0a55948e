// Textures of the UI: decoded RGBA pixels, and the reference-counted texture that widgets show
// (owning a downloaded texture, or borrowing one that an asset cache keeps).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset.h"
#include "engine/ui/color.h"

namespace skald::engine {

class PixelTexture final : public Asset {
 public:
  PixelTexture(int width, int height);
  const char* typeName() const override { return "PixelTexture"; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Rows top to bottom, 4 bytes a pixel.
  const std::vector<uint8_t>& rgba() const { return rgba_; }
  std::vector<uint8_t>& rgba() { return rgba_; }
  // (0, 0) is the top-left pixel; outside the texture: transparent.
  Color32 GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color32 c);
  void Fill(Color32 c);

  // Decodes a PNG. Refuses images of more than `max_pixels` pixels before decoding them.
  // Null with `error` set on failure.
  static std::unique_ptr<PixelTexture> Decode(const std::vector<uint8_t>& bytes,
                                              uint64_t max_pixels, std::string* error);
  static constexpr uint64_t kDefaultMaxPixels = 4096ull * 4096ull;

 private:
  int width_, height_;
  std::vector<uint8_t> rgba_;
};

// Starts with one reference. When the last one is released an owned texture is freed; a
// borrowed one is handed back through its release callback instead. Releasing more often
// than referenced does nothing.
class UITexture {
 public:
  static std::shared_ptr<UITexture> Own(std::unique_ptr<PixelTexture> texture);
  static std::shared_ptr<UITexture> Borrow(PixelTexture* texture, std::function<void()> on_release);
  // Borrows pixels kept by someone else (rows top to bottom, 4 bytes a pixel), which must stay
  // valid until `on_release` runs.
  static std::shared_ptr<UITexture> Borrow(int width, int height, const uint8_t* rgba,
                                           std::function<void()> on_release);
  ~UITexture();
  UITexture(const UITexture&) = delete;
  UITexture& operator=(const UITexture&) = delete;

  void AddRef();
  void Release();
  int refCount() const { return ref_count_; }
  bool owned() const { return bool(owned_); }
  // Null once the last reference is gone.
  const uint8_t* pixels() const { return pixels_; }
  int width() const { return pixels_ ? width_ : 0; }
  int height() const { return pixels_ ? height_ : 0; }
  Color32 GetPixel(int x, int y) const;

  // Textures with at least one reference, process-wide (leak checks in tests).
  static int LiveCount();

 private:
  UITexture() = default;
  std::unique_ptr<PixelTexture> owned_;
  const uint8_t* pixels_ = nullptr;
  int width_ = 0, height_ = 0;
  std::function<void()> on_release_;
  int ref_count_ = 0;
};

}  // namespace skald::engine
