// Bundle folders for tests, laid out as the content builder lays them out: bundles stored with
// the pack transform, the manifest bundle named by the package, the asset path map bundle and
// "res_map.txt".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skald::testing {

struct FixtureBundle {
  std::string name;                                         // "ui.login.assetbundle"
  std::vector<std::pair<std::string, std::string>> assets;  // package path, bytes
  std::vector<std::string> deps;                            // direct dependencies
};

// The bundle file as the writer makes it (not transformed).
std::vector<uint8_t> BuildBundle(const FixtureBundle& b);

// Writes `bundles`, their manifest ("com.skald.test" unless given), the asset path map and
// the file list into `folder` (an "AssetBundles_tikohw" folder).
void WriteBundleFolder(const std::string& folder, const std::vector<FixtureBundle>& bundles,
                       const std::string& package = "com.skald.test");
// One bundle file, transformed as stored.
void WriteStoredBundle(const std::string& folder, const FixtureBundle& b);

}  // namespace skald::testing
