// Hit testing over 5,000 nodes against the bare walk of the same tree.
#include <benchmark/benchmark.h>

#include "bench/support/ratio.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"

namespace skald::engine {
namespace {

void BM_HitTest5000Nodes(benchmark::State& state) {
  EngineLog::SetTerminal(false);
  Runtime rt;
  Screen::SetResolution(1334, 750);
  GameObject* c = GameObject::Create("Canvas");
  c->AddComponent<Canvas>();
  RectTransform* root = c->GetComponent<RectTransform>();
  // 50 panels of 99 cells: a grid of small images, most of them away from the pointer.
  for (int p = 0; p < 50; ++p) {
    GameObject* panel = CreateUiObject("panel", root);
    auto* pr = panel->GetComponent<RectTransform>();
    pr->SetSizeDelta({1334, 750});
    for (int i = 0; i < 99; ++i) {
      GameObject* cell = CreateUiObject("cell", pr);
      auto* r = cell->GetComponent<RectTransform>();
      r->SetAnchoredPosition({float(i % 11) * 100 - 500, float(i / 11) * 70 - 300});
      r->SetSizeDelta({90, 60});
      cell->AddComponent<Image>();
    }
  }
  Vec2 at{667, 375};
  size_t sink = 0;
  bench::MeasureRatio(
      state,
      [&] {
        VisitCanvas(c->GetComponent<Canvas>(),
                    [&](const CanvasNodeVisit& v) { sink += v.clipped; });
        benchmark::DoNotOptimize(sink);
      },
      [&] { benchmark::DoNotOptimize(EventSystem::current().Raycast(at)); });
}
BENCHMARK(BM_HitTest5000Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace skald::engine
BENCHMARK_MAIN();
