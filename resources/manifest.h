// The bundle manifest of the installed build: bundle names, 128-bit hashes, dependencies and
// variants, read from the manifest bundle (named by the package name). Every query answers empty
// while no manifest is loaded, so bundles then load without their dependencies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_manifest.h"

namespace skald {

class Manifest {
 public:
  // The name of the manifest object inside its bundle.
  static constexpr const char* kAssetName = "AssetBundleManifest";

  // Takes its bundle name from AssetBundleManager::ManifestBundleName.
  Manifest();

  // Loads the manifest object from `bundle`; reports a null bundle or one without a readable
  // manifest, leaving the manifest empty.
  void LoadFromAssetbundle(engine::AssetBundle* bundle);
  void SaveBytes(std::vector<uint8_t> bytes) { manifestBytes = std::move(bytes); }
  // Writes the saved bytes crash-safely to the persistent copy of the manifest bundle; false
  // (with an error line) when that fails, true when done or when there is nothing to write.
  bool SaveToDiskCahce() const;

  engine::Hash128 GetAssetBundleHash(std::string_view name) const;
  const std::vector<std::string>& GetAllAssetBundleNames() const;
  std::vector<std::string> GetAllAssetBundlesWithVariant() const;
  const std::vector<std::string>& GetAllDependencies(std::string_view name) const;
  const std::vector<std::string>& GetDirectDependencies(std::string_view name) const;
  int32_t Length() const;
  // The bundles of `other` that this manifest lacks or holds with another hash, in `other`'s
  // order; empty when `other` is not loaded.
  std::vector<std::string> CompareTo(const Manifest& other) const;

  const std::string& AssetbundleName() const { return assetbundleName_; }
  bool loaded() const { return manifest != nullptr; }
  const engine::AssetBundleManifest* object() const { return manifest.get(); }
  std::shared_ptr<const engine::AssetBundleManifest> sharedObject() const { return manifest; }
  // For tests and tools: a manifest from an object at hand.
  void SetObject(std::shared_ptr<engine::AssetBundleManifest> object) {
    manifest = std::move(object);
  }

  std::vector<uint8_t> manifestBytes;

 private:
  std::shared_ptr<engine::AssetBundleManifest> manifest;
  std::string assetbundleName_;
  const std::vector<std::string> emptyStringArray;
};

}  // namespace skald
