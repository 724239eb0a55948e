// Attachment clones and the skin repacker.
#include "engine/skeleton/skin_repack.h"

#include <algorithm>
#include <climits>
#include <map>

namespace skald::engine {

// Packs the regions a skin uses into one square atlas, and clones single attachments to show a
// sprite. GetRepackedSkin collects distinct regions, tries growing bin sizes with a new
// RectanglePacker each time, then copies pixels and builds a skin of attachment copies pointing at
// the moved regions. The packer keeps a list of free rectangles that may overlap each other;
// Insert picks one and Split must then cut the used area out of all of them before the next
// Insert. GetRemappedClone is independent of the packer.
RectanglePacker::RectanglePacker(int width, int height) {
  free_.push_back({0, 0, width, height});
}

// Scores each free rectangle by its smaller leftover side, with the larger leftover breaking ties.
// With free areas of 44 x 64 and 64 x 54, a 30 x 30 request leaves 14 and 34 in the first, 24 and
// 34 in the second, so the first wins.
std::optional<std::pair<int, int>> RectanglePacker::Insert(int w, int h) {
  int best = -1, best_short = INT_MAX, best_long = INT_MAX;
  for (size_t i = 0; i < free_.size(); ++i) {
    const Rect& f = free_[i];
    if (f.w < w || f.h < h) continue;
    int dw = f.w - w, dh = f.h - h;
    int s = std::min(dw, dh), l = std::max(dw, dh);
    if (s < best_short || (s == best_short && l < best_long)) {
      best = static_cast<int>(i);
      best_short = s;
      best_long = l;
    }
  }
  if (best < 0) return std::nullopt;
  // Held by value, because Split rebuilds free_ and the chosen entry does not survive it.
  Rect used{free_[size_t(best)].x, free_[size_t(best)].y, w, h};
  Split(used);
  return std::make_pair(used.x, used.y);
}

// Replaces each free rectangle that `u` touches with up to four full-length strips around it.
// Placing 20 x 10 at the corner of a 64 x 64 bin leaves {20, 0, 44, 64} and {0, 10, 64, 54}, which
// overlap on purpose so that large requests still find room.
void RectanglePacker::Split(const Rect& u) {
  std::vector<Rect> next;
  for (const Rect& f : free_) {
    // The comparisons are strict, so rectangles that merely share an edge do not overlap.
    bool overlap = u.x < f.x + f.w && u.x + u.w > f.x && u.y < f.y + f.h && u.y + u.h > f.y;
    if (!overlap) {
      next.push_back(f);
      continue;
    }
    if (u.x > f.x) next.push_back({f.x, f.y, u.x - f.x, f.h});
    if (u.x + u.w < f.x + f.w) next.push_back({u.x + u.w, f.y, f.x + f.w - u.x - u.w, f.h});
    if (u.y > f.y) next.push_back({f.x, f.y, f.w, u.y - f.y});
    if (u.y + u.h < f.y + f.h) next.push_back({f.x, u.y + u.h, f.w, f.y + f.h - u.y - u.h});
  }
  // Drop free rectangles contained in others.
  free_.clear();
  for (size_t i = 0; i < next.size(); ++i) {
    bool contained = false;
    for (size_t j = 0; j < next.size() && !contained; ++j) {
      if (i == j) continue;
      const Rect& a = next[i];
      const Rect& b = next[j];
      bool inside = a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
      // Of identical rectangles the first one stays: a later copy is dropped because j < i, while
      // the first is not dropped for a copy after it. Without this rule both would vanish.
      contained = inside && (j < i || a.x != b.x || a.y != b.y || a.w != b.w || a.h != b.h);
    }
    if (!contained) free_.push_back(next[i]);
  }
}

std::shared_ptr<Attachment> GetRemappedClone(const Attachment& attachment, const Sprite& sprite,
                                             const Material& sourceMaterial,
                                             bool premultiplyAlpha) {
  if (!attachment.draws() || !sprite.texture()) return nullptr;
  auto region = std::make_shared<AtlasRegion>();
  region->name = sprite.name();
  region->page = sprite.sharedTexture();
  PixelRect r = sprite.rect();
  region->x = static_cast<int>(r.x);
  region->width = static_cast<int>(r.width);
  region->height = static_cast<int>(r.height);
  // Sprite rectangles are measured from the bottom and regions from the top. On a page 256 high, a
  // sprite at y 16 with height 64 becomes region y 176.
  region->y = region->page->height() - static_cast<int>(r.y) - region->height;
  region->ComputeUVs();
  auto material = sourceMaterial.Clone();
  material->SetMainTexture(region->page.get());
  material->properties().SetFloat("_StraightAlphaInput", premultiplyAlpha ? 0.0f : 1.0f);
  region->material = material;

  if (attachment.type() == AttachmentType::Region) {
    auto copy = std::static_pointer_cast<RegionAttachment>(attachment.Copy());
    copy->region = region;
    copy->path = sprite.name();
    copy->width = r.width;
    copy->height = r.height;
    copy->UpdateOffset();
    return copy;
  }
  // Anything that draws and is not a region is taken to be a mesh, so a further drawing type needs
  // its own branch before this cast.
  const auto& mesh = static_cast<const MeshAttachment&>(attachment);
  auto linked = std::make_shared<MeshAttachment>(mesh.name());
  // A mesh that is already linked passes on its own parent, so links never become chains;
  // otherwise a copy of the mesh serves as parent.
  linked->parentMesh =
      mesh.parentMesh ? mesh.parentMesh : std::static_pointer_cast<MeshAttachment>(mesh.Copy());
  linked->region = region;
  linked->path = sprite.name();
  linked->color = mesh.color;
  linked->width = r.width;
  linked->height = r.height;
  // A centred pivot gives no shift. Pivot (0.75, 0.25) gives 0.25 on both axes, as y is counted
  // the other way.
  linked->uvShiftX = sprite.pivot().x - 0.5f;
  linked->uvShiftY = 0.5f - sprite.pivot().y;
  return linked;
}

std::optional<RepackedSkin> GetRepackedSkin(const Skin& source, std::string newName,
                                            const Material& materialSource, int maxAtlasSize,
                                            int padding, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<RepackedSkin> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  padding = std::max(0, padding);
  // Every distinct region once, in a stable order (largest first packs best).
  std::vector<const AtlasRegion*> regions;
  for (auto& [key, a] : source.entries()) {
    if (!a->draws() || !a->region || !a->region->page) continue;
    // Regions are compared by address, so attachments that share one region take up one place in
    // the atlas.
    if (std::find(regions.begin(), regions.end(), a->region.get()) == regions.end())
      regions.push_back(a->region.get());
  }
  std::stable_sort(regions.begin(), regions.end(), [](const AtlasRegion* a, const AtlasRegion* b) {
    return std::max(a->width, a->height) > std::max(b->width, b->height);
  });
  // The smallest power-of-two square up to the limit that holds them all.
  std::map<const AtlasRegion*, std::pair<int, int>> places;
  int size = 0;
  // Sizes double from 32, so a limit of 1000 tries 32 to 512. A skin without usable regions
  // succeeds at 32, and a limit below 32 fails.
  for (int s = 32; s <= maxAtlasSize; s *= 2) {
    RectanglePacker packer(s, s);
    places.clear();
    bool ok = true;
    for (const AtlasRegion* r : regions) {
      // Padding is reserved on both sides: a 30 x 20 region with padding 2 asks for 34 x 24.
      auto at = packer.Insert(r->width + 2 * padding, r->height + 2 * padding);
      if (!at) {
        ok = false;
        break;
      }
      places[r] = *at;
    }
    if (ok) {
      size = s;
      break;
    }
  }
  if (size == 0)
    return fail("the skin's regions do not fit in " + std::to_string(maxAtlasSize) + " x " +
                std::to_string(maxAtlasSize));

  RepackedSkin out;
  out.atlas = std::make_shared<Texture>(newName, size, size);
  out.material = materialSource.Clone();
  out.material->SetName(newName);
  out.material->SetMainTexture(out.atlas.get());
  std::map<const AtlasRegion*, std::shared_ptr<AtlasRegion>> moved;
  for (const AtlasRegion* r : regions) {
    auto [px, py] = places[r];
    // Works on a copy, so the source skin's region keeps its page and position.
    auto n = std::make_shared<AtlasRegion>(*r);
    n->page = out.atlas;
    n->material = out.material;
    n->x = px + padding;
    n->y = py + padding;
    n->ComputeUVs();
    // Texture rows run bottom-up in Blit; regions are measured from the top.
    out.atlas->Blit(*r->page, r->x, r->page->height() - r->y - r->height, r->width, r->height, n->x,
                    size - n->y - n->height);
    moved[r] = n;
  }
  out.skin = std::make_shared<Skin>(std::move(newName));
  for (auto& [key, a] : source.entries()) {
    // Attachments that were not packed, including those whose region has no page, go into the new
    // skin as they are.
    if (!a->draws() || !a->region || !moved.count(a->region.get())) {
      out.skin->SetAttachment(key.first, key.second, a);
      continue;
    }
    auto copy = a->Copy();
    copy->region = moved[a->region.get()];
    out.skin->SetAttachment(key.first, key.second, copy);
  }
  return out;
}

}  // namespace skald::engine
