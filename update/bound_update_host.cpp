// The update host on the real managers.
#include "update/bound_update_host.h"

#include <memory>

#include "core/coroutine_system.h"
#include "core/logger.h"
#include "engine/scene_manager.h"
#include "engine/ui/loader.h"
#include "media/lang/language_manager.h"
#include "platform/channel_manager.h"
#include "platform/sdk_manager.h"
#include "resources/asset_bundle_manager.h"
#include "scripting/skald_manager.h"
#include "update/lua_update.h"
#include "update/update_host.h"

namespace skald {
namespace {

// Connects the updaters to the live managers: script calls, file lists, downloads and the client
// restart each go through one host object installed at boot. File lists are copied between the
// bundle manager's item maps and BundleList, entry by entry, so a caller's list is independent of
// the manager's map. A restart runs in two stages: the routine awaits the bundle manager's
// clean-up, then the host restarts Lua and the SDK, clears the UI and loads scene 0. The installer
// also lends the language manager an asset loader and that same restart routine.
BundleList FromItems(const DownloadItemMap& items) {
  BundleList list;
  for (const DownloadItem& item : items) list.Add({item.name, item.md5, item.size, item.flag});
  return list;
}

DownloadItemMap ToItems(const BundleList& list) {
  DownloadItemMap items;
  for (const FileListEntry& e : list.entries()) items.Add({e.name, e.md5, e.size, e.flag});
  return items;
}

// Children of the UI root object, when the scene has one.
void ClearUiRoot() {
  if (engine::GameObject* root = engine::GameObject::Find("UIRoot")) {
    engine::Transform* t = root->transform();
    for (int i = 0; i < t->childCount(); ++i)
      engine::GameObject::Destroy(t->GetChild(i)->gameObject());
  }
  // Packages are removed even when the scene has no root object.
  engine::UIPackage::RemoveAllPackages();
}

// Keeps no data of its own. The Lua environment is looked up on every call, so a restart leaves no
// stale pointer here.
class BoundUpdateHost final : public UpdateHost {
 public:
  void DoString(const std::string& chunk) override {
    SkaldManager::Instance()->SafeDoString(chunk);
  }
  std::optional<std::string> GetString(const std::string& path) override {
    const auto& env = SkaldManager::Instance()->GetLuaEnv();
    if (!env) return std::nullopt;
    return env->GetString(path);
  }
  // True means the function was found and called, not that it succeeded; false means there is no
  // environment or no such global.
  bool CallGlobal(const std::string& name, const std::string& arg) override {
    const auto& env = SkaldManager::Instance()->GetLuaEnv();
    if (!env) return false;
    auto fn = env->GetFunction<void(std::string)>(name);
    if (!fn) return false;
    fn.Call(arg);
    return true;
  }
  BundleList LocalFileList() override {
    return FromItems(AssetBundleManager::Instance()->local_res_map);
  }
  void SetHostFileList(const BundleList& list) override {
    // Replaces the whole map, so entries of an earlier host list do not linger.
    AssetBundleManager::Instance()->host_res_map = ToItems(list);
  }
  // The update's own download, whose body is capped at the listed size before it is sent.
  std::unique_ptr<UpdateDownload> NewDownload(const std::string&, const std::string& url,
                                              uint64_t maxBytes) override {
    return NewWebDownload(url, maxBytes);
  }
  engine::Routine Cleanup() override { return AssetBundleManager::Instance()->Cleanup(); }
  // Expects the bundle manager's clean-up to be over already; RestartClientRoutine awaits it
  // first.
  void RestartClient() override {
    SkaldManager::Instance()->Restart(true);
    SDK::SDKManager::Instance()->Restart();
    ClearUiRoot();
    engine::SceneManager::LoadSceneAsync(0);
  }
  void SetAppVersion(const std::string& version) override {
    GameChannel::ChannelManager::instance()->appVersion = version;
  }
};

// Disposes a finished asset loader outside its own callback.
engine::Routine DisposeWhenDone(BaseAssetAsyncLoader* loader) {
  co_await engine::WaitUntil{[loader] { return loader->IsDone(); }};
  loader->Dispose();
}

// False means no loader was made. `done` receives a raw pointer, which the callback's shared
// pointer keeps alive for the length of the call.
bool LoadLanguageAsset(const std::string& path, std::function<void(engine::Asset*)> done) {
  BaseAssetAsyncLoader* loader = AssetBundleManager::Instance()->LoadAssetAsyncWithCallBack(
      path, "TextAsset",
      [done](const std::shared_ptr<engine::Asset>& asset) { done(asset.get()); });
  if (!loader) return false;
  CoroutineSystem::Instance()->CreatCoroutine(DisposeWhenDone(loader));
  return true;
}

}  // namespace

engine::Routine RestartClientRoutine() {
  co_await AssetBundleManager::Instance()->Cleanup();
  GetUpdateHost().RestartClient();
}

void InstallUpdateServices() {
  static bool installed = false;
  // Later calls leave here, so a host set after the first install is not replaced.
  if (installed) return;
  installed = true;
  SetUpdateHost(std::make_unique<BoundUpdateHost>());
  LanguageServices services;
  services.loadAsset = LoadLanguageAsset;
  services.restart = RestartClientRoutine;
  LanguageManager::SetServices(std::move(services));
  lua::RegisterUpdateTypes();
}

}  // namespace skald
