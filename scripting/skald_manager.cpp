// The Lua environment manager.
#include "scripting/skald_manager.h"

#include "core/logger.h"
#include "engine/log.h"
#include "media/lang/language_manager.h"
#include "resources/asset_bundle_utility.h"
#include "scripting/entry_points.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_snippet.h"
#include "scripting/lua_updater.h"
#include "scripting/modules/modules.h"
#include "util/text.h"

namespace skald {
namespace {

// Keeps one Lua environment and runs every host request through it as a text snippet. Init builds
// the environment with its loader and native modules, and the Load, Start and Stop methods all end
// in SafeDoString, where script errors are logged. When a script requires a module, CustomLoader
// reads its bytes from the script assets, which must already be cached. A rebuild retires the old
// environment, so cached script functions have to be fetched again and modules loaded anew.
std::shared_ptr<ScriptAssets>& Assets() {
  static std::shared_ptr<ScriptAssets> assets;
  return assets;
}

}  // namespace

void SkaldManager::SetScriptAssets(std::shared_ptr<ScriptAssets> assets) {
  Assets() = std::move(assets);
}

// Falls back to the bundle-backed source while none is installed. The pointer is borrowed:
// SetScriptAssets drops its reference to the previous source, so don't keep the result across that
// call.
ScriptAssets* SkaldManager::scriptAssets() {
  static BundleScriptAssets bundles;
  return Assets() ? Assets().get() : &bundles;
}

std::optional<std::string> SkaldManager::CustomLoader(std::string& filepath) {
  engine::EngineLog::Info("加载lua文件：" + filepath);
  std::string path = filepath;
  // The suffix goes before the dots are replaced; otherwise "Common.Main.lua" would turn into
  // "Common/Main/lua.lua" instead of "Common/Main.lua".
  if (text::EndsWith(path, ".lua")) path.resize(path.size() - 4);
  path = text::ReplaceAll(path, ".", "/") + ".lua";
  filepath = path;
  // A module such as "ItemDB" becomes "ItemDB.lua" and is sought in the config folder with the
  // language's suffix; "Common.Main" ends up as "Lua/Common/Main.lua.bytes".
  std::string folder = text::EndsWith(path, "DB.lua") ? std::string(luaConfigAssetbundleAssetName) +
                                                            LanguageManager::GetDBNameAppend()
                                                      : std::string(luaAssetbundleAssetName);
  std::string assetPath = text::Format("{0}/{1}.bytes", folder, path);
  ScriptAssets* assets = scriptAssets();
  std::optional<std::string> assetName = assets->MapAssetPath(assetPath);
  if (!assetName) {
    Logger::LogError("MapAssetPath failed : {0}", assetPath);
    return std::nullopt;
  }
  std::shared_ptr<engine::Asset> asset = assets->GetAssetCache(*assetName);
  // The cast gives null both for an asset that isn't cached and for one that isn't text, so both
  // end in the same error.
  const auto* text = dynamic_cast<const engine::TextAsset*>(asset.get());
  if (!text) {
    Logger::LogError("Load lua script failed : {0}, You should preload lua assetbundle first!!!",
                     assetPath);
    return std::nullopt;
  }
  return text->bytes();
}

void SkaldManager::Init() {
  MonoSingleton::Init();
  AssetbundleName = AssetBundleUtility::AssetBundlePathToAssetBundleName(luaAssetbundleAssetName)
                        .value_or("lua.assetbundle");
  InitLuaEnv();
}

void SkaldManager::InitLuaEnv() {
  lua::RegisterScriptingTypes();
  std::shared_ptr<lua::LuaEnv> fresh = lua::LuaEnv::Create();
  // Two script worlds never run at once: the old one ends here, whoever still holds it.
  if (luaEnv) luaEnv->Retire();
  luaEnv = std::move(fresh);
  // Counts up even when no environment could be created, because the old one is retired either
  // way.
  ++environment_id_;
  // Keeps pause and resume snippets out of the new environment until the launcher module is loaded
  // there.
  isStarted = false;
  engine::EngineLog::Info("InitLuaEnv not null!!!");
  if (!luaEnv) return;
  luaEnv->AddLoader([](std::string& name) { return CustomLoader(name); });
  luaEnv->AddBuildin("pb", &lua::modules::luaopen_pb);
  luaEnv->AddBuildin("pack", &lua::modules::luaopen_pack);
  luaEnv->AddBuildin("rapidjson", &lua::modules::luaopen_rapidjson);
}

void SkaldManager::SafeDoString(std::string_view scriptContent) {
  if (!luaEnv) return;
  // Held for the call: the script may restart the environment while it runs.
  std::shared_ptr<lua::LuaEnv> env = luaEnv;
  lua::LuaError error;
  if (!env->DoString(scriptContent, "chunk", &error)) {
    // The message is passed as an argument, not as the format, since Lua text may contain braces.
    Logger::LogError("{0}", "SafeDoString Error : " + std::string(scriptContent) + error.Text());
  }
}

void SkaldManager::LoadScript(std::string_view scriptName) {
  SafeDoString(LuaSnippet(entry::kRequire, scriptName));
}

void SkaldManager::ReloadScript(std::string_view scriptName) {
  // Lua's require returns an already loaded module without running it again, so the module is
  // unloaded first.
  SafeDoString(LuaSnippet(entry::kUnloadModule, scriptName));
  LoadScript(scriptName);
}

void SkaldManager::StartGame() {
  if (!luaEnv) {
    engine::EngineLog::Info("LuaEnv is NULL");
    return;
  }
  LoadScript(gameMainScriptName);
  SafeDoString(entry::kGameMainStart);
  HasGameStart = true;
}

void SkaldManager::StartHotfix(bool restart) {
  if (!luaEnv) return;
  if (restart) {
    // The stop snippet runs while the old hotfix module is still loaded; reloading first would put
    // the new one in its place.
    StopHotfix();
    ReloadScript(hotfixMainScriptName);
  } else {
    LoadScript(hotfixMainScriptName);
  }
  SafeDoString(entry::kHotfixStart);
}

void SkaldManager::StopHotfix() {
  SafeDoString(entry::kHotfixStop);
}

void SkaldManager::OnInit() {
  if (!luaEnv) return;
  LoadScript(commonMainScriptName);
  LuaUpdater* updater = gameObject()->GetComponent<LuaUpdater>();
  // An updater already on the object is reused, so calling this again after a rebuild hands it the
  // new environment instead of adding a second one.
  if (!updater) updater = gameObject()->AddComponent<LuaUpdater>();
  luaUpdater_ = updater;
  updater->Restart(luaEnv);
}

void SkaldManager::Restart(bool restart) {
  if (!luaEnv) {
    engine::EngineLog::Info("LuaEnv is NULL");
    return;
  }
  if (!restart) return;
  Dispose();
  // The old per-frame functions stop now; the new scripts hook theirs through OnInit.
  if (LuaUpdater* updater = luaUpdater_.get()) updater->OnDispose();
  InitLuaEnv();
}

LuaUpdater* SkaldManager::luaUpdater() const {
  return luaUpdater_.get();
}

void SkaldManager::Update() {
  if (luaEnv) luaEnv->Tick();
}

void SkaldManager::OnApplicationPause(bool pause) {
  if (!luaEnv || !isStarted) return;
  SafeDoString(pause ? entry::kOnApplicationPause : entry::kOnApplicationFocus);
}

}  // namespace skald
