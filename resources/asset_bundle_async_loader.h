// Bundle loaders: wait until a bundle and the bundles it depends on are loaded by the bundle
// manager. A bundle that fails to load (its request failed or its bytes were not a bundle) ends
// the wait too: the loader is done with a null `assetbundle` when it was the bundle itself.
// Pooled; the owner disposes it once, which recycles it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/asset_bundle.h"
#include "resources/resource_async_operation.h"

namespace skald {

class AssetAsyncLoader;

class BaseAssetBundleAsyncLoader : public ResourceAsyncOperation {
 public:
  std::string assetbundleName;
  std::shared_ptr<engine::AssetBundle> assetbundle;
};

class AssetBundleAsyncLoader final : public BaseAssetBundleAsyncLoader {
 public:
  static constexpr const char* kTypeName = "AssetBundleAsyncLoader";
  explicit AssetBundleAsyncLoader(PoolKey) {}

  static AssetBundleAsyncLoader* Get();
  static void Recycle(AssetBundleAsyncLoader* loader);
  static int32_t sequence();

  void Init(const std::string& name, const std::vector<std::string>* dependances);
  void Update() override;
  bool IsDone() const override { return isOver; }
  // 1 when done; otherwise the share of awaited bundles that arrived, each still awaited one
  // counting with its request's download progress; below 1 until done.
  float Progress() const override;
  void ResetShader(void*) {}
  // Empties the loader and recycles it; also stops the manager from updating it.
  void Dispose() override;

  std::vector<std::string> waitingList;
  int32_t waitingCount = 0;
  bool isOver = false;
  // The manager's start count when Init ran; a loader from before a Cleanup touches nothing.
  uint64_t epoch = 0;
  // The asset loader that owns this one, told when it is done.
  UseOf<AssetAsyncLoader> waiter;

  // A name the last Update found still on its way: nothing can finish this loader before that
  // request ends. Null when done.
  const std::string* blockedOn() const {
    return isOver || blocked_at_ >= waitingList.size() ? nullptr : &waitingList[blocked_at_];
  }

  // Init in three steps, for the manager, which looks up each dependency once for both the
  // request and the waiting list: Begin(name), Wait(d) for each dependency not loaded,
  // End(stamp). Loaders given the same non-zero stamp have equal waiting lists until their
  // updates change them.
  void Begin(const std::string& name);
  void Wait(std::string_view name);
  void End(uint64_t stamp = 0) {
    waitingCount = static_cast<int32_t>(waitingList.size());
    stamp_ = stamp;
  }

  // What an update found for each waiting name, kept by the manager through one pass over its
  // loaders: nothing the lookups read changes during the pass, so a loader whose list carries
  // the same stamp takes the answers instead of looking every name up again.
  struct Lookups {
    uint64_t stamp = 0;                                          // 0: nothing kept
    std::vector<uint8_t> waiting;                                // per name: still on its way
    const std::shared_ptr<engine::AssetBundle>* self = nullptr;  // the bundle itself, if loaded
  };
  void Update(Lookups* seen);

 private:
  // Empties waitingList into spare_.
  void ReleaseNames();

  size_t blocked_at_ = 0;
  uint64_t stamp_ = 0;
  // Names no longer awaited, kept with their buffers and shared by every loader (main thread
  // only): a pooled loader is handed out for any role, so one that waits for more names than
  // it did last time takes them from what the others gave back, and waiting allocates nothing
  // after warm-up.
  static constexpr size_t kSpareNames = size_t(1) << 18;
  static inline std::vector<std::string> spare_;
};

}  // namespace skald
