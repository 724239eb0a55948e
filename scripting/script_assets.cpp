// Where scripts come from: the bundle manager, or memory.
#include "scripting/script_assets.h"

#include "resources/asset_bundle_manager.h"

namespace skald {

// A path added twice keeps the later asset, since the assignment overwrites the map entry. The
// path itself serves as the asset name, so what MapAssetPath returns can be handed straight to
// GetAssetCache.
void MemoryScriptAssets::Add(const std::string& assetPath, std::string bytes) {
  assets_[assetPath] = std::make_shared<engine::TextAsset>(assetPath, std::move(bytes));
}

void MemoryScriptAssets::AddAsset(const std::string& assetPath,
                                  std::shared_ptr<engine::Asset> asset) {
  assets_[assetPath] = std::move(asset);
}

void MemoryScriptAssets::Remove(const std::string& assetPath) {
  assets_.erase(assetPath);
}

std::optional<std::string> MemoryScriptAssets::MapAssetPath(const std::string& assetPath) {
  // Tests for the key and not for the pointer, so a path stored with a null asset still maps, and
  // GetAssetCache then returns null for it.
  if (!assets_.count(assetPath)) return std::nullopt;
  return assetPath;
}

std::shared_ptr<engine::Asset> MemoryScriptAssets::GetAssetCache(const std::string& assetName) {
  auto it = assets_.find(assetName);
  return it == assets_.end() ? nullptr : it->second;
}

std::optional<std::string> BundleScriptAssets::MapAssetPath(const std::string& assetPath) {
  std::string bundle, asset;
  if (!AssetBundleManager::Instance()->MapAssetPath(assetPath, &bundle, &asset))
    return std::nullopt;
  // The bundle's name is dropped because GetAssetCache looks an asset up by its asset name alone.
  return asset;
}

std::shared_ptr<engine::Asset> BundleScriptAssets::GetAssetCache(const std::string& assetName) {
  return AssetBundleManager::Instance()->GetAssetCache(assetName);
}

}  // namespace skald
