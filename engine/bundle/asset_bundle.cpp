// Bundles in memory and their asset loads.
#include "engine/bundle/asset_bundle.h"

#include <thread>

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
  // A small entry is decoded by whoever claims it first: a worker ahead of time, or the main
  // thread when it asks before any worker got to it. Either way it is done when first asked.
  std::atomic<bool> claimed{false};
  std::shared_ptr<const AssetBundle::Storage> storage;
  const bundle::Entry* entry = nullptr;  // lives in `storage`

  // False when someone else claimed it first.
  bool Claim() {
    if (claimed.exchange(true, std::memory_order_acq_rel)) return false;
    // Whoever waits for it spins until `done`: nothing may skip setting it.
    try {
      decoded = DecodeEntry(*storage, *entry, &error);
    } catch (...) {
      decoded.reset();
      try {
        error = "asset " + entry->name + " cannot be read: its decoder failed";
      } catch (...) {
      }
    }
    done.store(true, std::memory_order_release);
    return true;
  }
};

namespace {

// Small decodes started on this thread and not yet handed to a worker. One job per few dozen
// keeps the hand-over cheaper than the work.
constexpr size_t kBatch = 24;
thread_local std::vector<std::shared_ptr<AssetBundleRequest::State>> t_pending;

void SubmitPending() {
  if (t_pending.empty()) return;
  bundle::RunInBackground([batch = std::move(t_pending)] {
    for (const auto& s : batch) {
      // A request dropped before its turn needs nothing.
      if (s.use_count() > 1) s->Claim();
    }
  });
  t_pending = {};
  t_pending.reserve(kBatch);
}

}  // namespace

void AssetBundle::FlushBackgroundLoads() {
  SubmitPending();
}

AssetBundleRequest::AssetBundleRequest(Key) {}
AssetBundleRequest::~AssetBundleRequest() = default;

bool AssetBundleRequest::IsDone() const {
  if (!state_ || state_->done.load(std::memory_order_acquire)) return true;
  if (!state_->entry) return false;
  // A small entry never makes its caller wait a frame: decoded here unless a worker has it,
  // in which case it is at most one small decode from done.
  if (!state_->Claim()) {
    while (!state_->done.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  return true;
}

std::shared_ptr<Asset> AssetBundleRequest::asset() {
  if (!IsDone()) return nullptr;
  if (!taken_) {
    taken_ = true;
    if (state_) {
      decoded_ = std::move(state_->decoded);
      error_ = std::move(state_->error);
      state_.reset();
    }
    auto bundle = bundle_.lock();
    if (!error_.empty()) {
      // Failed in the decoder, or no such asset: nothing to make.
    } else if (!bundle || bundle->unloaded()) {
      error_ = "the bundle of " + storage_->layout.entries[index_].name +
               " was unloaded before it loaded";
    } else if (decoded_) {
      asset_ = bundle->Adopt(index_, std::move(decoded_), &error_);
    } else {
      // The bundle had already made it.
      asset_ = bundle->LoadAt(index_, &error_);
    }
    decoded_.reset();
    storage_.reset();
  }
  return asset_;
}

std::string AssetBundleRequest::error() const {
  if (state_) return IsDone() ? state_->error : std::string();
  return error_;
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

size_t AssetBundle::IndexOf(std::string_view name) const {
  const bundle::Entry* e = storage_ ? bundle::FindEntry(storage_->layout, name) : nullptr;
  return e ? static_cast<size_t>(e - storage_->layout.entries.data())
           : AssetBundleRequest::kNoEntry;
}

std::shared_ptr<Asset> AssetBundle::Loaded(size_t index) const {
  if (index >= made_.size()) return nullptr;
  auto live = made_[index].lock();
  return live && !live->destroyed() ? live : nullptr;
}

std::shared_ptr<Asset> AssetBundle::Adopt(size_t index, std::unique_ptr<DecodedAsset> decoded,
                                          std::string* error) {
  if (auto live = Loaded(index)) return live;
  const std::string& name = storage_->layout.entries[index].name;
  auto asset = decoded->Create(name);
  if (!asset) {
    if (error) *error = "asset " + name + " could not be made";
    return nullptr;
  }
  if (made_.empty()) made_.resize(storage_->layout.entries.size());
  made_[index] = asset;
  return asset;
}

std::shared_ptr<Asset> AssetBundle::LoadAt(size_t index, std::string* error) {
  if (!storage_) {
    if (error) *error = "the bundle was unloaded";
    return nullptr;
  }
  if (auto live = Loaded(index)) return live;
  auto decoded = DecodeEntry(*storage_, storage_->layout.entries[index], error);
  if (!decoded) return nullptr;
  return Adopt(index, std::move(decoded), error);
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, std::string* error) {
  if (!storage_) {
    if (error) *error = "the bundle was unloaded";
    return nullptr;
  }
  const size_t index = IndexOf(name);
  if (index == AssetBundleRequest::kNoEntry) {
    if (error) *error = "the bundle has no asset " + std::string(name);
    return nullptr;
  }
  return LoadAt(index, error);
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
  auto request = std::make_unique<AssetBundleRequest>(AssetBundleRequest::Key{});
  request->bundle_ = weak_from_this();
  if (!storage_) {
    request->error_ = "the bundle was unloaded";
    return request;
  }
  request->index_ = IndexOf(name);
  if (request->index_ == AssetBundleRequest::kNoEntry) {
    request->error_ = "the bundle has no asset " + std::string(name);
    return request;
  }
  request->storage_ = storage_;
  // Already made: asset() answers from what this bundle made.
  if (Loaded(request->index_)) return request;
  const bundle::Entry& e = storage_->layout.entries[request->index_];
  if (e.stored_size < kBackgroundAssetBytes) {
    auto state = std::make_shared<AssetBundleRequest::State>();
    state->storage = storage_;
    state->entry = &e;
    request->state_ = state;
    t_pending.push_back(std::move(state));
    if (t_pending.size() >= kBatch) SubmitPending();
  } else {
    auto state = std::make_shared<AssetBundleRequest::State>();
    request->state_ = state;
    bundle::RunInBackground([state, storage = storage_, &e] {
      // `e` lives in `storage`, which this job holds.
      state->decoded = DecodeEntry(*storage, e, &state->error);
      state->done.store(true, std::memory_order_release);
    });
  }
  return request;
}

namespace {
std::atomic<uint64_t> g_unloads{0};
}  // namespace

uint64_t AssetBundle::unloadCount() {
  return g_unloads.load(std::memory_order_relaxed);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  g_unloads.fetch_add(1, std::memory_order_relaxed);
  if (unloadAllLoadedObjects) {
    for (auto& weak : made_) {
      if (auto live = weak.lock()) live->MarkDestroyed();
    }
  }
  made_ = {};
  storage_.reset();
}

}  // namespace skald::engine
