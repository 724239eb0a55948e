// Equipment and skin change on skeletal characters: a working skin built from the template
// skin, single attachments replaced by new images, and the result repacked into one atlas so
// the character draws with one material again.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/anim/skeleton_animation.h"
#include "engine/game_object.h"
#include "engine/render/sprite.h"
#include "engine/skeleton/skin_repack.h"

namespace skald {

enum class EquipType { Gun = 0, Goggles = 1 };

class SinewAsset {
 public:
  SinewAsset(EquipType equipType, std::shared_ptr<engine::Sprite> sprite, std::string description,
             int32_t yourStats)
      : equipType(equipType),
        sprite(std::move(sprite)),
        description(std::move(description)),
        yourStats(yourStats) {}
  EquipType equipType;
  std::shared_ptr<engine::Sprite> sprite;
  std::string description;
  int32_t yourStats;
};

class SinewChangeSkin : public engine::Behaviour {
 public:
  static constexpr const char* kTemplateSkin = "boy";
  static constexpr int kMaxAtlasSize = 1024;

  void ReSetSkin();
  void ChangeShin(const std::string& slot, const std::string& attachmentName,
                  std::shared_ptr<engine::Sprite> sprite, float offsetX, float offsetY, float width,
                  float height);
  void ChangeShinTexture2D(const std::string& slot, const std::string& attachmentName,
                           std::shared_ptr<engine::Texture> texture2d, float offsetX,
                           float offsetY);
  std::shared_ptr<engine::Attachment> GenerateAttachment(int slotIndex,
                                                         const std::string& tSkinName,
                                                         const std::string& attachmentName,
                                                         const engine::Sprite& sprite);
  void RefreshSkeletonAttachments();
  // True when the repacked skin is shown; on failure the previous look and its resources stay.
  bool OptimizeSkin();

  engine::Skin* equipsSkin() const { return equipsSkin_.get(); }
  engine::Material* runtimeMaterial() const { return runtimeMaterial_.get(); }
  engine::Texture* runtimeAtlas() const { return runtimeAtlas_.get(); }
  engine::SkeletonAnimation* skeletonAnimation() const { return skeletonAnimation_.get(); }

 protected:
  void Awake() override;

 private:
  engine::Skeleton* skeleton() const;

  engine::Ref<engine::SkeletonAnimation> skeletonAnimation_;
  std::shared_ptr<engine::SkeletonDataAsset> skeletonDataAsset_;
  engine::Material* sourceMaterial_ = nullptr;
  engine::SkeletonData* skeletonData_ = nullptr;
  bool applyPma_ = true;
  std::string templateSkinName;
  engine::Skin* originSkin_ = nullptr;
  std::shared_ptr<engine::Skin> equipsSkin_;
  std::shared_ptr<engine::Skin> collectedSkin_;
  std::shared_ptr<engine::Material> runtimeMaterial_;
  std::shared_ptr<engine::Texture> runtimeAtlas_;
  std::shared_ptr<engine::Sprite> textureSprite_;  // the last ChangeShinTexture2D made
};

// The demonstration component for a weapon slot.
class ChangeEqupe : public engine::Behaviour {
 public:
  static constexpr const char* kTexturePath = "DressItem/weapon/gun-freeze.png";
  // Loads the asset at `path` and calls `done` with it (null when it cannot be had), at once or
  // later; answers the loader, held until then and released afterwards. The default loads
  // through the bundle manager.
  using TextureLoader = std::function<std::shared_ptr<void>(
      const std::string& path, std::function<void(std::shared_ptr<engine::Asset>)> done)>;
  static void SetTextureLoader(TextureLoader loader);

  engine::Ref<engine::SkeletonAnimation> skeletonAnimation;
  std::string templateSkinName;
  engine::Material* sourceMaterial = nullptr;
  float test = 0;

  void Equip(int slotIndex, const std::string& attachmentName,
             std::shared_ptr<engine::Attachment> attachment);
  void ChangeEquip(const SinewAsset& asset);
  bool OptimizeSkin();
  engine::Skin* equipsSkin() const { return equipsSkin_.get(); }
  int equipped() const { return equipped_; }
  size_t liveLoaders() const { return live_loaders_; }

 protected:
  // Its first frame, so that code adding it can set its fields first.
  void Start() override;
  void Update() override;

 private:
  engine::Routine LoadAndEquip();
  std::shared_ptr<engine::Skin> equipsSkin_;
  std::shared_ptr<engine::Skin> collectedSkin_;
  std::shared_ptr<engine::Material> runtimeMaterial_;
  std::shared_ptr<engine::Texture> runtimeAtlas_;
  int equipped_ = 0;
  size_t live_loaders_ = 0;
};

}  // namespace skald
