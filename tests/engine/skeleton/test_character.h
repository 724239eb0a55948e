// A small skeletal character for tests and benchmarks: one atlas page with patterned regions,
// a skeleton with a default and a template skin, and an animation.
#pragma once

#include <memory>
#include <string>

#include "engine/anim/skeleton_animation.h"
#include "engine/skeleton/skeleton_data.h"

namespace skald::testing {

// Every texel distinct, so that a misplaced pixel shows.
inline std::shared_ptr<engine::Texture> PatternTexture(const std::string& name, int w, int h,
                                                       float blue) {
  auto t = std::make_shared<engine::Texture>(name, w, h);
  // Red and green step through 0 .. 15 along x and y, so x = 17 gives red 1/15. The pattern
  // repeats every 16 texels, and as no region is larger than 16 x 16, no two texels within one
  // region are alike.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t->SetPixel(x, y, {float(x % 16) / 15.0f, float(y % 16) / 15.0f, blue, 1});
  return t;
}

// The regions lie side by side along the top of the 64 x 32 page, with y counted downwards. Tests
// derive texture coordinates from these numbers, such as 16 / 64 = 0.25 for the left edge of
// "head".
inline constexpr const char* kAtlasJson = R"({"pages": [{"name": "hero.png", "regions": [
  {"name": "body", "x": 0, "y": 0, "width": 16, "height": 16},
  {"name": "head", "x": 16, "y": 0, "width": 8, "height": 8},
  {"name": "gun", "x": 24, "y": 0, "width": 8, "height": 8},
  {"name": "arm", "x": 32, "y": 0, "width": 8, "height": 8}]}]})";

// Slot order matters, since tests address slots by index. The arm's uvs are relative to its region
// with v pointing down: the lower left vertex (-14, 0) has (0, 1).
inline constexpr const char* kSkeletonJson = R"({
  "bones": [{"name": "root"}, {"name": "torso", "parent": "root"}],
  "slots": [{"name": "body", "bone": "torso", "attachment": "body"},
            {"name": "head", "bone": "torso", "attachment": "head"},
            {"name": "gun", "bone": "torso", "attachment": "gun"},
            {"name": "arm", "bone": "torso", "attachment": "arm"}],
  "skins": [
    {"name": "default", "attachments": {"body": {"body": {"width": 16, "height": 16}}}},
    {"name": "boy", "attachments": {
      "head": {"head": {"x": 0, "y": 12}},
      "gun": {"gun": {"x": 12, "y": 0}, "hitbox": {"type": "boundingbox", "vertices": [0, 0, 1, 0, 1, 1]}},
      "arm": {"arm": {"type": "mesh", "vertices": [-14, 0, -6, 0, -6, 8, -14, 8],
                       "uvs": [0, 1, 1, 1, 1, 0, 0, 0], "triangles": [0, 1, 2, 0, 2, 3]}}}},
    {"name": "base", "attachments": {"gun": {"gun": {"x": 12, "y": -8}}}}],
  "animations": {
    "idle": {"bones": {"torso": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 0, "y": 0}]}}},
    "sway": {"bones": {"torso": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 90}],
                                 "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 10, "y": 0}]}}}}
})";

inline std::shared_ptr<engine::SkeletonDataAsset> MakeCharacterAsset(std::string* error = nullptr) {
  auto page = PatternTexture("hero.png", 64, 32, 0.5f);
  auto atlas = engine::Atlas::Parse(
      kAtlasJson, [page](const std::string& n) { return n == "hero.png" ? page : nullptr; },
      engine::Shader::Find("Sinew/Skeleton"), error);
  // The skeleton parser dereferences the atlas, so a failed atlas ends here with its message in
  // error, if the caller passed one.
  if (!atlas) return nullptr;
  auto data = engine::SkeletonData::Parse(kSkeletonJson, *atlas, error);
  if (!data) return nullptr;
  // The asset takes the atlas along with the data, which lets callers reach the page's material
  // through atlasAssets()[0].
  return std::make_shared<engine::SkeletonDataAsset>(
      "hero", data, std::vector<std::shared_ptr<engine::Atlas>>{atlas});
}

}  // namespace skald::testing
