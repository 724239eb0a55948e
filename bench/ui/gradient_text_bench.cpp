// Rebuilding a 1,000-glyph label with a horizontal gradient against the same rebuild without it.
#include <benchmark/benchmark.h>

#include "bench/support/ratio.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "ui/gradient_text.h"

namespace skald {
namespace {

using namespace engine;

// Both modes rebuild the same label, which carries the gradient component throughout. The baseline
// switches the component off around its rebuild and the subject has it on, so the measured
// difference is the gradient's own work.
void BM_GradientRebuild1000Glyphs(benchmark::State& state) {
  EngineLog::SetTerminal(false);
  Runtime rt;
  FixedAdvanceFont font;
  GameObject* c = GameObject::Create("Canvas");
  c->AddComponent<Canvas>();
  GameObject* go = CreateUiObject("label", c->GetComponent<RectTransform>());
  Text* t = go->AddComponent<Text>();
  t->SetFont(&font);
  std::string s;
  // Every 50th character is a line break (i = 49, 99, ... 999), so the text has 980 letters in 20
  // lines.
  for (int i = 0; i < 1000; ++i) s += (i % 50 == 49) ? '\n' : char('a' + i % 26);
  t->SetText(s);
  auto* g = go->AddComponent<GradientTextH>();
  g->rightColor = {255, 128, 0, 255};
  bench::MeasureRatio(
      state,
      [&] {
        // Off before the rebuild and on again after it, so both modes leave the component enabled.
        g->SetEnabled(false);
        t->Rebuild();
        g->SetEnabled(true);
        benchmark::DoNotOptimize(t->meshVertices().data());
      },
      [&] {
        g->SetEnabled(false);  // the same enable toggling as the baseline
        g->SetEnabled(true);
        t->Rebuild();
        benchmark::DoNotOptimize(t->meshVertices().data());
      });
}
BENCHMARK(BM_GradientRebuild1000Glyphs)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace skald
