// The loader widget for web images and bundle textures, and the web image cache.
#include "ui/my_gloader.h"

#include <cctype>
#include <utility>

#include "core/coroutine_system.h"
#include "core/logger.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/web_request.h"
#include "resources/asset_bundle_manager.h"
#include "util/config.h"
#include "util/text.h"

namespace skald {

using engine::UITexture;

// --- ImageCache ---

ImageCache& ImageCache::instance() {
  static ImageCache cache;
  // The setting is read on the first call alone; later changes of the capacity go through
  // SetCapacity.
  if (!cache.configured_) {
    cache.configured_ = true;
    // A negative setting becomes 0, which turns the cache off; converting a negative double to an
    // unsigned integer would be undefined.
    cache.capacity_ = uint64_t(std::max(0.0, Config::GetNumber("ui.image_cache_bytes", 32 << 20)));
  }
  return cache;
}

void ImageCache::SetCapacity(uint64_t bytes) {
  configured_ = true;
  capacity_ = bytes;
  // A lowered limit takes effect at once, not at the next Put.
  Trim();
}

std::shared_ptr<engine::PixelTexture> ImageCache::Get(const std::string& url) {
  auto it = map_.find(url);
  if (it == map_.end()) return nullptr;
  // splice moves the list node without invalidating iterators, so the position stored in the entry
  // stays correct.
  lru_.splice(lru_.begin(), lru_, it->second.order);
  return it->second.texture;
}

void ImageCache::Put(const std::string& url, std::shared_ptr<engine::PixelTexture> texture) {
  if (!texture || capacity_ == 0) return;
  uint64_t size = texture->rgba().size();
  // Trim would have to evict everything, this texture included, to fit one larger than the whole
  // capacity.
  if (size > capacity_) return;
  // The old entry for the same URL is taken out of the byte count first, so replacing 4 MB with 6
  // MB adds 2 MB, not 6.
  if (auto it = map_.find(url); it != map_.end()) {
    bytes_ -= it->second.bytes;
    lru_.erase(it->second.order);
    map_.erase(it);
  }
  // The URL goes in front first, because the entry stores the iterator to it.
  lru_.push_front(url);
  map_[url] = {std::move(texture), size, lru_.begin()};
  bytes_ += size;
  Trim();
}

void ImageCache::Clear() {
  map_.clear();
  lru_.clear();
  bytes_ = 0;
}

void ImageCache::Trim() {
  // The map and the list hold the same URLs, so the lookup finds an entry. With capacity 100 and
  // entries of 60 (older) and 50, the total of 110 drops to 50.
  while (bytes_ > capacity_ && !lru_.empty()) {
    auto it = map_.find(lru_.back());
    bytes_ -= it->second.bytes;
    map_.erase(it);
    lru_.pop_back();
  }
}

// --- MyGLoader ---

namespace {

// A fault while handling a bundle result is reported, never thrown back into the manager.
template <class F>
void GuardedCallback(const std::string& url, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Logger::LogError("{0}:url -> {1}", e.what(), url);
  } catch (...) {
    Logger::LogError("unknown error:url -> {0}", url);
  }
}

}  // namespace

uint64_t MyGLoader::MaxBodyBytes() {
  // Read at every download, so a changed setting applies to the next one. Anything below 1 counts
  // as 1.
  return uint64_t(std::max(1.0, Config::GetNumber("ui.image_max_bytes", 16 << 20)));
}

uint64_t MyGLoader::MaxPixels() {
  return uint64_t(std::max(1.0, Config::GetNumber("ui.image_max_pixels", 4096.0 * 4096.0)));
}

void MyGLoader::SetScale9GridConfig(float x, float y, float w, float h) {
  scale9GridConfig = engine::UIRect{x, y, w, h};
}

void MyGLoader::SetScale9GridConfig(std::optional<engine::UIRect> rect) {
  scale9GridConfig = rect;
}

bool MyGLoader::Current(const std::string& url, uint64_t generation) const {
  // Both tests are needed. If the URL goes from A to B and back to A, the first result matches by
  // URL but carries an old generation; if the URL has changed and its load has not started yet,
  // only the comparison of the URLs tells.
  return !disposed() && generation == generation_ && this->url() == url;
}

void MyGLoader::Fail(const std::string& line) {
  SetShowErrorSign(true);
  OnExternalLoadFailed();
  engine::EngineLog::Error(line);
}

void MyGLoader::LoadExternal() {
  requestedUrl_ = url();
  // A new request makes every earlier one stale.
  uint64_t generation = ++generation_;
  // An earlier download may still be running, but it no longer counts as this loader's; LoadImage
  // clears the flag only for its own generation.
  loading_ = false;
  if (requestedUrl_.empty()) return;
  std::string lower = requestedUrl_.substr(0, 4);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "http") {
    if (std::shared_ptr<engine::PixelTexture> cached = ImageCache::instance().Get(requestedUrl_)) {
      // The raw pointer is taken before the shared one moves into the release callback, which
      // keeps the pixels alive even if the cache evicts them.
      engine::PixelTexture* raw = cached.get();
      OnExternalLoadSuccess(UITexture::Borrow(raw, [keep = std::move(cached)] {}),
                            scale9GridConfig);
      return;
    }
    loading_ = true;
    task_ = CoroutineSystem::Instance()->CreatCoroutine(LoadImage(requestedUrl_, generation));
    return;
  }
  LoadFromBundle(requestedUrl_, generation);
}

void MyGLoader::LoadFromBundle(const std::string& url, uint64_t generation) {
  // The bundle loader holds the bundle while its texture is shown; it is disposed when the
  // texture is freed, or at once for a result nobody shows. The callback may run before the
  // manager returns the loader (a cached asset).
  struct Load {
    BaseAssetAsyncLoader* loader = nullptr;
    bool answered = false, kept = false;
    void Dispose() {
      // exchange empties the pointer first, so the loader is disposed at most once however many
      // paths get here.
      if (BaseAssetAsyncLoader* l = std::exchange(loader, nullptr)) l->Dispose();
    }
  };
  auto load = std::make_shared<Load>();
  engine::Ref<MyGLoader> self(this);
  auto on_asset = [self, load, url, generation](const std::shared_ptr<engine::Asset>& asset) {
    load->answered = true;
    MyGLoader* me = self.get();
    if (!me || !me->Current(url, generation)) {
      // If the callback runs before the manager has returned, the loader is not known yet; the
      // last line of LoadFromBundle disposes it then.
      if (load->loader) load->Dispose();
      return;
    }
    GuardedCallback(url, [&] {
      auto* tex = dynamic_cast<engine::Texture*>(asset.get());
      // A null asset fails the cast as well, so a failed load and an asset of another type end in
      // the same error.
      if (!tex || tex->width() <= 0 || tex->height() <= 0) {
        if (load->loader) load->Dispose();
        me->Fail(text::Format("ImgUrl {0} can not found!", url));
        return;
      }
      // Tells the code after the manager's call that the shown texture now holds the bundle, so it
      // must not be disposed there.
      load->kept = true;
      auto shown = UITexture::Borrow(tex->width(), tex->height(), tex->rgba().data(),
                                     [load, keep = asset] { load->Dispose(); });
      me->OnExternalLoadSuccess(std::move(shown), me->scale9GridConfig);
    });
  };
  BaseAssetAsyncLoader* loader =
      AssetBundleManager::Instance()->LoadAssetAsyncWithCallBack(url, "Texture", on_asset);
  if (!loader) {
    // Not in the asset path map: no callback will come.
    Fail(text::Format("ImgUrl {0} can not found!", url));
    return;
  }
  load->loader = loader;
  // Covers a callback that ran inside the call above with a stale or unusable result, when there
  // was no loader to dispose yet.
  if (load->answered && !load->kept) load->Dispose();
}

// The URL is taken by value because the coroutine outlives the call: a reference could dangle
// after the wait.
engine::Routine MyGLoader::LoadImage(std::string url, uint64_t generation) {
  engine::Ref<MyGLoader> self(this);
  std::unique_ptr<engine::WebRequest> request = engine::WebRequest::Get(url);
  request->SetMaxBodyBytes(MaxBodyBytes());
  request->Send();
  co_await *request;
  // The loader may be destroyed during the wait, so from here on it is reached through this
  // pointer and not through "this".
  MyGLoader* me = self.get();
  if (me && me->generation_ == generation) me->loading_ = false;
  long code = request->responseCode();
  std::string error = request->error();
  // A completed transfer can still carry an error page: status 404 becomes the error "HTTP 404"
  // and its body is not decoded.
  if (error.empty() && (code < 200 || code > 299)) error = "HTTP " + std::to_string(code);
  std::unique_ptr<engine::PixelTexture> decoded;
  if (error.empty()) {
    std::string why;
    decoded = engine::PixelTexture::Decode(request->data(), MaxPixels(), &why);
    if (!decoded) error = why;
  }
  request.reset();
  bool caching = ImageCache::instance().capacity() > 0;
  std::shared_ptr<engine::PixelTexture> cached;
  // Caching comes before the check for a stale result, so an image that arrives too late still
  // serves the next request for its URL.
  if (decoded && caching) {
    cached = std::move(decoded);
    ImageCache::instance().Put(url, cached);
  }
  // Gone, disposed or pointed elsewhere meanwhile: the result is not this loader's any more.
  if (!me || !me->Current(url, generation)) co_return;
  if (!error.empty()) {
    me->Fail("Failed to load image: " + error + ",url:" + url);
    co_return;
  }
  std::shared_ptr<UITexture> shown;
  if (cached) {
    engine::PixelTexture* raw = cached.get();
    shown = UITexture::Borrow(raw, [keep = std::move(cached)] {});
  } else {
    // With the cache off, nothing else shares the pixels, so the shown texture owns them.
    shown = UITexture::Own(std::move(decoded));
  }
  me->OnExternalLoadSuccess(std::move(shown), me->scale9GridConfig);
}

void MyGLoader::FreeExternal(const std::shared_ptr<UITexture>& texture) {
  if (texture) texture->Release();
}

void MyGLoader::Dispose() {
  // Makes bundle callbacks still to come stale; they cannot be stopped like the download below.
  ++generation_;
  loading_ = false;
  if (!task_.null()) {
    if (engine::Scheduler* s = engine::Scheduler::Current()) s->Stop(task_);
    task_ = {};
  }
  UILoader::Dispose();
}

}  // namespace skald
