// Asset loaders.
#include "resources/asset_async_loader.h"

#include "resources/asset_bundle_manager.h"
#include "resources/asset_bundle_utility.h"

namespace skald {

// Loads one asset in two stages: first the bundle, then the asset from it. The Init that names a
// bundle takes a reference on it, then ends at once on an asset cache hit, starts the asset
// request when the bundle is loaded, or waits for a bundle loader. Update moves from one stage to
// the next, and Finish stores the result and calls the callback. Dispose gives the reference back
// and returns the object to its pool.
AssetAsyncLoader* AssetAsyncLoader::Get() {
  return OperationPool<AssetAsyncLoader>::Of().Get();
}

void AssetAsyncLoader::Recycle(AssetAsyncLoader* loader) {
  OperationPool<AssetAsyncLoader>::Of().Recycle(loader);
}

int32_t AssetAsyncLoader::sequence() {
  return OperationPool<AssetAsyncLoader>::Of().sequence;
}

void AssetAsyncLoader::Init(const std::string& assetName, const std::string& assetbundleName,
                            AssetCallback callback) {
  auto* mgr = AssetBundleManager::Instance();
  assetName_ = assetName;
  assetbundleName_ = assetbundleName;
  cb = std::move(callback);
  asset.reset();
  isOver = false;
  epoch = mgr->epoch();
  // The reference is taken before the cache is tried, so a cache hit holds one too and Dispose
  // gives back one in either case.
  refCount_ = mgr->ReferenceCountOf(assetbundleName_);
  ++*refCount_;
  if (auto cached = mgr->FindAssetCache(assetName_)) {
    Finish(*cached, false);
    return;
  }
  if (engine::AssetBundle* bundle = mgr->FindAssetBundleCache(assetbundleName_)) {
    StartLoad(bundle);
    return;
  }
  assetbundleLoader = mgr->LoadAssetBundleAsync(assetbundleName_);
  mgr->WatchBundleLoader(assetbundleLoader, this);
}

// With no bundle name, Dispose gives back no reference. The callback runs inside Finish and may
// dispose this loader, so nothing is touched after it.
void AssetAsyncLoader::Init(const std::string& assetName, std::shared_ptr<engine::Asset> at_hand,
                            AssetCallback callback) {
  assetName_ = assetName;
  assetbundleName_.clear();
  cb = std::move(callback);
  epoch = AssetBundleManager::Instance()->epoch();
  isOver = false;
  Finish(std::move(at_hand), false);
}

void AssetAsyncLoader::Init(const std::string& assetName, BaseAssetBundleAsyncLoader* loader,
                            AssetCallback callback) {
  assetName_ = assetName;
  assetbundleName_.clear();
  cb = std::move(callback);
  asset.reset();
  epoch = AssetBundleManager::Instance()->epoch();
  isOver = false;
  assetbundleLoader = loader;
}

void AssetAsyncLoader::StartLoad(engine::AssetBundle* bundle) {
  // Built in a buffer the pooled loader keeps, so that no load allocates for its name.
  assetsPath_.assign(AssetBundleUtility::kPackagePrefix);
  assetsPath_ += assetName_;
  assetBundleRequest = bundle->LoadAssetAsync(assetsPath_);
}

// The state is set, and with `cache` the asset is cached, before the callback runs, so a load of
// the same asset started from there is a cache hit.
void AssetAsyncLoader::Finish(std::shared_ptr<engine::Asset> result, bool cache) {
  isOver = true;
  asset = std::move(result);
  if (cache && asset && AssetBundleManager::HasInstance()) {
    AssetBundleManager::Instance()->AddAssetCache(assetName_, asset);
  }
  if (cb) {
    // Called once; the callback may dispose this loader, so it runs from a local.
    AssetCallback call = std::move(cb);
    cb = nullptr;
    // Disposing the loader resets its asset, so the callback gets a reference to this local
    // pointer instead.
    std::shared_ptr<engine::Asset> result_copy = asset;
    call(result_copy);
  }
}

void AssetAsyncLoader::FinishEmpty() {
  if (isOver) return;
  assetBundleRequest.reset();
  if (assetbundleLoader) {
    assetbundleLoader->Dispose();
    assetbundleLoader = nullptr;
  }
  Finish(nullptr, false);
}

void AssetAsyncLoader::Update() {
  if (isOver) return;
  if (assetBundleRequest) {
    if (!assetBundleRequest->IsDone()) return;
    auto loaded = assetBundleRequest->asset();
    // A failed load is reported and still goes to Finish, which caches nothing for null but does
    // call the callback.
    if (!loaded) {
      Logger::LogError("Asset {0} cannot be loaded from {1}: {2}", assetName_,
                       assetbundleName_.empty() ? std::string("its bundle") : assetbundleName_,
                       assetBundleRequest->error());
    }
    assetBundleRequest.reset();
    Finish(std::move(loaded), true);
    return;
  }
  if (assetbundleLoader && assetbundleLoader->IsDone()) {
    // The bundle loader is this loader's own and is disposed next: its bundle moves out.
    auto bundle = std::move(assetbundleLoader->assetbundle);
    if (!bundle && !assetbundleName_.empty() && AssetBundleManager::HasInstance()) {
      bundle = AssetBundleManager::Instance()->GetAssetBundleCache(assetbundleName_);
    }
    assetbundleLoader->Dispose();
    assetbundleLoader = nullptr;
    if (!bundle || bundle->unloaded()) {
      Finish(nullptr, false);
      return;
    }
    // The request begins here and is first polled by a later Update.
    StartLoad(bundle.get());
  }
}

float AssetAsyncLoader::Progress() const {
  if (isOver || !assetbundleLoader) return 1.0f;
  return assetbundleLoader->Progress();
}

void AssetAsyncLoader::Dispose() {
  if (inPool()) {
    Logger::LogError("AssetAsyncLoader {0} disposed twice; the second time is ignored", Sequence());
    return;
  }
  if (!assetbundleName_.empty()) {
    // A loader from before the manager's Cleanup (or from another manager) holds a count that
    // no longer exists.
    if (AssetBundleManager::HasInstance()) {
      auto* mgr = AssetBundleManager::Instance();
      // refCount_ points into the manager's counts, which Cleanup clears after changing the epoch;
      // an older loader must not follow it.
      if (epoch == mgr->epoch()) mgr->DecreaseReferenceCount(refCount_, assetbundleName_);
    }
    assetbundleName_.clear();
  }
  refCount_ = nullptr;
  if (assetbundleLoader) {
    assetbundleLoader->Dispose();
    assetbundleLoader = nullptr;
  }
  assetName_.clear();
  asset.reset();
  assetBundleRequest.reset();
  cb = nullptr;
  isOver = true;
  // Comes last, as the object may be handed out again from here on.
  Recycle(this);
}

}  // namespace skald
