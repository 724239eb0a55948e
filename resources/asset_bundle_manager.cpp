// The bundle manager.
#include "resources/asset_bundle_manager.h"

#include <algorithm>

#include "core/logger.h"
#include "engine/application.h"
#include "media/lang/language_manager.h"
#include "media/settings/setting.h"
#include "resources/asset_bundle_utility.h"
#include "resources/image_assets.h"

namespace skald {
namespace {

// Fetches bundles and assets over many frames and keeps caches and reference counts for them. A
// request is registered by name, waits in webRequesterQueue, downloads in prosessingWebRequester
// and, if it is for the cache, becomes a bundle through creating_ and lands in
// assetbundlesCaching. Its end wakes the bundle loaders blocked on that name, and a finished
// bundle loader wakes the asset loader waiting for it; Update drives all this. webRequesting holds
// the name until the request has ended, so a name is registered only once at a time.
template <class T>
void EraseOne(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

void AssetBundleManager::Init() {
  RegisterImageAssetKinds();
  assetsPathMapping = std::make_unique<AssetsPathMapping>();
  manifest = std::make_unique<Manifest>();
}

const std::string& AssetBundleManager::DownloadUrl() const {
  return Setting::SERVER_RESOURCE_ADDR;
}

// *from is the first index worth looking at. With five entries of which the first three are done
// it becomes 3, and with all done it becomes 5, so an entry added later is still seen. This holds
// only while the list grows at its end: code that removes entries must set the cursor back to 0,
// as Compact and CancelEverything do.
template <class T>
bool AssetBundleManager::AnyLive(const std::vector<UseOf<T>>& list, size_t* from) {
  // A use that is done or gone stays so, so the scan goes on from where the last one stopped
  // instead of walking the finished part of the list every frame.
  for (size_t i = *from; i < list.size(); ++i) {
    if (list[i].live() && !list[i].op->IsDone()) {
      *from = i;
      return true;
    }
  }
  *from = list.size();
  return false;
}

bool AssetBundleManager::IsProsessRunning() const {
  return !prosessingWebRequester.empty() || !creating_.empty() ||
         AnyLive(prosessingAssetBundleAsyncLoader, &bundle_scan_) ||
         AnyLive(prosessingAssetAsyncLoader, &asset_scan_);
}

// The result refers to either `name` or `*storage`, so both must outlive it. `storage` is written
// only when there is a substitution.
const std::string& AssetBundleManager::Converted(const std::string& name,
                                                 std::string* storage) const {
  // Asking the map first keeps the common case (no substitution) free of copies. Before the
  // language manager starts there is no map, and asking must not start it.
  if (!LanguageManager::HasInstance()) return name;
  const auto& dict = LanguageManager::Instance()->dictFile();
  if (dict.empty() || dict.find(name) == dict.end()) return name;
  *storage = LanguageManager::ConvertPath(name);
  return *storage;
}

// ---------------------------------------------------------------- start and clean-up

engine::Routine AssetBundleManager::Initialize() {
  manifest = std::make_unique<Manifest>();
  if (!assetsPathMapping) assetsPathMapping = std::make_unique<AssetsPathMapping>();

  // The manifest.
  if (ResourceWebRequester* r = RequestAssetBundleAsync(manifest->AssetbundleName())) {
    // These requests are registered with noCache, so the manager lets go of them once they are
    // done and this routine must dispose and recycle each one. If a name is already registered,
    // the request is null and the step is skipped.
    co_await *r;
    if (auto why = r->error()) {
      Logger::LogError("Manifest {0} cannot be read: {1}", manifest->AssetbundleName(), *why);
    } else if (auto bundle = r->assetbundle()) {
      manifest->LoadFromAssetbundle(bundle.get());
      // false leaves the loaded objects alive, since the manifest goes on using its own after the
      // bundle is closed.
      bundle->Unload(false);
    }
    r->Dispose();
    ResourceWebRequester::Recycle(r);
  }

  // The asset path map.
  if (ResourceWebRequester* r = RequestAssetBundleAsync(assetsPathMapping->AssetbundleName())) {
    co_await *r;
    if (auto why = r->error()) {
      Logger::LogError("Asset path map {0} cannot be read: {1}",
                       assetsPathMapping->AssetbundleName(), *why);
    } else if (auto bundle = r->assetbundle()) {
      std::string why_not;
      auto asset = bundle->LoadAsset(assetsPathMapping->AssetName(), &why_not);
      if (auto* text = dynamic_cast<engine::TextAsset*>(asset.get())) {
        assetsPathMapping->Initialize(text->text());
      } else {
        Logger::LogError("Asset path map {0} has no text {1}: {2}",
                         assetsPathMapping->AssetbundleName(), assetsPathMapping->AssetName(),
                         why_not.empty() ? std::string("it is not a text") : why_not);
      }
      bundle->Unload(true);
    }
    r->Dispose();
    ResourceWebRequester::Recycle(r);
  }

  // The local file list: the persistent copy when there is one.
  if (ResourceWebRequester* r = RequestAssetFileAsync(kFileListName, false)) {
    co_await *r;
    // Cleared before the result is looked at, so a failed read leaves an empty list and not the
    // entries of an earlier one.
    local_res_map.Clear();
    if (auto why = r->error()) {
      Logger::LogError("{0} cannot be read: {1}", kFileListName, *why);
    } else {
      local_res_map = FileList::ParseLenient(r->text());
    }
    r->Dispose();
    ResourceWebRequester::Recycle(r);
  }
}

// Waits for running work to end, but for about 10 seconds on the realtime clock at most, then
// cancels what is left. Cancelling comes first: it ends the loaders and changes the epoch before
// the caches and counts they refer to are emptied.
engine::Routine AssetBundleManager::Cleanup() {
  const double began = engine::Time::realtimeSinceStartup();
  co_await engine::WaitUntil{[this, began] {
    return !IsProsessRunning() || engine::Time::realtimeSinceStartup() - began > 10.0;
  }};
  CancelEverything();
  ClearAssetsCache();
  for (auto& [name, bundle] : assetbundlesCaching) {
    if (bundle) bundle->Unload(false);
  }
  assetbundlesCaching.clear();
  Changed();
  assetbundleRefCount.clear();
  assetbundleResident.clear();
}

// The counter is static, so managers that follow one another share it and no number is given
// twice. The first is 1, so it never equals the 0 a loader starts with.
uint64_t AssetBundleManager::NextEpoch() {
  static uint64_t last = 0;
  return ++last;
}

// Ends requests and loaders without giving back reference counts; Cleanup empties those
// afterwards. The lists of requests and loaders are moved into locals and cleared before their
// entries are touched, so a callback that starts new work adds to the emptied members and not to
// the list being walked.
void AssetBundleManager::CancelEverything() {
  epoch_ = NextEpoch();
  Changed();
  bundle_ready_.clear();
  bundle_blocked_.clear();
  asset_ready_.clear();
  asset_pending_.clear();
  auto cancel = [](ResourceWebRequester* r) {
    r->registered = false;
    if (r->noCache()) {
      // Its owner waits for it: it ends now, with an error.
      r->Cancel("cancelled by the bundle manager's clean-up");
    } else {
      r->Dispose();
      ResourceWebRequester::Recycle(r);
    }
  };
  auto queued = std::move(webRequesterQueue);
  webRequesterQueue.clear();
  auto running = std::move(prosessingWebRequester);
  prosessingWebRequester.clear();
  auto making = std::move(creating_);
  creating_.clear();
  webRequesting.clear();
  for (auto* r : queued) cancel(r);
  for (auto* r : running) cancel(r);
  for (auto& c : making) cancel(c.requester);  // the background work's result is dropped

  auto bundle_loaders = std::move(prosessingAssetBundleAsyncLoader);
  prosessingAssetBundleAsyncLoader.clear();
  bundle_scan_ = 0;
  for (auto& u : bundle_loaders) {
    if (!u.live() || u.op->IsDone()) continue;
    u.op->assetbundle.reset();
    u.op->waitingList.clear();
    u.op->isOver = true;
  }
  auto asset_loaders = std::move(prosessingAssetAsyncLoader);
  prosessingAssetAsyncLoader.clear();
  asset_scan_ = 0;
  // Callbacks run here and may dispose other loaders of the list.
  for (auto& u : asset_loaders) {
    if (u.live() && !u.op->IsDone()) u.op->FinishEmpty();
  }
}

// ---------------------------------------------------------------- per-frame update

void AssetBundleManager::Update() {
  // Asset loads started since the last update get a head start on the workers.
  engine::AssetBundle::FlushBackgroundLoads();
  // The order of the steps lets a result travel far in one frame. A bundle created here is cached
  // and wakes its bundle loaders, which may finish in UpdateBundleLoaders and wake their asset
  // loaders, which start their asset requests in UpdateAssetLoaders. A download that ends below is
  // polled as a creation in the next update at the earliest.
  PollCreations();

  // Backwards, so that erasing entry i does not shift those still to be visited. It is erased
  // before CompleteRequest, which may recycle the requester.
  for (size_t i = prosessingWebRequester.size(); i-- > 0;) {
    ResourceWebRequester* r = prosessingWebRequester[i];
    r->Update();
    if (!r->IsDone()) continue;
    prosessingWebRequester.erase(prosessingWebRequester.begin() + static_cast<ptrdiff_t>(i));
    CompleteRequest(r);
  }
  // Fills the free slots from the front of the queue, oldest first. Requests whose bytes are
  // already being turned into bundles hold no slot.
  while (prosessingWebRequester.size() < size_t(MAX_ASSETBUNDLE_CREATE_NUM) &&
         !webRequesterQueue.empty()) {
    ResourceWebRequester* r = webRequesterQueue.front();
    webRequesterQueue.pop_front();
    r->Start();
    prosessingWebRequester.push_back(r);
  }

  UpdateBundleLoaders();
  UpdateAssetLoaders();
  Compact();
}

void AssetBundleManager::UpdateBundleLoaders() {
  if (bundle_ready_.empty()) return;
  bundle_work_.swap(bundle_ready_);
  // The lookups of one loader serve the next with the same list: the pass changes nothing
  // they read.
  bundle_lookups_.stamp = 0;
  for (size_t i = bundle_work_.size(); i-- > 0;) {
    const UseOf<AssetBundleAsyncLoader> u = bundle_work_[i];
    if (!u.live() || u.op->IsDone()) continue;
    u.op->Update(&bundle_lookups_);
    if (u.op->IsDone()) {
      ++finished_since_compact_;
      if (u.op->waiter.live()) asset_ready_.push_back(u.op->waiter);
    } else if (const std::string* name = u.op->blockedOn()) {
      // The loader now sleeps until this name is resolved. One waiting for A, B and C is parked
      // under A; when A ends it is updated, and if B is still on its way it is parked under B.
      Block(*name, u);
    }
  }
  bundle_work_.clear();
}

void AssetBundleManager::UpdateAssetLoaders() {
  if (asset_ready_.empty() && asset_pending_.empty()) return;
  // Loads in progress come first and newly woken loaders after them, so the walk from the end
  // takes the woken ones first. Both source lists are empty before the loop, so what callbacks add
  // is not mixed into this pass.
  asset_work_.swap(asset_pending_);
  asset_work_.insert(asset_work_.end(), asset_ready_.begin(), asset_ready_.end());
  asset_ready_.clear();
  // Last to first. Loaders that callbacks start meanwhile wait for the next frame.
  for (size_t i = asset_work_.size(); i-- > 0;) {
    const UseOf<AssetAsyncLoader> u = asset_work_[i];
    if (!u.live() || u.op->IsDone()) continue;
    u.op->Update();
    // The callback may have disposed it.
    if (!u.live() || u.op->IsDone()) {
      ++finished_since_compact_;
    } else if (u.op->assetBundleRequest) {
      asset_pending_.push_back(u);
    }
    // Otherwise it waits for its bundle loader, whose end brings it back.
  }
  asset_work_.clear();
  // The loads this pass started decode while the frame goes on; the next pass collects them.
  engine::AssetBundle::FlushBackgroundLoads();
}

// Finished loaders stay listed until enough have gathered, which spreads the cost of erasing. With
// 10 listed, 4 finished are left (8 < 10) and 5 trigger the sweep. Loaders disposed elsewhere
// before they finished are not counted, so from the 600th call on the sweep runs whenever
// something is listed.
void AssetBundleManager::Compact() {
  const size_t listed = prosessingAssetBundleAsyncLoader.size() + prosessingAssetAsyncLoader.size();
  ++frames_since_compact_;
  if (listed == 0 || (finished_since_compact_ * 2 < listed && frames_since_compact_ < 600)) return;
  auto gone = [](const auto& u) { return !u.live() || u.op->IsDone(); };
  std::erase_if(prosessingAssetBundleAsyncLoader, gone);
  std::erase_if(prosessingAssetAsyncLoader, gone);
  bundle_scan_ = 0;
  asset_scan_ = 0;
  finished_since_compact_ = 0;
  frames_since_compact_ = 0;
}

// A noCache request only leaves the manager's books here; its owner reads the result and recycles
// it. For a bundle request, an error or an empty body ends in FailBundle, and otherwise the bytes
// go on to creation.
void AssetBundleManager::CompleteRequest(ResourceWebRequester* r) {
  const std::string& key = r->assetbundleName();
  if (r->noCache()) {
    EraseRequest(key, r);
    r->registered = false;
    return;
  }
  if (auto why = r->error()) {
    FailBundle(key, r, *why);
    return;
  }
  if (r->bytes().empty()) {
    FailBundle(key, r, "no bytes");
    return;
  }
  // webRequesting keeps the name during the creation, so waiting loaders still see it as on its
  // way.
  creating_.push_back({key, r, engine::AssetBundle::LoadFromMemoryAsync(r->TakeEncryptBytes())});
}

void AssetBundleManager::FailBundle(const std::string& name, ResourceWebRequester* r,
                                    const std::string& why) {
  std::string key = name;  // `name` may live in the requester
  Logger::LogError("找不到:{0} ({1})", key, why);
  // Wakes the loaders blocked on this name. They then find it neither loaded nor on its way, which
  // ends their wait for it.
  EraseRequest(key, r);
  r->registered = false;
  r->Dispose();
  ResourceWebRequester::Recycle(r);
  DecreaseReferenceCount(key);
}

void AssetBundleManager::PollCreations() {
  for (size_t i = 0; i < creating_.size();) {
    if (!creating_[i].request->IsDone()) {
      ++i;
      continue;
    }
    Creation c = std::move(creating_[i]);
    creating_.erase(creating_.begin() + static_cast<ptrdiff_t>(i));
    auto bundle = c.request->assetBundle();
    if (!bundle) {
      FailBundle(c.name, c.requester, c.request->error());
      continue;
    }
    // Cached before the request is erased, so there is no moment when the name is neither loaded
    // nor on its way, which a bundle loader takes for a failure. An entry left by an unloaded
    // bundle is replaced.
    assetbundlesCaching.insert_or_assign(c.name, std::move(bundle));
    Changed();
    EraseRequest(c.name, c.requester);
    c.requester->registered = false;
    c.requester->Dispose();
    ResourceWebRequester::Recycle(c.requester);
    // The request's own reference ends with it. For a first load by an asset loader the count goes
    // from 0 to 1 in Init, to 2 in RegisterBundle, back to 1 here and to 0 in the loader's
    // Dispose.
    DecreaseReferenceCount(c.name);
  }
}

// ---------------------------------------------------------------- requests

ResourceWebRequester* AssetBundleManager::Register(const std::string& key, std::string url,
                                                   bool noCache) {
  // One request per key at a time: a second one is refused with null, which callers have to
  // expect.
  if (webRequesting.find(key) != webRequesting.end()) {
    Logger::LogError("AssetBundleManager: a request for {0} is already registered", key);
    return nullptr;
  }
  ResourceWebRequester* r = ResourceWebRequester::Get();
  r->Init(key, std::move(url), noCache);
  r->registered = true;
  webRequesting.emplace(key, r);
  Changed();
  webRequesterQueue.push_back(r);
  return r;
}

ResourceWebRequester* AssetBundleManager::RequestAssetFileAsync(const std::string& filePath,
                                                                bool streamingAssetsOnly) {
  return Register(filePath,
                  streamingAssetsOnly ? AssetBundleUtility::GetStreamingAssetsFilePath(filePath)
                                      : AssetBundleUtility::GetAssetBundleFileUrl(filePath),
                  true);
}

ResourceWebRequester* AssetBundleManager::RequestAssetBundleAsync(
    const std::string& assetbundleName) {
  return Register(assetbundleName, AssetBundleUtility::GetAssetBundleFileUrl(assetbundleName),
                  true);
}

ResourceWebRequester* AssetBundleManager::DownloadWebResourceAsync(const std::string& url) {
  return Register(url, url, true);
}

ResourceWebRequester* AssetBundleManager::DownloadRequest(const std::string& filePath,
                                                          const std::string& ex_url,
                                                          bool registered) {
  const std::string& base = ex_url.empty() ? DownloadUrl() : ex_url;
  if (base.empty()) {
    Logger::LogError("You should set download url first!!!");
    return nullptr;
  }
  if (registered) return Register(filePath, base + filePath, true);
  // An unregistered requester is in none of the manager's lists, so Update neither starts nor
  // advances it and that is left to the caller. Several may exist for one path.
  ResourceWebRequester* r = ResourceWebRequester::Get();
  r->Init(filePath, base + filePath, true);
  return r;
}

ResourceWebRequester* AssetBundleManager::DownloadAssetFileAsync(const std::string& filePath,
                                                                 const std::string& ex_url) {
  return DownloadRequest(filePath, ex_url, true);
}

ResourceWebRequester* AssetBundleManager::DownloadAssetBundleAsync(const std::string& filePath,
                                                                   const std::string& ex_url) {
  return DownloadRequest(filePath, ex_url, true);
}

ResourceWebRequester* AssetBundleManager::NewDownloadAssetFileAsync(const std::string& filePath,
                                                                    const std::string& ex_url) {
  return DownloadRequest(filePath, ex_url, false);
}

ResourceWebRequester* AssetBundleManager::NewDownloadAssetBundleAsync(const std::string& filePath,
                                                                      const std::string& ex_url) {
  return DownloadRequest(filePath, ex_url, false);
}

// Takes a requester out at whatever stage it is: queued, downloading or being created. It is not
// disposed here.
void AssetBundleManager::Withdraw(ResourceWebRequester* r) {
  auto q = std::find(webRequesterQueue.begin(), webRequesterQueue.end(), r);
  if (q != webRequesterQueue.end()) webRequesterQueue.erase(q);
  EraseOne(prosessingWebRequester, r);
  for (size_t i = 0; i < creating_.size(); ++i) {
    if (creating_[i].requester == r) {
      creating_.erase(creating_.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  // Only a bundle request still entered under its own name holds a reference, so withdrawing one
  // that has already completed gives nothing back twice.
  auto it = webRequesting.find(r->assetbundleName());
  if (it != webRequesting.end() && it->second == r) {
    EraseRequest(r->assetbundleName(), r);
    // A bundle request withdrawn early gives back the reference it held.
    if (!r->noCache()) DecreaseReferenceCount(r->assetbundleName());
  }
  r->registered = false;
}

void AssetBundleManager::EraseRequest(const std::string& key, ResourceWebRequester* r) {
  auto it = webRequesting.find(key);
  if (it != webRequesting.end() && it->second == r) {
    webRequesting.erase(it);
    Changed();
  }
  Resolved(key);
}

void AssetBundleManager::Resolved(std::string_view name) {
  auto it = bundle_blocked_.find(name);
  if (it == bundle_blocked_.end()) return;
  bundle_ready_.insert(bundle_ready_.end(), it->second.begin(), it->second.end());
  it->second.clear();
  spare_blocked_.push_back(std::move(it->second));
  bundle_blocked_.erase(it);
  // last_bundle_load_ may hold a pointer to the list just removed, and LoadAssetBundleAsync must
  // not add to it any more.
  Changed();
}

// Parks the loader under the name until Resolved takes the list away. The returned pointer is good
// only until then.
std::vector<UseOf<AssetBundleAsyncLoader>>* AssetBundleManager::Block(
    const std::string& name, UseOf<AssetBundleAsyncLoader> loader) {
  auto it = bundle_blocked_.find(std::string_view(name));
  if (it == bundle_blocked_.end()) {
    std::vector<UseOf<AssetBundleAsyncLoader>> list;
    if (!spare_blocked_.empty()) {
      list = std::move(spare_blocked_.back());
      spare_blocked_.pop_back();
    }
    it = bundle_blocked_.emplace(name, std::move(list)).first;
  }
  it->second.push_back(loader);
  return &it->second;
}

// Has to follow the start of the bundle loader, because Begin empties the waiter.
// UpdateBundleLoaders checks live() before waking it, so an asset loader disposed meanwhile is
// left alone.
void AssetBundleManager::WatchBundleLoader(BaseAssetBundleAsyncLoader* loader,
                                           AssetAsyncLoader* waiter) {
  if (auto* l = dynamic_cast<AssetBundleAsyncLoader*>(loader)) {
    l->waiter = UseOf<AssetAsyncLoader>(waiter);
  }
}

// ---------------------------------------------------------------- bundles

BaseAssetBundleAsyncLoader* AssetBundleManager::LoadAssetBundleAsync(
    const std::string& assetbundleName) {
  std::string storage;
  const std::string& name = Converted(assetbundleName, &storage);
  AssetBundleAsyncLoader* loader = AssetBundleAsyncLoader::Get();
  prosessingAssetBundleAsyncLoader.emplace_back(loader);
  loader->Begin(name);
  const engine::AssetBundleManifest* object = manifest ? manifest->object() : nullptr;
  LastBundleLoad& last = last_bundle_load_;
  // A shortcut for repeated loads of one bundle, as when many of its assets are asked for in a
  // row. The unload count is compared too, because a bundle can be unloaded while its entry stays
  // in the cache.
  if (last.version == state_version_ && last.unloads == engine::AssetBundle::unloadCount() &&
      last.manifest.get() == object && last.name == name) {
    // Nothing the last call for this bundle looked at has changed since it ended: it left every
    // dependency loaded or on its way, and the bundle too, so this call registers nothing and
    // waits for the same names.
    for (const auto& d : last.dependencies) loader->Wait(d);
    loader->End(last.stamp);
    if (last.blocked) {
      last.blocked->emplace_back(loader);
    } else {
      bundle_ready_.emplace_back(loader);
    }
    return loader;
  }
  // Each dependency is requested unless it is loaded or on its way, and waited for unless it is
  // loaded. A request changes nothing the waiting list depends on, so one look at the bundle
  // cache serves both (the request first, as the dependencies are asked for before the bundle).
  const size_t own = loader->waitingList.size();
  if (object) {
    for (const auto& d : manifest->GetAllDependencies(name)) {
      if (IsAssetBundleLoaded(d)) continue;
      if (!d.empty() && d != name && !IsAssetBundleInFlight(d)) RegisterBundle(d);
      loader->Wait(d);
    }
  }
  const uint64_t stamp = ++last_stamp_;
  loader->End(stamp);
  // Comes after the dependencies, so the queue, which is served in order, starts their downloads
  // first.
  CreateAssetBundleAsync(name);
  // Waiting for the bundle itself, asked for after its dependencies, the loader has nothing to
  // look at before that request ends.
  std::vector<UseOf<AssetBundleAsyncLoader>>* blocked = nullptr;
  if (!loader->waitingList.empty() && loader->waitingList.front() == name &&
      IsAssetBundleInFlight(name)) {
    blocked = Block(name, UseOf<AssetBundleAsyncLoader>(loader));
  } else {
    bundle_ready_.emplace_back(loader);
  }
  last.name = name;
  // `own` is 1 when the bundle itself is awaited and 0 otherwise. From a waiting list of A, B, C
  // for bundle A, own is 1 and the kept dependencies are B and C.
  last.dependencies.assign(loader->waitingList.begin() + static_cast<ptrdiff_t>(own),
                           loader->waitingList.end());
  last.blocked = blocked;
  last.stamp = stamp;
  // Holding the object keeps its address from being used for another manifest, so comparing
  // pointers is enough.
  last.manifest = manifest ? manifest->sharedObject() : nullptr;
  last.unloads = engine::AssetBundle::unloadCount();
  // Read after the requests above, as registering them changes the state; an earlier value would
  // not match on the next call.
  last.version = state_version_;
  return loader;
}

bool AssetBundleManager::CreateAssetBundleAsync(const std::string& assetbundleName) {
  if (IsAssetBundleLoaded(assetbundleName) || IsAssetBundleInFlight(assetbundleName)) return false;
  return RegisterBundle(assetbundleName);
}

// The request itself holds one reference from here until PollCreations, FailBundle or Withdraw
// gives it back. A refused registration takes none.
bool AssetBundleManager::RegisterBundle(const std::string& assetbundleName) {
  ResourceWebRequester* r =
      Register(assetbundleName, AssetBundleUtility::GetAssetBundleFileUrl(assetbundleName), false);
  if (!r) return false;
  IncreaseReferenceCount(assetbundleName);
  return true;
}

void AssetBundleManager::SetAssetBundleResident(const std::string& assetbundleName, bool resident) {
  std::string storage;
  const std::string& name = Converted(assetbundleName, &storage);
  if (resident) {
    assetbundleResident.insert(name);
  } else if (auto it = assetbundleResident.find(name); it != assetbundleResident.end()) {
    assetbundleResident.erase(it);
  }
}

bool AssetBundleManager::IsAssetBundleResident(std::string_view name) const {
  return assetbundleResident.find(name) != assetbundleResident.end();
}

bool AssetBundleManager::IsAssetBundleLoaded(std::string_view name) const {
  return FindLoadedAssetBundle(name) != nullptr;
}

// Loaded means cached, not null and not unloaded. The pointer goes into the cache itself and is
// good only until the entry is changed or removed.
const std::shared_ptr<engine::AssetBundle>* AssetBundleManager::FindLoadedAssetBundle(
    std::string_view name) const {
  auto it = assetbundlesCaching.find(name);
  if (it == assetbundlesCaching.end() || !it->second || it->second->unloaded()) return nullptr;
  return &it->second;
}

bool AssetBundleManager::IsAssetBundleInFlight(std::string_view name) const {
  return webRequesting.find(name) != webRequesting.end();
}

std::shared_ptr<engine::AssetBundle> AssetBundleManager::GetAssetBundleCache(
    std::string_view name) const {
  auto it = assetbundlesCaching.find(name);
  return it == assetbundlesCaching.end() ? nullptr : it->second;
}

engine::AssetBundle* AssetBundleManager::FindAssetBundleCache(std::string_view name) const {
  const auto* found = FindLoadedAssetBundle(name);
  return found ? found->get() : nullptr;
}

void AssetBundleManager::AddAssetBundleCache(const std::string& name,
                                             std::shared_ptr<engine::AssetBundle> bundle) {
  assetbundlesCaching.insert_or_assign(name, std::move(bundle));
  Changed();
  Resolved(name);
}

void AssetBundleManager::RemoveAssetBundleCache(std::string_view name) {
  auto it = assetbundlesCaching.find(name);
  if (it != assetbundlesCaching.end()) {
    assetbundlesCaching.erase(it);
    Changed();
  }
}

ResourceWebRequester* AssetBundleManager::GetAssetBundleAsyncCreater(std::string_view name) const {
  auto it = webRequesting.find(name);
  return it == webRequesting.end() ? nullptr : it->second;
}

int32_t AssetBundleManager::GetReferenceCount(std::string_view name) const {
  auto it = assetbundleRefCount.find(name);
  return it == assetbundleRefCount.end() ? 0 : it->second;
}

// Creates the count at 0 on first use. Asset loaders keep the pointer until they are disposed, so
// an entry that falls to 0 must stay in the map; Cleanup removes them together, under a new epoch.
int32_t* AssetBundleManager::ReferenceCountOf(std::string_view name) {
  auto it = assetbundleRefCount.find(name);
  if (it == assetbundleRefCount.end()) it = assetbundleRefCount.emplace(name, 0).first;
  return &it->second;
}

int32_t AssetBundleManager::IncreaseReferenceCount(std::string_view name) {
  return ++*ReferenceCountOf(name);
}

int32_t AssetBundleManager::DecreaseReferenceCount(std::string_view name) {
  return DecreaseReferenceCount(ReferenceCountOf(name), name);
}

// Stops at 0, so one release too many is logged and does not cancel out a later reference. Taking
// the count's address spares the loaders that hold it a lookup.
int32_t AssetBundleManager::DecreaseReferenceCount(int32_t* count, std::string_view name) {
  if (*count <= 0) {
    Logger::LogError("Reference count of {0} is already 0; it stays 0", name);
    return 0;
  }
  return --*count;
}

bool AssetBundleManager::UnloadAssetBundle(const std::string& name, bool unloadResident,
                                           bool unloadAllLoadedObjects) {
  // Three checks that only read; the cache first, as most calls (a dependency already gone)
  // end there.
  auto it = assetbundlesCaching.find(name);
  if (it == assetbundlesCaching.end() || !it->second) return false;
  if (GetReferenceCount(name) > 0) return false;
  if (!unloadResident && IsAssetBundleResident(name)) return false;
  // The bundle leaves the cache before its dependencies are visited. If two bundles depend on each
  // other, the way back to the first finds no entry and the recursion ends. `name` is used after
  // the erase, so it must not refer to the key of this entry.
  auto bundle = std::move(it->second);
  assetbundlesCaching.erase(it);
  Changed();
  bundle->Unload(unloadAllLoadedObjects);
  UnloadAssetBundleDependencies(name);
  return true;
}

void AssetBundleManager::UnloadAssetBundleDependencies(const std::string& name) {
  if (!manifest) return;
  // Unloading touches neither the manifest nor anything that could replace it, so the list
  // stays valid through the calls.
  for (const auto& d : manifest->GetAllDependencies(name)) {
    if (!d.empty() && d != name) UnloadAssetBundle(d, false, false);
  }
}

bool AssetBundleManager::TryUnloadAssetBundle(const std::string& name,
                                              bool unloadAllLoadedObjects) {
  if (GetReferenceCount(name) > 0) return false;
  return UnloadAssetBundle(name, true, unloadAllLoadedObjects);
}

void AssetBundleManager::UnloadUnusedAssetBundles(bool unloadResident,
                                                  bool unloadAllLoadedObjects) {
  // Whole passes until one unloads nothing. Unloading changes no count, no resident mark and
  // adds nothing to the caches, so a bundle a pass could not unload stays so: the pass after
  // one that unloaded something unloads nothing, and one pass is all the work. Unloading does
  // not touch the counts either, so the pass walks them in place.
  for (const auto& [name, count] : assetbundleRefCount) {
    // If A depends on B and both counts are 0, unloading A can take B with it; B's own turn then
    // ends at the missing cache entry.
    if (count <= 0) UnloadAssetBundle(name, unloadResident, unloadAllLoadedObjects);
  }
}

// ---------------------------------------------------------------- assets

BaseAssetAsyncLoader* AssetBundleManager::LoadAssetAsyncWithCallBack(const std::string& assetPath,
                                                                     std::string_view,
                                                                     AssetCallback cb) {
  std::string storage;
  std::string_view path = Converted(assetPath, &storage);
  std::string_view sprite;
  // The part after the first '?' names a sprite in an atlas: "icons.png?sword" gives the path
  // icons.png and the sprite sword. With nothing after the '?', the plain asset is loaded.
  if (size_t q = path.find('?'); q != std::string_view::npos) {
    sprite = path.substr(q + 1);
    path = path.substr(0, q);
  }
  const ResourcesMapItem* item = assetsPathMapping ? assetsPathMapping->Find(path) : nullptr;
  // An unknown path returns null and the callback is not called.
  if (!item) {
    Logger::LogError("LoadAssetAsync: {0} is not in the asset path map", path);
    return nullptr;
  }
  AssetAsyncLoader* loader = AssetAsyncLoader::Get();
  if (sprite.empty()) {
    loader->Init(item->assetName, item->assetbundleName, std::move(cb));
  } else {
    // The wrapper copies name and path, as the views end with this call and the load may take many
    // frames. Only the callback receives the sprite's copy; the loader's own asset stays the one
    // loaded from the bundle.
    loader->Init(item->assetName, item->assetbundleName,
                 [name = std::string(sprite), path = std::string(path),
                  cb = std::move(cb)](const std::shared_ptr<engine::Asset>& loaded) {
                   auto texture = CopySpriteOfAtlas(loaded, name, path);
                   if (cb) cb(texture);
                 });
  }
  // A loader done inside Init (a cache hit) needs no updates; its callback may even have
  // disposed it already.
  if (!loader->IsDone() && !loader->inPool()) {
    prosessingAssetAsyncLoader.emplace_back(loader);
    asset_ready_.emplace_back(loader);
  }
  return loader;
}

BaseAssetAsyncLoader* AssetBundleManager::LoadAssetAsync(const std::string& assetPath,
                                                         std::string_view assetType) {
  return LoadAssetAsyncWithCallBack(assetPath, assetType, nullptr);
}

bool AssetBundleManager::MapAssetPath(std::string_view assetPath, std::string* assetbundleName,
                                      std::string* assetName) const {
  if (!assetsPathMapping) {
    if (assetbundleName) assetbundleName->clear();
    if (assetName) assetName->clear();
    return false;
  }
  return assetsPathMapping->MapAssetPath(assetPath, assetbundleName, assetName);
}

const std::string& AssetBundleManager::GetAssetBundleName(std::string_view assetName) const {
  static const std::string none;
  return assetsPathMapping ? assetsPathMapping->GetAssetBundleName(assetName) : none;
}

// A destroyed asset counts as missing though its entry stays, so the next load fetches it again
// and CacheAsset replaces the entry.
const std::shared_ptr<engine::Asset>* AssetBundleManager::FindAssetCache(
    std::string_view name) const {
  auto it = assetsCaching.find(name);
  if (it == assetsCaching.end() || !it->second || it->second->destroyed()) return nullptr;
  return &it->second;
}

bool AssetBundleManager::IsAssetLoaded(std::string_view name) const {
  return FindAssetCache(name) != nullptr;
}

std::shared_ptr<engine::Asset> AssetBundleManager::GetAssetCache(std::string_view name) const {
  const auto* found = FindAssetCache(name);
  return found ? *found : nullptr;
}

void AssetBundleManager::AddAssetCache(const std::string& name,
                                       std::shared_ptr<engine::Asset> asset) {
  CacheAsset(name, std::move(asset));
}

void AssetBundleManager::CacheAsset(std::string_view name, std::shared_ptr<engine::Asset> asset) {
  auto it = assetsCaching.find(name);
  if (it != assetsCaching.end()) {
    it->second = std::move(asset);
    return;
  }
  if (spare_asset_nodes_.empty()) {
    assetsCaching.emplace(name, std::move(asset));
    return;
  }
  // A node from an earlier fill, its key buffer reused: no allocation for the entry or its name.
  auto node = std::move(spare_asset_nodes_.back());
  spare_asset_nodes_.pop_back();
  node.key().assign(name);
  node.mapped() = std::move(asset);
  assetsCaching.insert(std::move(node));
}

void AssetBundleManager::KeepAssetNode(Map<std::shared_ptr<engine::Asset>>::iterator it) {
  auto node = assetsCaching.extract(it);
  node.mapped().reset();  // the asset goes now, as with an erase
  if (spare_asset_nodes_.size() < kSpareAssetNodes) spare_asset_nodes_.push_back(std::move(node));
}

void AssetBundleManager::RemoveAsset(std::string_view name) {
  auto it = assetsCaching.find(name);
  if (it != assetsCaching.end()) KeepAssetNode(it);
}

// Saves nodes until the spare list is full. With room for 2 and 5 entries, 2 are kept and clear()
// frees the other 3.
void AssetBundleManager::ClearAssetsCache() {
  while (!assetsCaching.empty() && spare_asset_nodes_.size() < kSpareAssetNodes) {
    KeepAssetNode(assetsCaching.begin());
  }
  assetsCaching.clear();
}

// Loads within the call and does not fetch the bundle: one not loaded yet gives 0. An asset that
// fails is logged and left out of the returned number.
size_t AssetBundleManager::AddAssetbundleAssetsCache(const std::string& assetbundleName) {
  engine::AssetBundle* bundle = FindAssetBundleCache(assetbundleName);
  if (!bundle || !assetsPathMapping) return 0;
  size_t added = 0;
  std::string path;
  for (const auto& name : assetsPathMapping->GetAllAssetNames(assetbundleName)) {
    path.assign(AssetBundleUtility::kPackagePrefix);
    path += name;
    std::string why;
    auto asset = bundle->LoadAsset(path, &why);
    if (!asset) {
      Logger::LogError("AddAssetbundleAssetsCache {0}: {1}", assetbundleName, why);
      continue;
    }
    // Cached under the name without the package prefix, the same form of key AssetAsyncLoader
    // uses, so its later loads of these assets are cache hits.
    CacheAsset(name, std::move(asset));
    ++added;
  }
  return added;
}

}  // namespace skald
