// A scroll frame of a 100,000-entry vertical list at the top, middle and bottom, against the
// same list rebuilding its shown views without recycling.
#include <benchmark/benchmark.h>

#include "bench/support/ratio.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "ui/scroll_list.h"

namespace skald {
namespace {

using namespace engine;

struct Scene {
  Runtime rt;
  ScrollRect* scroll = nullptr;
  GameObject* prefab = nullptr;
  Scene() {
    EngineLog::SetTerminal(false);
    Screen::SetResolution(1334, 750);
    GameObject* c = GameObject::Create("Canvas");
    c->AddComponent<Canvas>();
    RectTransform* root = c->GetComponent<RectTransform>();
    GameObject* view = CreateUiObject("view", root);
    view->GetComponent<RectTransform>()->SetSizeDelta({400, 600});
    GameObject* content = CreateUiObject("content", view->GetComponent<RectTransform>());
    scroll = view->AddComponent<ScrollRect>();
    scroll->SetContent(content->GetComponent<RectTransform>());
    prefab = CreateUiObject("row", root);
    prefab->GetComponent<RectTransform>()->SetSizeDelta({400, 40});
    prefab->AddComponent<Image>();
  }
};

// Makes its shown views anew at every refresh: nothing is kept for reuse.
class NoRecycleList : public VerticalScrollList {
 public:
  using VerticalScrollList::VerticalScrollList;
  void Frame(float at) {
    for (auto& [model, view] : _showingItems) {
      if (view) GameObject::DestroyImmediate(view->gameObject());
    }
    _showingItems.clear();
    _recycledItems.clear();
    ScrollToPosition(at);
    Update();
  }
};

// 0: top, 1: middle, 2: bottom.
void BM_ScrollFrame100k(benchmark::State& state) {
  Scene s;
  VerticalScrollList list(s.scroll, s.prefab, VerticalLayoutSettings{0, 0, 2});
  list.SetItemCount(100000);
  list.Update();
  float end = list.ContentHeight() - 600;
  float at = state.range(0) == 0 ? 0 : state.range(0) == 1 ? end / 2 : end - 1;
  list.ScrollToPosition(at);
  list.Update();
  // Without recycling: every frame the shown views are made anew from the template.
  NoRecycleList fresh(s.scroll, s.prefab, VerticalLayoutSettings{0, 0, 2});
  fresh.recycleCountLimit = 0;
  fresh.SetItemCount(100000);
  fresh.Update();
  bool flip = false;
  bench::MeasureRatio(
      state,
      [&] {
        fresh.Frame(at + (flip ? 1.0f : 0.0f));
        flip = !flip;
      },
      [&] {
        list.ScrollToPosition(at + (flip ? 1.0f : 0.0f));
        list.Update();
        flip = !flip;
      });
}
BENCHMARK(BM_ScrollFrame100k)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace skald
BENCHMARK_MAIN();
