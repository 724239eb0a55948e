// The build's bundle manifest: every bundle with its 128-bit content hash, variant and direct
// dependencies. It is the asset "AssetBundleManifest" (kind "manifest") of the manifest bundle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/asset.h"

namespace skald::engine {

struct Hash128 {
  std::array<uint8_t, 16> bytes{};
  // 32 lower-case hex digits.
  std::string ToString() const;
  // 32 hex digits (either case); nullopt otherwise.
  static std::optional<Hash128> Parse(std::string_view hex);
  bool isValid() const;  // not all zero
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

class AssetBundleManifest final : public Asset {
 public:
  struct Bundle {
    std::string name;
    Hash128 hash;
    std::string variant;  // "" when none
    std::vector<std::string> dependencies;
  };

  AssetBundleManifest(std::string name, std::vector<Bundle> bundles);
  const char* typeName() const override { return "AssetBundleManifest"; }

  // The text form (docs/bundle-format.md):
  //   skald-manifest 1
  //   <bundle> <hash> <variant or -> [<dependency> ...]
  // Nullopt with `error` for a malformed line, a repeated bundle or a bad hash.
  static std::optional<std::vector<Bundle>> ParseText(std::string_view text, std::string* error);
  static std::string ToText(const std::vector<Bundle>& bundles);

  // In manifest order.
  const std::vector<std::string>& GetAllAssetBundles() const { return names_; }
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  std::vector<std::string> GetAllAssetBundlesWithVariant() const;
  // The all-zero hash for a bundle the manifest does not list.
  Hash128 GetAssetBundleHash(std::string_view name) const;
  const std::vector<std::string>& GetDirectDependencies(std::string_view name) const;
  // Every bundle `name` needs, directly or through others, nearest first, each once and never
  // `name` itself; terminates on cycles. Computed once per name.
  const std::vector<std::string>& GetAllDependencies(std::string_view name) const;
  const std::vector<Bundle>& bundles() const { return bundles_; }

 private:
  const Bundle* Find(std::string_view name) const;

  std::vector<Bundle> bundles_;
  std::vector<std::string> names_;
  std::unordered_map<std::string_view, size_t> index_;  // views into bundles_
  // GetAllDependencies by bundle index, made on first use.
  mutable std::vector<std::unique_ptr<const std::vector<std::string>>> closures_;
};

}  // namespace skald::engine
