// The owner of the application's Lua environment: builds it (module loader, native modules),
// runs snippets for the rest of the host, loads the launcher, common, game and hotfix modules,
// forwards pause and resume to the launcher script, and replaces the environment on restart.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/singleton.h"
#include "scripting/lua_env.h"
#include "scripting/script_assets.h"

namespace skald {

class LuaUpdater;

class SkaldManager : public MonoSingleton<SkaldManager> {
 public:
  static constexpr const char* luaAssetbundleAssetName = "Lua";
  static constexpr const char* luaConfigAssetbundleAssetName = "aulgifnoc";
  static constexpr const char* commonMainScriptName = "Common.Main";
  static constexpr const char* gameMainScriptName = "GameMain";
  static constexpr const char* gameUpdateFinishScriptName = "LauncherMain";
  static constexpr const char* hotfixMainScriptName = "Skald.HotfixMain";

  // True once boot has loaded the launcher module into the current environment.
  bool isStarted = false;
  bool HasGameStart = false;
  // The bundle of the ordinary scripts: "lua.assetbundle".
  std::string AssetbundleName;

  // The module loader: turns a module name into the package path of its script, rewrites
  // `filepath` to the relative file path ("Common/Main.lua") and returns the script's bytes.
  static std::optional<std::string> CustomLoader(std::string& filepath);
  // Where CustomLoader finds scripts; null: the bundle manager.
  static void SetScriptAssets(std::shared_ptr<ScriptAssets> assets);
  static ScriptAssets* scriptAssets();

  void InitLuaEnv();
  // Runs Lua text as the chunk "chunk"; an error is logged and goes no further.
  void SafeDoString(std::string_view scriptContent);
  void LoadScript(std::string_view scriptName);
  void ReloadScript(std::string_view scriptName);
  void StartGame();
  void StartHotfix(bool restart);
  void StopHotfix();
  void OnInit();
  void Restart(bool restart);
  const std::shared_ptr<lua::LuaEnv>& GetLuaEnv() const { return luaEnv; }
  // Identifies the current environment: 0 before the first, a new number after each rebuild
  // (for code that caches script functions and must fetch them again after a restart).
  uint64_t environmentId() const { return environment_id_; }
  LuaUpdater* luaUpdater() const;

 protected:
  void Init() override;
  void Update() override;
  void OnApplicationPause(bool pause) override;

 private:
  std::shared_ptr<lua::LuaEnv> luaEnv;
  engine::Ref<LuaUpdater> luaUpdater_;
  uint64_t environment_id_ = 0;
};

}  // namespace skald
