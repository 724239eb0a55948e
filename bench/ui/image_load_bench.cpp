// Loading 10 image URLs 200 times from a loopback server with latency, with the web image
// cache against without it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/support/ratio.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_factory.h"
#include "engine/web_request.h"
#include "tests/support/http_server.h"
#include "ui/my_gloader.h"
#include "util/png.h"

namespace skald {
namespace {

using namespace engine;

// Ten loaders under one canvas get their URLs, the runtime and the network are pumped until each
// loader has content, and the URLs are cleared again, 200 times over. Both modes run these same
// rounds and differ in the image cache's capacity alone.
void BM_ImageLoads10x200(benchmark::State& state) {
  EngineLog::SetTerminal(false);
  Runtime rt;
  testing::HttpServer http;
  png::Image img;
  img.width = img.height = 64;
  img.rgba.assign(64 * 64 * 4, 90);
  auto bytes = png::Encode(img);
  std::string body(bytes.begin(), bytes.end());
  http.server().Get(R"(/img/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& r) {
    // The delay gives a request that reaches the server a visible cost, as a real network would.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    r.set_content(body, "image/png");
  });
  if (!http.Start()) {
    state.SkipWithError("no loopback server");
    return;
  }
  GameObject* c = GameObject::Create("Canvas");
  c->AddComponent<Canvas>();
  UIObjectFactory::SetLoaderExtension<MyGLoader>();
  std::vector<MyGLoader*> loaders;
  for (int i = 0; i < 10; ++i) {
    loaders.push_back(static_cast<MyGLoader*>(
        UIObjectFactory::NewLoader(CreateUiObject("l", c->GetComponent<RectTransform>()))));
  }
  auto rounds = [&] {
    for (int round = 0; round < 200; ++round) {
      for (int i = 0; i < 10; ++i)
        loaders[i]->SetUrl(http.Url("/img/" + std::to_string(i) + ".png"));
      // The check comes before the step, so a round whose loaders have their content right after
      // SetUrl runs no frame.
      while (true) {
        bool all = true;
        for (auto* l : loaders) all &= l->content() != nullptr;
        if (all) break;
        rt.Step();
        WebRequests::Poll(1);
      }
      // The next round then assigns a changed URL, not the one a loader already holds.
      for (auto* l : loaders) l->SetUrl("");
    }
  };
  bench::MeasureRatio(
      state,
      [&] {
        ImageCache::instance().SetCapacity(0);
        rounds();
      },
      [&] {
        // Emptied first, so the subject starts without earlier entries and its first round has to
        // fetch.
        ImageCache::instance().Clear();
        ImageCache::instance().SetCapacity(32 << 20);
        rounds();
      });
  WebRequests::Shutdown();
}
// One iteration is enough: each call of rounds already makes 200 x 10 = 2,000 loads.
BENCHMARK(BM_ImageLoads10x200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace skald
