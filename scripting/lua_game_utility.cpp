// Script binding of GameUtility, LoggerHelper and fpsPrint (the core's types; core cannot see
// Lua, so their lists live here). File operations open to scripts stay inside the persistent
// and streaming-assets folders.
#include <filesystem>
#include <system_error>

#include "core/console.h"
#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/application.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "util/safe_file.h"

namespace skald::lua {
namespace {

namespace fs = std::filesystem;
using G = GameUtility;

// Compares whole path components, so a root of /data/app takes /data/app/x but not
// /data/application, which a plain text prefix would let through. A path equal to the root counts
// as inside. Both paths must already be resolved, because a ".." part is compared here like any
// other name.
bool Inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin(), r = root.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The real path of a script's path when it lies inside one of the two folders: a relative path
// is taken from the persistent folder; an absolute one must name a place inside either folder.
// No ".." part, no backslash, no control character; a symbolic link leading out is refused.
std::optional<std::string> Confine(std::string_view path, const char* what) {
  // Both folders are asked for on each call, so nothing here goes stale if the application reports
  // a different folder later.
  const std::string persistent = engine::Application::persistentDataPath();
  const std::string streaming = engine::Application::streamingAssetsPath();
  std::string relative;
  std::string base;
  if (!path.empty() && path.front() == '/') {
    for (const std::string& root : {persistent, streaming}) {
      // An empty root would give the prefix "/" below, and that matches every absolute path.
      if (root.empty()) continue;
      // The separator belongs to the prefix so that a sibling folder whose name merely starts with
      // the root's name does not match.
      std::string prefix = root.back() == '/' ? root : root + "/";
      if (path == root || path == prefix) {
        base = root;
        relative.clear();
        break;
      }
      if (path.substr(0, prefix.size()) == prefix) {
        base = root;
        // With the root /data/app, the path /data/app/save/a.txt leaves save/a.txt, which then
        // passes the same check as a path given as relative.
        relative = std::string(path.substr(prefix.size()));
        break;
      }
    }
  } else {
    base = persistent;
    relative = std::string(path);
  }
  // The base stays empty when an absolute path matched neither folder. An empty relative part
  // means the folder itself, so there is no text to check.
  bool ok = !base.empty() && (relative.empty() || files::IsConfinedRelativePath(relative));
  std::string full = relative.empty() ? base : files::Join(base, relative);
  if (ok) {
    std::error_code ec;
    // The root is resolved as well as the path: if the folder is itself reached through a link,
    // the two could not be compared otherwise. The weak form accepts a tail that does not exist
    // yet, which lets files about to be created pass.
    fs::path real_root = fs::weakly_canonical(base, ec);
    fs::path real = ec ? fs::path() : fs::weakly_canonical(full, ec);
    // A path that cannot be resolved is refused just like one that lies outside.
    ok = !ec && Inside(real, real_root);
  }
  if (!ok) {
    // The name in "what" serves only this message, so that the script's author sees which call was
    // refused.
    Logger::LogError("GameUtility.{0}: {1} is outside the persistent and streaming-assets folders",
                     what, path);
    return std::nullopt;
  }
  // The caller gets the joined path, not the resolved one, so links inside the folder stay in the
  // text.
  return full;
}

// A missing extension list goes on as a null pointer and a missing flag as false. A refused path
// gives no value, which differs from an empty list of matches.
std::optional<std::vector<std::string>> SpecifyFiles(std::string path,
                                                     std::optional<std::vector<std::string>> exts,
                                                     std::optional<bool> exclude) {
  auto p = Confine(path, "GetSpecifyFilesInFolder");
  if (!p) return std::nullopt;
  return G::GetSpecifyFilesInFolder(*p, exts ? &*exts : nullptr, exclude.value_or(false));
}
std::optional<std::vector<std::string>> SpecifyFilesPattern(std::string path, std::string pattern) {
  auto p = Confine(path, "GetSpecifyFilesInFolder");
  if (!p) return std::nullopt;
  return G::GetSpecifyFilesInFolder(*p, pattern);
}
std::optional<std::vector<std::string>> AllFiles(std::string path) {
  auto p = Confine(path, "GetAllFilesInFolder");
  if (!p) return std::nullopt;
  return G::GetAllFilesInFolder(*p);
}
// A refused path gives an empty list here, so a script can tell it from a folder without
// subfolders only by the error line.
std::vector<std::string> AllDirs(std::string path) {
  auto p = Confine(path, "GetAllDirsInFolder");
  if (!p) return {};
  return G::GetAllDirsInFolder(*p);
}
// Nothing is returned, so a refusal shows only in the log.
void CheckFile(std::string path) {
  if (auto p = Confine(path, "CheckFileAndCreateDirWhenNeeded")) {
    G::CheckFileAndCreateDirWhenNeeded(*p);
  }
}
void CheckDir(std::string path) {
  if (auto p = Confine(path, "CheckDirAndCreateWhenNeeded")) G::CheckDirAndCreateWhenNeeded(*p);
}
bool WriteBytes(std::string path, std::string_view bytes) {
  auto p = Confine(path, "SafeWriteAllBytes");
  // The test of p comes first: a refused path ends in false before any file is touched.
  return p && G::SafeWriteAllBytes(*p, bytes);
}
bool WriteLines(std::string path, std::vector<std::string> lines) {
  auto p = Confine(path, "SafeWriteAllLines");
  return p && G::SafeWriteAllLines(*p, lines);
}
bool WriteText(std::string path, std::string_view text) {
  auto p = Confine(path, "SafeWriteAllText");
  return p && G::SafeWriteAllText(*p, text);
}
std::optional<std::string> ReadBytes(std::string path) {
  auto p = Confine(path, "SafeReadAllBytes");
  if (!p) return std::nullopt;
  return G::SafeReadAllBytes(*p);
}
std::optional<std::vector<std::string>> ReadLines(std::string path) {
  auto p = Confine(path, "SafeReadAllLines");
  if (!p) return std::nullopt;
  return G::SafeReadAllLines(*p);
}
std::optional<std::string> ReadText(std::string path) {
  auto p = Confine(path, "SafeReadAllText");
  if (!p) return std::nullopt;
  return G::SafeReadAllText(*p);
}
// Scripts get the safe form: a failure is false and an error line, never an exception.
bool DeleteDirectory(std::string path) {
  auto p = Confine(path, "DeleteDirectory");
  // Runs the same call as DeleteDir below; only the name in the error line differs.
  return p && G::SafeDeleteDir(*p);
}
bool ClearDir(std::string path) {
  auto p = Confine(path, "SafeClearDir");
  return p && G::SafeClearDir(*p);
}
bool DeleteDir(std::string path) {
  auto p = Confine(path, "SafeDeleteDir");
  return p && G::SafeDeleteDir(*p);
}
bool DeleteFile(std::string path) {
  auto p = Confine(path, "SafeDeleteFile");
  return p && G::SafeDeleteFile(*p);
}
bool RenameFile(std::string from, std::string to) {
  auto a = Confine(from, "SafeRenameFile");
  // The target is checked only after the source has passed, so a refused call logs one error line
  // and not two.
  auto b = a ? Confine(to, "SafeRenameFile") : std::nullopt;
  return a && b && G::SafeRenameFile(*a, *b);
}
bool CopyFile(std::string from, std::string to) {
  auto a = Confine(from, "SafeCopyFile");
  auto b = a ? Confine(to, "SafeCopyFile") : std::nullopt;
  return a && b && G::SafeCopyFile(*a, *b);
}
// This and the next three helpers hand their text straight on without Confine.
std::string UnixPath(std::string_view p) {
  return G::FormatToUnixPath(p);
}
std::string SysPath(std::string_view p) {
  return G::FormatToSysFilePath(p);
}
std::optional<std::string> AssetPath(std::string_view p) {
  return G::FullPathToAssetPath(p);
}
std::string Extension(std::string_view p) {
  return G::GetFileExtension(p);
}

// Registration takes the address of this string as a template argument, so it has to be an object
// with static storage; a local would not compile.
const std::string kAssetsFolderName = GameUtility::AssetsFolderName;

void LogToMainThread(int type, std::string msg) {
  // Every number other than 1 is logged as a plain message, so a stray value from a script never
  // becomes an enum value without a name.
  LoggerHelper::LogToMainThread(
      type == 1 ? LoggerHelper::LOG_TYPE::LOG_ERR : LoggerHelper::LOG_TYPE::LOG, std::move(msg));
}
LoggerHelper* LoggerInstance() {
  return LoggerHelper::Instance();
}
void LoggerDispose(LoggerHelper& l) {
  l.Dispose();
}

bool DebugMode() {
  // Read afresh at each access, so scripts see the current flag and not its value at registration.
  return fpsPrint::debugMode;
}

}  // namespace

void RegisterCoreTypes() {
  // The strings are the names scripts use, so renaming a wrapper above is harmless while changing
  // a string breaks scripts. GetSpecifyFilesInFolder joins two wrappers that differ in their
  // second argument: an optional list of extensions or a pattern string.
  Class<GameUtility>("GameUtility")
      .ReadOnlyStaticField<&kAssetsFolderName>("AssetsFolderName")
      .ReadOnlyStaticField<&kAssetsFolderName>("Assets")
      .Function<&AssetPath>("FullPathToAssetPath")
      .Function<&SysPath>("FormatToSysFilePath")
      .Function<&UnixPath>("FormatToUnixPath")
      .Function<&Extension>("GetFileExtension")
      .OverloadedFunction<&SpecifyFiles, &SpecifyFilesPattern>("GetSpecifyFilesInFolder")
      .Function<&AllFiles>("GetAllFilesInFolder")
      .Function<&AllDirs>("GetAllDirsInFolder")
      .Function<&CheckFile>("CheckFileAndCreateDirWhenNeeded")
      .Function<&CheckDir>("CheckDirAndCreateWhenNeeded")
      .Function<&WriteBytes>("SafeWriteAllBytes")
      .Function<&WriteLines>("SafeWriteAllLines")
      .Function<&WriteText>("SafeWriteAllText")
      .Function<&ReadBytes>("SafeReadAllBytes")
      .Function<&ReadLines>("SafeReadAllLines")
      .Function<&ReadText>("SafeReadAllText")
      .Function<&DeleteDirectory>("DeleteDirectory")
      .Function<&ClearDir>("SafeClearDir")
      .Function<&DeleteDir>("SafeDeleteDir")
      .Function<&DeleteFile>("SafeDeleteFile")
      .Function<&RenameFile>("SafeRenameFile")
      .Function<&CopyFile>("SafeCopyFile");
  // The values of LOG and LOG_ERR must stay in step with LogToMainThread, which tests for the
  // number 1.
  Class<LoggerHelper>("LoggerHelper")
      .Base<engine::Behaviour>()
      .StaticProperty<&LoggerInstance>("Instance")
      .Function<&LogToMainThread>("LogToMainThread")
      .Method<&LoggerDispose>("Dispose")
      .Enum("LOG", 0)
      .Enum("LOG_ERR", 1);
  Class<fpsPrint>("fpsPrint")
      .Base<engine::Behaviour>()
      .Function<&fpsPrint::setOpenError>("setOpenError")
      .Function<&fpsPrint::setCloseError>("setCloseError")
      .StaticProperty<&DebugMode>("debugMode");
}

}  // namespace skald::lua
