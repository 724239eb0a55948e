// Afterimage copies reused against new ones (with the allocations of each), OptimizeSkin
// against a blit of the same pixels, and a frame of the headless renderer for a demo-like
// scene against clearing the same buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/support/allocation_count.h"
#include "bench/support/ratio.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/render/graphics.h"
#include "engine/runtime.h"
#include "engine/tween/tween.h"
#include "presentation/camera_rigs.h"
#include "presentation/skin_change.h"
#include "presentation/trailing_effect.h"
#include "tests/engine/skeleton/test_character.h"

namespace skald {
namespace {

// Builds small scenes in a fresh Runtime per benchmark and hands a baseline and a subject to
// MeasureRatio. Character supplies the posed skeleton that all three scenes use, and the trail or
// skin component under test is added to it afterwards. Setup also runs the subject's work once
// where later lines depend on its results, such as a pooled copy or the size of the runtime atlas.
engine::GameObject* Character(const char* name) {
  auto* go = engine::GameObject::Create(name);
  auto* anim = go->AddComponent<engine::SkeletonAnimation>();
  anim->SetSkeletonDataAsset(testing::MakeCharacterAsset());
  auto& sk = *anim->skeleton();
  // The aliasing constructor with an empty owner makes a pointer that counts and deletes nothing.
  // The skin still belongs to the skeleton data, which must outlive this use.
  sk.SetSkin(
      std::shared_ptr<engine::Skin>(std::shared_ptr<engine::Skin>(), sk.data().FindSkin("boy")));
  // Comes after SetSkin so that the slots pick up their attachments from the new skin, and before
  // ApplyPose.
  sk.SetSlotsToSetupPose();
  anim->ApplyPose();
  return go;
}

void BM_AfterimageReusedAgainstNew(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  auto* hero = Character("hero");
  auto* trail = hero->AddComponent<TrailingEffect>();
  rt.Step();
  // Warm the pool and the tween records.
  trail->SnapShotMesh(1, false);
  // Child 0 is the copy just made; handing it back to pool 1 gives the first measured reuse
  // something to take.
  trail->AddSnapToPools(
      1, engine::GameObject::Find("SnapPool")->transform()->GetChild(0)->gameObject());
  engine::Transform* pool = engine::GameObject::Find("SnapPool")->transform();
  int64_t allocs = 0, reuses = 0;
  bench::MeasureRatio(
      state,
      [&] {
        trail->SnapShotMesh(2, false);  // pool 2 stays empty: a new copy every time
        // The new copy is the last child, so destroying it at once leaves child 0, the copy that
        // pool 1 recycles, in place.
        engine::GameObject::DestroyImmediate(pool->GetChild(pool->childCount() - 1)->gameObject());
        engine::Tweens::KillAll();
      },
      [&] {
        // Counted around the subject only, which keeps the baseline's allocations out of
        // allocs_per_reuse.
        int64_t before = bench::Allocations();
        trail->SnapShotMesh(1, false);
        trail->AddSnapToPools(1, pool->GetChild(0)->gameObject());
        allocs += bench::Allocations() - before;
        ++reuses;
      });
  state.counters["allocs_per_reuse"] = reuses ? double(allocs) / double(reuses) : 0;
}
BENCHMARK(BM_AfterimageReusedAgainstNew);

void BM_OptimizeSkinAgainstBlit(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  auto* hero = Character("hero");
  auto* skin = hero->AddComponent<SinewChangeSkin>();
  skin->ChangeShinTexture2D("head", "head", testing::PatternTexture("hat.png", 8, 8, 1), 0, 0);
  // Run once up front because dst below takes its size from the runtime atlas.
  skin->OptimizeSkin();
  // The same pixel area: the regions (16 x 16 + 3 x 8 x 8) into an atlas of the same size.
  engine::Texture src("src", 64, 32),
      dst("dst", skin->runtimeAtlas()->width(), skin->runtimeAtlas()->height());
  bench::MeasureRatio(
      state,
      [&] {
        dst.Blit(src, 0, 0, 16, 16, 2, 2);
        // Source x goes 16, 24, 32 and target y goes 2, 14, 26, so the 8-pixel squares sit 4
        // pixels apart, to the right of the 16-pixel one.
        for (int i = 0; i < 3; ++i) dst.Blit(src, 16 + 8 * i, 0, 8, 8, 20, 2 + 12 * i);
        benchmark::DoNotOptimize(dst.rgba().data());
      },
      [&] { benchmark::DoNotOptimize(skin->OptimizeSkin()); });
}
BENCHMARK(BM_OptimizeSkinAgainstBlit);

void BM_RenderFrameAgainstClear(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  engine::Screen::SetResolution(640, 360);
  auto* cam_go = engine::GameObject::Create("Main Camera");
  cam_go->transform()->SetPosition({0, 0, -10});
  auto* cam = cam_go->AddComponent<engine::Camera>();
  // Half the view height: 3.6 units high and, at 640 x 360, 6.4 wide. The background at 20 pixels
  // per unit is 128 / 20 = 6.4 by 72 / 20 = 3.6, an exact fit.
  cam->orthographicSize = 1.8f;
  // A background over the whole view, a foreground strip, the character and its trail.
  auto bg_tex = testing::PatternTexture("bg.png", 128, 72, 0.2f);
  auto* bg = engine::GameObject::Create("bg");
  bg->transform()->SetPosition({0, 0, 5});
  bg->AddComponent<engine::SpriteRenderer>()->SetSprite(
      engine::Sprite::Create(bg_tex, {0, 0, 128, 72}, {0.5f, 0.5f}, 20));
  auto* fg = engine::GameObject::Create("fg");
  fg->transform()->SetPosition({0, -1.5f, -1});
  fg->AddComponent<engine::SpriteRenderer>()->SetSprite(
      engine::Sprite::Create(bg_tex, {0, 0, 128, 10}, {0.5f, 0.5f}, 20));
  auto* hero = Character("hero");
  hero->transform()->SetLocalScale({4, 4, 1});
  auto* trail = hero->AddComponent<TrailingEffect>();
  rt.Step();
  // These copies are not handed back to a pool, so five afterimages are there to be drawn with the
  // character.
  for (int i = 0; i < 5; ++i) trail->SnapShotMesh(0, false);
  // Same size as the screen, so the baseline fills the 230,400 pixels a frame has.
  engine::Texture clear("clear", 640, 360);
  bench::MeasureRatio(
      state,
      [&] {
        clear.Fill(engine::ColorRGBA::Black());
        benchmark::DoNotOptimize(clear.rgba().data());
      },
      [&] {
        engine::Graphics::RenderNow();
        benchmark::DoNotOptimize(engine::Graphics::screen().rgba().data());
      });
  // Read after measuring, so it describes a frame that was rendered.
  state.counters["draws"] = double(engine::Graphics::DrawListOf(cam)->draws.size());
}
BENCHMARK(BM_RenderFrameAgainstClear);

}  // namespace
}  // namespace skald

BENCHMARK_MAIN();
