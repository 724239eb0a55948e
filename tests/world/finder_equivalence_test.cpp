// The fast finders against the plain reference of the same rules, cell by cell and pass by
// pass: a few hundred random queries over generated maps (every walkable flag value, blocked
// starts and ends, cells just off the map, a map wider than the coordinate space, searches
// that run into the pass cap) and the queries of an imported public benchmark map.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/support/temp_dir.h"
#include "tests/world/reference_finders.h"
#include "tests/world/world_test_support.h"
#include "world/astar_route.h"
#include "world/grid_file.h"
#include "world/route_manager.h"

namespace skald {
namespace {

using reference::Cells;

Cells CellsOf(const std::shared_ptr<Route>& r) {
  Cells out;
  for (const engine::Vec2& p : r->GetPathPoints()) out.emplace_back(int32_t(p.x), int32_t(p.y));
  return out;
}

class FinderEquivalenceTest : public ::testing::Test {
 protected:
  void SetUp() override { RouteManager::instance()->init(); }

  // Both finders and routeex on one query; counts what the search met.
  void Check(int32_t bm, int32_t bn, int32_t em, int32_t en) {
    SCOPED_TRACE(::testing::Message()
                 << "(" << bm << "," << bn << ") -> (" << em << "," << en << ")");
    auto fast = AStarRoute::instance()->RoutePath(bm, bn, em, en);
    Cells expected = astar_.RoutePath(bm, bn, em, en);
    ASSERT_EQ(CellsOf(fast), expected);
    ASSERT_EQ(AStarRoute::instance()->depth, astar_.depth());
    if (astar_.depth() == 50000) ++capped_;
    if (!expected.empty() && expected.back() == std::pair{em, en}) ++reached_;

    for (bool ex : {false, true}) {
      auto route = RouteManager::instance()->route2(bm, bn, em, en, ex, false);
      std::optional<Cells> ref = bfs_.route2(bm, bn, em, en, ex);
      ASSERT_EQ(route != nullptr, ref.has_value()) << "routeex " << ex;
      if (route) {
        ASSERT_EQ(CellsOf(route), *ref) << "routeex " << ex;
        if (!ex && ref->back() == std::pair{em, en}) ++bfs_reached_;
      }
      ASSERT_EQ(RouteManager::instance()->lastPasses(), bfs_.passes());
    }
    ++queries_;
  }

  reference::AStar astar_;
  reference::BreadthFirst bfs_;
  int queries_ = 0, reached_ = 0, bfs_reached_ = 0, capped_ = 0;
};

// A w x h grid: `blocked` of the cells flag 1, the others 0 or one of the walkable values.
void LoadRandomGrid(int32_t w, int32_t h, double blocked, std::mt19937& rng) {
  std::bernoulli_distribution wall(blocked);
  const uint8_t walkable[] = {0, 0, 0, 0, 2, 4, 8, 64, 3};
  std::uniform_int_distribution<int> pick(0, 8);
  std::vector<uint8_t> flags(size_t(w) * h);
  for (auto& f : flags) f = wall(rng) ? 1 : walkable[pick(rng)];
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(EncodeGridFile(w, h, flags), "random"));
}

TEST_F(FinderEquivalenceTest, RandomQueriesOnGeneratedMaps) {
  std::mt19937 rng(20240611);
  struct MapCase {
    int32_t w, h;
    double blocked;
    int queries;
  } maps[] = {
      {64, 48, 0.25, 130},  {200, 150, 0.40, 90}, {1300, 40, 0.20, 25},
      {90, 1210, 0.30, 20}, {160, 160, 0.10, 30},
  };
  for (const MapCase& mc : maps) {
    SCOPED_TRACE(::testing::Message() << mc.w << "x" << mc.h);
    LoadRandomGrid(mc.w, mc.h, mc.blocked, rng);
    // Mostly on the grid, some just off it and past column or row 1199.
    std::uniform_int_distribution<int32_t> m(-2, std::min(mc.w, 1201) + 1);
    std::uniform_int_distribution<int32_t> n(-2, std::min(mc.h, 1201) + 1);
    for (int q = 0; q < mc.queries; ++q) Check(m(rng), n(rng), m(rng), n(rng));
    // A walled-in end on an open stretch: the search runs into the pass cap.
    if (mc.w == 160) {
      MapManager* map = MapManager::instance();
      for (int32_t dm = -1; dm <= 1; ++dm) {
        for (int32_t dn = -1; dn <= 1; ++dn) map->setMapTitle(120 + dm, 120 + dn, dm || dn);
      }
      map->setMapTitle(10, 10, 0);
      Check(10, 10, 120, 120);
    }
  }
  EXPECT_GE(queries_, 290);
  EXPECT_GT(reached_, 100);  // the queries are not all trivial
  EXPECT_GE(capped_, 1);
}

TEST_F(FinderEquivalenceTest, ScenarioQueriesOnAnImportedBenchmarkMap) {
  const std::string dir = skald::testing::SourcePath("../shared/benchdata/movingai");
  if (!std::filesystem::exists(dir + "/den520d.map")) {
    GTEST_SKIP() << "benchmark maps not found under " << dir;
  }
  std::string error;
  auto grid = ImportOctileMap(skald::testing::ReadFile(dir + "/den520d.map"), &error);
  ASSERT_TRUE(grid) << error;
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(*grid, "den520d"));
  EXPECT_EQ(MapManager::instance()->width, 256);
  EXPECT_EQ(MapManager::instance()->height, 257);
  auto scen = ParseScenario(skald::testing::ReadFile(dir + "/den520d.map.scen"), &error);
  ASSERT_TRUE(scen) << error;
  ASSERT_GT(scen->size(), 800u);
  // Every sixteenth query, from short to long ones.
  for (size_t i = 0; i < scen->size(); i += 16) {
    const ScenarioQuery& q = (*scen)[i];
    Check(q.startM, q.startN, q.goalM, q.goalN);
  }
  // Every benchmark query has a path; the long ones run into A*'s pass cap.
  EXPECT_EQ(bfs_reached_, queries_);
  EXPECT_GT(capped_, 0);
  EXPECT_GT(reached_, queries_ / 2);
}

}  // namespace
}  // namespace skald
