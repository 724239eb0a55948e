// Script binding of AssetBundleManager, the bundles it hands out and the file list entries (the
// resources' types; resources cannot see Lua, so their lists live here). What the manager owns
// (manifest, asset path map, file lists) is read-only to scripts.
#include <unordered_map>

#include "engine/bundle/asset_bundle.h"
#include "resources/asset_bundle_manager.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/lua_resources.h"
#include "scripting/lua_routine.h"

namespace skald::lua {
namespace {

using M = AssetBundleManager;

// Gives scripts the bundle manager through thin wrappers that fill in missing arguments and turn
// results into types the binding can pass on. Assets go out through KnownAsset, which records a
// weak reference under the object's id in the Known table; AddAssetCache takes a bare pointer back
// and has SharedAsset recover its owner from that table. Cached bundles go out as weak references,
// loaders and requesters as plain pointers. RegisterResourceTypes is the entry that registers
// these types together with the other resource bindings.
M* Instance() {
  return M::Instance();
}
// Pairs the manager with a function that reads its manifest pointer, instead of storing the
// manifest's address, so running the function after the manager has swapped manifests yields the
// new one. The cast back to M is valid because the object passed along is the manager itself.
Borrowed<Manifest> ManifestOf(M& m) {
  return {&m, [](engine::Object* o) -> void* { return static_cast<M*>(o)->manifest.get(); }};
}
Borrowed<AssetsPathMapping> MappingOf(M& m) {
  return {&m,
          [](engine::Object* o) -> void* { return static_cast<M*>(o)->assetsPathMapping.get(); }};
}
std::string ManifestBundleName() {
  return M::ManifestBundleName;
}
void SetManifestBundleName(std::string name) {
  M::ManifestBundleName = std::move(name);
}
std::string DownloadUrl(M& m) {
  return m.DownloadUrl();
}
// Returns a copy of the whole list, so a script that changes an entry does not touch the manager's
// own. Each read of the property copies again; a loop should read it once and keep the result.
std::vector<DownloadItem> LocalMap(M& m) {
  return m.local_res_map.items();
}
std::vector<DownloadItem> HostMap(M& m) {
  return m.host_res_map.items();
}
bool Running(M& m) {
  return m.IsProsessRunning();
}
std::shared_ptr<PendingRoutine> Initialize(M& m) {
  return Pending(m.Initialize());
}
std::shared_ptr<PendingRoutine> Cleanup(M& m) {
  return Pending(m.Cleanup());
}
// The two reference parameters are outputs: the manager writes the bundle and asset names through
// the pointers, and the bool carries its verdict.
bool MapAssetPath(M& m, std::string path, std::string& bundle, std::string& asset) {
  return m.MapAssetPath(path, &bundle, &asset);
}
engine::Asset* GetAssetCache(M& m, std::string name) {
  return KnownAsset(m.GetAssetCache(name));
}
// Only an asset the host holds can be cached again: the cache shares its owner.
bool AddAssetCache(M& m, std::string name, engine::Asset* asset) {
  // The script side has only a bare pointer, and building a new shared_ptr from it would create a
  // second owner and a double delete. SharedAsset finds the existing owner instead, or null when
  // the asset was not recorded or is gone.
  std::shared_ptr<engine::Asset> owned = SharedAsset(asset);
  if (!owned) {
    Logger::LogError("AddAssetCache: {0} is not an asset the host holds", name);
    return false;
  }
  m.AddAssetCache(name, std::move(owned));
  return true;
}
int64_t AddBundleAssets(M& m, std::string name) {
  return static_cast<int64_t>(m.AddAssetbundleAssetsCache(name));
}
void RemoveAsset(M& m, std::string name) {
  m.RemoveAsset(name);
}
bool IsAssetLoaded(M& m, std::string name) {
  return m.IsAssetLoaded(name);
}
bool IsBundleLoaded(M& m, std::string name) {
  return m.IsAssetBundleLoaded(name);
}
// Weak, so a script that keeps the result does not keep the bundle alive after its last owner lets
// it go.
std::weak_ptr<engine::AssetBundle> BundleCache(M& m, std::string name) {
  return m.GetAssetBundleCache(name);
}
void SetResident(M& m, std::string name, bool resident) {
  m.SetAssetBundleResident(name, resident);
}
bool IsResident(M& m, std::string name) {
  return m.IsAssetBundleResident(name);
}
int IncreaseRef(M& m, std::string name) {
  return m.IncreaseReferenceCount(name);
}
int DecreaseRef(M& m, std::string name) {
  return m.DecreaseReferenceCount(name);
}
bool TryUnload(M& m, std::string name, std::optional<bool> all) {
  return m.TryUnloadAssetBundle(name, all.value_or(false));
}
void UnloadDependencies(M& m, std::string name) {
  m.UnloadAssetBundleDependencies(name);
}
// Both flags default to false when omitted, so a script has to ask for either behaviour
// explicitly.
void UnloadUnused(M& m, std::optional<bool> resident, std::optional<bool> all) {
  m.UnloadUnusedAssetBundles(resident.value_or(false), all.value_or(false));
}
// The manager returns a more general operation type. The cast gives null when the object is of
// another class, and a null result stays null, so scripts must be ready for nil.
AssetBundleAsyncLoader* LoadBundle(M& m, std::string name) {
  return dynamic_cast<AssetBundleAsyncLoader*>(m.LoadAssetBundleAsync(name));
}
AssetAsyncLoader* LoadAsset(M& m, std::string path, std::optional<std::string> type) {
  return dynamic_cast<AssetAsyncLoader*>(m.LoadAssetAsync(path, type.value_or("")));
}
AssetAsyncLoader* LoadAssetWithCallBack(M& m, std::string path, std::string type,
                                        std::function<void(engine::Asset*)> cb) {
  // The callback is wrapped so that the asset it receives is recorded by KnownAsset first, which
  // lets the script hand that asset to AddAssetCache later.
  return dynamic_cast<AssetAsyncLoader*>(
      m.LoadAssetAsyncWithCallBack(path, type, ToAssetCallback(std::move(cb))));
}
ResourceWebRequester* Creater(M& m, std::string name) {
  return m.GetAssetBundleAsyncCreater(name);
}
ResourceWebRequester* RequestBundle(M& m, std::string name) {
  return m.RequestAssetBundleAsync(name);
}
ResourceWebRequester* RequestFile(M& m, std::string path, std::optional<bool> streamingOnly) {
  // Unlike the other optional flags here, this one defaults to true when omitted.
  return m.RequestAssetFileAsync(path, streamingOnly.value_or(true));
}
ResourceWebRequester* DownloadBundle(M& m, std::string path, std::optional<std::string> url) {
  return m.DownloadAssetBundleAsync(path, url.value_or(""));
}
ResourceWebRequester* DownloadFile(M& m, std::string path, std::optional<std::string> url) {
  return m.DownloadAssetFileAsync(path, url.value_or(""));
}
ResourceWebRequester* NewDownloadBundle(M& m, std::string path, std::optional<std::string> url) {
  return m.NewDownloadAssetBundleAsync(path, url.value_or(""));
}
ResourceWebRequester* NewDownloadFile(M& m, std::string path, std::optional<std::string> url) {
  return m.NewDownloadAssetFileAsync(path, url.value_or(""));
}
ResourceWebRequester* DownloadWeb(M& m, std::string url) {
  return m.DownloadWebResourceAsync(url);
}
void ResetShader(M& m, engine::Asset* asset) {
  m.ResetShader(asset);
}

// The bundles themselves, watched: a bundle the manager let go reads as gone.
std::vector<std::string> BundleAssetNames(engine::AssetBundle& b) {
  return b.GetAllAssetNames();
}
bool BundleContains(engine::AssetBundle& b, std::string name) {
  return b.Contains(name);
}
// Recorded like any asset handed out, so a script can load it from the bundle and then put it into
// the manager's cache.
engine::Asset* BundleLoadAsset(engine::AssetBundle& b, std::string name) {
  return KnownAsset(b.LoadAsset(name));
}

// ---- file list entries ----
DownloadItem NewItem(std::string name, std::string md5, int32_t size, int32_t flag) {
  // Checked while still a 32-bit value, since the narrowing below would hide a bad one: 256 would
  // become 0 and -1 would become 255.
  if (flag < 0 || flag > 255) throw std::invalid_argument("a flag is 0 to 255");
  return DownloadItem(std::move(name), std::move(md5), size, static_cast<uint8_t>(flag));
}
int ItemFlag(DownloadItem& d) {
  return d.flag;
}
void SetItemFlag(DownloadItem& d, int flag) {
  // The same range as in NewItem; the two checks must stay in step, or a flag could be set that
  // New refuses.
  if (flag < 0 || flag > 255) throw std::invalid_argument("a flag is 0 to 255");
  d.flag = static_cast<uint8_t>(flag);
}

// Assets the host handed to scripts, so one can be given back to the cache with its owner.
std::unordered_map<uint32_t, std::pair<engine::ObjectId, std::weak_ptr<engine::Asset>>>& Known() {
  // Keyed by the id's index alone, with the full id stored beside the weak reference, so a later
  // object with the same index replaces the entry. There is no lock, so calls have to come from
  // one thread.
  static std::unordered_map<uint32_t, std::pair<engine::ObjectId, std::weak_ptr<engine::Asset>>>
      known;
  return known;
}

}  // namespace

// Records the asset and returns its bare pointer. Neither the weak record nor the pointer keeps
// the asset alive; some other owner has to.
engine::Asset* KnownAsset(const std::shared_ptr<engine::Asset>& asset) {
  if (!asset) return nullptr;
  auto& known = Known();
  // Expired records are swept only once the table has passed 4096 entries, which spares most calls
  // a full scan. With 4097 entries of which 97 have expired, 4000 remain before the new one is
  // added. Live records are never dropped here, so the table can grow past the threshold.
  if (known.size() > 4096) {
    std::erase_if(known, [](const auto& e) { return e.second.second.expired(); });
  }
  known[asset->id().index] = {asset->id(), asset};
  return asset.get();
}

// Turns a bare pointer back into a shared owner. Null comes back for a null or destroyed asset,
// for one that KnownAsset never recorded, and for one whose last owner has gone.
std::shared_ptr<engine::Asset> SharedAsset(engine::Asset* asset) {
  if (!asset || asset->destroyed()) return nullptr;
  auto it = Known().find(asset->id().index);
  // A matching index is not enough, because the entry may belong to another object that had the
  // same index; the full id must agree as well.
  if (it == Known().end() || !(it->second.first == asset->id())) return nullptr;
  return it->second.second.lock();
}

AssetCallback ToAssetCallback(std::function<void(engine::Asset*)> cb) {
  // An empty callback stays empty. Wrapping it would produce a callable that looks set but throws
  // std::bad_function_call when it runs.
  if (!cb) return nullptr;
  return [cb](const std::shared_ptr<engine::Asset>& asset) { cb(KnownAsset(asset)); };
}

// Binds each script name to one wrapper. A property registered without a setter is how the
// manager's own data stays read-only; ManifestBundleName has a setter and can be changed.
// `manifest` and `curManifest` share one getter, so they give the same object.
void RegisterAssetBundleManager() {
  Class<DownloadItem>("DownloadItem")
      .Field<&DownloadItem::name>("name")
      .Field<&DownloadItem::md5>("md5")
      .Field<&DownloadItem::size>("size")
      .Property<&ItemFlag, &SetItemFlag>("flag")
      .Function<&NewItem>("New");
  Class<engine::AssetBundle>("AssetBundle")
      .Method<&BundleAssetNames>("GetAllAssetNames")
      .Method<&BundleContains>("Contains")
      .Method<&BundleLoadAsset>("LoadAsset");
  Class<M>("AssetBundleManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&Instance>("Instance")
      .Property<&ManifestOf>("manifest")
      .Property<&ManifestOf>("curManifest")
      .Property<&MappingOf>("assetsPathMapping")
      .StaticProperty<&ManifestBundleName, &SetManifestBundleName>("ManifestBundleName")
      .Property<&DownloadUrl>("DownloadUrl")
      .Property<&LocalMap>("local_res_map")
      .Property<&HostMap>("host_res_map")
      .Method<&Initialize>("Initialize")
      .Method<&Cleanup>("Cleanup")
      .Method<&Running>("IsProsessRunning")
      .Method<&MapAssetPath>("MapAssetPath")
      .Method<&GetAssetCache>("GetAssetCache")
      .Method<&AddAssetCache>("AddAssetCache")
      .Method<&AddBundleAssets>("AddAssetbundleAssetsCache")
      .Method<&M::ClearAssetsCache>("ClearAssetsCache")
      .Method<&RemoveAsset>("RemoveAsset")
      .Method<&IsAssetLoaded>("IsAssetLoaded")
      .Method<&IsBundleLoaded>("IsAssetBundleLoaded")
      .Method<&BundleCache>("GetAssetBundleCache")
      .Method<&SetResident>("SetAssetBundleResident")
      .Method<&IsResident>("IsAssetBundleResident")
      .Method<&IncreaseRef>("IncreaseReferenceCount")
      .Method<&DecreaseRef>("DecreaseReferenceCount")
      .Method<&TryUnload>("TryUnloadAssetBundle")
      .Method<&UnloadDependencies>("UnloadAssetBundleDependencies")
      .Method<&UnloadUnused>("UnloadUnusedAssetBundles")
      .Method<&LoadBundle>("LoadAssetBundleAsync")
      .Method<&LoadAsset>("LoadAssetAsync")
      .Method<&LoadAssetWithCallBack>("LoadAssetAsyncWithCallBack")
      .Method<&Creater>("GetAssetBundleAsyncCreater")
      .Method<&RequestBundle>("RequestAssetBundleAsync")
      .Method<&RequestFile>("RequestAssetFileAsync")
      .Method<&DownloadBundle>("DownloadAssetBundleAsync")
      .Method<&DownloadFile>("DownloadAssetFileAsync")
      .Method<&NewDownloadBundle>("NewDownloadAssetBundleAsync")
      .Method<&NewDownloadFile>("NewDownloadAssetFileAsync")
      .Method<&DownloadWeb>("DownloadWebResourceAsync")
      .Method<&ResetShader>("ResetShader");
}

void RegisterResourceTypes() {
  RegisterAssetBundleManager();
  RegisterAssetBundleUtility();
  RegisterManifest();
  RegisterAssetLoaders();
}

}  // namespace skald::lua
