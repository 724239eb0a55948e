// File and folder operations that never throw: each failure is one Logger.LogError line and a
// false or null answer. Writes are crash-safe (temporary file, flush, rename).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skald {

class GameUtility {
 public:
  static constexpr const char* AssetsFolderName = "Assets";

  // Every "\" replaced by "/".
  static std::string FormatToUnixPath(std::string_view path);
  // Every "/" replaced by "\".
  static std::string FormatToSysFilePath(std::string_view path);
  // "Assets" + the path without the application's data folder, when the path lies in it.
  static std::optional<std::string> FullPathToAssetPath(std::string_view full_path);
  // The extension with its dot, lower case; "" when none.
  static std::string GetFileExtension(std::string_view path);

  // Files below `path` at every level, filtered by lower-case extension (kept when listed, or
  // when not listed with `exclude`); null for an empty path.
  static std::optional<std::vector<std::string>> GetSpecifyFilesInFolder(
      std::string_view path, const std::vector<std::string>* extensions, bool exclude);
  // Files below `path` at every level whose name matches `pattern` ("*" and "?").
  static std::optional<std::vector<std::string>> GetSpecifyFilesInFolder(std::string_view path,
                                                                         std::string_view pattern);
  static std::optional<std::vector<std::string>> GetAllFilesInFolder(std::string_view path);
  static std::vector<std::string> GetAllDirsInFolder(std::string_view path);

  static void CheckFileAndCreateDirWhenNeeded(std::string_view filePath);
  static void CheckDirAndCreateWhenNeeded(std::string_view folderPath);

  static bool SafeWriteAllBytes(std::string_view outFile, std::string_view outBytes);
  static bool SafeWriteAllLines(std::string_view outFile, const std::vector<std::string>& outLines);
  static bool SafeWriteAllText(std::string_view outFile, std::string_view text);
  static std::optional<std::string> SafeReadAllBytes(std::string_view inFile);
  static std::optional<std::vector<std::string>> SafeReadAllLines(std::string_view inFile);
  // UTF-8 text; a UTF-8 byte-order mark is dropped, UTF-16 text is converted.
  static std::optional<std::string> SafeReadAllText(std::string_view inFile);

  // Deletes the folder and everything in it; throws std::filesystem::filesystem_error.
  static void DeleteDirectory(std::string_view dirPath);
  static bool SafeClearDir(std::string_view folderPath);
  static bool SafeDeleteDir(std::string_view folderPath);
  static bool SafeDeleteFile(std::string_view filePath);
  static bool SafeRenameFile(std::string_view sourceFileName, std::string_view destFileName);
  static bool SafeCopyFile(std::string_view fromFile, std::string_view toFile);
};

}  // namespace skald
