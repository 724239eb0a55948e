// Equipment and skin change.
#include "presentation/skin_change.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "resources/asset_bundle_manager.h"

namespace skald {
namespace {

ChangeEqupe::TextureLoader& Loader() {
  static ChangeEqupe::TextureLoader loader;
  return loader;
}

// The repack shared by both components: default skin plus working skin into one atlas.
// Swaps the skeleton's skin only on success.
bool Repack(engine::Skeleton& skeleton, const engine::Skin& working, const engine::Material& source,
            std::shared_ptr<engine::Skin>& collected, std::shared_ptr<engine::Material>& material,
            std::shared_ptr<engine::Texture>& atlas) {
  if (!collected) collected = std::make_shared<engine::Skin>("Collected skin");
  collected->Clear();
  if (engine::Skin* def = skeleton.data().defaultSkin) collected->AddSkin(*def);
  collected->AddSkin(working);
  std::string error;
  auto repacked = engine::GetRepackedSkin(*collected, "Repacked skin", source,
                                          SinewChangeSkin::kMaxAtlasSize, 2, &error);
  collected->Clear();
  if (!repacked) {
    engine::EngineLog::Error("OptimizeSkin 异常：" + error);
    return false;
  }
  // The previous repack's material and atlas go once nothing shows them any more.
  material = repacked->material;
  atlas = repacked->atlas;
  skeleton.SetSkin(repacked->skin);
  return true;
}

}  // namespace

void SinewChangeSkin::Awake() {
  skeletonAnimation_ = GetComponent<engine::SkeletonAnimation>();
  engine::SkeletonAnimation* anim = skeletonAnimation_.get();
  engine::SkeletonDataAsset* asset = anim ? anim->skeletonDataAsset() : nullptr;
  if (!asset || !anim->skeleton() || asset->atlasAssets().empty() ||
      !asset->atlasAssets()[0]->PrimaryMaterial()) {
    Logger::LogError("SinewChangeSkin: {0} has no skeletal animation with an atlas and material",
                     gameObject()->name());
    SetEnabled(false);
    return;
  }
  sourceMaterial_ = asset->atlasAssets()[0]->PrimaryMaterial();
  skeletonData_ = asset->GetSkeletonData();
  originSkin_ = skeletonData_->FindSkin(kTemplateSkin);
  ReSetSkin();
}

engine::Skeleton* SinewChangeSkin::skeleton() const {
  engine::SkeletonAnimation* anim = skeletonAnimation_.get();
  return anim ? anim->skeleton() : nullptr;
}

void SinewChangeSkin::ReSetSkin() {
  engine::Skeleton* sk = skeleton();
  if (!sk) return;
  equipsSkin_ = std::make_shared<engine::Skin>("Equips");
  if (originSkin_) equipsSkin_->AddSkin(*originSkin_);
  sk->SetSkin(equipsSkin_);
  RefreshSkeletonAttachments();
}

void SinewChangeSkin::ChangeShin(const std::string& slot, const std::string& attachmentName,
                                 std::shared_ptr<engine::Sprite> sprite, float offsetX,
                                 float offsetY, float /*width*/, float /*height*/) {
  if (!skeletonData_ || !equipsSkin_) return;
  int index = skeletonData_->FindSlotIndex(slot);
  if (index < 0) {
    engine::EngineLog::Error(slot);
    return;
  }
  if (!sprite) {
    Logger::LogError("ChangeShin: no sprite for {0}", attachmentName);
    return;
  }
  auto attachment = GenerateAttachment(index, kTemplateSkin, attachmentName, *sprite);
  if (!attachment) return;
  if (attachment->type() == engine::AttachmentType::Region) {
    auto* region = static_cast<engine::RegionAttachment*>(attachment.get());
    // Offsets arrive in ten-thousandths of a skeleton unit.
    region->x = offsetX / 10000;
    region->y = offsetY / 10000;
    region->UpdateOffset();
    equipsSkin_->SetAttachment(index, attachmentName, attachment);
  }
}

void SinewChangeSkin::ChangeShinTexture2D(const std::string& slot,
                                          const std::string& attachmentName,
                                          std::shared_ptr<engine::Texture> texture2d, float offsetX,
                                          float offsetY) {
  if (!texture2d) {
    Logger::LogError("ChangeShinTexture2D: no texture for {0}", attachmentName);
    return;
  }
  float w = static_cast<float>(texture2d->width()), h = static_cast<float>(texture2d->height());
  // The previous sprite goes with this assignment; attachments keep the textures they show.
  textureSprite_ = engine::Sprite::Create(texture2d, {0, 0, w, h}, {0.5f, 0.5f});
  if (!textureSprite_) {
    Logger::LogError("ChangeShinTexture2D: the texture for {0} is empty", attachmentName);
    return;
  }
  textureSprite_->SetName(texture2d->name());
  ChangeShin(slot, attachmentName, textureSprite_, offsetX, offsetY, w, h);
  engine::PixelRect r = textureSprite_->textureRect();
  if (std::fabs(r.width - w) > 0.0001f || std::fabs(r.height - h) > 0.0001f)
    Logger::LogError("### Texture2D size not equal Sprite.textureRect");
}

std::shared_ptr<engine::Attachment> SinewChangeSkin::GenerateAttachment(
    int slotIndex, const std::string& tSkinName, const std::string& attachmentName,
    const engine::Sprite& sprite) {
  engine::Skin* skin = skeletonData_ ? skeletonData_->FindSkin(tSkinName) : nullptr;
  bool in_range =
      skeletonData_ && slotIndex >= 0 && size_t(slotIndex) < skeletonData_->slots.size();
  engine::Attachment* templ =
      skin && in_range ? skin->GetAttachment(slotIndex, attachmentName) : nullptr;
  if (!templ || !sourceMaterial_) {
    engine::EngineLog::Error(
        text::Format("skin {0} slotIndex {1} attachmentName {2} ==》attachment=null", tSkinName,
                     slotIndex, attachmentName));
    return nullptr;
  }
  return engine::GetRemappedClone(*templ, sprite, *sourceMaterial_, applyPma_);
}

void SinewChangeSkin::RefreshSkeletonAttachments() {
  engine::Skeleton* sk = skeleton();
  if (!sk) return;
  sk->SetSlotsToSetupPose();
  skeletonAnimation_->ApplyPose();
}

bool SinewChangeSkin::OptimizeSkin() {
  engine::Skeleton* sk = skeleton();
  if (!sk || !equipsSkin_ || !sourceMaterial_) return false;
  if (!Repack(*sk, *equipsSkin_, *sourceMaterial_, collectedSkin_, runtimeMaterial_, runtimeAtlas_))
    return false;
  RefreshSkeletonAttachments();
  return true;
}

void ChangeEqupe::SetTextureLoader(TextureLoader loader) {
  Loader() = std::move(loader);
}

void ChangeEqupe::Start() {
  engine::SkeletonAnimation* anim = skeletonAnimation.get();
  if (!anim) anim = GetComponent<engine::SkeletonAnimation>();
  skeletonAnimation = anim;
  engine::Skeleton* sk = anim ? anim->skeleton() : nullptr;
  if (!sk) {
    Logger::LogError("ChangeEqupe: {0} has no skeletal animation", gameObject()->name());
    return;
  }
  if (!sourceMaterial && !anim->skeletonDataAsset()->atlasAssets().empty())
    sourceMaterial = anim->skeletonDataAsset()->atlasAssets()[0]->PrimaryMaterial();
  equipsSkin_ = std::make_shared<engine::Skin>("Equips");
  if (engine::Skin* templ = sk->data().FindSkin(templateSkinName)) equipsSkin_->AddSkin(*templ);
  sk->SetSkin(equipsSkin_);
  sk->SetSlotsToSetupPose();
  anim->ApplyPose();
  StartCoroutine(LoadAndEquip());
}

void ChangeEqupe::Update() {
  test += engine::Time::deltaTime();
  if (test > 5) {
    test = -9999999;
    StartCoroutine(LoadAndEquip());
  }
}

namespace {

// Through the bundle manager, unless a loader was set.
std::shared_ptr<void> LoadTexture(const std::string& path,
                                  std::function<void(std::shared_ptr<engine::Asset>)> done) {
  if (Loader()) return Loader()(path, std::move(done));
  if (!AssetBundleManager::HasInstance()) {
    done(nullptr);
    return nullptr;
  }
  BaseAssetAsyncLoader* loader = AssetBundleManager::Instance()->LoadAssetAsyncWithCallBack(
      path, "Texture2D", [done](const std::shared_ptr<engine::Asset>& a) { done(a); });
  if (!loader) {
    done(nullptr);
    return nullptr;
  }
  return std::shared_ptr<void>(loader, [](BaseAssetAsyncLoader* l) { l->Dispose(); });
}

}  // namespace

engine::Routine ChangeEqupe::LoadAndEquip() {
  auto state = std::make_shared<std::pair<bool, std::shared_ptr<engine::Asset>>>(false, nullptr);
  std::weak_ptr<std::pair<bool, std::shared_ptr<engine::Asset>>> weak = state;
  std::shared_ptr<void> loader =
      LoadTexture(kTexturePath, [weak](std::shared_ptr<engine::Asset> a) {
        if (auto s = weak.lock()) *s = {true, std::move(a)};
      });
  ++live_loaders_;
  // Plain pointers in the wait: the frame keeps `state` alive.
  auto* arrived = &state->first;
  co_await engine::WaitUntil{[arrived] { return *arrived; }};
  loader.reset();  // disposed whether the asset came or not
  --live_loaders_;
  auto texture = std::dynamic_pointer_cast<engine::Texture>(state->second);
  if (!texture) {
    Logger::LogError("ChangeEqupe: {0} is not a texture", kTexturePath);
    co_return;
  }
  // The item's picture is the 220 x 220 at the origin, or what the texture has of it.
  float w = std::min(220.0f, static_cast<float>(texture->width()));
  float h = std::min(220.0f, static_cast<float>(texture->height()));
  auto sprite = engine::Sprite::Create(texture, {0, 0, w, h}, {0.5f, 0.5f});
  if (!sprite) co_return;
  ChangeEquip(SinewAsset(EquipType::Gun, sprite, "x", 0));
}

void ChangeEqupe::Equip(int slotIndex, const std::string& attachmentName,
                        std::shared_ptr<engine::Attachment> attachment) {
  engine::SkeletonAnimation* anim = skeletonAnimation.get();
  if (!anim || !anim->skeleton() || !equipsSkin_ || !attachment) return;
  equipsSkin_->SetAttachment(slotIndex, attachmentName, std::move(attachment));
  anim->skeleton()->SetSkin(equipsSkin_);
  anim->skeleton()->SetSlotsToSetupPose();
  anim->ApplyPose();
  ++equipped_;
}

void ChangeEqupe::ChangeEquip(const SinewAsset& /*asset*/) {
  engine::SkeletonAnimation* anim = skeletonAnimation.get();
  engine::Skeleton* sk = anim ? anim->skeleton() : nullptr;
  if (!sk) return;
  int slot = sk->data().FindSlotIndex("gun");
  if (slot < 0) {
    Logger::LogError("ChangeEqupe: the skeleton has no slot \"gun\"");
    return;
  }
  engine::Skin* base = sk->data().FindSkin("base");
  auto attachment = base ? base->GetShared(slot, "gun") : nullptr;
  if (!attachment) {
    Logger::LogError("ChangeEqupe: the skin \"base\" has no attachment \"gun\"");
    return;
  }
  Equip(slot, "gun", attachment);
}

bool ChangeEqupe::OptimizeSkin() {
  engine::SkeletonAnimation* anim = skeletonAnimation.get();
  engine::Skeleton* sk = anim ? anim->skeleton() : nullptr;
  if (!sk || !equipsSkin_ || !sourceMaterial) return false;
  if (!Repack(*sk, *equipsSkin_, *sourceMaterial, collectedSkin_, runtimeMaterial_, runtimeAtlas_))
    return false;
  sk->SetSlotsToSetupPose();
  anim->ApplyPose();
  return true;
}

}  // namespace skald
