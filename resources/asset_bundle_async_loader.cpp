// Bundle loaders.
#include "resources/asset_bundle_async_loader.h"

#include <algorithm>

#include "resources/asset_bundle_manager.h"
#include "resources/resource_web_requester.h"

namespace skald {

AssetBundleAsyncLoader* AssetBundleAsyncLoader::Get() {
  return OperationPool<AssetBundleAsyncLoader>::Of().Get();
}

void AssetBundleAsyncLoader::Recycle(AssetBundleAsyncLoader* loader) {
  OperationPool<AssetBundleAsyncLoader>::Of().Recycle(loader);
}

int32_t AssetBundleAsyncLoader::sequence() {
  return OperationPool<AssetBundleAsyncLoader>::Of().sequence;
}

void AssetBundleAsyncLoader::Init(const std::string& name,
                                  const std::vector<std::string>* dependances) {
  Begin(name);
  if (dependances) {
    auto* mgr = AssetBundleManager::Instance();
    for (const auto& d : *dependances) {
      if (!mgr->IsAssetBundleLoaded(d)) Wait(d);
    }
  }
  End();
}

void AssetBundleAsyncLoader::Begin(const std::string& name) {
  auto* mgr = AssetBundleManager::Instance();
  assetbundleName = name;
  isOver = false;
  epoch = mgr->epoch();
  ReleaseNames();
  assetbundle = mgr->GetAssetBundleCache(name);
  if (!assetbundle) Wait(name);
  waitingCount = static_cast<int32_t>(waitingList.size());
  waiter = {};
  blocked_at_ = 0;
  stamp_ = 0;
}

void AssetBundleAsyncLoader::Wait(std::string_view name) {
  if (spare_.empty()) {
    waitingList.emplace_back(name);
    return;
  }
  waitingList.push_back(std::move(spare_.back()));
  spare_.pop_back();
  waitingList.back().assign(name);
}

void AssetBundleAsyncLoader::ReleaseNames() {
  for (auto& n : waitingList) {
    if (spare_.size() < kSpareNames) spare_.push_back(std::move(n));
  }
  waitingList.clear();
}

void AssetBundleAsyncLoader::Update() {
  Update(nullptr);
}

void AssetBundleAsyncLoader::Update(Lookups* seen) {
  if (isOver) return;
  auto* mgr = AssetBundleManager::Instance();
  const bool reuse =
      seen && stamp_ != 0 && seen->stamp == stamp_ && seen->waiting.size() == waitingList.size();
  if (seen && !reuse) {
    seen->stamp = stamp_;
    seen->waiting.clear();
    seen->self = nullptr;
  }
  // A name that is loaded, or neither loaded nor on its way (it failed and was reported, or it
  // was unloaded), is waited for no longer. The checks only read the manager, so the names are
  // kept in order in one pass.
  const std::shared_ptr<engine::AssetBundle>* self = reuse ? seen->self : nullptr;
  size_t kept = 0;
  for (size_t i = 0; i < waitingList.size(); ++i) {
    bool waiting;
    if (reuse) {
      waiting = seen->waiting[i] != 0;
    } else {
      const std::string& name = waitingList[i];
      const auto* loaded = mgr->FindLoadedAssetBundle(name);
      if (loaded && name == assetbundleName) self = loaded;
      waiting = !loaded && mgr->IsAssetBundleInFlight(name);
      if (seen) seen->waiting.push_back(waiting);
    }
    if (waiting) {
      if (kept != i) std::swap(waitingList[kept], waitingList[i]);
      ++kept;
    }
  }
  if (seen && !reuse) seen->self = self;
  if (self) assetbundle = *self;
  if (kept != waitingList.size()) stamp_ = 0;
  while (waitingList.size() > kept) {
    if (spare_.size() < kSpareNames) spare_.push_back(std::move(waitingList.back()));
    waitingList.pop_back();
  }
  isOver = waitingList.empty();
  // What is left is on its way. Nothing changes for this loader before the first of them
  // arrives; the bundle itself was asked for last, so it is the one to wait on.
  blocked_at_ = 0;
}

float AssetBundleAsyncLoader::Progress() const {
  if (isOver) return 1.0f;
  if (waitingCount <= 0) return 0.0f;
  const float share = 1.0f / static_cast<float>(waitingCount);
  float p = share * static_cast<float>(waitingCount - static_cast<int32_t>(waitingList.size()));
  if (AssetBundleManager::HasInstance()) {
    auto* mgr = AssetBundleManager::Instance();
    for (const auto& name : waitingList) {
      if (auto* r = mgr->GetAssetBundleAsyncCreater(name)) p += share * r->Progress();
    }
  }
  return std::min(p, 0.999f);
}

void AssetBundleAsyncLoader::Dispose() {
  if (inPool()) {
    Logger::LogError("AssetBundleAsyncLoader {0} disposed twice; the second time is ignored",
                     Sequence());
    return;
  }
  ReleaseNames();
  waitingCount = 0;
  assetbundleName.clear();
  assetbundle.reset();
  isOver = false;
  waiter = {};
  Recycle(this);
}

}  // namespace skald
