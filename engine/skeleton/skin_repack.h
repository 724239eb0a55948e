// Skin operations of the runtime: attachments cloned for a sprite, and repacking a skin's
// regions into one atlas texture with one material.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/skeleton/skeleton_data.h"

namespace skald::engine {

// A rectangle packer (maximal free rectangles, best short side fit) for a fixed bin.
class RectanglePacker {
 public:
  RectanglePacker(int width, int height);
  // The top-left corner where a `w` x `h` rectangle goes, or nothing when it does not fit.
  std::optional<std::pair<int, int>> Insert(int w, int h);

 private:
  struct Rect {
    int x, y, w, h;
  };
  void Split(const Rect& used);
  std::vector<Rect> free_;
};

// A copy of `attachment` that shows `sprite`: a region of the sprite's texture with a clone
// of `sourceMaterial` on it, the sprite's own size, and (for meshes) a linked mesh of the
// original whose texture coordinates the sprite's pivot shifts. Null for a non-drawing one.
std::shared_ptr<Attachment> GetRemappedClone(const Attachment& attachment, const Sprite& sprite,
                                             const Material& sourceMaterial, bool premultiplyAlpha);

struct RepackedSkin {
  std::shared_ptr<Skin> skin;
  std::shared_ptr<Material> material;
  std::shared_ptr<Texture> atlas;
};

// Packs the regions of every drawing attachment of `source` into one atlas of at most
// `maxAtlasSize` square with `padding` pixels around each, copies their pixels, and answers a
// skin of copies that show the new atlas through one clone of `materialSource`. Non-drawing
// attachments are taken over unchanged. Nothing (with `error` set) when they do not fit.
std::optional<RepackedSkin> GetRepackedSkin(const Skin& source, std::string newName,
                                            const Material& materialSource, int maxAtlasSize,
                                            int padding, std::string* error);

}  // namespace skald::engine
