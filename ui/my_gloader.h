// The system's loader widget: "http..." URLs are downloaded from the web, any other text is
// an asset path in the resource bundles. Each load can carry a nine-slice grid. Results for a
// URL that is no longer current, or for a disposed loader, are dropped.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/routine.h"
#include "engine/ui/loader.h"

namespace skald {

// Decoded web images by URL, bounded by the bytes of their pixels; the least recently used go
// first. Shown textures borrow from the cache and keep their pixels when evicted.
class ImageCache {
 public:
  // Setting "ui.image_cache_bytes" (default 32 MiB); 0 turns the cache off.
  static ImageCache& instance();
  void SetCapacity(uint64_t bytes);
  uint64_t capacity() const { return capacity_; }
  uint64_t bytes() const { return bytes_; }
  size_t count() const { return map_.size(); }
  std::shared_ptr<engine::PixelTexture> Get(const std::string& url);
  void Put(const std::string& url, std::shared_ptr<engine::PixelTexture> texture);
  void Clear();

 private:
  void Trim();
  struct Entry {
    std::shared_ptr<engine::PixelTexture> texture;
    uint64_t bytes;
    std::list<std::string>::iterator order;
  };
  std::unordered_map<std::string, Entry> map_;
  std::list<std::string> lru_;  // most recent first
  uint64_t bytes_ = 0;
  uint64_t capacity_ = 0;
  bool configured_ = false;
};

class MyGLoader : public engine::UILoader {
 public:
  std::optional<engine::UIRect> scale9GridConfig;
  void SetScale9GridConfig(float x, float y, float w, float h);
  void SetScale9GridConfig(std::optional<engine::UIRect> rect);

  void Dispose() override;
  // A web download in flight for this loader.
  bool loading() const { return loading_; }

  // Largest body and image accepted: settings "ui.image_max_bytes" (default 16 MiB) and
  // "ui.image_max_pixels" (default 4096 x 4096).
  static uint64_t MaxBodyBytes();
  static uint64_t MaxPixels();

 protected:
  void LoadExternal() override;
  void FreeExternal(const std::shared_ptr<engine::UITexture>& texture) override;

 private:
  engine::Routine LoadImage(std::string url, uint64_t generation);
  void LoadFromBundle(const std::string& url, uint64_t generation);
  void Fail(const std::string& line);
  bool Current(const std::string& url, uint64_t generation) const;

  uint64_t generation_ = 0;
  std::string requestedUrl_;
  bool loading_ = false;
  engine::RoutineHandle task_;
};

}  // namespace skald
