// Path finder benchmarks: the fast A* and breadth-first finders against the plain reference
// of the same rules (closed set reallocated per search, tiles read through getMapTile), with
// identical routes checked before timing, and the A* against a textbook octile A* for
// information. Maps: generated 1200 x 1200 grids (open, and one cell in ten blocked) and
// public benchmark maps; queries short
// (under 50 cells), medium (50 to 300) and long (300 and more). Counters: "ratio" (fast time
// over baseline time), "allocs_per_query" of the fast finder after warm-up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/support/allocation_count.h"
#include "bench/support/ratio.h"
#include "bench/world/textbook_astar.h"
#include "engine/log.h"
#include "tests/world/reference_finders.h"
#include "util/safe_file.h"
#include "world/astar_route.h"
#include "world/grid_file.h"
#include "world/map_manager.h"
#include "world/route_manager.h"

namespace skald {
namespace {

// Times path finders over named maps. RegisterAll fills Maps() and registers three benchmarks for
// each map and non-empty query set, so it must run before RunSpecifiedBenchmarks. A registered
// lambda holds only the map and set names; Run looks the queries up in Maps() when the benchmark
// executes. The finders are fed through process-wide managers, so each Run first loads its own map
// over whatever the previous benchmark left there. Run then compares routes, measures the ratio
// and fills the counters.
struct Query {
  int32_t m0, n0, m1, n1;
};

struct MapData {
  std::string grid;  // grid file bytes
  std::map<std::string, std::vector<Query>> sets;
};

const char* kDataDir = SKALD_SOURCE_DIR "/../shared/benchdata/movingai";

// A 1200 x 1200 grid with `blocked` of its cells blocked, and its query sets.
MapData Generated(double blocked) {
  MapData d;
  // The fixed seed gives the same walls and queries on each run of one build, so results of
  // separate runs stay comparable. Adding or reordering draws changes every query drawn after
  // them.
  std::mt19937 rng(1200);
  std::bernoulli_distribution wall(blocked);
  std::vector<uint8_t> flags(1200 * 1200);
  for (auto& f : flags) f = wall(rng) ? 1 : 0;
  d.grid = EncodeGridFile(1200, 1200, flags);
  std::uniform_int_distribution<int32_t> any(0, 1199);
  // Draws until the set holds `count` queries. The m offset is lo to hi cells and the n offset at
  // most lo, so m is always the longer axis: "short" moves 10 to 45 cells in m and 0 to 10 in n.
  auto add = [&](const char* set, int count, int32_t lo, int32_t hi) {
    std::uniform_int_distribution<int32_t> len(lo, hi), sign(0, 1);
    while (static_cast<int>(d.sets[set].size()) < count) {
      int32_t m0 = any(rng), n0 = any(rng);
      int32_t m1 = m0 + (sign(rng) ? 1 : -1) * len(rng);
      int32_t n1 = n0 + (sign(rng) ? 1 : -1) * std::uniform_int_distribution<int32_t>(0, lo)(rng);
      // A goal off the grid discards the whole draw, start included: m0 = 1000 with a length of
      // 320 upwards gives 1320, past 1199.
      if (m1 < 0 || m1 > 1199 || n1 < 0 || n1 > 1199) continue;
      // Cells are indexed m + n * 1200. Only the two ends are tested, so a query may still have no
      // route between them; the "reached" counter shows this.
      if (flags[m0 + n0 * 1200] || flags[m1 + n1 * 1200]) continue;
      d.sets[set].push_back({m0, n0, m1, n1});
    }
  };
  add("short", 32, 10, 45);
  add("medium", 12, 60, 280);
  add("long", 6, 320, 1100);
  return d;
}

// A benchmark map and its scenario queries grouped by their optimal length, evenly spread
// over each group.
std::optional<MapData> Imported(const std::string& name, const std::string& scen_file) {
  const std::string dir = kDataDir;
  std::string error;
  auto text = files::ReadAll(dir + "/" + name + ".map", &error);
  auto scen = files::ReadAll(dir + "/" + scen_file, &error);
  // A map whose files cannot be read is no error here: RegisterAll leaves it out and the other
  // maps still run.
  if (!text || !scen) return std::nullopt;
  auto grid = ImportOctileMap(*text, &error);
  auto queries = ParseScenario(*scen, &error);
  if (!grid || !queries) return std::nullopt;
  MapData d;
  d.grid = std::move(*grid);
  std::map<std::string, std::vector<Query>> all;
  for (const ScenarioQuery& q : *queries) {
    // The bounds belong to the longer group: an optimal length of 50 is medium and 300 is long.
    const char* set = q.optimal < 50 ? "short" : q.optimal < 300 ? "medium" : "long";
    all[set].push_back({q.startM, q.startN, q.goalM, q.goalN});
  }
  const std::map<std::string, size_t> want = {{"short", 32}, {"medium", 12}, {"long", 6}};
  for (auto& [set, list] : all) {
    const size_t n = std::min(want.at(set), list.size());
    // Takes n entries at even steps through the list: with 100 queries and 12 wanted, the indices
    // are 0, 8, 16, 25 and so on up to 91. A list no longer than the wanted count is taken whole,
    // as the index is then i itself.
    for (size_t i = 0; i < n; ++i) d.sets[set].push_back(list[i * list.size() / n]);
  }
  return d;
}

std::map<std::string, MapData>& Maps() {
  static std::map<std::string, MapData> maps;
  return maps;
}

void Load(const std::string& name) {
  MapManager::instance()->LoadMapBytes(Maps().at(name).grid, name);
  RouteManager::instance()->init();
}

// A null route becomes an empty list, so it can be compared with a reference result that holds no
// cells.
reference::Cells CellsOf(const std::shared_ptr<Route>& r) {
  reference::Cells out;
  if (!r) return out;
  for (const engine::Vec2& p : r->GetPathPoints()) out.emplace_back(int32_t(p.x), int32_t(p.y));
  return out;
}

enum class Kind { AStarVsReference, BfsVsReference, AStarVsTextbook };

void Run(benchmark::State& state, const std::string& map, const std::string& set, Kind kind) {
  Load(map);
  const std::vector<Query>& qs = Maps().at(map).sets.at(set);
  AStarRoute* fast = AStarRoute::instance();
  RouteManager* bfs = RouteManager::instance();
  reference::AStar ref_astar;
  reference::BreadthFirst ref_bfs;
  bench::TextbookAStar textbook;

  // Identical routes before anything is timed.
  int64_t cells = 0, reached = 0, passes = 0;
  for (const Query& q : qs) {
    // Only the breadth-first kind branches off. The textbook kind also checks the fast A* against
    // the reference, because textbook routes may differ on ties and cannot serve as the expected
    // result.
    if (kind == Kind::BfsVsReference) {
      auto r = bfs->route(q.m0, q.n0, q.m1, q.n1);
      auto expected = ref_bfs.route2(q.m0, q.n0, q.m1, q.n1, false);
      // The first test settles whether both sides found a route. The cells are compared only when
      // r is set, and by then `expected` is known to hold a value, so dereferencing it is defined.
      if ((r != nullptr) != expected.has_value() || (r && CellsOf(r) != *expected)) {
        state.SkipWithError("breadth-first routes differ from the reference");
        return;
      }
      cells += r ? r->getMNCount() : 0;
      passes += bfs->lastPasses();
      reached += r != nullptr;
    } else {
      auto r = fast->RoutePath(q.m0, q.n0, q.m1, q.n1);
      if (CellsOf(r) != ref_astar.RoutePath(q.m0, q.n0, q.m1, q.n1)) {
        state.SkipWithError("A* routes differ from the reference");
        return;
      }
      cells += r->getMNCount();
      passes += fast->depth;
      // A returned A* route does not by itself count as reached: its last cell must be the goal.
      reached += !CellsOf(r).empty() && CellsOf(r).back() == std::pair{q.m1, q.n1};
    }
  }

  // One call runs the whole query set, as does one call of the baseline, so the ratio compares
  // equal work. DoNotOptimize keeps the compiler from dropping the unused routes.
  auto subject = [&] {
    for (const Query& q : qs) {
      if (kind == Kind::BfsVsReference) {
        benchmark::DoNotOptimize(bfs->route(q.m0, q.n0, q.m1, q.n1));
      } else {
        benchmark::DoNotOptimize(fast->RoutePath(q.m0, q.n0, q.m1, q.n1));
      }
    }
  };
  auto baseline = [&] {
    for (const Query& q : qs) {
      switch (kind) {
        case Kind::AStarVsReference:
          benchmark::DoNotOptimize(ref_astar.RoutePath(q.m0, q.n0, q.m1, q.n1));
          break;
        case Kind::BfsVsReference:
          benchmark::DoNotOptimize(ref_bfs.route2(q.m0, q.n0, q.m1, q.n1, false));
          break;
        case Kind::AStarVsTextbook:
          benchmark::DoNotOptimize(textbook.Find(q.m0, q.n0, q.m1, q.n1));
          break;
      }
    }
  };
  bench::MeasureRatio(state, baseline, subject);

  // Allocations of the warmed-up fast finder, per query (its route object and point list).
  const int64_t before = bench::Allocations();
  // The checking pass has already searched each of these queries, so buffers grown then are not
  // counted here. With 32 queries, 64 allocations would report 2 per query.
  subject();
  state.counters["allocs_per_query"] = double(bench::Allocations() - before) / double(qs.size());
  state.counters["queries"] = double(qs.size());
  state.counters["cells_per_route"] = double(cells) / double(qs.size());
  // These sums come from the checking pass, not the timed runs; 1.0 means that every query ended
  // at its goal.
  state.counters["reached"] = double(reached) / double(qs.size());
  state.counters["passes_per_query"] = double(passes) / double(qs.size());
}

void RegisterAll() {
  Maps()["grid1200"] = Generated(0.10);
  Maps()["open1200"] = Generated(0.0);
  const std::pair<const char*, const char*> maps[] = {
      {"den520d", "den520d.map.scen"},
      {"AcrosstheCape", "AcrosstheCape.map.scen"},
      {"random512-10-0", "random512-10-0.map.scen"},
      {"maze-128-128-10", "maze-128-128-10-random-1.scen"},
  };
  for (auto [name, scen] : maps) {
    if (std::optional<MapData> d = Imported(name, scen)) Maps()[name] = std::move(*d);
  }
  for (auto& [map, data] : Maps()) {
    for (const char* set : {"short", "medium", "long"}) {
      // The count test comes first so that operator[] does not insert an empty set.
      if (!data.sets.count(set) || data.sets[set].empty()) continue;
      // The lambdas run after this function has returned, so they capture their own copies of the
      // names.
      const std::string m = map, s = set;
      benchmark::RegisterBenchmark(
          ("AStar/vs_reference/" + m + "/" + s).c_str(),
          [m, s](benchmark::State& st) { Run(st, m, s, Kind::AStarVsReference); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(
          ("BreadthFirst/vs_reference/" + m + "/" + s).c_str(),
          [m, s](benchmark::State& st) { Run(st, m, s, Kind::BfsVsReference); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(
          ("AStar/vs_textbook/" + m + "/" + s).c_str(),
          [m, s](benchmark::State& st) { Run(st, m, s, Kind::AStarVsTextbook); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace
}  // namespace skald

int main(int argc, char** argv) {
  skald::engine::EngineLog::SetTerminal(false);
  // Builds all the maps whatever benchmark filter the command line gives, since registration needs
  // their query sets.
  skald::RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
