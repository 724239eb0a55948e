// Equipment and skin change on a real skeleton, drawn by the headless renderer.
#include "presentation/skin_change.h"

#include <gtest/gtest.h>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/render/graphics.h"
#include "engine/runtime.h"
#include "tests/engine/skeleton/test_character.h"

namespace skald {
namespace {

using engine::AttachmentType;

// Dresses a test character and checks the outcome in its working skin, its slots and the rendered
// pixels. ChangeShin and ChangeShinTexture2D put new attachments into the working skin,
// RefreshSkeletonAttachments brings them to the slots that are drawn, and OptimizeSkin repacks the
// look into one runtime atlas. The fixture's helpers render on demand, so looks and batch counts
// can be compared without stepping the runtime. Live counts of sprites and materials show what
// each change frees. The last test runs ChangeEqupe over game time with a fake texture loader.
struct SkinFixture : ::testing::Test {
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Error) errors.emplace_back(s);
    });
    // 100 pixels a world unit: one skeleton unit is one pixel, texel centres on pixel centres.
    engine::Screen::SetResolution(64, 48);
    auto* cam_go = engine::GameObject::Create("Main Camera");
    cam_go->transform()->SetPosition({0, 0, -10});
    cam = cam_go->AddComponent<engine::Camera>();
    // The view is 2 x 0.24 = 0.48 units high on 48 pixels, which gives the 100 pixels a unit.
    cam->orthographicSize = 0.24f;
    cam->backgroundColor = engine::ColorRGBA::Black();
    hero = engine::GameObject::Create("hero");
    anim = hero->AddComponent<engine::SkeletonAnimation>();
    // The asset has to be set before SinewChangeSkin is added, since that component disables
    // itself on a skeleton without atlas or material.
    anim->SetSkeletonDataAsset(testing::MakeCharacterAsset());
    skin = hero->AddComponent<SinewChangeSkin>();
  }
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }
  // Errors pile up over the whole test, so a part has to be specific enough not to match an
  // earlier message.
  bool Logged(const std::string& part) const {
    for (auto& e : errors)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<uint8_t> Picture() {
    engine::Graphics::RenderNow();
    return engine::Graphics::screen().rgba();
  }
  // Renders first, because the draw list would otherwise still describe the look before the latest
  // change.
  int Batches() {
    engine::Graphics::RenderNow();
    return engine::Graphics::DrawListOf(cam)->batches;
  }
  // The slot must exist, as its index is used unchecked. The pointer is borrowed from the slot and
  // is null when the slot shows nothing.
  engine::Attachment* Shown(const char* slot) {
    auto& sk = *anim->skeleton();
    return sk.slots()[size_t(sk.data().FindSlotIndex(slot))].attachment.get();
  }

  engine::Runtime runtime;
  engine::Camera* cam;
  engine::GameObject* hero;
  engine::SkeletonAnimation* anim;
  SinewChangeSkin* skin;
  std::vector<std::string> errors;
  int sink = 0;
};

using SkinChangeTest = SkinFixture;

TEST_F(SkinChangeTest, ChangeShinPlacesTheNewImageAtTheOffsets) {
  auto tex = testing::PatternTexture("hat.png", 8, 8, 1.0f);
  auto sprite = engine::Sprite::Create(tex, {0, 0, 8, 8}, {0.5f, 0.5f});
  // Offsets are divided by 10000: 150 becomes 0.015 and -2500 becomes -0.25. Each pass replaces
  // the entry of the one before, so the offsets do not add up.
  struct Case {
    float ox, oy, x, y;
  } cases[] = {{150, -2500, 0.015f, -0.25f}, {0, 0, 0, 0}, {-10000, 20000, -1, 2}};
  for (const Case& c : cases) {
    skin->ChangeShin("head", "head", sprite, c.ox, c.oy, 0, 0);
    auto* a = static_cast<engine::RegionAttachment*>(skin->equipsSkin()->GetAttachment(1, "head"));
    ASSERT_EQ(a->type(), AttachmentType::Region);
    EXPECT_FLOAT_EQ(a->x, c.x);
    EXPECT_FLOAT_EQ(a->y, c.y);
    EXPECT_EQ(a->region->page, tex);
  }
  // Up to here only the working skin was read; the slot is checked after a refresh.
  skin->RefreshSkeletonAttachments();
  EXPECT_EQ(Shown("head")->region->page, tex);
}

TEST_F(SkinChangeTest, FailuresChangeNothing) {
  auto sprite =
      engine::Sprite::Create(testing::PatternTexture("x.png", 8, 8, 1), {0, 0, 8, 8}, {0.5f, 0.5f});
  // A copy of the entries, compared at the very end, so that a change by any of the failing calls
  // would show.
  auto before = skin->equipsSkin()->entries();
  skin->ChangeShin("tail", "tail", sprite, 0, 0, 0, 0);
  EXPECT_TRUE(Logged("tail"));
  // The slot is found this time and the attachment is not, which takes another path with its own
  // message.
  skin->ChangeShin("head", "no such", sprite, 0, 0, 0, 0);
  EXPECT_TRUE(Logged("skin boy slotIndex 1 attachmentName no such ==》attachment=null"));
  // One index below the range, one above it, and a skin that does not exist; each gives null.
  struct Case {
    int slot;
    const char* skin;
  } nulls[] = {{-1, "boy"}, {99, "boy"}, {1, "no skin"}};
  for (const Case& c : nulls)
    EXPECT_EQ(skin->GenerateAttachment(c.slot, c.skin, "head", *sprite), nullptr);
  // A mesh gets its clone, which the working skin does not take.
  auto clone = skin->GenerateAttachment(3, "boy", "arm", *sprite);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->type(), AttachmentType::LinkedMesh);
  skin->ChangeShin("arm", "arm", sprite, 0, 0, 0, 0);
  EXPECT_EQ(skin->equipsSkin()->entries(), before);
}

TEST_F(SkinChangeTest, ReSetSkinRestoresTheTemplateLook) {
  auto original = Picture();
  skin->ChangeShinTexture2D("head", "head", testing::PatternTexture("a.png", 8, 8, 1), 0, 0);
  skin->ChangeShinTexture2D("gun", "gun", testing::PatternTexture("b.png", 8, 8, 0), 0, 0);
  skin->RefreshSkeletonAttachments();
  // Without this check the test would also pass if the two changes had never been drawn.
  EXPECT_NE(Picture(), original);
  // No refresh follows, so ReSetSkin has to update the drawn slots itself.
  skin->ReSetSkin();
  EXPECT_EQ(Picture(), original);
}

TEST_F(SkinChangeTest, OptimizeSkinKeepsThePixelsAndDrawsInOneBatch) {
  skin->ChangeShinTexture2D("head", "head", testing::PatternTexture("a.png", 8, 8, 1), 0, 0);
  skin->RefreshSkeletonAttachments();
  auto before = Picture();
  EXPECT_EQ(Batches(), 3);  // page, the new head's material, page again
  // Counted with the new head's material already alive, so the + 1 below stands for the runtime
  // atlas's material alone.
  int materials = engine::Material::LiveCount();
  ASSERT_TRUE(skin->OptimizeSkin());
  EXPECT_EQ(Picture(), before);
  EXPECT_EQ(Batches(), 1);
  EXPECT_EQ(Shown("head")->region->page.get(), skin->runtimeAtlas());
  // A second repack replaces the first: one runtime atlas and material remain.
  std::weak_ptr<engine::Texture> first(Shown("head")->region->page);
  ASSERT_TRUE(skin->OptimizeSkin());
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(engine::Material::LiveCount(), materials + 1);
  EXPECT_EQ(Picture(), before);
}

TEST_F(SkinChangeTest, AnOversizedRepackLeavesTheOldLook) {
  // The 1100-pixel-wide picture is what makes the repack fail. It must then fail as a whole: no
  // atlas, no leftover material, and the skeleton still on the working skin.
  skin->ChangeShinTexture2D("head", "head", testing::PatternTexture("wide.png", 1100, 8, 1), 0, 0);
  skin->RefreshSkeletonAttachments();
  auto before = Picture();
  int materials = engine::Material::LiveCount();
  EXPECT_FALSE(skin->OptimizeSkin());
  EXPECT_TRUE(Logged("OptimizeSkin 异常："));
  EXPECT_EQ(Picture(), before);
  EXPECT_EQ(skin->runtimeAtlas(), nullptr);
  EXPECT_EQ(engine::Material::LiveCount(), materials);
  EXPECT_EQ(anim->skeleton()->skin(), skin->equipsSkin());
}

TEST_F(SkinChangeTest, EachTextureChangeFreesTheSpriteItReplaces) {
  // Each call makes a sprite of its own. Five calls on one slot may leave only the last one alive,
  // hence + 1 and not + 5.
  int sprites = engine::Sprite::LiveCount();
  for (int i = 0; i < 5; ++i)
    skin->ChangeShinTexture2D("head", "head", testing::PatternTexture("t.png", 8, 8, 1), 0, 0);
  EXPECT_EQ(engine::Sprite::LiveCount(), sprites + 1);
  skin->ChangeShinTexture2D("head", "head", nullptr, 0, 0);
  EXPECT_TRUE(Logged("no texture"));
}

TEST(SinewChangeSkinSetupTest, WithoutAtlasOrMaterialItLogsAndDisables) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime runtime;
  auto* go = engine::GameObject::Create("bare");
  // No skeleton data is set, so there is nothing to take an atlas or material from. The component
  // is disabled as soon as it is added, without a Step, and its methods must still be callable,
  // even with a null sprite.
  go->AddComponent<engine::SkeletonAnimation>();
  auto* skin = go->AddComponent<SinewChangeSkin>();
  EXPECT_FALSE(skin->enabled());
  skin->ReSetSkin();
  skin->ChangeShin("head", "head", nullptr, 0, 0, 0, 0);
  EXPECT_FALSE(skin->OptimizeSkin());
}

using ChangeEqupeTest = SkinFixture;

TEST_F(ChangeEqupeTest, LoadsEquipsOnceMoreAfterFiveSecondsAndReleasesItsLoaders) {
  int frames_left = 0;
  std::function<void(std::shared_ptr<engine::Asset>)> pending;
  auto tex = testing::PatternTexture("gun-freeze.png", 300, 100, 0);
  // Stands in for an asynchronous load: it keeps the callback for a later frame and returns a
  // handle that the component holds until the load is done.
  ChangeEqupe::SetTextureLoader([&](const std::string& path, auto done) -> std::shared_ptr<void> {
    EXPECT_EQ(path, ChangeEqupe::kTexturePath);
    pending = done;
    frames_left = 3;
    return std::make_shared<int>(0);
  });
  runtime.AddHook(engine::Runtime::Phase::BeforeUpdate, [&] {
    // The callback is taken out of pending before it runs, so it fires once, and a load that it
    // starts itself is not wiped out afterwards.
    if (pending && --frames_left == 0) std::exchange(pending, nullptr)(tex);
  });
  // Leaves ChangeEqupe as the only enabled component that dresses this skeleton.
  skin->SetEnabled(false);
  auto* equip = hero->AddComponent<ChangeEqupe>();
  equip->templateSkinName = "boy";
  // One second: enough for the three-frame load, too short for the second equip.
  for (int i = 0; i < 10; ++i) runtime.Step(0.1);
  EXPECT_EQ(equip->equipped(), 1);
  EXPECT_EQ(equip->liveLoaders(), 0u);
  EXPECT_FLOAT_EQ(
      Shown("gun")->region->vBottom,
      anim->skeleton()->data().FindSkin("base")->GetAttachment(2, "gun")->region->vBottom);
  // Six seconds in all, past the five-second wait; a count of 2 also rules out a repeat every
  // frame.
  for (int i = 0; i < 50; ++i) runtime.Step(0.1);
  EXPECT_EQ(equip->equipped(), 2);
  EXPECT_TRUE(equip->OptimizeSkin());
  EXPECT_EQ(Batches(), 1);
  // The loader is static and captures this test's locals by reference, so it must be removed
  // before they go.
  ChangeEqupe::SetTextureLoader(nullptr);
}

}  // namespace
}  // namespace skald
