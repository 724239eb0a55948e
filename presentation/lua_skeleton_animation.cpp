// Script binding of the skeletal characters: SkeletonDataAsset made from the JSON skeleton and
// atlas (docs/skeleton-format.md) with page textures from the bundles, and SkeletonAnimation,
// the component that plays and draws one.
#include <cmath>
#include <map>
#include <stdexcept>

#include "engine/anim/skeleton_animation.h"
#include "engine/skeleton/skeleton_data.h"
#include "presentation/lua_presentation.h"
#include "scripting/lua_class.h"
#include "scripting/lua_resources.h"

namespace skald::lua {
namespace {

using engine::SkeletonAnimation;
using engine::SkeletonDataAsset;

// The page textures by file name, as the atlas names them.
using Pages = std::map<std::string, engine::Asset*>;

std::shared_ptr<SkeletonDataAsset> CreateData(std::string name, std::string skeletonJson,
                                              std::string atlasJson, Pages pages,
                                              std::optional<float> scale) {
  float s = scale.value_or(0.01f);
  if (!std::isfinite(s) || s <= 0) throw std::invalid_argument("the scale must be above 0");
  std::map<std::string, std::shared_ptr<engine::Texture>> textures;
  for (const auto& [file, asset] : pages) {
    auto texture = std::dynamic_pointer_cast<engine::Texture>(SharedAsset(asset));
    if (!texture) throw std::invalid_argument("page " + file + " is not a texture the host holds");
    textures[file] = std::move(texture);
  }
  std::string error;
  auto atlas = engine::Atlas::Parse(
      atlasJson,
      [&](const std::string& file) -> std::shared_ptr<engine::Texture> {
        auto it = textures.find(file);
        return it == textures.end() ? nullptr : it->second;
      },
      engine::Shader::Find("Sinew/Skeleton"), &error);
  if (!atlas) throw std::invalid_argument(name + ": atlas: " + error);
  auto data = engine::SkeletonData::Parse(skeletonJson, *atlas, &error);
  if (!data) throw std::invalid_argument(name + ": skeleton: " + error);
  return std::make_shared<SkeletonDataAsset>(std::move(name), std::move(data),
                                             std::vector<std::shared_ptr<engine::Atlas>>{atlas}, s);
}

std::vector<std::string> AnimationNames(SkeletonDataAsset& a) {
  std::vector<std::string> names;
  for (const engine::Animation& anim : a.GetSkeletonData()->animations) names.push_back(anim.name);
  return names;
}
std::vector<std::string> SkinNames(SkeletonDataAsset& a) {
  std::vector<std::string> names;
  for (const auto& skin : a.GetSkeletonData()->skins) names.push_back(skin->name());
  return names;
}

void SetData(SkeletonAnimation& s, std::shared_ptr<SkeletonDataAsset> asset) {
  if (!asset) throw std::invalid_argument("no skeleton data");
  s.SetSkeletonDataAsset(std::move(asset));
}
// Starts `name` on `track`; false when the data has no such animation (nothing changes).
bool SetAnimation(SkeletonAnimation& s, int track, std::string name, bool loop) {
  if (track < 0) throw std::out_of_range("a track is 0 or more");
  const SkeletonDataAsset* asset = s.skeletonDataAsset();
  if (asset && !asset->GetSkeletonData()->FindAnimation(name)) return false;
  s.state().SetAnimation(track, name, loop);
  return true;
}
void ClearTrack(SkeletonAnimation& s, int track) {
  if (track >= 0) s.state().ClearTrack(track);
}
// Scripts hand over strings; the component takes a view of one.
void SetAnimationName(SkeletonAnimation& s, std::string name) {
  s.SetAnimationName(name);
}
void SetTimeScale(SkeletonAnimation& s, float v) {
  if (!std::isfinite(v) || v < 0) throw std::invalid_argument("timeScale must be 0 or more");
  s.SetTimeScale(v);
}
bool HasSkeleton(SkeletonAnimation& s) {
  return s.skeleton() != nullptr;
}

}  // namespace

void RegisterSkeletonAnimation() {
  Class<SkeletonDataAsset>("SkeletonDataAsset")
      .Base<engine::Asset>()
      .Function<&CreateData>("Create")
      .Property<&AnimationNames>("animationNames")
      .Property<&SkinNames>("skinNames");
  Class<SkeletonAnimation>("SkeletonAnimation")
      .Base<engine::Behaviour>()
      .Method<&SetData>("SetSkeletonDataAsset")
      .Method<&SetAnimation>("SetAnimation")
      .Method<&ClearTrack>("ClearTrack")
      .Property<&SkeletonAnimation::AnimationName, &SetAnimationName>("AnimationName")
      .Property<&SkeletonAnimation::loop, &SkeletonAnimation::SetLoop>("loop")
      .Property<&SkeletonAnimation::timeScale, &SetTimeScale>("timeScale")
      .Property<&HasSkeleton>("hasSkeleton");
}

}  // namespace skald::lua
