// The asset path map.
#include "resources/assets_path_mapping.h"

#include <unordered_set>

#include "resources/asset_bundle_utility.h"
#include "util/text.h"

namespace skald {

// Parses "bundle,asset" lines into three hash maps: asset to entry, bundle to its assets, and
// asset to bundle name. The constructor works out only the map's own bundle name and asset path,
// so lookups find nothing until Initialize gets content. Find, GetAllAssetNames and
// GetAssetBundleName hand out pointers or references into the maps, which must not be kept across
// another Initialize; MapAssetPath copies instead.
AssetsPathMapping::AssetsPathMapping()
    : assetbundleName_(
          AssetBundleUtility::AssetBundlePathToAssetBundleName(
              AssetBundleUtility::PackagePathToAssetsPath(AssetBundleConfig::AssetsPathMapFileName))
              .value_or("")),
      assetName_(
          AssetBundleUtility::PackagePathToAssetsPath(AssetBundleConfig::AssetsPathMapFileName)) {}

void AssetsPathMapping::Initialize(std::string_view content) {
  if (content.empty()) return;
  pathLookup.clear();
  assetsLookup.clear();
  assetbundleLookup.clear();
  std::string text = text::ReplaceAll(content, "\r\n", "\n");
  // Each bundle lists an asset once; a set keeps that check linear for large maps.
  std::unordered_set<std::string> listed;
  size_t pos = 0;
  // The test includes pos == size so that the loop also ends cleanly on a trailing newline:
  // "a,b\n" gives "a,b", then an empty line that is skipped, then pos 5 stops it.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    std::string_view bundle = line.substr(0, comma);
    std::string_view asset = line.substr(comma + 1);
    asset = asset.substr(0, asset.find(','));  // fields after the second are ignored
    ResourcesMapItem item{std::string(bundle), std::string(asset)};
    // Lines were split at '\n', so neither field can contain it and two different pairs cannot
    // form the same key.
    if (listed.insert(item.assetbundleName + '\n' + item.assetName).second) {
      assetsLookup[item.assetbundleName].push_back(item.assetName);
    }
    // For "a,x" followed by "b,x", both asset lookups answer b, while assetsLookup still lists x
    // under a and b.
    assetbundleLookup.insert_or_assign(item.assetName, item.assetbundleName);
    // The key is a separate copy because the item, with its assetName, is moved into the map by
    // the same call.
    std::string key = item.assetName;
    pathLookup.insert_or_assign(std::move(key), std::move(item));
  }
}

const ResourcesMapItem* AssetsPathMapping::Find(std::string_view assetPath) const {
  auto it = pathLookup.find(assetPath);
  return it == pathLookup.end() ? nullptr : &it->second;
}

bool AssetsPathMapping::MapAssetPath(std::string_view assetPath, std::string* assetbundleName,
                                     std::string* assetName) const {
  if (assetbundleName) assetbundleName->clear();
  if (assetName) assetName->clear();
  const ResourcesMapItem* item = Find(assetPath);
  if (!item) return false;
  if (assetbundleName) *assetbundleName = item->assetbundleName;
  if (assetName) *assetName = item->assetName;
  return true;
}

const std::vector<std::string>& AssetsPathMapping::GetAllAssetNames(
    std::string_view assetbundleName) const {
  auto it = assetsLookup.find(assetbundleName);
  return it == assetsLookup.end() ? emptyList : it->second;
}

const std::string& AssetsPathMapping::GetAssetBundleName(std::string_view assetName) const {
  static const std::string none;
  auto it = assetbundleLookup.find(assetName);
  return it == assetbundleLookup.end() ? none : it->second;
}

}  // namespace skald
