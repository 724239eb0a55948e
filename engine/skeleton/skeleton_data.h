// Skeleton data: bones, slots, skins of attachments, animations, and the atlases whose regions
// the attachments show. Read from the JSON skeleton and atlas formats of
// docs/skeleton-format.md. Lengths are in skeleton units; the data asset's scale turns them
// into world units.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/asset.h"
#include "engine/render/shader.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"

namespace skald::engine {

// A rectangle of an atlas page. Pixels from the page's top-left corner.
struct AtlasRegion {
  std::string name;
  std::shared_ptr<Texture> page;
  std::shared_ptr<Material> material;  // the page's material
  int x = 0, y = 0, width = 0, height = 0;
  // Texture coordinates (bottom-left origin) of the region's left, right, bottom and top.
  float u = 0, u2 = 0, vBottom = 0, vTop = 0;
  void ComputeUVs();
};

class Atlas {
 public:
  // Parses the JSON atlas; `page_texture` gives each page's texture by file name.
  static std::shared_ptr<Atlas> Parse(
      std::string_view json,
      const std::function<std::shared_ptr<Texture>(const std::string&)>& page_texture,
      Shader* shader, std::string* error);
  std::shared_ptr<AtlasRegion> FindRegion(std::string_view name) const;
  // The first page's material: where new attachments take their shader and settings from.
  Material* PrimaryMaterial() const;
  std::vector<std::shared_ptr<Texture>> pages;
  std::vector<std::shared_ptr<Material>> materials;
  std::vector<std::shared_ptr<AtlasRegion>> regions;
};

enum class AttachmentType { Region, Mesh, LinkedMesh, BoundingBox };

class Attachment {
 public:
  explicit Attachment(std::string name) : name_(std::move(name)) {}
  virtual ~Attachment() = default;
  const std::string& name() const { return name_; }
  virtual AttachmentType type() const = 0;
  // True for the kinds that draw.
  bool draws() const { return type() != AttachmentType::BoundingBox; }
  virtual std::shared_ptr<Attachment> Copy() const = 0;
  // The region it shows (null for the non-drawing kind).
  std::shared_ptr<AtlasRegion> region;
  std::string path;
  ColorRGBA color;

 private:
  std::string name_;
};

class RegionAttachment final : public Attachment {
 public:
  using Attachment::Attachment;
  AttachmentType type() const override { return AttachmentType::Region; }
  std::shared_ptr<Attachment> Copy() const override;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
  // Corner positions in the bone's space (bottom-left, bottom-right, top-right, top-left),
  // from the fields above.
  float offset[8] = {};
  void UpdateOffset();
};

class MeshAttachment : public Attachment {
 public:
  using Attachment::Attachment;
  AttachmentType type() const override {
    return parentMesh ? AttachmentType::LinkedMesh : AttachmentType::Mesh;
  }
  std::shared_ptr<Attachment> Copy() const override;
  // Positions in the bone's space (x, y pairs), texture coordinates within the region (0 .. 1,
  // top-left origin), triangles. A linked mesh takes all three from its parent.
  std::vector<float> vertices;
  std::vector<float> regionUVs;
  std::vector<int> triangles;
  float width = 0, height = 0;
  std::shared_ptr<MeshAttachment> parentMesh;
  // Added to the texture coordinates within the region (a sprite's pivot off its centre).
  float uvShiftX = 0, uvShiftY = 0;
  const MeshAttachment& source() const { return parentMesh ? *parentMesh : *this; }
};

// A polygon for hit tests; draws nothing.
class BoundingBoxAttachment final : public Attachment {
 public:
  using Attachment::Attachment;
  AttachmentType type() const override { return AttachmentType::BoundingBox; }
  std::shared_ptr<Attachment> Copy() const override;
  std::vector<float> vertices;
};

class Skin {
 public:
  explicit Skin(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void SetAttachment(int slotIndex, std::string_view name, std::shared_ptr<Attachment> a);
  Attachment* GetAttachment(int slotIndex, std::string_view name) const;
  std::shared_ptr<Attachment> GetShared(int slotIndex, std::string_view name) const;
  void RemoveAttachment(int slotIndex, std::string_view name);
  // Adds every attachment of `other` (replacing those under the same slot and name).
  void AddSkin(const Skin& other);
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  using Key = std::pair<int, std::string>;
  const std::map<Key, std::shared_ptr<Attachment>, std::less<>>& entries() const {
    return entries_;
  }

 private:
  std::string name_;
  std::map<Key, std::shared_ptr<Attachment>, std::less<>> entries_;
};

struct BoneData {
  std::string name;
  int parent = -1;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, length = 0;
};

struct SlotData {
  std::string name;
  int bone = 0;
  std::string attachment;  // shown in the setup pose; empty: none
  ColorRGBA color;
};

// Keyed bone transforms, interpolated linearly between keys.
struct BoneTimeline {
  enum class Kind { Rotate, Translate, Scale };
  int bone = 0;
  Kind kind = Kind::Rotate;
  struct Key {
    float time, a, b;  // rotate: a degrees; translate: x, y; scale: x, y
  };
  std::vector<Key> keys;
};

struct Animation {
  std::string name;
  float duration = 0;
  std::vector<BoneTimeline> timelines;
};

class SkeletonData {
 public:
  // Parses the JSON skeleton; regions come from `atlas` by attachment path. Null with
  // `error` set when the JSON is malformed or names what does not exist.
  static std::shared_ptr<SkeletonData> Parse(std::string_view json, const Atlas& atlas,
                                             std::string* error);
  std::vector<BoneData> bones;
  std::vector<SlotData> slots;
  std::vector<std::shared_ptr<Skin>> skins;
  Skin* defaultSkin = nullptr;
  std::vector<Animation> animations;

  int FindSlotIndex(std::string_view name) const;
  int FindBoneIndex(std::string_view name) const;
  Skin* FindSkin(std::string_view name) const;
  const Animation* FindAnimation(std::string_view name) const;
};

// What a skeletal character is made from: its data, its atlases and the world scale.
class SkeletonDataAsset final : public Asset {
 public:
  SkeletonDataAsset(std::string name, std::shared_ptr<SkeletonData> data,
                    std::vector<std::shared_ptr<Atlas>> atlases, float scale = 0.01f)
      : data_(std::move(data)), atlases_(std::move(atlases)), scale_(scale) {
    SetName(std::move(name));
  }
  const char* typeName() const override { return "SkeletonDataAsset"; }
  SkeletonData* GetSkeletonData() const { return data_.get(); }
  const std::vector<std::shared_ptr<Atlas>>& atlasAssets() const { return atlases_; }
  float scale() const { return scale_; }

 private:
  std::shared_ptr<SkeletonData> data_;
  std::vector<std::shared_ptr<Atlas>> atlases_;
  float scale_;
};

}  // namespace skald::engine
