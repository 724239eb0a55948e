// Bundle locations and names.
#include "resources/asset_bundle_utility.h"

#include <filesystem>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "util/safe_file.h"
#include "util/text.h"

namespace skald {
namespace {

std::string Under(std::string_view folder, std::string_view path) {
  if (path.empty()) return std::string(folder);
  if (auto joined = files::JoinInside(folder, path)) return *joined;
  Logger::LogError("Refused a file path that leaves its folder: {0}", path);
  return {};
}

std::string BundleFolder(const std::string& root) {
  return files::Join(root, AssetBundleConfig::AssetBundlesFolderName);
}

}  // namespace

std::string AssetBundleUtility::GetStreamingAssetsFilePath(std::string_view path) {
  return Under(BundleFolder(engine::Application::streamingAssetsPath()), path);
}

std::string AssetBundleUtility::GetStreamingAssetsDataPath(std::string_view path) {
  return GetStreamingAssetsFilePath(path);
}

std::string AssetBundleUtility::GetAssetsFilePath(std::string_view path) {
  return Under(engine::Application::streamingAssetsPath(), path);
}

std::string AssetBundleUtility::GetPersistentDataPath(std::string_view path) {
  return Under(BundleFolder(engine::Application::persistentDataPath()), path);
}

std::string AssetBundleUtility::GetPersistentFilePath(std::string_view path) {
  std::string local = GetPersistentDataPath(path);
  return local.empty() ? std::string() : "file://" + local;
}

bool AssetBundleUtility::CheckPersistentFileExsits(std::string_view path) {
  std::string local = GetPersistentDataPath(path);
  std::error_code ec;
  return !local.empty() && std::filesystem::is_regular_file(local, ec);
}

std::string AssetBundleUtility::GetAssetBundleFileUrl(std::string_view path) {
  // The persistent path is made once for the check and the address.
  std::string local = GetPersistentDataPath(path);
  std::error_code ec;
  if (!local.empty() && std::filesystem::is_regular_file(local, ec)) return "file://" + local;
  return GetStreamingAssetsFilePath(path);
}

std::optional<std::string> AssetBundleUtility::AssetBundlePathToAssetBundleName(
    std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string p(path);
  if (text::StartsWith(p, "Assets/")) p = AssetsPathToPackagePath(p);
  // "Assets/AssetsPackage/UI/Main Menu.prefab" ends as "ui.mainmenu_prefab.assetbundle". Dots must
  // become underscores before slashes become dots, or the folder separators would turn into
  // underscores too. The suffix is added last and so keeps its dot.
  p = text::ReplaceAll(p, " ", "");
  p = text::ReplaceAll(p, ".", "_");
  p = text::ReplaceAll(p, "/", ".");
  return text::ToLowerAscii(p + AssetBundleConfig::AssetBundleSuffix);
}

std::string AssetBundleUtility::PackagePathToAssetsPath(std::string_view path) {
  return std::string(kPackagePrefix) + std::string(path);
}

std::string AssetBundleUtility::AssetsPathToPackagePath(std::string_view path) {
  if (!IsPackagePath(path)) {
    engine::EngineLog::Error("Asset path is not a package path!");
    return std::string(path);
  }
  return std::string(path.substr(kPackagePrefix.size()));
}

bool AssetBundleUtility::IsPackagePath(std::string_view path) {
  return text::StartsWith(path, kPackagePrefix);
}

}  // namespace skald
