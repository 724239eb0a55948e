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
  auto* mgr = AssetBundleManager::Instance();
  assetbundleName = name;
  isOver = false;
  epoch = mgr->epoch();
  waitingList.clear();
  assetbundle = mgr->GetAssetBundleCache(name);
  if (!assetbundle) waitingList.push_back(name);
  if (dependances) {
    for (const auto& d : *dependances) {
      if (!mgr->IsAssetBundleLoaded(d)) waitingList.push_back(d);
    }
  }
  waitingCount = static_cast<int32_t>(waitingList.size());
  waiter = {};
  blocked_at_ = 0;
}

void AssetBundleAsyncLoader::Update() {
  if (isOver) return;
  auto* mgr = AssetBundleManager::Instance();
  // Last to first: a name that is loaded, or neither loaded nor on its way (it failed and was
  // reported, or it was unloaded), is waited for no longer.
  for (size_t i = waitingList.size(); i-- > 0;) {
    const std::string& name = waitingList[i];
    if (mgr->IsAssetBundleLoaded(name)) {
      if (name == assetbundleName) assetbundle = mgr->GetAssetBundleCache(name);
    } else if (mgr->IsAssetBundleInFlight(name)) {
      continue;
    }
    waitingList.erase(waitingList.begin() + static_cast<ptrdiff_t>(i));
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
  waitingList.clear();
  waitingCount = 0;
  assetbundleName.clear();
  assetbundle.reset();
  isOver = false;
  waiter = {};
  Recycle(this);
}

}  // namespace skald
