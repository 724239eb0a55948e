// The asset path map and the manifest wrapper: parse tables and comparisons.
#include "resources/assets_path_mapping.h"

#include <gtest/gtest.h>

#include "engine/log.h"
#include "resources/manifest.h"

namespace skald {
namespace {

// Checks the text map from asset paths to bundles, and the comparison of two manifests by bundle
// hash. The map is filled from lines of the form bundle,asset and answers both ways: the bundle of
// an asset, and the assets of a bundle. Manifests are built in memory, so no bundle file is read.
TEST(AssetsPathMappingTest, Names) {
  AssetsPathMapping m;
  EXPECT_EQ(m.AssetbundleName(), "assetsmap_bytes.assetbundle");
  EXPECT_EQ(m.AssetName(), "Assets/AssetsPackage/AssetsMap.bytes");
}

TEST(AssetsPathMappingTest, ParseTable) {
  struct Case {
    const char* text;
    const char* asset;
    const char* bundle;               // "" when unknown
    std::vector<std::string> listed;  // the assets of `bundle`
  };
  // Fields after the second are ignored, both line endings work, and a line without a comma adds
  // nothing. "b," is still an entry, for the asset with the empty name.
  const Case cases[] = {
      {"ui.assetbundle,UI/a.png", "UI/a.png", "ui.assetbundle", {"UI/a.png"}},
      {"ui.assetbundle,UI/a.png,ignored,too", "UI/a.png", "ui.assetbundle", {"UI/a.png"}},
      {"b1,X\r\nb2,X\r\n", "X", "b2", {"X"}},     // the later line wins
      {"b,X\nb,X\nb,Y\n", "Y", "b", {"X", "Y"}},  // listed once each, in file order
      {"no comma here\n\n", "no comma here", "", {}},
      {"b,\n", "", "b", {""}},
      {"b,Lua/Main.lua.bytes", "Lua/Main.lua.bytes", "b", {"Lua/Main.lua.bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AssetsPathMapping m;
    m.Initialize(c.text);
    // Filled beforehand so that an unknown asset proves the outputs are cleared and not left
    // alone.
    std::string bundle = "stale", asset = "stale";
    EXPECT_EQ(m.MapAssetPath(c.asset, &bundle, &asset), *c.bundle != '\0');
    EXPECT_EQ(bundle, c.bundle);
    EXPECT_EQ(asset, *c.bundle ? std::string(c.asset) : std::string());
    EXPECT_EQ(m.GetAssetBundleName(c.asset), c.bundle);
    EXPECT_EQ(m.GetAllAssetNames(c.bundle), c.listed);
  }
  // The same asset under two bundles: both list it, the map answers the second.
  AssetsPathMapping both;
  both.Initialize("one,A\ntwo,A\n");
  EXPECT_EQ(both.GetAllAssetNames("one"), std::vector<std::string>{"A"});
  EXPECT_EQ(both.GetAllAssetNames("two"), std::vector<std::string>{"A"});
  EXPECT_EQ(both.GetAssetBundleName("A"), "two");
  // An empty text keeps what was there.
  both.Initialize("");
  EXPECT_EQ(both.GetAssetBundleName("A"), "two");
  EXPECT_TRUE(both.GetAllAssetNames("unknown").empty());
}

std::shared_ptr<engine::AssetBundleManifest> Made(
    std::vector<std::pair<std::string, uint8_t>> bundles) {
  std::vector<engine::AssetBundleManifest::Bundle> list;
  for (auto& [name, h] : bundles) {
    engine::Hash128 hash;
    // The whole hash is filled with one byte, so equal numbers mean equal hashes.
    hash.bytes.fill(h);
    list.push_back({name, hash, "", {}});
  }
  return std::make_shared<engine::AssetBundleManifest>("AssetBundleManifest", std::move(list));
}

TEST(ManifestTest, CompareToListsWhatIsNewOrChanged) {
  engine::EngineLog::SetTerminal(false);
  Manifest mine, theirs, empty;
  mine.SetObject(Made({{"a", 1}, {"b", 2}, {"c", 3}}));
  theirs.SetObject(Made({{"c", 3}, {"b", 9}, {"d", 4}, {"a", 1}}));
  // Walks the other manifest in its order: c is equal at 3, b differs (2 against 9), d is absent
  // here and a is equal, which leaves b and d.
  EXPECT_EQ(mine.CompareTo(theirs), (std::vector<std::string>{"b", "d"}));
  EXPECT_TRUE(mine.CompareTo(mine).empty());
  EXPECT_EQ(empty.CompareTo(theirs), (std::vector<std::string>{"c", "b", "d", "a"}));
  // Bundles that only this side has are not listed, so comparing with an empty manifest yields
  // nothing.
  EXPECT_TRUE(theirs.CompareTo(empty).empty());
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_EQ(theirs.Length(), 4);
  EXPECT_TRUE(empty.GetAllAssetBundleNames().empty());
  // An unknown name gives an invalid hash instead of failing.
  EXPECT_FALSE(empty.GetAssetBundleHash("a").isValid());
  empty.LoadFromAssetbundle(nullptr);  // reported, stays empty
  EXPECT_FALSE(empty.loaded());
}

}  // namespace
}  // namespace skald
