// Guarded file and folder operations.
#include "core/game_utility.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>

#include "core/logger.h"
#include "engine/application.h"
#include "util/safe_file.h"
#include "util/text.h"
#include "util/utf8.h"

namespace fs = std::filesystem;

namespace skald {
namespace {

// Wraps std::filesystem and the files helpers so that callers of the Safe methods see a result
// value instead of an exception. Writes of bytes, lines and text meet in WriteGuarded and reads in
// ReadGuarded, which make an existing file writable for its owner before touching it. The file
// listings share one recursive walk with a filter. The delete, rename and copy methods use
// throwing filesystem calls inside a try block, turning an exception into a log line and false;
// DeleteDirectory, on which two of them rely, does throw. No state is kept between calls.
void ClearReadOnly(const fs::path& p) {
  std::error_code ec;
  fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
}

// An empty path fails without a log line, and so does a write when `message` is null. Otherwise
// the message receives the path as {0} and the error as {1}.
bool WriteGuarded(std::string_view outFile, std::string_view bytes, const char* message) {
  if (outFile.empty()) return false;
  std::string path(outFile);
  std::string error;
  std::error_code ec;
  if (fs::exists(path, ec)) ClearReadOnly(path);
  if (files::AtomicWrite(path, bytes, &error)) return true;
  if (message) Logger::LogError(message, path, error);
  return false;
}

std::optional<std::string> ReadGuarded(std::string_view inFile, const char* message) {
  if (inFile.empty()) return std::nullopt;
  std::string path(inFile);
  std::error_code ec;
  // An absent file is an ordinary null answer; only a read that fails after this check is logged.
  if (!fs::exists(path, ec)) return std::nullopt;
  ClearReadOnly(path);
  std::string error;
  auto bytes = files::ReadAll(path, &error);
  if (!bytes) Logger::LogError(message, path, error.empty() ? "file vanished" : error);
  return bytes;
}

// UTF-16 bytes (after their byte-order mark) as UTF-8 text.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // A leftover odd byte at the end is ignored. The bytes 41 00 read as little-endian give 0x0041,
  // "A"; the unsigned casts keep bytes from 0x80 up from sign-extending into the other half.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<uint8_t>(bytes[i]), b1 = static_cast<uint8_t>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0)));
  }
  return utf8::FromUtf16(units);
}

template <class Keep>
std::optional<std::vector<std::string>> ListFiles(std::string_view path, Keep keep) {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that cannot be opened yields an empty list, and an error while advancing ends the
  // walk with what was found so far. An error in is_regular_file just skips that entry, because
  // increment then resets ec.
  for (auto it = fs::recursive_directory_iterator(std::string(path), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && keep(it->path())) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::string GameUtility::FormatToUnixPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string GameUtility::FormatToSysFilePath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::optional<std::string> GameUtility::FullPathToAssetPath(std::string_view full_path) {
  std::string path = FormatToUnixPath(full_path);
  std::string data = FormatToUnixPath(engine::Application::dataPath());
  if (data.empty() || !text::StartsWith(path, data)) return std::nullopt;
  return AssetsFolderName + text::ReplaceAll(path, data, "");
}

std::string GameUtility::GetFileExtension(std::string_view path) {
  // Only the last extension counts: "pack.TAR.GZ" gives ".gz", and a name such as ".cache" gives
  // an empty string.
  std::string ext = fs::path(std::string(path)).extension().string();
  return text::ToLowerAscii(ext);
}

std::optional<std::vector<std::string>> GameUtility::GetSpecifyFilesInFolder(
    std::string_view path, const std::vector<std::string>* extensions, bool exclude) {
  return ListFiles(path, [&](const fs::path& p) {
    // A null list accepts each file and ignores `exclude`. An empty list that is not null keeps no
    // file, or each one with `exclude`. Entries need their dot, as in ".png", though their case is
    // free.
    if (!extensions) return true;
    std::string ext = GetFileExtension(p.string());
    bool listed = std::any_of(extensions->begin(), extensions->end(),
                              [&](const std::string& e) { return text::ToLowerAscii(e) == ext; });
    return exclude ? !listed : listed;
  });
}

std::optional<std::vector<std::string>> GameUtility::GetSpecifyFilesInFolder(
    std::string_view path, std::string_view pattern) {
  std::string pat(pattern.empty() ? "*" : pattern);
  return ListFiles(path, [&](const fs::path& p) {
    // Tested against the bare file name, so a pattern with a folder part matches nothing. Case
    // counts, and with flags 0 "*" also matches names that start with a dot.
    return fnmatch(pat.c_str(), p.filename().string().c_str(), 0) == 0;
  });
}

std::optional<std::vector<std::string>> GameUtility::GetAllFilesInFolder(std::string_view path) {
  return GetSpecifyFilesInFolder(path, nullptr, false);
}

std::vector<std::string> GameUtility::GetAllDirsInFolder(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(std::string(path), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void GameUtility::CheckFileAndCreateDirWhenNeeded(std::string_view filePath) {
  if (filePath.empty()) return;
  fs::path dir = fs::path(std::string(filePath)).parent_path();
  std::error_code ec;
  if (!dir.empty()) fs::create_directories(dir, ec);
}

void GameUtility::CheckDirAndCreateWhenNeeded(std::string_view folderPath) {
  if (folderPath.empty()) return;
  std::error_code ec;
  fs::create_directories(std::string(folderPath), ec);
}

bool GameUtility::SafeWriteAllBytes(std::string_view outFile, std::string_view outBytes) {
  return WriteGuarded(outFile, outBytes, nullptr);
}

bool GameUtility::SafeWriteAllLines(std::string_view outFile,
                                    const std::vector<std::string>& outLines) {
  std::string text;
  for (const auto& line : outLines) {
    text += line;
    // The last line is terminated too: {"a", "b"} is written as "a\nb\n", which SafeReadAllLines
    // reads back as the same two lines.
    text += '\n';
  }
  return WriteGuarded(outFile, text, "SafeWriteAllLines failed! path = {0} with err = {1}");
}

bool GameUtility::SafeWriteAllText(std::string_view outFile, std::string_view text) {
  return WriteGuarded(outFile, text, "SafeWriteAllText failed! path = {0} with err = {1}");
}

std::optional<std::string> GameUtility::SafeReadAllBytes(std::string_view inFile) {
  return ReadGuarded(inFile, "SafeReadAllBytes failed! path = {0} with err = {1}");
}

std::optional<std::vector<std::string>> GameUtility::SafeReadAllLines(std::string_view inFile) {
  auto text = ReadGuarded(inFile, "SafeReadAllLines failed! path = {0} with err = {1}");
  if (!text) return std::nullopt;
  // Lines end in "\r\n", "\n" or "\r"; a final line ending adds no empty line.
  std::vector<std::string> lines;
  std::string current;
  const std::string& t = *text;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it must be cleared before the next line
      // is collected.
      current.clear();
      if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::optional<std::string> GameUtility::SafeReadAllText(std::string_view inFile) {
  auto bytes = ReadGuarded(inFile, "SafeReadAllText failed! path = {0} with err = {1}");
  if (!bytes) return std::nullopt;
  // A view into `bytes`; the converting returns below copy out of it. Without a mark, the bytes
  // are returned unchanged and not checked as UTF-8.
  std::string_view b = *bytes;
  if (text::StartsWith(b, "\xEF\xBB\xBF")) return std::string(b.substr(3));
  if (text::StartsWith(b, "\xFF\xFE")) return Utf16ToUtf8(b.substr(2), false);
  if (text::StartsWith(b, "\xFE\xFF")) return Utf16ToUtf8(b.substr(2), true);
  return bytes;
}

void GameUtility::DeleteDirectory(std::string_view dirPath) {
  fs::path dir{std::string(dirPath)};
  for (const auto& entry : fs::directory_iterator(dir)) {
    // A link to a folder is removed as a link, so what it points to is not emptied.
    if (!entry.is_directory() || entry.is_symlink()) {
      ClearReadOnly(entry.path());
      fs::remove(entry.path());
    }
  }
  // Subfolders go next, and the folder itself last, because fs::remove refuses one that is not
  // empty.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_directory() && !entry.is_symlink()) DeleteDirectory(entry.path().string());
  }
  fs::remove(dir);
}

bool GameUtility::SafeClearDir(std::string_view folderPath) {
  if (folderPath.empty()) return true;
  try {
    std::string path(folderPath);
    if (fs::exists(path)) DeleteDirectory(path);
    fs::create_directories(path);
    return true;
  } catch (const std::exception& e) {
    Logger::LogError("SafeClearDir failed! path = {0} with err = {1}", folderPath, e.what());
    return false;
  }
}

bool GameUtility::SafeDeleteDir(std::string_view folderPath) {
  if (folderPath.empty()) return true;
  try {
    std::string path(folderPath);
    if (fs::exists(path)) DeleteDirectory(path);
    return true;
  } catch (const std::exception& e) {
    Logger::LogError("SafeDeleteDir failed! path = {0} with err: {1}", folderPath, e.what());
    return false;
  }
}

bool GameUtility::SafeDeleteFile(std::string_view filePath) {
  if (filePath.empty()) return true;
  try {
    fs::path path{std::string(filePath)};
    // symlink_status looks at the link itself, so a dangling link still counts as present and gets
    // removed. A path with nothing there is success.
    if (!fs::exists(fs::symlink_status(path))) return true;
    ClearReadOnly(path);
    fs::remove(path);
    return true;
  } catch (const std::exception& e) {
    Logger::LogError("SafeDeleteFile failed! path = {0} with err: {1}", filePath, e.what());
    return false;
  }
}

bool GameUtility::SafeRenameFile(std::string_view sourceFileName, std::string_view destFileName) {
  if (sourceFileName.empty()) return false;
  try {
    fs::path from{std::string(sourceFileName)};
    // An absent source counts as done here, whereas SafeCopyFile answers false for it.
    if (!fs::exists(from)) return true;
    ClearReadOnly(from);
    fs::path to{std::string(destFileName)};
    if (to.has_parent_path()) fs::create_directories(to.parent_path());
    fs::rename(from, to);
    return true;
  } catch (const std::exception& e) {
    Logger::LogError("SafeRenameFile failed! path = {0} with err: {1}", sourceFileName, e.what());
    return false;
  }
}

bool GameUtility::SafeCopyFile(std::string_view fromFile, std::string_view toFile) {
  if (fromFile.empty()) return false;
  try {
    fs::path from{std::string(fromFile)};
    if (!fs::exists(from)) return false;
    fs::path to{std::string(toFile)};
    if (to.has_parent_path()) fs::create_directories(to.parent_path());
    if (fs::exists(to)) ClearReadOnly(to);
    // Through a temporary file, so a reader never sees a half-copied target.
    std::string error;
    auto bytes = files::ReadAll(from.string(), &error);
    // Throwing sends a failed read or write to the same catch as the filesystem errors, so there
    // is one log line either way. The whole file is held in memory meanwhile.
    if (!bytes || !files::AtomicWrite(to.string(), *bytes, &error)) throw std::runtime_error(error);
    return true;
  } catch (const std::exception& e) {
    Logger::LogError("SafeCopyFile failed! formFile = {0}, toFile = {1}, with err = {2}", fromFile,
                     toFile, e.what());
    return false;
  }
}

}  // namespace skald
