// Local version file names and the resource version comparison.
#pragma once

#include <string_view>

namespace skald {

class BuildUtils {
 public:
  static constexpr const char* PackageNameFileName = "package_name.bytes";
  static constexpr const char* ResVersionFileName = "res_version_tiko.bytes";
  static constexpr const char* AssetBundlesSizeFileName = "assetbundls_size.bytes";

  // True when `targetVersion` is newer than `sourceVersion`: the first three "."-separated
  // parts compare as integers (major, minor, patch); further parts are ignored. Fewer than
  // three parts is false; a part that is not a number is reported and false.
  static bool CheckIsNewVersion(std::string_view sourceVersion, std::string_view targetVersion);
};

}  // namespace skald
