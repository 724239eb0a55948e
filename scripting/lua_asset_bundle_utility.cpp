// Script binding of AssetBundleUtility: where bundles and assets live and how they are named.
#include <cmath>
#include <stdexcept>

#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "resources/asset_bundle_utility.h"
#include "scripting/lua_class.h"
#include "scripting/lua_resources.h"

namespace skald::lua {
namespace {

using U = AssetBundleUtility;

// Exposes path and naming helpers to scripts, along with conversions between sprites and textures.
// The path wrappers forward to AssetBundleUtility and keep no state. CreateSprite depends on
// SharedAsset to find the owner of the texture it is given, while SpriteToTexture2D builds a new,
// independent texture. RegisterAssetBundleUtility binds them all, including the Texture and Sprite
// types they work with.
std::string PackageToAssets(std::string p) {
  return U::PackagePathToAssetsPath(p);
}
std::string AssetsToPackage(std::string p) {
  return U::AssetsPathToPackagePath(p);
}
bool IsPackage(std::string p) {
  return U::IsPackagePath(p);
}
std::optional<std::string> BundleName(std::string p) {
  return U::AssetBundlePathToAssetBundleName(p);
}
// A script may leave the path out; the utility then gets an empty string. The four wrappers for
// streaming and persistent paths below do the same.
std::string AssetsFile(std::optional<std::string> p) {
  return U::GetAssetsFilePath(p.value_or(""));
}
std::string StreamingData(std::optional<std::string> p) {
  return U::GetStreamingAssetsDataPath(p.value_or(""));
}
std::string StreamingFile(std::optional<std::string> p) {
  return U::GetStreamingAssetsFilePath(p.value_or(""));
}
std::string PersistentData(std::optional<std::string> p) {
  return U::GetPersistentDataPath(p.value_or(""));
}
std::string PersistentFile(std::optional<std::string> p) {
  return U::GetPersistentFilePath(p.value_or(""));
}
bool PersistentExists(std::string p) {
  return U::CheckPersistentFileExsits(p);
}
std::string FileUrl(std::string p) {
  return U::GetAssetBundleFileUrl(p);
}

// A new texture holding a copy of the sprite's pixels (its rectangle truncated to whole
// pixels); nil for a missing sprite or texture.
std::shared_ptr<engine::Texture> SpriteToTexture2D(engine::Sprite* sprite) {
  if (!sprite || !sprite->texture()) return nullptr;
  const engine::PixelRect r = sprite->rect();
  // Casts drop the fraction towards zero: a rectangle at x 10.7 with width 32.9 is copied from
  // column 10 for 32 columns.
  const int x0 = static_cast<int>(r.x), y0 = static_cast<int>(r.y);
  const int w = static_cast<int>(r.width), h = static_cast<int>(r.height);
  const engine::Texture& source = *sprite->texture();
  // Tested after truncation, on the values the loops use, so every pixel read lies inside the
  // source. A width of 0.9 becomes 0 and gives nil; so does x0 40 with width 32 in a 64-pixel
  // texture, as 72 exceeds 64.
  if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0 || x0 + w > source.width() || y0 + h > source.height())
    return nullptr;
  auto texture = std::make_shared<engine::Texture>(sprite->name(), w, h);
  for (int y = 0; y < h; ++y) {
    // Shifts by the rectangle's corner, so source pixel (x0, y0) lands at (0, 0).
    for (int x = 0; x < w; ++x) texture->SetPixel(x, y, source.GetPixel(x0 + x, y0 + y));
  }
  return texture;
}
// A sprite showing the whole texture, pivoted at `pivot` (fractions of its size), at
// `pixelsPerUnit` texture pixels a world unit (default 100).
std::shared_ptr<engine::Sprite> CreateSprite(engine::Asset* texture, engine::Vec2 pivot,
                                             std::optional<float> pixelsPerUnit) {
  std::shared_ptr<engine::Asset> owned = SharedAsset(texture);
  // Null both for an asset without a known owner and for one that is not a texture, so a single
  // check covers the two cases.
  auto shared = std::dynamic_pointer_cast<engine::Texture>(owned);
  if (!shared) throw std::invalid_argument("the texture is not one the host holds");
  float ppu = pixelsPerUnit.value_or(100);
  // The finite test is needed beside the comparison, because NaN <= 0 is false and would slip
  // through. At the default of 100, a texture 200 pixels wide spans 2 world units.
  if (!std::isfinite(ppu) || ppu <= 0) throw std::invalid_argument("pixelsPerUnit must be above 0");
  // Only finiteness is required: a pivot of (0.5, 0.5) is the centre, and values outside 0 to 1
  // are accepted too.
  if (!std::isfinite(pivot.x) || !std::isfinite(pivot.y))
    throw std::invalid_argument("the pivot must be finite");
  auto sprite = engine::Sprite::Create(
      shared, {0, 0, float(shared->width()), float(shared->height())}, pivot, ppu);
  if (!sprite) throw std::invalid_argument("the texture is empty");
  // Create is given no name, so the sprite takes the texture's.
  sprite->SetName(shared->name());
  return sprite;
}
int TextureWidth(engine::Texture& t) {
  return t.width();
}
int TextureHeight(engine::Texture& t) {
  return t.height();
}

}  // namespace

void RegisterAssetBundleUtility() {
  Class<engine::Texture>("Texture")
      .Base<engine::Asset>()
      .Property<&TextureWidth>("width")
      .Property<&TextureHeight>("height");
  Class<engine::Sprite>("Sprite").Base<engine::Asset>().Function<&CreateSprite>("Create");
  Class<AssetBundleUtility>("AssetBundleUtility")
      .Function<&PackageToAssets>("PackagePathToAssetsPath")
      .Function<&AssetsToPackage>("AssetsPathToPackagePath")
      .Function<&IsPackage>("IsPackagePath")
      .Function<&BundleName>("AssetBundlePathToAssetBundleName")
      .Function<&AssetsFile>("GetAssetsFilePath")
      .Function<&StreamingData>("GetStreamingAssetsDataPath")
      .Function<&StreamingFile>("GetStreamingAssetsFilePath")
      .Function<&PersistentData>("GetPersistentDataPath")
      .Function<&PersistentFile>("GetPersistentFilePath")
      .Function<&PersistentExists>("CheckPersistentFileExsits")
      .Function<&FileUrl>("GetAssetBundleFileUrl")
      .Function<&SpriteToTexture2D>("SpriteToTexture2D");
}

}  // namespace skald::lua
