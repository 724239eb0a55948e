// Where bundles and bundle-folder files live (the read-only streaming assets and the writable
// persistent folder), and how asset paths turn into bundle names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skald {

struct AssetBundleConfig {
  static constexpr const char* AssetBundlesFolderName = "AssetBundles_tikohw";
  static constexpr const char* AssetBundleSuffix = ".assetbundle";
  static constexpr const char* AssetsFolderName = "AssetsPackage";
  static constexpr const char* AssetsPathMapFileName = "AssetsMap.bytes";
  static constexpr const char* CommonMapPattren = ",";
};

class AssetBundleUtility {
 public:
  static constexpr std::string_view kPackagePrefix = "Assets/AssetsPackage/";

  // Every operation that takes a file name joins it under its folder only when it stays
  // inside (no root, "..", backslash or control character); otherwise it logs an error and
  // answers "" (which no file operation acts on).
  static std::string GetStreamingAssetsFilePath(std::string_view path = {});
  static std::string GetStreamingAssetsDataPath(std::string_view path = {});
  static std::string GetAssetsFilePath(std::string_view path = {});
  static std::string GetPersistentDataPath(std::string_view path = {});
  static std::string GetPersistentFilePath(std::string_view path = {});
  static bool CheckPersistentFileExsits(std::string_view path);
  // The persistent copy's "file://" address when it exists, else the streaming location.
  static std::string GetAssetBundleFileUrl(std::string_view path);

  // "Lua/Launcher" -> "lua.launcher.assetbundle"; null for an empty path.
  static std::optional<std::string> AssetBundlePathToAssetBundleName(std::string_view path);
  static std::string PackagePathToAssetsPath(std::string_view path);
  static std::string AssetsPathToPackagePath(std::string_view path);
  static bool IsPackagePath(std::string_view path);
};

}  // namespace skald
