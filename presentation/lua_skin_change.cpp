// Script binding of SinewChangeSkin. Sprites and textures come from the bundle manager, so the
// skin shares their owners.
#include "presentation/lua_presentation.h"
#include "presentation/skin_change.h"
#include "scripting/lua_class.h"
#include "scripting/lua_resources.h"

namespace skald::lua {
namespace {

using S = SinewChangeSkin;

template <class T>
std::shared_ptr<T> Owned(engine::Asset* asset, const char* what) {
  auto owned = std::dynamic_pointer_cast<T>(SharedAsset(asset));
  if (!owned) throw std::invalid_argument(std::string(what) + " is not one the host holds");
  return owned;
}

void ChangeShin(S& s, std::string slot, std::string attachment, engine::Asset* sprite,
                float offsetX, float offsetY, float width, float height) {
  s.ChangeShin(slot, attachment, Owned<engine::Sprite>(sprite, "the sprite"), offsetX, offsetY,
               width, height);
}
void ChangeShinTexture2D(S& s, std::string slot, std::string attachment, engine::Asset* texture,
                         float offsetX, float offsetY) {
  s.ChangeShinTexture2D(slot, attachment, Owned<engine::Texture>(texture, "the texture"), offsetX,
                        offsetY);
}
std::shared_ptr<engine::Attachment> Generate(S& s, int slotIndex, std::string skin,
                                             std::string attachment, engine::Asset* sprite) {
  return s.GenerateAttachment(slotIndex, skin, attachment,
                              *Owned<engine::Sprite>(sprite, "the sprite"));
}
const std::string& AttachmentName(engine::Attachment& a) {
  return a.name();
}

}  // namespace

void RegisterSkinChange() {
  Class<engine::Attachment>("Attachment").Property<&AttachmentName>("name");
  Class<S>("SinewChangeSkin")
      .Base<engine::Behaviour>()
      .Method<&ChangeShin>("ChangeShin")
      .Method<&ChangeShinTexture2D>("ChangeShinTexture2D")
      .Method<&S::ReSetSkin>("ReSetSkin")
      .Method<&S::OptimizeSkin>("OptimizeSkin")
      .Method<&Generate>("GenerateAttachment")
      .Method<&S::RefreshSkeletonAttachments>("RefreshSkeletonAttachments");
}

}  // namespace skald::lua
