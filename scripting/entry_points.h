// The names through which the host reaches the game's scripts: modules it requires and the
// snippets it runs. Scripts must define what these name; everything else is the game's own.
#pragma once

namespace skald::entry {

// Modules.
inline constexpr const char* kLauncherModule = "Launcher.LauncherMain";
inline constexpr const char* kCommonMainModule = "Common.Main";
inline constexpr const char* kGameMainModule = "GameMain";
inline constexpr const char* kHotfixMainModule = "Skald.HotfixMain";

inline constexpr const char* kRequire = "require('{0}')";
inline constexpr const char* kUnloadModule = "package.loaded['{0}'] = nil";

// Launcher calls.
inline constexpr const char* kGetTargetVersionSuccess = "LauncherMain.GetTargetVersionSuccess(";
inline constexpr const char* kShowCheck = "LauncherMain.ShowCheck('{0}','{1}','{2}','IEnumerator')";
inline constexpr const char* kShowCheckResMap =
    "LauncherMain.ShowCheck('{0}','{1}','{2}','IEnumeratorResMap')";
inline constexpr const char* kPromptField = "LauncherMain.IEnumerator";
inline constexpr const char* kPromptFieldResMap = "LauncherMain.IEnumeratorResMap";
inline constexpr const char* kUpdateFinishNoRestart = "LauncherMain.UpdateFinish(false)";
inline constexpr const char* kOnApplicationPause = "LauncherMain.OnApplicationPause()";
inline constexpr const char* kOnApplicationFocus = "LauncherMain.OnApplicationFocus()";

// Game and hotfix calls.
inline constexpr const char* kGameMainStart = "GameMain.Start()";
inline constexpr const char* kHotfixStart = "HotfixMain.Start()";
inline constexpr const char* kHotfixStop = "HotfixMain.Stop()";

// Globals fetched once and called by the host.
inline constexpr const char* kUpdate = "Update";
inline constexpr const char* kLateUpdate = "LateUpdate";
inline constexpr const char* kFixedUpdate = "FixedUpdate";
inline constexpr const char* kOnLoginSuccess = "OnLoginSuccess";
inline constexpr const char* kOnLogoutCallLua = "OnLogoutCallLua";
inline constexpr const char* kOnPayCallLua = "OnPayCallLua";
inline constexpr const char* kBackgroundDownloadFinish = "BackgroundDownloadFinish";

// Behaviour script events.
inline constexpr const char* kLuaAwake = "LuaAwake";
inline constexpr const char* kLuaStart = "LuaStart";
inline constexpr const char* kLuaUpdate = "LuaUpdate";
inline constexpr const char* kLuaLateUpdate = "LuaLateUpdate";
inline constexpr const char* kLuaFixedUpdate = "LuaFixedUpdate";
inline constexpr const char* kLuaOnEnable = "LuaOnEnable";
inline constexpr const char* kLuaOnDisable = "LuaOnDisable";
inline constexpr const char* kLuaOnDestroy = "LuaOnDestroy";

}  // namespace skald::entry
