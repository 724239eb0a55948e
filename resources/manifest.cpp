// The manifest wrapper.
#include "resources/manifest.h"

#include "core/game_utility.h"
#include "core/logger.h"
#include "resources/asset_bundle_manager.h"
#include "resources/asset_bundle_utility.h"

namespace skald {

// Wraps an engine bundle manifest together with the raw bytes that are written to the persistent
// folder. LoadFromAssetbundle sets the manifest; while none is held, the queries answer with a
// default hash, empty lists or zero, so callers need no null test. CompareTo sets two wrappers
// side by side to find the bundles that differ.
Manifest::Manifest() : assetbundleName_(AssetBundleManager::ManifestBundleName) {}

void Manifest::LoadFromAssetbundle(engine::AssetBundle* bundle) {
  if (!bundle) {
    Logger::LogError("Manifest LoadFromAssetbundle assetbundle null!");
    return;
  }
  std::string error;
  auto asset = bundle->LoadAsset(kAssetName, &error);
  // The result is null both when loading failed and when the asset is of another type; an empty
  // error text tells the second case apart in the message.
  auto object = std::dynamic_pointer_cast<engine::AssetBundleManifest>(asset);
  if (!object) {
    Logger::LogError("Manifest {0} has no readable {1}: {2}", assetbundleName_, kAssetName,
                     error.empty() ? std::string("it is not a manifest") : error);
    return;
  }
  // Reached only on success, so a failed load leaves an earlier manifest in place.
  manifest = std::move(object);
}

bool Manifest::SaveToDiskCahce() const {
  // Having no bytes to save counts as success, and no file is written.
  if (manifestBytes.empty()) return true;
  std::string path = AssetBundleUtility::GetPersistentDataPath(assetbundleName_);
  if (path.empty()) return false;
  return GameUtility::SafeWriteAllBytes(
      path,
      std::string_view(reinterpret_cast<const char*>(manifestBytes.data()), manifestBytes.size()));
}

engine::Hash128 Manifest::GetAssetBundleHash(std::string_view name) const {
  return manifest ? manifest->GetAssetBundleHash(name) : engine::Hash128{};
}

const std::vector<std::string>& Manifest::GetAllAssetBundleNames() const {
  return manifest ? manifest->GetAllAssetBundles() : emptyStringArray;
}

std::vector<std::string> Manifest::GetAllAssetBundlesWithVariant() const {
  return manifest ? manifest->GetAllAssetBundlesWithVariant() : std::vector<std::string>{};
}

const std::vector<std::string>& Manifest::GetAllDependencies(std::string_view name) const {
  return manifest ? manifest->GetAllDependencies(name) : emptyStringArray;
}

const std::vector<std::string>& Manifest::GetDirectDependencies(std::string_view name) const {
  return manifest ? manifest->GetDirectDependencies(name) : emptyStringArray;
}

int32_t Manifest::Length() const {
  return manifest ? static_cast<int32_t>(manifest->GetAllAssetBundles().size()) : 0;
}

// Walks the other manifest, so bundles found only in this one are not reported. With a:1, b:2 here
// and a:1, b:3, c:4 there, the result is b and c, in the other's order.
std::vector<std::string> Manifest::CompareTo(const Manifest& other) const {
  std::vector<std::string> out;
  if (!other.manifest) return out;
  for (const auto& name : other.GetAllAssetBundleNames()) {
    // Without a manifest here every bundle of the other counts as missing and is listed, whatever
    // its hash.
    bool present = manifest && manifest->Contains(name);
    if (!present || GetAssetBundleHash(name) != other.GetAssetBundleHash(name)) {
      out.push_back(name);
    }
  }
  return out;
}

}  // namespace skald
