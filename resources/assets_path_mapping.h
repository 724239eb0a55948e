// The asset path map "AssetsMap.bytes": for every asset the game loads by package path, the
// bundle that holds it. Lines are "bundle,asset[,ignored...]", ended by "\n" or "\r\n"; empty
// lines and lines without "," are skipped; a later line for the same asset wins.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skald {

struct ResourcesMapItem {
  std::string assetbundleName;
  std::string assetName;  // package path
};

class AssetsPathMapping {
 public:
  static constexpr const char* PATTREN = ",";

  AssetsPathMapping();

  // Replaces the lookups with the map parsed from `content`; empty content changes nothing.
  void Initialize(std::string_view content);

  // Both outputs cleared first; true with the entry's bundle and asset name when known.
  bool MapAssetPath(std::string_view assetPath, std::string* assetbundleName,
                    std::string* assetName) const;
  // The entry itself, or null; no copies (the manager's hot path).
  const ResourcesMapItem* Find(std::string_view assetPath) const;
  // The assets of a bundle in file order, each once; a shared empty list for an unknown bundle.
  const std::vector<std::string>& GetAllAssetNames(std::string_view assetbundleName) const;
  // The bundle of an asset, or "" when unknown.
  const std::string& GetAssetBundleName(std::string_view assetName) const;

  // "assetsmap_bytes.assetbundle" and "Assets/AssetsPackage/AssetsMap.bytes".
  const std::string& AssetbundleName() const { return assetbundleName_; }
  const std::string& AssetName() const { return assetName_; }
  size_t size() const { return pathLookup.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

  Map<ResourcesMapItem> pathLookup;
  Map<std::vector<std::string>> assetsLookup;
  Map<std::string> assetbundleLookup;
  const std::vector<std::string> emptyList;
  std::string assetbundleName_;
  std::string assetName_;
};

}  // namespace skald
