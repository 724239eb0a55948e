// Image and atlas kinds, on the engine's textures and sprites.
#include "resources/image_assets.h"

#include "core/logger.h"
#include "engine/bundle/asset_kinds.h"
#include "util/text.h"

#if SKALD_HAS_RENDER
#include <unordered_set>

#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "resources/asset_bundle_utility.h"
#include "util/png.h"
#endif

namespace skald {

#if SKALD_HAS_RENDER
namespace {

// Decodes bundle bytes into textures and sprite atlases, and copies a single atlas sprite into a
// texture of its own. Loading has two stages: the decoders registered as "image" and "atlas" check
// the raw bytes and return an object that holds the pixels, and its Create then builds the engine
// asset. In a build without SKALD_HAS_RENDER, registration does nothing and a sprite copy logs an
// error and returns null. The limit here applies to width and height separately.
constexpr int kMaxSide = 16384;

std::optional<png::Image> DecodePng(std::string_view bytes, std::string* error) {
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  std::string why;
  auto image = png::Decode(data, &why);
  if (!image) {
    if (error) *error = "not a readable PNG image: " + why;
    return std::nullopt;
  }
  if (image->width > kMaxSide || image->height > kMaxSide) {
    if (error) {
      *error = text::Format("an image of {0} x {1} pixels is larger than textures may be",
                            image->width, image->height);
    }
    return std::nullopt;
  }
  return image;
}

// Moves the pixels out of the image instead of copying them, so the caller's image has no usable
// pixel data afterwards.
std::shared_ptr<engine::Texture> MakeTexture(std::string name, png::Image& image) {
  auto texture = std::make_shared<engine::Texture>(std::move(name), image.width, image.height);
  texture->rgba() = std::move(image.rgba);
  return texture;
}

// Create gives its pixels away, so one instance is good for one asset.
class DecodedImage final : public engine::DecodedAsset {
 public:
  explicit DecodedImage(png::Image image) : image_(std::move(image)) {}
  std::shared_ptr<engine::Asset> Create(std::string name) override {
    return MakeTexture(std::move(name), image_);
  }

 private:
  png::Image image_;
};

struct SpriteSpec {
  std::string name;
  engine::PixelRect rect;
};

class DecodedAtlas final : public engine::DecodedAsset {
 public:
  DecodedAtlas(png::Image image, std::vector<SpriteSpec> sprites)
      : image_(std::move(image)), sprites_(std::move(sprites)) {}
  std::shared_ptr<engine::Asset> Create(std::string name) override {
    // The name is copied here because the atlas on the next line takes it by move. The sprites all
    // share this one texture.
    auto texture = MakeTexture(name, image_);
    auto atlas = std::make_shared<engine::SpriteAtlas>(std::move(name));
    for (auto& s : sprites_) {
      // A sprite that the engine does not create is left out, and the atlas is still returned with
      // the others.
      if (auto sprite = engine::Sprite::Create(texture, s.rect, engine::Vec2{0.5f, 0.5f})) {
        sprite->SetName(std::move(s.name));
        atlas->Add(std::move(sprite));
      }
    }
    return atlas;
  }

 private:
  png::Image image_;
  std::vector<SpriteSpec> sprites_;
};

// The layout is a four-byte length with the lowest byte first, a PNG of that length, then text
// lines of "name x y width height". One bad line fails the whole atlas, and nothing partial is
// returned.
std::unique_ptr<engine::DecodedAsset> DecodeAtlas(std::string raw, std::string* error) {
  auto fail = [&](std::string message) -> std::unique_ptr<engine::DecodedAsset> {
    if (error) *error = "malformed sprite atlas: " + message;
    return nullptr;
  };
  if (raw.size() < 4) return fail("too short");
  const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
  // Bytes 10 02 00 00 in hex give 16 + 2 * 256 = 528. Each byte is widened before its shift so
  // that the top one cannot reach a sign bit.
  const uint64_t png_len =
      uint64_t(p[0]) | (uint64_t(p[1]) << 8) | (uint64_t(p[2]) << 16) | (uint64_t(p[3]) << 24);
  // The size test above keeps this subtraction from wrapping below zero. A length equal to the
  // remainder is accepted and gives an atlas without sprites.
  if (png_len > raw.size() - 4) return fail("the image runs past the end");
  std::string why;
  auto image = DecodePng(std::string_view(raw).substr(4, png_len), &why);
  if (!image) return fail(why);
  std::vector<SpriteSpec> sprites;
  std::unordered_set<std::string> names;
  for (const auto& line : text::Split(std::string_view(raw).substr(4 + png_len), "\n")) {
    std::string_view l = text::Trim(line);
    if (l.empty()) continue;
    auto f = text::Split(l, " ");
    int64_t v[4] = {};
    // Exactly five fields are required, so a sprite name cannot contain a space.
    if (f.size() != 5 || f[0].empty() || !text::ParseInt(f[1], &v[0]) ||
        !text::ParseInt(f[2], &v[1]) || !text::ParseInt(f[3], &v[2]) ||
        !text::ParseInt(f[4], &v[3])) {
      return fail("bad sprite line '" + std::string(l) + "'");
    }
    if (v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0 || v[0] + v[2] > image->width ||
        v[1] + v[3] > image->height) {
      return fail("sprite " + f[0] + " lies outside the image");
    }
    if (!names.insert(f[0]).second) return fail("sprite " + f[0] + " named twice");
    sprites.push_back(
        {f[0], engine::PixelRect{float(v[0]), float(v[1]), float(v[2]), float(v[3])}});
  }
  return std::make_unique<DecodedAtlas>(std::move(*image), std::move(sprites));
}

}  // namespace

void RegisterImageAssetKinds() {
  engine::AssetKinds::Register(
      "image", [](std::string raw, std::string* error) -> std::unique_ptr<engine::DecodedAsset> {
        auto image = DecodePng(raw, error);
        if (!image) return nullptr;
        return std::make_unique<DecodedImage>(std::move(*image));
      });
  engine::AssetKinds::Register("atlas", DecodeAtlas);
}

std::shared_ptr<engine::Asset> CopySpriteOfAtlas(const std::shared_ptr<engine::Asset>& loaded,
                                                 std::string_view sprite_name,
                                                 std::string_view atlas_path) {
  // The cast gives null both for a null asset and for another kind of asset; only the second is
  // logged here.
  auto* atlas = dynamic_cast<engine::SpriteAtlas*>(loaded.get());
  if (!atlas) {
    if (loaded) Logger::LogError("{0} is not a sprite atlas", atlas_path);
    return nullptr;
  }
  auto sprite = atlas->GetSprite(sprite_name);
  if (!sprite || !sprite->texture()) {
    Logger::LogError("Sprite atlas {0} has no sprite {1}", atlas_path, sprite_name);
    return nullptr;
  }
  const engine::PixelRect r = sprite->rect();
  const int x = static_cast<int>(r.x), y = static_cast<int>(r.y);
  const int w = static_cast<int>(r.width), h = static_cast<int>(r.height);
  const engine::Texture& source = *sprite->texture();
  // Subtracting the size from the texture side avoids forming x + w, which could overflow. With a
  // texture 64 wide and w = 16, x = 48 passes and 49 is refused.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > source.width() - w || y > source.height() - h) {
    Logger::LogError("Sprite {0} of {1} does not lie inside its texture", sprite_name, atlas_path);
    return nullptr;
  }
  auto texture = std::make_shared<engine::Texture>(std::string(sprite_name), w, h);
  // The pixels go to the new texture's origin, so the result does not need the atlas texture any
  // more.
  texture->Blit(source, x, y, w, h, 0, 0);
  return texture;
}

#else

void RegisterImageAssetKinds() {}

std::shared_ptr<engine::Asset> CopySpriteOfAtlas(const std::shared_ptr<engine::Asset>&,
                                                 std::string_view sprite_name,
                                                 std::string_view atlas_path) {
  Logger::LogError("Sprite {0} of {1}: images are not part of this build", sprite_name, atlas_path);
  return nullptr;
}

#endif

}  // namespace skald
