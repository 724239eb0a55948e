// Bundles in memory and their asset loads.
#include "engine/bundle/asset_bundle.h"

#include "engine/bundle/asset_kinds.h"
#include "engine/bundle/background_jobs.h"

namespace skald::engine {
namespace {

// Assets stored in fewer bytes than this load at once even when asked for in the background:
// handing them to a worker costs more than the work.
constexpr uint64_t kBackgroundAssetBytes = 64 * 1024;

std::shared_ptr<const AssetBundle::Storage> Verify(std::vector<uint8_t> bytes, std::string* error) {
  auto layout = bundle::Parse(bytes, error);
  if (!layout) return nullptr;
  auto storage = std::make_shared<AssetBundle::Storage>();
  storage->file = std::move(bytes);
  storage->layout = std::move(*layout);
  return storage;
}

std::unique_ptr<DecodedAsset> DecodeEntry(const AssetBundle::Storage& s, const bundle::Entry& e,
                                          std::string* error) {
  auto raw = bundle::ExtractEntry(s.file, s.layout, e, error);
  if (!raw) return nullptr;
  std::string why;
  auto decoded = AssetKinds::Decode(e.kind, std::move(*raw), &why);
  if (!decoded && error) *error = "asset " + e.name + " cannot be read: " + why;
  return decoded;
}

}  // namespace

struct AssetBundleCreateRequest::State {
  std::atomic<bool> done{false};
  std::shared_ptr<AssetBundle> bundle;  // written before `done`
  std::string error;
};

AssetBundleCreateRequest::AssetBundleCreateRequest(std::shared_ptr<State> state)
    : state_(std::move(state)) {}
AssetBundleCreateRequest::~AssetBundleCreateRequest() = default;

bool AssetBundleCreateRequest::IsDone() const {
  return state_->done.load(std::memory_order_acquire);
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() const {
  return IsDone() ? state_->bundle : nullptr;
}

std::string AssetBundleCreateRequest::error() const {
  return IsDone() ? state_->error : std::string();
}

struct AssetBundleRequest::State {
  std::atomic<bool> done{false};
  std::unique_ptr<DecodedAsset> decoded;  // written before `done`
  std::string error;
};

AssetBundleRequest::AssetBundleRequest(std::shared_ptr<State> state,
                                       std::weak_ptr<AssetBundle> bundle, std::string name)
    : state_(std::move(state)), bundle_(std::move(bundle)), name_(std::move(name)) {}
AssetBundleRequest::~AssetBundleRequest() = default;

bool AssetBundleRequest::IsDone() const {
  return state_->done.load(std::memory_order_acquire);
}

std::shared_ptr<Asset> AssetBundleRequest::asset() {
  if (!IsDone()) return nullptr;
  if (!taken_) {
    taken_ = true;
    auto bundle = bundle_.lock();
    if (!state_->error.empty()) {
      // Failed in the decoder: nothing to make.
    } else if (!bundle || bundle->unloaded()) {
      state_->error = "the bundle of " + name_ + " was unloaded before it loaded";
    } else if (state_->decoded) {
      asset_ = bundle->Adopt(name_, std::move(state_->decoded), &state_->error);
    } else {
      // The bundle had already made it.
      asset_ = bundle->LoadAsset(name_, &state_->error);
    }
    state_->decoded.reset();
  }
  return asset_;
}

std::string AssetBundleRequest::error() const {
  return IsDone() ? state_->error : std::string();
}

AssetBundle::AssetBundle(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t> bytes,
                                                         std::string* error) {
  auto storage = Verify(std::move(bytes), error);
  if (!storage) return nullptr;
  return std::make_shared<AssetBundle>(std::move(storage));
}

std::unique_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(
    std::vector<uint8_t> bytes) {
  auto state = std::make_shared<AssetBundleCreateRequest::State>();
  auto work = [state](std::vector<uint8_t>& b) {
    std::string error;
    if (auto storage = Verify(std::move(b), &error)) {
      state->bundle = std::make_shared<AssetBundle>(std::move(storage));
    } else {
      state->error = std::move(error);
    }
    state->done.store(true, std::memory_order_release);
  };
  if (bytes.size() < kBackgroundBytes) {
    work(bytes);
  } else {
    bundle::RunInBackground([work, b = std::move(bytes)]() mutable { work(b); });
  }
  return std::make_unique<AssetBundleCreateRequest>(std::move(state));
}

bool AssetBundle::Contains(std::string_view name) const {
  return storage_ && bundle::FindEntry(storage_->layout, name) != nullptr;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  if (!storage_) return out;
  out.reserve(storage_->layout.entries.size());
  for (const auto& e : storage_->layout.entries) out.push_back(e.name);
  return out;
}

size_t AssetBundle::assetCount() const {
  return storage_ ? storage_->layout.entries.size() : 0;
}

std::string AssetBundle::KindOf(std::string_view name) const {
  if (!storage_) return {};
  const bundle::Entry* e = bundle::FindEntry(storage_->layout, name);
  return e ? e->kind : std::string();
}

size_t AssetBundle::sizeInMemory() const {
  return storage_ ? storage_->file.size() : 0;
}

std::shared_ptr<Asset> AssetBundle::Loaded(std::string_view name) const {
  auto it = made_.find(std::string(name));
  if (it == made_.end()) return nullptr;
  auto live = it->second.lock();
  return live && !live->destroyed() ? live : nullptr;
}

std::shared_ptr<Asset> AssetBundle::Adopt(const std::string& name,
                                          std::unique_ptr<DecodedAsset> decoded,
                                          std::string* error) {
  if (auto live = Loaded(name)) return live;
  auto asset = decoded->Create(name);
  if (!asset) {
    if (error) *error = "asset " + name + " could not be made";
    return nullptr;
  }
  made_[name] = asset;
  return asset;
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, std::string* error) {
  if (!storage_) {
    if (error) *error = "the bundle was unloaded";
    return nullptr;
  }
  if (auto live = Loaded(name)) return live;
  const bundle::Entry* e = bundle::FindEntry(storage_->layout, name);
  if (!e) {
    if (error) *error = "the bundle has no asset " + std::string(name);
    return nullptr;
  }
  auto decoded = DecodeEntry(*storage_, *e, error);
  if (!decoded) return nullptr;
  return Adopt(e->name, std::move(decoded), error);
}

std::optional<std::string> AssetBundle::LoadRawBytes(std::string_view name, std::string* error) {
  if (!storage_) {
    if (error) *error = "the bundle was unloaded";
    return std::nullopt;
  }
  const bundle::Entry* e = bundle::FindEntry(storage_->layout, name);
  if (!e) {
    if (error) *error = "the bundle has no asset " + std::string(name);
    return std::nullopt;
  }
  return bundle::ExtractEntry(storage_->file, storage_->layout, *e, error);
}

std::unique_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name) {
  auto state = std::make_shared<AssetBundleRequest::State>();
  std::string key(name);
  const bundle::Entry* e = storage_ ? bundle::FindEntry(storage_->layout, name) : nullptr;
  if (!storage_ || !e || Loaded(name)) {
    // Nothing to decode: asset() answers from what this bundle made, or the error.
    if (!storage_) {
      state->error = "the bundle was unloaded";
    } else if (!e) {
      state->error = "the bundle has no asset " + key;
    }
    auto request = std::make_unique<AssetBundleRequest>(state, weak_from_this(), key);
    state->done.store(true, std::memory_order_release);
    return request;
  }
  if (e->stored_size < kBackgroundAssetBytes) {
    state->decoded = DecodeEntry(*storage_, *e, &state->error);
    state->done.store(true, std::memory_order_release);
  } else {
    bundle::RunInBackground([state, storage = storage_, entry = *e] {
      state->decoded = DecodeEntry(*storage, entry, &state->error);
      state->done.store(true, std::memory_order_release);
    });
  }
  return std::make_unique<AssetBundleRequest>(std::move(state), weak_from_this(), std::move(key));
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloadAllLoadedObjects) {
    for (auto& [name, weak] : made_) {
      if (auto live = weak.lock()) live->MarkDestroyed();
    }
  }
  made_.clear();
  storage_.reset();
}

}  // namespace skald::engine
