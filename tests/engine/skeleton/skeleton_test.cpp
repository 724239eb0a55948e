// The skeleton runtime: reading the formats, poses, the mesh it writes, and repacking.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/skeleton/skeleton.h"
#include "engine/skeleton/skin_repack.h"
#include "tests/engine/skeleton/test_character.h"

namespace skald::engine {
namespace {

// Takes a small character from JSON text to posed vertices and repacked pixels, checking each
// stage against numbers worked out by hand from that JSON. The tests that need the character build
// their own through MakeCharacterAsset, so a skin or pose changed in one cannot reach another. A
// pose is built in a set order: setup pose, animation sample, world transform. The component test
// leaves this to ApplyPose and the frame step and reads only the resulting mesh. The refusal and
// packer tests use tiny inputs of their own.
TEST(SkeletonFormatTest, ReadsTheCharacter) {
  std::string error;
  auto asset = testing::MakeCharacterAsset(&error);
  ASSERT_TRUE(asset) << error;
  SkeletonData& d = *asset->GetSkeletonData();
  EXPECT_EQ(d.bones.size(), 2u);
  // Slot indices follow the order of the JSON list from 0: body, head, gun, arm. Skins are keyed
  // by this index plus an attachment name, which is why 2 and 3 are used below.
  EXPECT_EQ(d.FindSlotIndex("gun"), 2);
  ASSERT_NE(d.defaultSkin, nullptr);
  Skin* boy = d.FindSkin("boy");
  ASSERT_NE(boy, nullptr);
  // The gun slot holds two attachments under different names, and "hitbox" is not the one the slot
  // shows in its setup pose.
  EXPECT_EQ(boy->GetAttachment(2, "hitbox")->type(), AttachmentType::BoundingBox);
  EXPECT_EQ(boy->GetAttachment(3, "arm")->type(), AttachmentType::Mesh);
  EXPECT_FLOAT_EQ(d.FindAnimation("sway")->duration, 1.0f);
}

TEST(SkeletonFormatTest, RefusesMalformedOrDanglingData) {
  auto page = std::make_shared<Texture>("p.png", 16, 16);
  auto pages = [page](const std::string& n) { return n == "p.png" ? page : nullptr; };
  Shader* sh = Shader::Find("Sinew/Skeleton");
  std::string error;
  EXPECT_FALSE(Atlas::Parse("{", pages, sh, &error));
  EXPECT_FALSE(Atlas::Parse(R"({"pages": [{"name": "q.png", "regions": []}]})", pages, sh, &error));
  EXPECT_NE(error.find("q.png"), std::string::npos);
  // The region ends at 10 + 8 = 18, past the 16 texels of the page.
  EXPECT_FALSE(Atlas::Parse(
      R"({"pages": [{"name": "p.png", "regions": [{"name": "a", "x": 10, "y": 0, "width": 8, "height": 8}]}]})",
      pages, sh, &error));
  // The skeleton cases need a valid atlas with a region "a", so that each one fails for its own
  // fault and not for a missing region.
  auto atlas = Atlas::Parse(
      R"({"pages": [{"name": "p.png", "regions": [{"name": "a", "x": 0, "y": 0, "width": 8, "height": 8}]}]})",
      pages, sh, &error);
  ASSERT_TRUE(atlas) << error;
  // One fault per entry, in order: wrong top-level type, no bones, a parent listed after its
  // child, a repeated bone name, an unknown bone, an unknown region, triangle index 7 with only
  // three vertices, a linked mesh without its parent, key times running backwards, and a timeline
  // for an unknown bone.
  const char* bad[] = {
      "[]",
      R"({"bones": []})",
      R"({"bones": [{"name": "b", "parent": "later"}, {"name": "later"}]})",
      R"({"bones": [{"name": "b"}, {"name": "b"}]})",
      R"({"bones": [{"name": "b"}], "slots": [{"name": "s", "bone": "nope"}]})",
      R"({"bones": [{"name": "b"}], "slots": [{"name": "s", "bone": "b"}],
          "skins": [{"name": "x", "attachments": {"s": {"a": {"path": "missing"}}}}]})",
      R"({"bones": [{"name": "b"}], "slots": [{"name": "s", "bone": "b"}],
          "skins": [{"name": "x", "attachments": {"s": {"m": {"type": "mesh", "path": "a",
            "vertices": [0, 0, 1, 0, 1, 1], "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 7]}}}}]})",
      R"({"bones": [{"name": "b"}], "slots": [{"name": "s", "bone": "b"}],
          "skins": [{"name": "x", "attachments": {"s": {"l": {"type": "linkedmesh", "path": "a", "parent": "none"}}}}]})",
      R"({"bones": [{"name": "b"}], "animations": {"a": {"bones": {"b": {"rotate": [{"time": 1}, {"time": 0}]}}}}})",
      R"({"bones": [{"name": "b"}], "animations": {"a": {"bones": {"c": {"rotate": []}}}}})",
  };
  for (const char* json : bad) {
    SCOPED_TRACE(json);
    // Cleared so that a message left by the previous case cannot satisfy the prefix check.
    error.clear();
    EXPECT_FALSE(SkeletonData::Parse(json, *atlas, &error));
    EXPECT_EQ(error.rfind("skeleton: ", 0), 0u) << error;
  }
}

TEST(SkeletonPoseTest, WorldTransformsAndAnimationSampling) {
  auto asset = testing::MakeCharacterAsset();
  ASSERT_TRUE(asset);
  // The aliasing constructor points at the data but shares ownership of the asset, so the asset
  // lives as long as the skeleton does.
  Skeleton sk(std::shared_ptr<SkeletonData>(asset, asset->GetSkeletonData()));
  const Animation& sway = *sk.data().FindAnimation("sway");
  struct Case {
    float time;
    bool loop;
    float rotation, x;
  } cases[] = {{0.5f, false, 45, 5}, {2.5f, false, 90, 10}, {1.25f, true, 22.5f, 2.5f}};
  // At 0.5 s both timelines are half way: 45 degrees and x 5. Without looping, 2.5 s holds the
  // last keys, 90 and 10. With looping, 1.25 s wraps to 0.25 s, giving 22.5 and 2.5.
  for (const Case& c : cases) {
    sk.SetBonesToSetupPose();
    sk.ApplyAnimation(sway, c.time, c.loop);
    // World values are derived from the local ones, so this must follow the sampling. The root
    // stays at its setup pose, so the torso's worldX equals its animated x.
    sk.UpdateWorldTransform();
    const Bone& torso = sk.bones()[1];
    EXPECT_NEAR(torso.rotation, c.rotation, 1e-4);
    EXPECT_NEAR(torso.worldX, c.x, 1e-4);
    float r = c.rotation * 3.14159265f / 180;
    EXPECT_NEAR(torso.a, std::cos(r), 1e-5);
    EXPECT_NEAR(torso.c, std::sin(r), 1e-5);
  }
}

TEST(SkeletonMeshTest, TheComponentWritesItsPoseIntoItsMeshEveryFrame) {
  EngineLog::SetTerminal(false);
  Runtime rt;
  auto* go = GameObject::Create("hero");
  auto* anim = go->AddComponent<SkeletonAnimation>();
  anim->SetSkeletonDataAsset(testing::MakeCharacterAsset());
  Skeleton* sk = anim->skeleton();
  // Aliasing an empty shared_ptr gives a pointer that owns nothing. The skin belongs to the
  // skeleton data and must not be used after that is gone.
  sk->SetSkin(std::shared_ptr<Skin>(std::shared_ptr<Skin>(), sk->data().FindSkin("boy")));
  // The slots look up their setup attachments again, now with "boy" set. The default skin has only
  // the body; head, gun and arm come from "boy".
  sk->SetSlotsToSetupPose();
  anim->ApplyPose();
  auto* filter = go->GetComponent<MeshFilter>();
  ASSERT_NE(filter, nullptr);
  // The reference is held across the later steps, so the checks after them rely on the component
  // rewriting this same mesh.
  const Mesh& mesh = *filter->sharedMesh();
  // Four drawing slots (the bounding box draws nothing): 4 x 4 vertices, one material.
  EXPECT_EQ(mesh.vertices.size(), 16u);
  EXPECT_EQ(mesh.subMeshCount(), 1);
  EXPECT_EQ(go->GetComponent<MeshRenderer>()->sharedMaterials().size(), 1u);
  // The body's corners at 0.01 world units per skeleton unit.
  EXPECT_FLOAT_EQ(mesh.vertices[0].x, -0.08f);
  EXPECT_FLOAT_EQ(mesh.vertices[2].y, 0.08f);
  // Region texture coordinates: "head" is x 16 .. 24 of 64, the page's top 8 of 32 rows.
  EXPECT_FLOAT_EQ(mesh.uv[4].x, 0.25f);
  EXPECT_FLOAT_EQ(mesh.uv[4].y, 0.75f);
  EXPECT_FLOAT_EQ(mesh.uv[6].y, 1.0f);
  // Playing "sway" moves the vertices frame by frame; its length comes from the data.
  TrackEntry* e = anim->state().SetAnimation(0, "sway", false);
  EXPECT_FLOAT_EQ(e->animationEnd(), 1.0f);
  // Thirty steps make 0.5 s, so the torso is turned by 45 degrees (0.7853982 radians) and moved by
  // 5. The corner (-8, -8) then has x = -8 cos + 8 sin + 5 = 5, or 0.05 in world units.
  for (int i = 0; i < 30; ++i) rt.Step(1.0 / 60);
  EXPECT_NEAR(mesh.vertices[0].x,
              (-8 * std::cos(0.7853982f) + 8 * std::sin(0.7853982f) + 5) * 0.01f, 1e-4);
  for (int i = 0; i < 40; ++i) rt.Step(1.0 / 60);
  EXPECT_TRUE(e->IsComplete());
}

TEST(RectanglePackerTest, PacksWithoutOverlapAndRefusesWhatDoesNotFit) {
  RectanglePacker packer(64, 64);
  std::vector<std::array<int, 4>> placed;
  int sizes[][2] = {{32, 32}, {32, 16}, {16, 16}, {16, 16}, {32, 16}, {8, 40}, {20, 8}};
  for (auto& s : sizes) {
    auto at = packer.Insert(s[0], s[1]);
    // A refusal is allowed here: the packer need not find a place for every size, only for at
    // least five of the seven.
    if (!at) continue;
    std::array<int, 4> r{at->first, at->second, s[0], s[1]};
    EXPECT_LE(r[0] + r[2], 64);
    EXPECT_LE(r[1] + r[3], 64);
    for (auto& o : placed) {
      // Rectangles overlap only if they do so on both axes. The strict comparisons let edges
      // touch, as with one ending at x 32 and the next starting there.
      bool overlap =
          r[0] < o[0] + o[2] && r[0] + r[2] > o[0] && r[1] < o[1] + o[3] && r[1] + r[3] > o[1];
      EXPECT_FALSE(overlap);
    }
    placed.push_back(r);
  }
  EXPECT_GE(placed.size(), 5u);
  EXPECT_FALSE(packer.Insert(65, 1));
}

TEST(SkinRepackTest, CopiesEveryRegionsPixelsIntoOneAtlas) {
  auto asset = testing::MakeCharacterAsset();
  SkeletonData& d = *asset->GetSkeletonData();
  Skin all("all");
  // Both skins are merged because the body exists only in the default one.
  all.AddSkin(*d.defaultSkin);
  all.AddSkin(*d.FindSkin("boy"));
  std::string error;
  auto out = GetRepackedSkin(all, "Repacked skin", *asset->atlasAssets()[0]->PrimaryMaterial(),
                             1024, 2, &error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(out->atlas->width(), 32);  // 20 + 12 + 12 + 12 wide regions fit 32 x 32
  EXPECT_EQ(out->material->mainTexture(), out->atlas.get());
  for (auto& [key, a] : out->skin->entries()) {
    if (!a->draws()) {
      EXPECT_EQ(a.get(), all.GetAttachment(key.first, key.second));  // taken over as it is
      continue;
    }
    const AtlasRegion& n = *a->region;
    // The slot index and name stay the same through repacking, so the same key finds the source
    // region to compare with.
    const AtlasRegion& o = *all.GetAttachment(key.first, key.second)->region;
    EXPECT_EQ(n.material, out->material);
    // Region y counts down from the top of the page while GetPixel counts up from the bottom,
    // hence the flip: row 0 of a region at y 0 on the 32 high page is pixel row 31.
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x)
        ASSERT_EQ(n.page->GetPixel(n.x + x, n.page->height() - 1 - (n.y + y)),
                  o.page->GetPixel(o.x + x, o.page->height() - 1 - (o.y + y)));
  }
  auto big = std::make_shared<Texture>("big", 1100, 4);
  auto sprite = Sprite::Create(big, {0, 0, 1100, 4}, {0.5f, 0.5f});
  Skin huge("huge");
  // The clone takes the body attachment over to the 1100 wide sprite, which cannot fit an atlas
  // limited to 1024.
  huge.SetAttachment(0, "wide",
                     GetRemappedClone(*d.defaultSkin->GetAttachment(0, "body"), *sprite,
                                      *asset->atlasAssets()[0]->PrimaryMaterial(), true));
  EXPECT_FALSE(
      GetRepackedSkin(huge, "x", *asset->atlasAssets()[0]->PrimaryMaterial(), 1024, 2, &error));
  EXPECT_NE(error.find("1024 x 1024"), std::string::npos);
}

}  // namespace
}  // namespace skald::engine
