// Asset loaders: wait for the asset's bundle (loading it through the manager when needed), then
// load one asset from it into the manager's asset cache and call the callback once, with null
// when the bundle failed or lacks the asset. Each loader holds one reference on its bundle until
// it is disposed. Pooled; the owner disposes it once, which recycles it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/asset.h"
#include "engine/bundle/asset_bundle.h"
#include "resources/asset_bundle_async_loader.h"
#include "resources/resource_async_operation.h"

namespace skald {

// Called on the main thread with the asset, or null. The shared pointer may be kept.
using AssetCallback = std::function<void(const std::shared_ptr<engine::Asset>&)>;

class BaseAssetAsyncLoader : public ResourceAsyncOperation {
 public:
  std::shared_ptr<engine::Asset> asset;
};

class AssetAsyncLoader final : public BaseAssetAsyncLoader {
 public:
  static constexpr const char* kTypeName = "AssetAsyncLoader";
  explicit AssetAsyncLoader(PoolKey) {}

  static AssetAsyncLoader* Get();
  static void Recycle(AssetAsyncLoader* loader);
  static int32_t sequence();

  // The normal start: `assetName` (a package path) from the bundle `assetbundleName`.
  void Init(const std::string& assetName, const std::string& assetbundleName, AssetCallback cb);
  // An asset already at hand: done at once, the callback called before Init returns.
  void Init(const std::string& assetName, std::shared_ptr<engine::Asset> asset, AssetCallback cb);
  // Waits for an existing bundle loader (which it then owns and disposes), then loads the asset
  // from the bundle that loader loaded.
  void Init(const std::string& assetName, BaseAssetBundleAsyncLoader* loader, AssetCallback cb);

  void Update() override;
  bool IsDone() const override { return isOver; }
  // 1 when done or when no bundle loader is in use; otherwise the bundle loader's progress.
  float Progress() const override;
  void Decrease() {}
  // Releases the bundle reference exactly once, drops any load in flight, recycles itself.
  void Dispose() override;

  const std::string& AssetName() const { return assetName_; }
  const std::string& AssetbundleName() const { return assetbundleName_; }

  bool isOver = false;
  BaseAssetBundleAsyncLoader* assetbundleLoader = nullptr;
  std::unique_ptr<engine::AssetBundleRequest> assetBundleRequest;
  AssetCallback cb;
  uint64_t epoch = 0;

  // Ends the loader now with no asset (the manager's Cleanup and failed bundles).
  void FinishEmpty();

 private:
  void StartLoad(engine::AssetBundle* bundle);
  void Finish(std::shared_ptr<engine::Asset> result, bool cache);

  std::string assetName_;
  std::string assetbundleName_;  // "" when it holds no reference
  std::string assetsPath_;       // the asset path of assetName_, for StartLoad
  int32_t* refCount_ = nullptr;  // the manager's count of assetbundleName_, good for `epoch`
};

}  // namespace skald
