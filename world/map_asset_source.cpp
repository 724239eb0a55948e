// Map attribute assets from the bundle manager's cache.
#include "world/map_asset_source.h"

#include "resources/asset_bundle_manager.h"

namespace skald {

std::shared_ptr<engine::TextAsset> MapAssetSource::CachedTextAsset(std::string_view path,
                                                                   std::string* error) {
  if (!AssetBundleManager::HasInstance()) {
    if (error) *error = "the asset bundle manager is not running";
    return nullptr;
  }
  BaseAssetAsyncLoader* loader = AssetBundleManager::Instance()->LoadAssetAsyncWithCallBack(
      std::string(path), "TextAsset", nullptr);
  if (!loader) {
    if (error) *error = "the asset path map does not list it";
    return nullptr;
  }
  // Only a cached asset is done at once. The loader is ours either way: disposing it releases
  // its bundle reference and drops a load it may have started.
  std::shared_ptr<engine::Asset> asset = loader->IsDone() ? loader->asset : nullptr;
  loader->Dispose();
  auto text = std::dynamic_pointer_cast<engine::TextAsset>(asset);
  if (!text && error) {
    *error = asset ? "the cached asset is not a text asset"
                   : "the asset is not in the asset cache; load it before the map";
  }
  return text;
}

}  // namespace skald
