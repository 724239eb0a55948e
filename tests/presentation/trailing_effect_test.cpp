// The afterimage trail: cadence, pools per direction, fades, ownership and render helpers.
#include "presentation/trailing_effect.h"

#include <gtest/gtest.h>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/render/graphics.h"
#include "engine/runtime.h"
#include "engine/tween/tween.h"
#include "presentation/render_helpers.h"

namespace skald {
namespace {

constexpr double kFrame = 1.0 / 80;  // 0.05 s is exactly four frames

struct TrailFixture : ::testing::Test {
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    character = engine::GameObject::Create("hero");
    for (const char* name : {"body", "arm"}) {
      auto* part = engine::GameObject::Create(name);
      part->transform()->SetParent(character->transform(), false);
      auto* f = part->AddComponent<engine::MeshFilter>();
      auto mesh = std::make_shared<engine::Mesh>();
      mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      mesh->subMeshes = {{0, 1, 2}};
      f->SetSharedMesh(mesh);
      auto* r = part->AddComponent<engine::MeshRenderer>();
      r->SetSharedMaterial(std::make_shared<engine::Material>(
          engine::Shader::Find("Sinew/Skeleton"), std::string(name) + "-mat"));
      parts.push_back(r);
    }
    trail = character->AddComponent<TrailingEffect>();
  }
  void TearDown() override { engine::Tweens::KillAll(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) runtime.Step(kFrame);
  }
  std::vector<engine::GameObject*> Copies() const {
    std::vector<engine::GameObject*> out;
    for (engine::GameObject* go : engine::GameObject::All())
      if (go->name() == "ActorSnapShot") out.push_back(go);
    return out;
  }
  float Alpha(engine::GameObject* copy) const {
    auto* r = copy->transform()->GetChild(0)->gameObject()->GetComponent<engine::MeshRenderer>();
    return r->propertyBlock().GetColor("_Color").a;
  }

  engine::Runtime runtime;
  engine::GameObject* character;
  std::vector<engine::MeshRenderer*> parts;
  TrailingEffect* trail;
};

using TrailingEffectTest = TrailFixture;

TEST_F(TrailingEffectTest, CopiesAtItsCadenceAndReusesFirstInFirstOut) {
  Frames(10);
  EXPECT_TRUE(Copies().empty());
  EXPECT_NE(engine::GameObject::Find("SnapPool"), nullptr);
  trail->IsTrailing = true;
  Frames(1);  // game time 0.1375: past 0 + 0.05
  ASSERT_EQ(Copies().size(), 1u);
  engine::GameObject* first = Copies()[0];
  EXPECT_EQ(first->transform()->childCount(), 2);
  EXPECT_EQ(first->transform()->GetChild(0)->gameObject()->name(), "body");
  EXPECT_EQ(first->transform()->parent()->gameObject()->name(), "SnapPool");
  Frames(3);
  EXPECT_EQ(Copies().size(), 1u);
  Frames(1);
  EXPECT_EQ(Copies().size(), 2u);
  Frames(15);  // five copies in use at once at the default timing, the sixth a reused one
  EXPECT_EQ(Copies().size(), 5u);
  EXPECT_EQ(trail->IdleCount(0), 0u);
  trail->IsTrailing = false;
  Frames(30);
  EXPECT_EQ(trail->IdleCount(0), 5u);
  EXPECT_FALSE(first->activeSelf());
  // The oldest comes back first; another direction never takes it.
  trail->SnapShotMesh(-1, true);
  EXPECT_EQ(Copies().size(), 6u);
  trail->SnapShotMesh(0, true);
  EXPECT_TRUE(first->activeSelf());
  EXPECT_EQ(trail->IdleCount(0), 4u);
}

TEST_F(TrailingEffectTest, FadesFromTheColourAndLeavesTheCharacterAlone) {
  trail->color = {1, 0.5f, 0.25f, 1};
  trail->blackcolor = {0.1f, 0.1f, 0.1f, 1};
  trail->SnapShotMesh(0, true);
  engine::GameObject* copy = Copies()[0];
  EXPECT_FLOAT_EQ(Alpha(copy), 1.0f);
  trail->color = {0, 1, 0, 1};  // only fades that start later see it
  Frames(10);                   // 0.125 s
  EXPECT_NEAR(Alpha(copy), 0.5f, 1e-4);
  auto* part = copy->transform()->GetChild(0)->gameObject()->GetComponent<engine::MeshRenderer>();
  EXPECT_FLOAT_EQ(part->propertyBlock().GetColor("_Color").g, 0.5f);
  EXPECT_EQ(part->propertyBlock().GetColor("_Black"), (engine::ColorRGBA{0.1f, 0.1f, 0.1f, 1}));
  Frames(10);  // 0.25 s
  EXPECT_NEAR(Alpha(copy), 0.0f, 1e-4);
  EXPECT_FALSE(copy->activeSelf());
  // The copies draw with cloned materials on the tint shader; the character's are untouched.
  EXPECT_EQ(part->sharedMaterial()->shader()->name(), TrailingEffect::kTintShader);
  EXPECT_NE(part->sharedMaterial(), parts[0]->sharedMaterial());
  EXPECT_EQ(parts[0]->sharedMaterial()->shader()->name(), "Sinew/Skeleton");
  EXPECT_TRUE(parts[0]->propertyBlock().empty());
  EXPECT_EQ(part->sortingOrder, 10);
  EXPECT_FALSE(part->castShadows);
  // A reused copy's earlier fade is killed first: one fade per part at a time.
  trail->SnapShotMesh(0, true);
  trail->SnapShotMesh(1, false);
  EXPECT_EQ(engine::Tweens::ActiveCount(), 2 + 1 + 2);
}

TEST_F(TrailingEffectTest, ClearingFreesIdleCopiesOnlyAndTheirMeshesAndMaterials) {
  int meshes = engine::Mesh::LiveCount(), materials = engine::Material::LiveCount();
  trail->SnapShotMesh(0, true);
  Frames(30);
  trail->SnapShotMesh(0, true);  // reuses the idle one
  trail->SnapShotMesh(0, true);  // a second, new copy
  EXPECT_EQ(engine::Mesh::LiveCount(), meshes + 4);
  Frames(30);
  trail->SnapShotMesh(0, true);
  trail->ClearSnapPools();  // the one fading stays
  Frames(2);
  ASSERT_EQ(Copies().size(), 1u);
  Frames(30);
  EXPECT_EQ(trail->IdleCount(0), 1u);  // queued again once faded
  trail->ClearSnapPools();
  Frames(1);
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(engine::Mesh::LiveCount(), meshes);
  EXPECT_EQ(engine::Material::LiveCount(), materials);
}

TEST_F(TrailingEffectTest, DestroyedCopiesAndCharactersAreHandled) {
  trail->SnapShotMesh(0, true);
  Frames(30);
  engine::GameObject::Destroy(Copies()[0]);  // from outside, while pooled
  Frames(1);
  trail->SnapShotMesh(0, true);  // skipped once; a new one is built
  ASSERT_EQ(Copies().size(), 1u);
  EXPECT_TRUE(Copies()[0]->activeSelf());
  Frames(30);
  trail->SnapShotMesh(0, true);
  trail->SnapShotMesh(0, true);  // one fading, one new fading
  Frames(30);
  trail->SnapShotMesh(0, true);  // one fading, one idle
  engine::GameObject::Destroy(character);
  Frames(30);
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(engine::Tweens::ActiveCount(), 0);
}

TEST_F(TrailingEffectTest, CopiesKeepTheSizeOfEachPart) {
  // A part on the character's own object, and the character scaled: the copy's parts end up
  // with their sources' world scales, not the character's scale twice.
  character->transform()->SetLocalScale({2, 2, 1});
  auto* own = character->AddComponent<engine::MeshFilter>();
  own->SetSharedMesh(parts[0]->GetComponent<engine::MeshFilter>()->sharedMesh());
  character->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(
      parts[0]->sharedMaterials()[0]);
  Frames(1);  // the trail takes its parts in its first frame
  trail->SnapShotMesh(0, false);
  engine::GameObject* copy = Copies()[0];
  ASSERT_EQ(copy->transform()->childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    engine::Transform* part = copy->transform()->GetChild(i);
    EXPECT_EQ(part->lossyScale(), (engine::Vec3{2, 2, 1})) << part->gameObject()->name();
  }
}

TEST(SetShaderLODTest, CapsTheShaderFromTheNextFrameAndToleratesNoRenderer) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime runtime;
  engine::Shader* s = engine::Shader::Register(
      "Test/Levels", {{100, [](const engine::ShadeInput&) { return engine::ColorRGBA{}; }},
                      {500, [](const engine::ShadeInput&) { return engine::ColorRGBA{}; }},
                      {600, [](const engine::ShadeInput&) { return engine::ColorRGBA{}; }}});
  auto* go = engine::GameObject::Create("lod");
  go->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(
      std::make_shared<engine::Material>(s));
  auto* lod = go->AddComponent<SetShaderLOD>();
  runtime.Step();
  EXPECT_EQ(lod->shader(), s);
  EXPECT_EQ(s->ActiveSubShader()->lod, 500);
  lod->ShaderLODNUM = 100;
  EXPECT_EQ(s->ActiveSubShader()->lod, 500);
  runtime.Step();
  EXPECT_EQ(s->ActiveSubShader()->lod, 100);

  int errors = 0;
  int id = engine::EngineLog::AddSink(
      [&](engine::LogType t, std::string_view) { errors += t == engine::LogType::Error; });
  auto* bare = engine::GameObject::Create("bare")->AddComponent<SetShaderLOD>();
  runtime.Step();
  EXPECT_EQ(bare->shader(), nullptr);
  EXPECT_EQ(errors, 1);
  engine::EngineLog::RemoveSink(id);

  auto atlas = std::make_shared<engine::SpriteAtlas>("atlas");
  auto* binder = go->AddComponent<SpriteAtlasBinder>();
  binder->binderAtlas = atlas;
  EXPECT_EQ(binder->GetAtlas(), atlas.get());
}

}  // namespace
}  // namespace skald
