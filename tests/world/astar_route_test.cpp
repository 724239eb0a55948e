// Tests of the A* finder on small fixtures: ties, diagonals past blocked corners, blocked and
// equal cells, the pass cap, and the edges of the coordinate space. Every route is also
// compared with the plain reference of the same rules.
#include "world/astar_route.h"

#include <gtest/gtest.h>

#include <tuple>

#include "engine/application.h"
#include "engine/random.h"
#include "tests/support/temp_dir.h"
#include "tests/world/reference_finders.h"
#include "tests/world/world_test_support.h"

namespace skald {
namespace {

using reference::Cells;
using testing::LoadGrid;
using testing::LoadOpenGrid;

Cells CellsOf(const Route& r) {
  Cells out;
  for (const engine::Vec2& p : r.GetPathPoints()) out.emplace_back(int32_t(p.x), int32_t(p.y));
  return out;
}

int32_t CostOf(const Cells& cells) {
  int32_t cost = 0;
  for (size_t i = 1; i < cells.size(); ++i) {
    bool diagonal = cells[i].first != cells[i - 1].first && cells[i].second != cells[i - 1].second;
    cost += diagonal ? 14 : 10;
  }
  return cost;
}

// The fast route, checked against the reference (cells and passes).
Cells Find(int32_t bm, int32_t bn, int32_t em, int32_t en) {
  auto route = AStarRoute::instance()->RoutePath(bm, bn, em, en);
  EXPECT_NE(route, nullptr);
  Cells fast = CellsOf(*route);
  reference::AStar ref;
  EXPECT_EQ(fast, ref.RoutePath(bm, bn, em, en)) << bm << "," << bn << " -> " << em << "," << en;
  EXPECT_EQ(AStarRoute::instance()->depth, ref.depth());
  return fast;
}

TEST(AStarRouteTest, SmallCases) {
  LoadGrid({
      "..........",
      ".#........",
      "#.........",
      "..........",
      "....#.....",
      "....#.....",
  });
  struct Case {
    const char* what;
    int32_t bm, bn, em, en;
    size_t cells;  // 0 with a cost: any number of cells
    int32_t cost;
  } cases[] = {
      {"start equals end", 3, 3, 3, 3, 1, 0},
      {"blocked start equals end", 4, 4, 4, 4, 1, 0},
      {"off-map start equals end", -7, 2, -7, 2, 1, 0},
      {"blocked start", 4, 4, 0, 0, 0, 0},
      {"start off the map", -1, 0, 3, 3, 0, 0},
      {"open field, one diagonal", 3, 0, 6, 1, 4, 34},
      {"diagonal between two blocked cells", 0, 1, 1, 2, 2, 14},
      {"blocked end beside a free cell", 6, 4, 4, 5, 3, 24},
      {"end off the map next to the edge", 2, 3, -1, 3, 4, 30},
      {"over a wall to the bottom row", 3, 5, 5, 5, 0, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cells r = Find(c.bm, c.bn, c.em, c.en);
    if (c.cells) {
      ASSERT_EQ(r.size(), c.cells);
    } else if (!c.cost) {
      EXPECT_TRUE(r.empty());
    }
    if (r.empty()) continue;
    EXPECT_EQ(r.front(), (std::pair{c.bm, c.bn}));
    EXPECT_EQ(r.back(), (std::pair{c.em, c.en}));
    EXPECT_EQ(CostOf(r), c.cost);
  }
}

TEST(AStarRouteTest, TiesFollowTheHeapOnAnOpenField) {
  // Many paths of equal cost: the route is the one the heap's order gives.
  LoadOpenGrid(40, 40);
  for (auto [bm, bn, em, en] :
       {std::tuple{0, 0, 3, 1}, {0, 0, 7, 7}, {20, 20, 5, 28}, {39, 0, 0, 39}, {10, 10, 30, 12}}) {
    Cells r = Find(bm, bn, em, en);
    int32_t dm = std::abs(em - bm), dn = std::abs(en - bn);
    EXPECT_EQ(CostOf(r), 10 * std::max(dm, dn) + 4 * std::min(dm, dn));
  }
  // Worked out by hand from the heap's rules (and by a third, independent implementation).
  EXPECT_EQ(Find(0, 0, 3, 1), (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 1}}));
  EXPECT_EQ(AStarRoute::instance()->depth, 7);
  Cells r = Find(10, 10, 30, 12);
  EXPECT_EQ(AStarRoute::instance()->depth, 72);
  EXPECT_EQ(r[11], (std::pair{21, 10}));
  EXPECT_EQ(r[12], (std::pair{22, 11}));
  EXPECT_EQ(r[19], (std::pair{29, 11}));
}

TEST(AStarRouteTest, ThePassCapStopsAtTheTopOfTheQueue) {
  // The end is walled in: the search runs out of passes and answers the path to the point on
  // top of the queue at the 50,000th pass.
  LoadOpenGrid(1200, 1200);
  MapManager* map = MapManager::instance();
  for (int32_t m = 599; m <= 601; ++m) {
    for (int32_t n = 599; n <= 601; ++n) {
      if (m != 600 || n != 600) map->setMapTitle(m, n, 1);
    }
  }
  Cells r = Find(100, 100, 600, 600);
  EXPECT_EQ(AStarRoute::instance()->depth, 50000);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.front(), (std::pair{100, 100}));
  EXPECT_NE(r.back(), (std::pair{600, 600}));
  // An end past the coordinate space: stuck at the border until the cap.
  r = Find(1190, 5, 1500, 5);
  EXPECT_EQ(AStarRoute::instance()->depth, 50000);
  // Far beyond any map: refused without a search.
  testing::LogCapture log;
  EXPECT_TRUE(AStarRoute::instance()->RoutePath(0, 0, 2'000'000'000, 0)->GetPathPoints().empty());
  EXPECT_EQ(log.errors.size(), 1u);
}

TEST(AStarRouteTest, TheBorderOfTheCoordinateSpaceIsHeld) {
  // Row and column 1199 exist; the cells past them are off the map for the finder even on a
  // wider grid, and nothing is read or marked outside the arrays.
  LoadOpenGrid(1300, 1201);
  Cells r = Find(1195, 1199, 1199, 1190);
  EXPECT_EQ(r.back(), (std::pair{1199, 1190}));
  for (auto [m, n] : r) {
    EXPECT_LT(m, 1200);
    EXPECT_LT(n, 1200);
  }
  Find(1199, 1199, 1250, 1199);  // end off the coordinate space: runs to the cap
  Find(1199, 0, 1199, 1199);
}

TEST(AStarRouteTest, ScriptsSeeTheFinderState) {
  LoadGrid({"...", ".#.", "..."});
  AStarRoute* a = AStarRoute::instance();
  a->reset();
  EXPECT_TRUE(a->inBarrierAndCloseList(1, 1));
  EXPECT_TRUE(a->inBarrierAndCloseList(-1, 0));
  EXPECT_TRUE(a->inBarrierAndCloseList(3, 0));
  EXPECT_FALSE(a->inBarrierAndCloseList(0, 0));
  std::vector<int32_t> way = a->findway(0, 0, 2, 2);
  ASSERT_EQ(way.size(), 4u);  // end first, around the blocked centre
  EXPECT_EQ(a->pointPool[way[0]].m, 2);
  EXPECT_EQ(a->pointPool[way[0]].n, 2);
  EXPECT_EQ(a->pointPool[way[3]].father, -1);
  EXPECT_TRUE(a->inBarrierAndCloseList(0, 0));  // closed by that search
  a->reset();
  EXPECT_FALSE(a->inBarrierAndCloseList(0, 0));
  EXPECT_EQ(a->depth, 0);
  EXPECT_TRUE(a->pointPool.empty());
  // A script that changes a tile changes the next search: only row 2 is open in column 1.
  EXPECT_EQ(CostOf(Find(0, 0, 2, 0)), 20);
  MapManager::instance()->getMapTile(1, 0)->flag = 1;
  Cells r = Find(0, 0, 2, 0);
  EXPECT_EQ(CostOf(r), 48);
  EXPECT_EQ(r[2], (std::pair{1, 2}));
}

TEST(AStarRouteTest, TheSelfTestDrawsItsSearchIntoAFile) {
  skald::testing::TempDir dir;
  engine::Application::SetPersistentDataPath(dir.str());
  LoadOpenGrid(1200, 1200);
  engine::Random::InitState(3);
  AStarRoute::instance()->TestFindPath();
  const std::string picture = skald::testing::ReadFile(dir / "data.txt");
  ASSERT_EQ(picture.size(), 1200u * 1202u);
  EXPECT_EQ(picture.substr(1200, 2), "\r\n");
  // The route from (11, 11) to (50, 99) is drawn with '0' over the random barriers.
  EXPECT_EQ(picture[11 * 1202 + 11], '0');
  EXPECT_EQ(picture[50 * 1202 + 99], '0');
  EXPECT_GT(std::count(picture.begin(), picture.end(), '*'), 100000);
  EXPECT_GE(std::count(picture.begin(), picture.end(), '0'), 89);
}

}  // namespace
}  // namespace skald
