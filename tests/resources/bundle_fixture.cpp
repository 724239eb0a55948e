// Bundle folders for tests.
#include "tests/resources/bundle_fixture.h"

#include <gtest/gtest.h>

#include "engine/bundle/bundle_manifest.h"
#include "engine/bundle/bundle_writer.h"
#include "resources/asset_bundle_utility.h"
#include "tests/support/temp_dir.h"
#include "util/hash.h"
#include "util/pack_transform.h"

namespace skald::testing {
namespace {

// The length comes from the vector, so zero bytes inside a bundle do not end the string early.
std::string AsText(const std::vector<uint8_t>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

// A failed Add marks the test as failed but does not stop the loop: the other assets still go in
// and a bundle is still returned.
std::vector<uint8_t> BuildBundle(const FixtureBundle& b) {
  engine::bundle::BundleWriter w;
  for (const auto& [path, bytes] : b.assets) {
    std::string error;
    EXPECT_TRUE(w.Add(AssetBundleUtility::PackagePathToAssetsPath(path), "text", bytes,
                      engine::bundle::BundleWriter::Compression::kAuto, &error))
        << error;
  }
  return w.Finish();
}

void WriteStoredBundle(const std::string& folder, const FixtureBundle& b) {
  auto bytes = BuildBundle(b);
  PackTool::SimpleEncrypt(bytes);
  WriteFile(folder + "/" + b.name, AsText(bytes));
}

void WriteBundleFolder(const std::string& folder, const std::vector<FixtureBundle>& bundles,
                       const std::string& package) {
  std::vector<engine::AssetBundleManifest::Bundle> listed;
  std::string map;
  std::string files;
  for (const auto& b : bundles) {
    auto bytes = BuildBundle(b);
    // Stays at its default value when the MD5 text does not parse. The digest is taken from the
    // plain bytes, before the transform below.
    engine::Hash128 hash;
    auto md5 = engine::Hash128::Parse(HashUtil::GetMd5(bytes));
    if (md5) hash = *md5;
    listed.push_back({b.name, hash, "", b.deps});
    for (const auto& [path, _] : b.assets) map += b.name + "," + path + "\n";
    // Changes the bytes in place. The order matters: the manifest hash above describes the plain
    // bundle, while the MD5 and size in the file list below describe the transformed bytes that
    // are written to the folder.
    PackTool::SimpleEncrypt(bytes);
    WriteFile(folder + "/" + b.name, AsText(bytes));
    files += b.name + "," + HashUtil::GetMd5(bytes) + "," + std::to_string(bytes.size()) + ",0\n";
  }
  engine::bundle::BundleWriter manifest;
  // The manifest bundle is written as the writer made it, without the pack transform.
  EXPECT_TRUE(manifest.Add("AssetBundleManifest", "manifest",
                           engine::AssetBundleManifest::ToText(listed),
                           engine::bundle::BundleWriter::Compression::kNever, nullptr));
  WriteFile(folder + "/" + package, AsText(manifest.Finish()));
  // The map bundle is stored transformed, yet it appears neither in the manifest nor in
  // "res_map.txt".
  WriteStoredBundle(folder, {"assetsmap_bytes.assetbundle", {{"AssetsMap.bytes", map}}, {}});
  WriteFile(folder + "/res_map.txt", files);
  WriteFile(folder + "/package_name.bytes", package);
}

}  // namespace skald::testing
