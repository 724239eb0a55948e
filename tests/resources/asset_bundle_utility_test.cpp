// Bundle names and file locations.
#include "resources/asset_bundle_utility.h"

#include <gtest/gtest.h>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

// Checks how asset paths become bundle names and where bundle files are looked for. The fixture
// points the streaming and persistent paths at separate temporary folders, so each expected
// location can be built from its root. A file in the persistent folder takes precedence over the
// packaged one. Refused input shows up both in the return value and in the collected errors, which
// tests clear between cases in order to count them.
struct AssetBundleUtilityTest : ::testing::Test {
  testing::TempDir streaming, persistent;
  std::vector<std::string> errors;
  int sink = 0;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    engine::Application::SetStreamingAssetsPath(streaming.str());
    engine::Application::SetPersistentDataPath(persistent.str());
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Error) errors.emplace_back(s);
    });
  }
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }
};

TEST_F(AssetBundleUtilityTest, BundleNames) {
  struct Case {
    const char* path;
    const char* name;
    size_t errors;
  };
  // The package prefix is dropped, slashes become dots, the extension's dot becomes an underscore,
  // spaces vanish and letters are lowered. "My Folder/Icon.png" thus gives
  // "myfolder.icon_png.assetbundle". A path under Assets but outside the package is reported once
  // and still gets a name.
  const Case cases[] = {
      {"Lua", "lua.assetbundle", 0},
      {"Lua/Launcher", "lua.launcher.assetbundle", 0},
      {"Assets/AssetsPackage/AssetsMap.bytes", "assetsmap_bytes.assetbundle", 0},
      {"UI/Icons/Hero.png", "ui.icons.hero_png.assetbundle", 0},
      {"My Folder/Icon.png", "myfolder.icon_png.assetbundle", 0},
      {"Assets/Other/x.txt", "assets.other.x_txt.assetbundle", 1},  // not a package path
  };
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_EQ(AssetBundleUtility::AssetBundlePathToAssetBundleName(c.path), std::string(c.name));
    EXPECT_EQ(errors.size(), c.errors) << c.path;
  }
  // An empty path gives no name at all, where other rejected paths still do.
  EXPECT_EQ(AssetBundleUtility::AssetBundlePathToAssetBundleName(""), std::nullopt);
  EXPECT_EQ(errors.back(), "Asset path is not a package path!");
  EXPECT_EQ(AssetBundleUtility::PackagePathToAssetsPath("UI/a.png"),
            "Assets/AssetsPackage/UI/a.png");
  EXPECT_EQ(AssetBundleUtility::AssetsPathToPackagePath("Assets/AssetsPackage/UI/a.png"),
            "UI/a.png");
  EXPECT_TRUE(AssetBundleUtility::IsPackagePath("Assets/AssetsPackage/x"));
  EXPECT_FALSE(AssetBundleUtility::IsPackagePath("Assets/x"));
}

TEST_F(AssetBundleUtilityTest, LocationsAndPersistentPrecedence) {
  const std::string s = streaming.str(), p = persistent.str();
  EXPECT_EQ(AssetBundleUtility::GetStreamingAssetsFilePath(), s + "/AssetBundles_tikohw");
  EXPECT_EQ(AssetBundleUtility::GetStreamingAssetsDataPath("a.bytes"),
            s + "/AssetBundles_tikohw/a.bytes");
  // This one starts at the streaming root, without the bundle subfolder the calls above add.
  EXPECT_EQ(AssetBundleUtility::GetAssetsFilePath(""), s);
  EXPECT_EQ(AssetBundleUtility::GetAssetsFilePath("res_version_tiko.bytes"),
            s + "/res_version_tiko.bytes");
  EXPECT_EQ(AssetBundleUtility::GetPersistentDataPath(), p + "/AssetBundles_tikohw");
  // An empty name means the folder itself, with no slash at the end.
  EXPECT_EQ(AssetBundleUtility::GetPersistentDataPath(""), p + "/AssetBundles_tikohw");
  EXPECT_EQ(AssetBundleUtility::GetPersistentFilePath("x"),
            "file://" + p + "/AssetBundles_tikohw/x");

  // Nothing is in the persistent folder yet, so the answer is the plain streaming path without a
  // scheme.
  EXPECT_EQ(AssetBundleUtility::GetAssetBundleFileUrl("lua.assetbundle"),
            s + "/AssetBundles_tikohw/lua.assetbundle");
  testing::WriteFile(p + "/AssetBundles_tikohw/lua.assetbundle", "x");
  EXPECT_TRUE(AssetBundleUtility::CheckPersistentFileExsits("lua.assetbundle"));
  EXPECT_EQ(AssetBundleUtility::GetAssetBundleFileUrl("lua.assetbundle"),
            "file://" + p + "/AssetBundles_tikohw/lua.assetbundle");
  std::filesystem::remove(p + "/AssetBundles_tikohw/lua.assetbundle");
  // Whether the file exists is looked up on each call: once it is removed, the answer falls back
  // to streaming.
  EXPECT_EQ(AssetBundleUtility::GetAssetBundleFileUrl("lua.assetbundle"),
            s + "/AssetBundles_tikohw/lua.assetbundle");
}

TEST_F(AssetBundleUtilityTest, NamesThatLeaveTheFolderAreRefused) {
  // Covers climbing out, absolute paths, a climb hidden in the middle, backslashes, drive letters
  // and control characters.
  for (const char* bad : {"../escape", "/etc/passwd", "a/../../b", "a\\b", "c:/x", "x\ny"}) {
    errors.clear();
    EXPECT_EQ(AssetBundleUtility::GetPersistentDataPath(bad), "") << bad;
    EXPECT_EQ(AssetBundleUtility::GetStreamingAssetsFilePath(bad), "") << bad;
    EXPECT_EQ(AssetBundleUtility::GetAssetsFilePath(bad), "") << bad;
    // Three calls with one error each. The empty string they return is the refusal, so callers
    // must test for it.
    EXPECT_EQ(errors.size(), 3u) << bad;
  }
  EXPECT_FALSE(AssetBundleUtility::CheckPersistentFileExsits("../x"));
  // Two dots inside a name are fine. Only a whole ".." segment is refused.
  EXPECT_EQ(AssetBundleUtility::GetPersistentDataPath("sub/ok..name"),
            persistent.str() + "/AssetBundles_tikohw/sub/ok..name");
}

}  // namespace
}  // namespace skald
