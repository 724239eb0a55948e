// Loading a 1200 x 1200 grid file into the map manager against a raw read of the same file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "bench/support/ratio.h"
#include "util/safe_file.h"
#include "world/grid_file.h"
#include "world/map_manager.h"

namespace skald {
namespace {

// Arg 0: reloads refill the grid's block in place; arg 1: a held tile keeps the old block, so
// every load makes a new one.
void BM_GridLoad1200(benchmark::State& state) {
  const bool held = state.range(0) == 1;
  std::mt19937 rng(7);
  std::vector<uint8_t> flags(1200 * 1200);
  for (auto& f : flags) f = rng() % 10 == 0 ? 1 : 0;
  const std::string path =
      (std::filesystem::temp_directory_path() / "skald_bench_grid.bytes").string();
  std::string error;
  if (!files::AtomicWrite(path, EncodeGridFile(1200, 1200, flags), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(files::ReadAll(path, &error)); },
      [&] {
        auto bytes = files::ReadAll(path, &error);
        std::shared_ptr<MapTileAttr> tile;
        if (held) tile = MapManager::instance()->getMapTileRef(0, 0);
        benchmark::DoNotOptimize(MapManager::instance()->LoadMapBytes(*bytes, path));
      });
  std::filesystem::remove(path);
}
BENCHMARK(BM_GridLoad1200)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skald
