// The bundle manager: the one place through which the game gets at its content. It reads the
// manifest, the asset path map and the local file list at start; queues file and bundle requests
// and runs at most ten at a time; caches loaded bundles and assets by name; loads a bundle with
// everything it depends on; loads assets by package path; counts references per bundle and
// unloads the unused ones except those marked resident. Main thread only.
//
// Finding bytes by package path (how the Lua module loader finds scripts):
//   1. MapAssetPath("Lua/Common/Main.lua.bytes", &bundle, &asset) tells whether the asset path
//      map knows the asset and which bundle holds it ("lua.assetbundle").
//   2. Once that bundle is loaded and AddAssetbundleAssetsCache(bundle) ran (boot does both for
//      "lua.launcher.assetbundle" and "lua.assetbundle"), GetAssetCache(asset) returns the asset.
//      Scripts, like every file that is not an image, atlas or manifest, are engine::TextAsset;
//      bytes() is the chunk exactly as the content builder read it from the source file.
//   GetAssetCache never loads anything; it answers null for an asset not in the cache, or one
//   destroyed since (its bundle unloaded with its objects).
//
// Failures: a bundle whose request fails or whose bytes are not a bundle is reported once, not
// cached, and ends the loaders that wait for it (bundle loaders with a null bundle, asset loaders
// with a null asset for their callbacks); a later request for it tries again.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/singleton.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/routine.h"
#include "resources/asset_async_loader.h"
#include "resources/asset_bundle_async_loader.h"
#include "resources/assets_path_mapping.h"
#include "resources/download_item.h"
#include "resources/manifest.h"
#include "resources/resource_web_requester.h"

namespace skald {

class AssetBundleManager : public MonoSingleton<AssetBundleManager> {
 public:
  // The name of the manifest bundle; boot sets it to the package name before Initialize.
  static inline std::string ManifestBundleName;
  static constexpr int32_t MAX_ASSETBUNDLE_CREATE_NUM = 10;
  static constexpr const char* kFileListName = "res_map.txt";

  std::unique_ptr<Manifest> manifest;
  std::unique_ptr<AssetsPathMapping> assetsPathMapping;
  // The installed resources' file list, read by Initialize; the server's, filled by the update.
  DownloadItemMap local_res_map;
  DownloadItemMap host_res_map;

  // The resource server's base address (Setting::SERVER_RESOURCE_ADDR).
  const std::string& DownloadUrl() const;
  Manifest* curManifest() const { return manifest.get(); }
  // True while requests are in flight, bundles are being made or loaders are not done (queued
  // requests are not counted).
  bool IsProsessRunning() const;

  // Loads manifest, asset path map and local file list; each failure is reported and the next
  // step goes on.
  engine::Routine Initialize();
  // Waits for running work (10 seconds at most), cancels what is left (queued and in-flight
  // requests end with an error, waiting loaders end empty), then drops every cache.
  engine::Routine Cleanup();

  // Requests. Each returns a requester registered under its key and queued, or null with an
  // error line when the key is registered already (or, for downloads, no base address is set).
  // The caller owns the requester once it is done: read it, then Dispose and Recycle.
  ResourceWebRequester* RequestAssetFileAsync(const std::string& filePath,
                                              bool streamingAssetsOnly = true);
  ResourceWebRequester* RequestAssetBundleAsync(const std::string& assetbundleName);
  ResourceWebRequester* DownloadWebResourceAsync(const std::string& url);
  ResourceWebRequester* DownloadAssetFileAsync(const std::string& filePath,
                                               const std::string& ex_url = "");
  ResourceWebRequester* DownloadAssetBundleAsync(const std::string& filePath,
                                                 const std::string& ex_url = "");
  // Not registered: the caller starts and updates it itself.
  ResourceWebRequester* NewDownloadAssetFileAsync(const std::string& filePath,
                                                  const std::string& ex_url = "");
  ResourceWebRequester* NewDownloadAssetBundleAsync(const std::string& filePath,
                                                    const std::string& ex_url = "");

  // Bundles. Names pass through the language path substitution where noted.
  // (substituted) A loader that is done once the bundle and its dependencies are loaded or
  // have failed; the caller disposes it.
  BaseAssetBundleAsyncLoader* LoadAssetBundleAsync(const std::string& assetbundleName);
  // Registers a bundle request unless the bundle is loaded or already on its way; the request
  // holds one reference until its bundle exists.
  bool CreateAssetBundleAsync(const std::string& assetbundleName);
  void SetAssetBundleResident(const std::string& assetbundleName, bool resident);  // (substituted)
  bool IsAssetBundleResident(std::string_view name) const;
  bool IsAssetBundleLoaded(std::string_view name) const;
  // Requested and not yet loaded or failed.
  bool IsAssetBundleInFlight(std::string_view name) const;
  std::shared_ptr<engine::AssetBundle> GetAssetBundleCache(std::string_view name) const;
  engine::AssetBundle* FindAssetBundleCache(std::string_view name) const;
  // The cache entry of a loaded bundle without copying it; null when IsAssetBundleLoaded is
  // false.
  const std::shared_ptr<engine::AssetBundle>* FindLoadedAssetBundle(std::string_view name) const;
  void AddAssetBundleCache(const std::string& name, std::shared_ptr<engine::AssetBundle> bundle);
  void RemoveAssetBundleCache(std::string_view name);
  ResourceWebRequester* GetAssetBundleAsyncCreater(std::string_view name) const;
  int32_t GetReferenceCount(std::string_view name) const;
  int32_t IncreaseReferenceCount(std::string_view name);
  // Never below zero: a decrease at zero is reported and changes nothing.
  int32_t DecreaseReferenceCount(std::string_view name);
  bool UnloadAssetBundle(const std::string& name, bool unloadResident, bool unloadAllLoadedObjects);
  void UnloadAssetBundleDependencies(const std::string& name);
  bool TryUnloadAssetBundle(const std::string& name, bool unloadAllLoadedObjects);
  void UnloadUnusedAssetBundles(bool unloadResident, bool unloadAllLoadedObjects);

  // Assets, by package path. (substituted) "path?sprite" loads the sprite atlas at path and
  // hands the callback a new texture of that sprite. Null (with an error line) when the asset
  // path map does not know the path; the callback then never runs.
  BaseAssetAsyncLoader* LoadAssetAsyncWithCallBack(const std::string& assetPath,
                                                   std::string_view assetType, AssetCallback cb);
  BaseAssetAsyncLoader* LoadAssetAsync(const std::string& assetPath,
                                       std::string_view assetType = {});
  bool MapAssetPath(std::string_view assetPath, std::string* assetbundleName,
                    std::string* assetName) const;
  // "" when the map does not know the asset.
  const std::string& GetAssetBundleName(std::string_view assetName) const;
  bool IsAssetLoaded(std::string_view name) const;
  std::shared_ptr<engine::Asset> GetAssetCache(std::string_view name) const;
  // The cached entry without copying it; null when missing or destroyed.
  const std::shared_ptr<engine::Asset>* FindAssetCache(std::string_view name) const;
  void AddAssetCache(const std::string& name, std::shared_ptr<engine::Asset> asset);
  void RemoveAsset(std::string_view name);
  void ClearAssetsCache();
  // When the bundle is loaded: loads every asset the map lists for it, at once, into the asset
  // cache under its package path. Returns the number cached; an asset the bundle lacks or
  // cannot read is reported and skipped.
  size_t AddAssetbundleAssetsCache(const std::string& assetbundleName);
  void ResetShader(engine::Asset*) {}

  // State for tests, tools and benchmarks.
  size_t QueuedRequestCount() const { return webRequesterQueue.size(); }
  size_t InFlightRequestCount() const { return prosessingWebRequester.size(); }
  size_t LoadedBundleCount() const { return assetbundlesCaching.size(); }
  size_t CachedAssetCount() const { return assetsCaching.size(); }
  // Changes with every Cleanup and differs between instances of the manager; loaders remember
  // it so that one from before a Cleanup never touches the new state.
  uint64_t epoch() const { return epoch_; }

  // The per-frame update (the engine calls it; benchmarks may too).
  void Update() override;

  // The count of `name`, created at 0 when missing; it stays where it is until the next Cleanup
  // (see epoch()), so an asset loader keeps it for its Dispose.
  int32_t* ReferenceCountOf(std::string_view name);
  // DecreaseReferenceCount through such a pointer.
  int32_t DecreaseReferenceCount(int32_t* count, std::string_view name);

  // Bookkeeping of the operations themselves.
  void Withdraw(ResourceWebRequester* requester);
  // `waiter` is updated once `loader` (one of this manager's) is done.
  void WatchBundleLoader(BaseAssetBundleAsyncLoader* loader, AssetAsyncLoader* waiter);

 protected:
  void Init() override;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;
  struct Creation {
    std::string name;
    ResourceWebRequester* requester;
    std::unique_ptr<engine::AssetBundleCreateRequest> request;
  };

  ResourceWebRequester* Register(const std::string& key, std::string url, bool noCache);
  // CreateAssetBundleAsync once the bundle is known to be neither loaded nor on its way.
  bool RegisterBundle(const std::string& assetbundleName);
  ResourceWebRequester* DownloadRequest(const std::string& filePath, const std::string& ex_url,
                                        bool registered);
  void CompleteRequest(ResourceWebRequester* r);
  void PollCreations();
  void FailBundle(const std::string& name, ResourceWebRequester* r, const std::string& why);
  void CancelEverything();
  // Removes the request registered under `key` when it is `r`; the loaders waiting on it look
  // again at the next update.
  void EraseRequest(const std::string& key, ResourceWebRequester* r);
  // The loaders stopped at `name` look again at the next update.
  void Resolved(std::string_view name);
  // `loader` waits in bundle_blocked_ until `name` is resolved; returns where it waits.
  std::vector<UseOf<AssetBundleAsyncLoader>>* Block(const std::string& name,
                                                    UseOf<AssetBundleAsyncLoader> loader);
  // Every change to the bundle cache, the request registry or bundle_blocked_'s entries.
  void Changed() { ++state_version_; }
  void UpdateBundleLoaders();
  void UpdateAssetLoaders();
  void Compact();
  template <class T>
  static bool AnyLive(const std::vector<UseOf<T>>& list, size_t* from);
  static uint64_t NextEpoch();
  // The language substitution of a name, or the name itself.
  const std::string& Converted(const std::string& name, std::string* storage) const;

  std::unordered_set<std::string, Hash, std::equal_to<>> assetbundleResident;
  Map<std::shared_ptr<engine::AssetBundle>> assetbundlesCaching;
  // Entries are only ever added, until Cleanup empties it: pointers to counts stay good for an
  // epoch.
  Map<int32_t> assetbundleRefCount;
  Map<std::shared_ptr<engine::Asset>> assetsCaching;
  // Nodes of removed asset entries, kept (empty) so that refilling the cache allocates nothing.
  static constexpr size_t kSpareAssetNodes = size_t(1) << 15;
  std::vector<Map<std::shared_ptr<engine::Asset>>::node_type> spare_asset_nodes_;
  void CacheAsset(std::string_view name, std::shared_ptr<engine::Asset> asset);
  void KeepAssetNode(Map<std::shared_ptr<engine::Asset>>::iterator it);
  Map<ResourceWebRequester*> webRequesting;
  std::deque<ResourceWebRequester*> webRequesterQueue;
  std::vector<ResourceWebRequester*> prosessingWebRequester;
  // Uses of every loader not yet seen done; entries of loaders that finished or were disposed
  // are dropped from time to time.
  std::vector<UseOf<AssetBundleAsyncLoader>> prosessingAssetBundleAsyncLoader;
  std::vector<UseOf<AssetAsyncLoader>> prosessingAssetAsyncLoader;
  std::vector<Creation> creating_;
  uint64_t epoch_ = NextEpoch();
  // A loader only moves on when something it waits for happens, so each update looks only at
  // those: bundle loaders that are new or whose awaited request ended, and asset loaders that
  // are new, whose bundle loader finished, or whose asset load is in flight. The others wait in
  // `bundle_blocked_` under the name they stopped at.
  std::vector<UseOf<AssetBundleAsyncLoader>> bundle_ready_, bundle_work_;
  Map<std::vector<UseOf<AssetBundleAsyncLoader>>> bundle_blocked_;
  std::vector<std::vector<UseOf<AssetBundleAsyncLoader>>> spare_blocked_;
  // Where IsProsessRunning's scans of the two loader lists start: every entry before is done
  // or gone.
  mutable size_t bundle_scan_ = 0, asset_scan_ = 0;
  // What LoadAssetBundleAsync learnt last time, good while state_version_, every bundle's
  // unloads and the manifest object stay the same. Holding the manifest object keeps its
  // address from being reused by another.
  struct LastBundleLoad {
    std::string name;
    std::vector<std::string> dependencies;  // the dependencies it waited for
    std::vector<UseOf<AssetBundleAsyncLoader>>* blocked = nullptr;  // its bundle_blocked_ entry
    std::shared_ptr<const engine::AssetBundleManifest> manifest;
    uint64_t stamp = 0;  // given to the loaders it made
    uint64_t unloads = 0;
    uint64_t version = 0;  // never state_version_ before the first call
  };
  LastBundleLoad last_bundle_load_;
  uint64_t last_stamp_ = 0;
  AssetBundleAsyncLoader::Lookups bundle_lookups_;
  uint64_t state_version_ = 1;
  std::vector<UseOf<AssetAsyncLoader>> asset_ready_, asset_pending_, asset_work_;
  size_t finished_since_compact_ = 0;
  uint32_t frames_since_compact_ = 0;
};

}  // namespace skald
