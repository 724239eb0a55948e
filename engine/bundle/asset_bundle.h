// Resource bundles as the engine offers them: a verified bundle file held in memory, from which
// assets load by name, synchronously or in the background. Main thread only, except that the
// background work itself runs on the bundle workers; completion is polled (IsDone) per frame.
//
// Assets are shared: a bundle remembers what it made, and loading the same name again gives the
// same object while it lives. Unload(true) destroys those objects (handles and destroyed()
// report it at once); Unload(false) leaves them to whoever holds them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset.h"
#include "engine/async_operation.h"
#include "engine/bundle/bundle_format.h"

namespace skald::engine {

class AssetBundle;
class DecodedAsset;

// A bundle being verified and parsed in the background.
class AssetBundleCreateRequest final : public AsyncOperation {
 public:
  struct State;
  explicit AssetBundleCreateRequest(std::shared_ptr<State> state);
  ~AssetBundleCreateRequest() override;
  bool IsDone() const override;
  // Once done: the bundle, or null with error() set.
  std::shared_ptr<AssetBundle> assetBundle() const;
  std::string error() const;

 private:
  std::shared_ptr<State> state_;
};

// The verified bytes of a bundle file and its parsed index, shared by the bundle and the asset
// loads that still run on them.
struct BundleStorage {
  std::vector<uint8_t> file;
  bundle::Layout layout;
};

// An asset being loaded from a bundle.
class AssetBundleRequest final : public AsyncOperation {
  struct Key {
    explicit Key() = default;
  };  // only AssetBundle makes them

 public:
  struct State;  // shared with the worker that decodes in the background
  explicit AssetBundleRequest(Key);
  ~AssetBundleRequest() override;
  bool IsDone() const override;
  // Once done: the asset, or null (no such asset, undecodable bytes, or the bundle was unloaded
  // meanwhile) with error() set. The first call after completion makes the object.
  std::shared_ptr<Asset> asset();
  std::string error() const;

 private:
  friend class AssetBundle;
  static constexpr size_t kNoEntry = size_t(-1);

  std::shared_ptr<State> state_;  // while a worker decodes; null once collected or inline
  std::weak_ptr<AssetBundle> bundle_;
  std::shared_ptr<const BundleStorage> storage_;  // names the entry after an unload
  size_t index_ = kNoEntry;                       // the entry in storage_'s index
  std::unique_ptr<DecodedAsset> decoded_;
  std::string error_;
  std::shared_ptr<Asset> asset_;
  bool taken_ = false;
};

class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
 public:
  // Bundles at least this large are verified on a worker; smaller ones at once.
  static constexpr size_t kBackgroundBytes = size_t(1) << 20;

  // Null with `error` set (and no log line: the caller reports) when the bytes are not a whole,
  // undamaged bundle.
  static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<uint8_t> bytes,
                                                     std::string* error = nullptr);
  static std::unique_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::vector<uint8_t> bytes);

  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  bool Contains(std::string_view name) const;
  // In name order; empty once unloaded.
  std::vector<std::string> GetAllAssetNames() const;
  size_t assetCount() const;
  // The stored kind of an asset, "" when there is none.
  std::string KindOf(std::string_view name) const;

  // Null with `error` set when the bundle has no such asset, its bytes do not decode, or the
  // bundle was unloaded.
  std::shared_ptr<Asset> LoadAsset(std::string_view name, std::string* error = nullptr);
  // The raw bytes of an asset (inflated), without making an object: for tools.
  std::optional<std::string> LoadRawBytes(std::string_view name, std::string* error = nullptr);
  std::unique_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name);
  // Hands the small decodes LoadAssetAsync gathered on this thread to the workers now rather
  // than when a batch fills; a request asked about before a worker reached it decodes at once.
  static void FlushBackgroundLoads();

  void Unload(bool unloadAllLoadedObjects);
  bool unloaded() const { return !storage_; }
  // Counts the Unload calls of every bundle of the process: what was learnt about bundles being
  // loaded still holds while this stays the same.
  static uint64_t unloadCount();
  // Bytes of the bundle file held in memory (0 once unloaded).
  size_t sizeInMemory() const;

  using Storage = BundleStorage;
  explicit AssetBundle(std::shared_ptr<const Storage> storage);

 private:
  friend class AssetBundleRequest;
  // The index of the entry named `name`, or AssetBundleRequest::kNoEntry.
  size_t IndexOf(std::string_view name) const;
  // The live object made for entry `index`, or null.
  std::shared_ptr<Asset> Loaded(size_t index) const;
  // The object for entry `index`, made from `decoded` unless one is alive already.
  std::shared_ptr<Asset> Adopt(size_t index, std::unique_ptr<DecodedAsset> decoded,
                               std::string* error);
  // Entry `index` decoded now (or the object made before).
  std::shared_ptr<Asset> LoadAt(size_t index, std::string* error);

  std::shared_ptr<const Storage> storage_;
  // What this bundle made, by entry index; empty until it makes something.
  std::vector<std::weak_ptr<Asset>> made_;
};

}  // namespace skald::engine
